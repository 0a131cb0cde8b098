// The desktop's interface font, handed to the page as a style rule.
#pragma once

#include <string>
#include <string_view>

namespace norvu::shell {

// `families` is the family part of GTK's font setting ("Cantarell",
// "Ubuntu,Noto Sans"). Returns a rule that sets --norvu-desktop-font to the
// named families, quoted, or "" when the setting names only generic families
// (the page's own default is the generic sans-serif already).
std::string desktop_font_style(std::string_view families);

}  // namespace norvu::shell
