// Scripts the shell puts into the app page before the interface runs.
#pragma once

#include <string>
#include <string_view>

namespace norvu::shell {

inline constexpr std::string_view kAppOrigin = "norvu-app://localhost";
inline constexpr std::string_view kBridgeWorld = "norvu-bridge";
inline constexpr std::string_view kBridgeHandler = "norvu";

// Isolated world, top frame only: relays the page's requests to the message
// handler and its replies back, for pages of our origin only.
std::string_view relay_script();

// Page world, top frame only: window.__NORVU_IPC__ and the plug-in page
// scripts (core API, deep link, dialog, file system, opener, shell).
std::string page_scripts();

// Test runs only: tells the page's identity client where the local stand-in
// for the identity service listens (the address goes in as a JSON string).
std::string auth_emulator_script(std::string_view address);

// Body that wakes the page to fetch its pending events; answers true when
// the page can.
std::string_view wake_events_body();

}  // namespace norvu::shell
