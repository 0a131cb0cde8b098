// The launch id a second launch hands to the running window, so a window
// manager that prevents focus stealing still lets the window come forward.
#pragma once

#include <cstdint>
#include <string_view>

namespace norvu::shell {

// The X server time a startup-notification id carries ("…_TIME<n>"), or 0,
// which GDK reads as the current time, when it carries none.
std::uint32_t startup_id_time(std::string_view id);

}  // namespace norvu::shell
