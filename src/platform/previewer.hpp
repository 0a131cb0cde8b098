// The one place that shows a file in a previewer: the desktop's read-only
// previewer over D-Bus where one is offered, else the file's default
// application through GIO. The path travels as one argument, never through a shell.
#pragma once

#include <functional>
#include <string>

namespace norvu::platform {

// Blocks only until the viewer has been asked; reports nothing back.
void show_preview(const std::string& path);

// Test seam: replaces the desktop launcher (an empty function restores it).
void set_preview_launcher(std::function<void(const std::string&)> launcher);

}  // namespace norvu::platform
