#include "shell/core/navigation.hpp"

#include <array>

#include "shell/core/page_scripts.hpp"
#include "shell/core/permissions.hpp"

namespace norvu::shell {

namespace {

constexpr std::string_view kAssetRoot = "norvu-asset://localhost/";

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_our_origin(std::string_view uri) {
  return starts_with(uri, kAppOrigin) && (uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/');
}

std::string_view without_fragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

// Only a move to another fragment of the page shown now keeps the document.
bool same_document_fragment(std::string_view uri, std::string_view current) {
  return uri.find('#') != std::string_view::npos && without_fragment(uri) == without_fragment(current);
}

// A web address goes to the system opener only when the user asked for it.
NavigationVerdict external(const NavigationRequest& r, bool gesture_needed_link) {
  const bool asked = r.user_gesture && (!gesture_needed_link || r.type == NavigationType::LinkClicked);
  return asked && opener_url_allowed(r.uri) ? NavigationVerdict::OpenExternally : NavigationVerdict::Refuse;
}

}  // namespace

NavigationVerdict decide_navigation(const NavigationRequest& r) {
  if (r.kind == NavigationKind::NewWindow) return external(r, false);
  if (is_our_origin(r.uri)) {
    // A link to another page of the app would reload it and lose unsaved work.
    if (r.type == NavigationType::LinkClicked && !same_document_fragment(r.uri, r.current_uri))
      return NavigationVerdict::Refuse;
    return NavigationVerdict::Allow;
  }
  // Documents of frames: srcdoc, blob and data pages stay in the view.
  static constexpr std::array<std::string_view, 4> kFrameDocuments = {"about:", "blob:", "data:", "javascript:"};
  for (auto keep : kFrameDocuments)
    if (starts_with(r.uri, keep)) return NavigationVerdict::Allow;
  // Frames showing a vault file (a PDF); as the main document it is refused at the response.
  if (starts_with(r.uri, kAssetRoot)) return NavigationVerdict::Allow;
  return external(r, true);
}

bool allow_response(std::string_view uri, bool main_frame_main_resource) {
  return !(main_frame_main_resource && starts_with(uri, "norvu-asset:"));
}

}  // namespace norvu::shell
