// Which navigations the window lets through, which go to the system opener, and which documents it shows.
#pragma once

#include <string_view>

namespace norvu::shell {

enum class NavigationKind { Navigation, NewWindow };
enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

struct NavigationRequest {
  NavigationKind kind = NavigationKind::Navigation;
  NavigationType type = NavigationType::Other;
  std::string_view uri;
  bool user_gesture = false;
  // The address of the page the window shows now.
  std::string_view current_uri;
};

enum class NavigationVerdict { Allow, Refuse, OpenExternally };

NavigationVerdict decide_navigation(const NavigationRequest& request);

// A response the window may show: a local file never replaces the app page as the main document.
bool allow_response(std::string_view uri, bool main_frame_main_resource);

}  // namespace norvu::shell
