// Setting up the `claude` tool: an installation script run in a terminal
// window, and the browser sign-in page.
#pragma once

#include <string>
#include <string_view>

namespace norvu::setup {

// Where releases of the tool are published (B/latest, B/V/manifest.json,
// B/V/<platform>/claude) and where to send the user when installing fails.
// NORVU_CLAUDE_RELEASE_BASE and NORVU_CLAUDE_HELP_URL replace them.
inline constexpr std::string_view kDefaultReleaseBase =
    "https://storage.googleapis.com/claude-code-dist-86c565f3-f756-42ad-8dfa-d59b1c096819/claude-code-releases";
inline constexpr std::string_view kDefaultHelpUrl = "https://docs.claude.com/en/docs/claude-code/setup";

std::string release_base();
std::string help_url();

// The text of install.sh with the two addresses built in.
std::string install_script_text(std::string_view release_base, std::string_view help_url);

}  // namespace norvu::setup
