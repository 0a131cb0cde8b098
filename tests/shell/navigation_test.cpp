/*
 * Checks how a web view request to move or to open a window is judged from its kind, its
 * navigation type, the target address, whether a user gesture caused it, and the page shown now.
 * There are three outcomes: stay in the view, hand the address to the desktop, or refuse. A
 * further check covers which responses may be shown, where the flag decides for asset addresses.
 */
#include <gtest/gtest.h>

#include "shell/core/navigation.hpp"

namespace norvu::shell {
namespace {

using K = NavigationKind;
using T = NavigationType;
using V = NavigationVerdict;

constexpr std::string_view kHome = "norvu-app://localhost/";

// what labels the row in failure output, and gesture says whether the user caused the request.
struct Case {
  const char* what;
  K kind;
  T type;
  const char* uri;
  bool gesture;
  V verdict;
};

TEST(Navigation, DecidesByOriginGestureAndType) {
  // App pages load when no link is clicked, but a clicked link inside the app is allowed only for
  // a fragment of the same page. Web, mail and phone addresses open outside only after a click
  // that carries a gesture, and file addresses and form posts are refused even then.
  const Case cases[] = {
      {"app start", K::Navigation, T::Other, "norvu-app://localhost/", false, V::Allow},
      {"reload", K::Navigation, T::Reload, "norvu-app://localhost/", false, V::Allow},
      {"script reload", K::Navigation, T::Other, "norvu-app://localhost/", false, V::Allow},
      {"link to another app page", K::Navigation, T::LinkClicked, "norvu-app://localhost/other.html", true, V::Refuse},
      {"link to the page itself", K::Navigation, T::LinkClicked, "norvu-app://localhost/", true, V::Refuse},
      {"link to a fragment of this page", K::Navigation, T::LinkClicked, "norvu-app://localhost/#part", true, V::Allow},
      {"lookalike origin", K::Navigation, T::LinkClicked, "norvu-app://localhost.evil/", true, V::Refuse},
      {"srcdoc frame", K::Navigation, T::Other, "about:srcdoc", false, V::Allow},
      {"blob frame", K::Navigation, T::Other, "blob:norvu-app://localhost/1", false, V::Allow},
      {"PDF frame", K::Navigation, T::Other, "norvu-asset://localhost/v/a.pdf", false, V::Allow},
      {"asset of another host", K::Navigation, T::Other, "norvu-asset://elsewhere/v/a.pdf", false, V::Refuse},
      {"script sets location to the web", K::Navigation, T::Other, "https://example.com/", false, V::Refuse},
      {"meta refresh to the web", K::Navigation, T::Other, "http://example.com/", false, V::Refuse},
      {"form post without gesture", K::Navigation, T::FormSubmitted, "https://example.com/", false, V::Refuse},
      {"user clicks a web link", K::Navigation, T::LinkClicked, "https://example.com/x?a=1", true, V::OpenExternally},
      {"user clicks mailto", K::Navigation, T::LinkClicked, "mailto:a@b.c", true, V::OpenExternally},
      {"user clicks tel", K::Navigation, T::LinkClicked, "tel:123", true, V::OpenExternally},
      {"link click without gesture", K::Navigation, T::LinkClicked, "https://example.com/", false, V::Refuse},
      {"user clicks a file link", K::Navigation, T::LinkClicked, "file:///etc/passwd", true, V::Refuse},
      {"user submits a form", K::Navigation, T::FormSubmitted, "https://example.com/", true, V::Refuse},
      {"window.open on a click", K::NewWindow, T::Other, "https://example.com/", true, V::OpenExternally},
      {"window.open from a timer", K::NewWindow, T::Other, "https://example.com/", false, V::Refuse},
      {"window.open of a file", K::NewWindow, T::Other, "file:///etc/passwd", true, V::Refuse},
      {"new window of the app", K::NewWindow, T::LinkClicked, "norvu-app://localhost/", true, V::Refuse},
  };
  for (const auto& c : cases) {
    // Every row is judged as if the application's root page were showing.
    NavigationRequest r{c.kind, c.type, c.uri, c.gesture, kHome};
    EXPECT_EQ(decide_navigation(r), c.verdict) << c.what;
  }
}

TEST(Navigation, FragmentsCompareAgainstThePageShownNow) {
  // The shown page has fragment a and the link has fragment b on the same path, which counts as
  // the same page; changing the path as well makes it a refused link.
  NavigationRequest r{K::Navigation, T::LinkClicked, "norvu-app://localhost/#b", true, "norvu-app://localhost/#a"};
  EXPECT_EQ(decide_navigation(r), V::Allow);
  r.uri = "norvu-app://localhost/x#b";
  EXPECT_EQ(decide_navigation(r), V::Refuse);
}

TEST(Navigation, AVaultFileNeverBecomesTheMainDocument) {
  EXPECT_FALSE(allow_response("norvu-asset://localhost/v/a.pdf", true));
  EXPECT_TRUE(allow_response("norvu-asset://localhost/v/a.pdf", false));
  EXPECT_TRUE(allow_response("norvu-app://localhost/", true));
  EXPECT_TRUE(allow_response("about:srcdoc", false));
}

}  // namespace
}  // namespace norvu::shell
