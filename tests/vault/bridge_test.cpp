// The vault commands as the interface meets them: through the command table,
// with JSON arguments and replies.
#include <gtest/gtest.h>

#include <thread>

#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "vault/support/vault_support.hpp"
#include "vault/watcher.hpp"

using namespace std::chrono_literals;
using namespace norvu_app_lib;
using vault_test::RecordingApp;
using vault_test::TempDir;

namespace {

// Records whether the responder resolved or rejected, and the JSON text it was given.
struct Reply {
  bool resolved = false;
  std::string json;
};

class Bridge : public ::testing::Test {
 protected:
  // Runs one command through the dispatcher and returns whichever reply came back. The reply is
  // read right after dispatch, so the commands tested here must answer before dispatch_command
  // returns.
  Reply call(const std::string& name, const std::string& args) {
    Reply r;
    Responder responder{[&](std::string v) {
                          r = {true, std::move(v)};
                        },
                        [&](std::string v) {
                          r = {false, std::move(v)};
                        }};
    EXPECT_TRUE(dispatch_command({name, args, false}, app, state, responder)) << name;
    return r;
  }
  // Wraps text in double quotes without escaping anything.
  std::string quoted(const std::string& s) { return "\"" + s + "\""; }

  TempDir dir;
  RecordingApp app;
  SharedState state{nullptr, make_watcher_state()};
};

}  // namespace

TEST_F(Bridge, ListingAndFactsAsJson) {
  // The listing leaves out .git, puts the folder before the files, does not descend into it
  // (children is null), and puts A.md before b.md.
  dir.write(".git/HEAD");
  dir.write("b.md", "bb");
  dir.write("A.md");
  dir.write("zeta/inner.md");
  auto list = call("read_directory", "{\"path\":" + quoted(dir.path()) + "}");
  ASSERT_TRUE(list.resolved) << list.json;
  EXPECT_EQ(list.json, "[{\"name\":\"zeta\",\"path\":\"" + dir / "zeta" +
                           "\",\"is_dir\":true,\"children\":null},{\"name\":\"A.md\",\"path\":\"" + dir / "A.md" +
                           "\",\"is_dir\":false,\"children\":null},{\"name\":\"b.md\",\"path\":\"" + dir / "b.md" +
                           "\",\"is_dir\":false,\"children\":null}]");

  // The upper-case query finds inner.md inside a subfolder.
  auto found = call("search_files", "{\"workspace\":" + quoted(dir.path()) + ",\"query\":\"INNER\",\"limit\":30}");
  EXPECT_EQ(found.json,
            "[{\"name\":\"inner.md\",\"path\":\"" + dir / "zeta/inner.md" + "\",\"is_dir\":false,\"children\":null}]");

  auto info = call("get_file_info", "{\"path\":" + quoted(dir / "b.md") + "}");
  ASSERT_TRUE(info.resolved);
  // modified differs from run to run, so only the text up to it is compared; rfind from position 0
  // is a prefix test.
  EXPECT_EQ(info.json.rfind(
                "{\"path\":\"" + dir / "b.md" + "\",\"name\":\"b.md\",\"is_dir\":false,\"size\":2,\"modified\":", 0),
            0u)
      << info.json;

  auto missing = call("read_directory", "{\"path\":" + quoted(dir / "nope") + "}");
  EXPECT_FALSE(missing.resolved);
  // A rejection carries its message as a JSON string.
  EXPECT_EQ(missing.json, quoted("Path does not exist: " + dir / "nope"));
}

TEST_F(Bridge, WriteReadAndBinaryRejection) {
  // The arguments escape a newline, quotes and é. The reply escapes the newline and the quotes
  // again but gives é as raw UTF-8 bytes.
  auto w = call("write_file", "{\"path\":" + quoted(dir / "new/note.md") + ",\"content\":\"# T\\n\\\"q\\\" \\u00e9\"}");
  EXPECT_TRUE(w.resolved);
  EXPECT_EQ(w.json, "null");
  auto r = call("read_file", "{\"path\":" + quoted(dir / "new/note.md") + "}");
  EXPECT_EQ(r.json, "\"# T\\n\\\"q\\\" \xC3\xA9\"");

  dir.write("pic.png", std::string("\x89PNG\r\n\x1a\n", 8));
  auto png = call("read_file", "{\"path\":" + quoted(dir / "pic.png") + "}");
  EXPECT_FALSE(png.resolved);
  EXPECT_EQ(png.json, "\"Failed to read file: stream did not contain valid UTF-8\"");
  auto b64 = call("read_file_base64", "{\"path\":" + quoted(dir / "pic.png") + "}");
  // The eight header bytes encode to eleven characters plus one = sign.
  EXPECT_EQ(b64.json, "\"iVBORw0KGgo=\"");
}

TEST_F(Bridge, WatchingThroughTheSharedState) {
  // Output printed by the watcher is captured and dropped.
  testing::internal::CaptureStdout();
  EXPECT_EQ(call("start_watching", "{\"path\":" + quoted(dir.path()) + "}").json, "null");
  std::this_thread::sleep_for(kChangeGate + 100ms);
  // A file in folders that did not exist when watching began is still reported, and the payload is
  // the watched root, not the changed file.
  dir.write("deep/er/change.md", "x");
  ASSERT_GE(app.wait_for(1, 5s), 1u);
  EXPECT_EQ(app.events()[0].name, "files:changed");
  EXPECT_EQ(app.events()[0].payload, quoted(dir.path()));
  EXPECT_EQ(call("stop_watching", "{}").json, "null");
  // The watch loop may outlive stop_watching, so this waits up to 5 seconds (500 × 10 ms) for it
  // to end.
  for (int i = 0; i < 500 && running_watch_loops() > 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(running_watch_loops(), 0);
  testing::internal::GetCapturedStdout();
}
