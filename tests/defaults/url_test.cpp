#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "app/commands.hpp"
#include "app/url.hpp"
#include "json/value.hpp"
#include "platform/process.hpp"
#include "support/fake_app.hpp"
#include "support/test_files.hpp"

namespace fs = std::filesystem;
using norvu::testing::FakeApp;
using Event = norvu::testing::FakeApp::Event;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Encodes s as a quoted JSON string, the form the event payloads take; failure messages use it too
// so control bytes stay readable.
std::string json_text(const std::string& s) {
  std::string out;
  norvu::json::write_string(out, s);
  return out;
}

// A fresh FakeApp for each payload keeps the events of different cases apart.
std::vector<Event> announce(const std::string& payload) {
  FakeApp app;
  norvu_app_lib::handle_open_url(app, payload);
  return app.events();
}

Event callback(const std::string& href) { return {"auth:callback", json_text(href)}; }

TEST(UrlHandler, SignInCallbacks) {
  struct Case {
    const char* payload;
    std::vector<Event> events;
  };
  const Case cases[] = {
      {R"(["norvu://auth?idToken=t&uid=u"])", {callback("norvu://auth?idToken=t&uid=u")}},
      {R"(["NORVU://auth?x"])", {callback("norvu://auth?x")}},
      {R"(["norvu://authorize"])", {callback("norvu://authorize")}},
      {R"(["norvu://auth"])", {callback("norvu://auth")}},
      {R"(["norvu://AUTH"])", {}},
      {R"(["norvu:auth"])", {}},
      {R"(["norvu://"])", {}},
      {R"(["norvu:a"])", {}},
      {R"(["https://auth.example/norvu://auth"])", {}},
      {R"(["norvu://auth?a=1", "https://example.com/", "norvu://auth?b=2"])",
       {callback("norvu://auth?a=1"), callback("norvu://auth?b=2")}},
      {R"(["norvu://auth?n=John Smith"])", {callback("norvu://auth?n=John%20Smith")}},
      {R"(["  norvu://auth?x=1\t\n "])", {callback("norvu://auth?x=1")}},
      {R"(["norvu://au\nth?x"])", {callback("norvu://auth?x")}},
      // One bad element (not a URL, not a text) spoils the whole announcement.
      {R"(["norvu://auth?a=1", "not a url"])", {}},
      {R"(["norvu://auth?a=1", 7])", {}},
      {R"(["norvu://auth?a=1", "norvu://a b"])", {}},
      {R"("norvu://auth")", {}},
      {R"({"url": "norvu://auth"})", {}},
      {R"(["norvu://auth")", {}},
      {R"([])", {}},
      {R"(["norvu://auth", "norvu://auth"])", {callback("norvu://auth"), callback("norvu://auth")}},
  };
  // Streaming the payload labels which case failed.
  for (const auto& c : cases) EXPECT_EQ(announce(c.payload), c.events) << c.payload;
}

TEST(UrlHandler, FailedEmitDoesNotStopTheRest) {
  FakeApp app;
  // Every emit now reports failure.
  app.emit_ok = false;
  norvu_app_lib::handle_open_url(app, R"(["norvu://auth?a", "norvu://auth?b"])");
  // Both events were still attempted.
  EXPECT_EQ(app.events().size(), 2u);
}

TEST(UrlHandler, NothingIsWrittenToTheStandardStreams) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // The token inside the address must reach neither stdout nor stderr, on the accepted path or the
  // rejected one.
  announce(R"(["norvu://auth?idToken=secret-token&uid=u"])");
  announce(R"(["norvu://auth?idToken=secret-token", "bad url"])");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(Url, PartsOfAParsedUrl) {
  // The last @ ends the userinfo, so p@ss is the password with its @ encoded as %40 while %65 in
  // the username stays encoded; 0443 equals the https default 443 and is dropped; ".." removes a
  // and "." is skipped, leaving b and c.
  auto u = norvu::url::parse("HTTPS://Us%65r:p@ss@EXAMPLE.com:0443/a/../b/./c?q=1#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->username, "Us%65r");
  EXPECT_EQ(u->password, "p%40ss");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, std::nullopt);  // the default port
  EXPECT_THAT(u->path, ElementsAre("b", "c"));
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "f");
  EXPECT_FALSE(norvu::url::parse("relative/path"));
  EXPECT_FALSE(norvu::url::parse(""));
}

// Inputs whose serialisation Node's URL (a WHATWG implementation) decides.
const char* const kDifferentialInputs[] = {
    "norvu://auth?idToken=t&uid=u",
    "NORVU://auth?x",
    "NoRvU://Auth/Path?Q#F",
    "norvu://authorize",
    "norvu://AUTH",
    "norvu:auth",
    "norvu://auth",
    "norvu://",
    "norvu:",
    "norvu:/",
    "norvu:/..//x",
    "norvu:///path/x",
    "norvu:////x",
    "  norvu://auth?a=b c  ",
    "\x01\x1f norvu://auth?x \x7f",
    "norvu://au\tth",
    "norvu://auth\n?x\r=1",
    "norvu://auth#frag ment<>\"`",
    "norvu://auth?q=\"<>#'x",
    "norvu://auth?email=a%40b.c&displayName=J%C3%BCrgen+X&photoURL=https%3A%2F%2Fx.test%2Fp.png",
    "norvu://auth?q=\xC3\xBC&r=\xE2\x82\xAC",
    "norvu://auth/?q#a#b",
    "norvu://user:pa ss@auth:99/p a/t?q#f",
    "norvu://user@auth",
    "norvu://:@auth",
    "norvu://a@b@auth/",
    "norvu://@auth",
    "norvu://[::1]:8080/",
    "norvu://[1:0:0:0:0:0:0:1]",
    "norvu://[::ffff:192.168.0.1]/",
    "norvu://[1:2:3:4:5:6:7:8:9]",
    "norvu://[1::2::3]",
    "norvu://[0:0:0:0:1:0:0:0]/",
    "norvu://[1::]",
    "norvu://[::]",
    "norvu://[1:0::0:1]",
    "norvu://[::1.2.3.4]",
    "norvu://[::1.2.3]",
    "norvu://[::1.2.3.4.5]",
    "norvu://[::01.2.3.4]",
    "norvu://[FFFF::ABCD]",
    "norvu://[::1",
    "norvu://a b",
    "norvu://a%20b",
    "norvu://a<b",
    "norvu://a^b",
    "norvu://a|b",
    "norvu://a%zzb/",
    "norvu://h\xC3\xA9llo/\xC3\xBC",
    "norvu://EXAMPLE.com/",
    "norvu://h/a/./b/../c/%2e%2E/d/.%2e/e",
    "norvu://h/a/..",
    "norvu://h/a/.",
    "norvu://h/%zz/^{}|`",
    "norvu://h\\p",
    "norvu://h:65535",
    "norvu://h:65536",
    "norvu://h:0",
    "norvu://h:00000000000000000080",
    "norvu://h:x",
    "norvu://h:",
    "norvu://:80",
    "norvu:opaque path ?q#f",
    "norvu:opaque path",
    "norvu:a\x01"
    "b\xC3\xA9",
    "norvu:?q",
    "norvu:#f",
    "mailto:a@b.c",
    "javascript:alert(1)",
    "data:text/plain,hi there",
    "a1+-.b://h",
    "1a:b",
    "://x",
    "",
    "   ",
    "no-colon",
    "http://EXAMPLE.com:80/a?b='c'",
    "http://h/p?q=a b&c='d'",
    "http://h/^{}|`",
    "https://ex%41mple.com/",
    "https://ex%2Emple.com/",
    "http://0x7f.1/",
    "http://127.0.0.1./",
    "http://0177.0.0.1/",
    "http://4294967295/",
    "http://4294967296/",
    "http://1.2.3.256/",
    "http://1.2.3.4.5/",
    "http://1.2.3.09/",
    "http://foo.09/",
    "http://0x/",
    "http://[::1]/",
    "http://[::127.0.0.1]/",
    "http://a@b@c/",
    "http://:pass@h/",
    "http://user@/",
    "http:\\\\h\\p\\q",
    "http:h/p",
    "https:/h",
    "https:///h",
    "http://",
    "http:",
    "http://a b/",
    "http://a%25b/",
    "http://xn--nxasmq6b.com/",
    "http://xn--a.com/",
    "http://m\xC3\xBCnchen.de/",
    "http://\xEF\xBC\xA1\xEF\xBC\xA2.com/",
    "http://a..b/",
    "http://-a-.com/",
    "http://h/%2e%2E/x",
    "http://h/a/%2e",
    "ftp://h:21/",
    "ws://h:80",
    "wss://h:443/x",
    "https://h:443",
    "http://h:8080",
    "file:///C:/x",
    "file://C|/x",
    "file:c:\\x",
    "file:///C|/a/../..",
    "file://localhost/etc",
    "file://LOCALHOST/etc",
    "file://host/share",
    "file:/a/../../b",
    "file:",
    "file:?q#f",
    "file:foo/bar",
    "file://a b/",
    "file:///a b/c?d e",
    "file://[1::8]/C:/",
    "file://h/C:/..",
    "file:///C:/../..",
    "http://[::1]:65536",
    "http://h:/",
    "http://1.2.3.4:/",
    "http://%41.com",
    "http://a.b.c.0x10",
    "http://%E2%80%8B.com/",
    "http://a:b@c\\d",
    "norvu://h?#",
    "sc://\xC3\xB1",
    "sc://%/",
    "sc:\\../",
    "sc://a:b@c:1/d?e#f",
};

TEST(Url, AgreesWithNodeOnEveryInput) {
  norvu::testing::TempDir tmp;
  norvu::json::Array inputs;
  for (const char* in : kDifferentialInputs) inputs.emplace_back(std::string(in));
  const fs::path list = tmp.path() / "inputs.json";
  // The inputs reach the script as a compact JSON array in a file whose path is the script's
  // argument.
  norvu::testing::spit(list, norvu::json::to_compact(norvu::json::Value(inputs)));

  norvu::platform::SpawnOptions node;
  node.program = "node";
  node.args = {std::string(NORVU_SOURCE_DIR) + "/tests/defaults/fixtures/whatwg_href.mjs", list.string()};
  node.stdin_mode = norvu::platform::Stdio::Null;
  node.stdout_mode = norvu::platform::Stdio::Pipe;
  // stdin is closed, stdout is collected into run->out, and the run is limited to two minutes.
  auto run = norvu::platform::run_capture(node, std::chrono::minutes(2));
  // Any error starting node skips the test instead of failing it.
  if (!run) GTEST_SKIP() << "node is not available: " << run.error();
  ASSERT_EQ(run->exit_code(), 0);
  auto expected = norvu::json::parse(run->out);
  ASSERT_TRUE(expected) << run->out;
  // One entry per input in the same order: null where node rejects the input, otherwise node's
  // href.
  const auto& hrefs = *expected->as_array();
  // Equal lengths keep index i aligned between inputs and results.
  ASSERT_EQ(hrefs.size(), inputs.size());

  for (size_t i = 0; i < hrefs.size(); ++i) {
    const std::string input = kDifferentialInputs[i];
    auto ours = norvu::url::parse(input);
    // Node rejected this input, so ours must reject it too.
    if (hrefs[i].is_null()) {
      EXPECT_FALSE(ours) << json_text(input) << " parsed as " << ours->href();
    } else {
      ASSERT_TRUE(hrefs[i].is_string());
      EXPECT_TRUE(ours) << json_text(input) << " refused; node: " << *hrefs[i].as_string();
      // Compared only when ours parsed, so a refusal is reported once.
      if (ours) EXPECT_EQ(ours->href(), *hrefs[i].as_string()) << json_text(input);
    }
  }
}

}  // namespace
