/*
 * Tests three parts of the shell: scripted dialog replies parsed from text lines, the file-system
 * plugin run against a fresh temporary folder, and the application context built from an asset
 * table. The FsPlugin fixture gives each test an empty folder, runs commands through fs_command
 * with arguments parsed from JSON text, and deletes the folder afterwards.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "json/value.hpp"
#include "shell/core/app_context.hpp"
#include "shell/core/dialog_script.hpp"
#include "shell/core/fs_plugin.hpp"
#include "support/asset_fixture.hpp"

namespace norvu::shell {
namespace {

namespace fs = std::filesystem;

TEST(DialogScript, ParsesCompleteLinesInOrder) {
  // Lines starting with # and blank lines are skipped, a trailing carriage return is trimmed, a
  // bare kind replies null, and the line with bad JSON still takes a place, which gives four
  // entries.
  auto a = parse_dialog_script("# comment\nconfirm true\n\nopen [\"/a\",\"/b\"]\r\nmessage\nopen {bad\nsave \"/x");
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0].kind, "confirm");
  EXPECT_EQ(a[0].reply_json, "true");
  EXPECT_EQ(a[1].reply_json, "[\"/a\",\"/b\"]");
  EXPECT_EQ(a[2].kind, "message");
  EXPECT_EQ(a[2].reply_json, "null");
  EXPECT_EQ(a[3].kind, "");  // malformed, reported; the unfinished last line waits
}

class FsPlugin : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test processes apart, and removing first clears
    // whatever an earlier run left.
    dir = fs::temp_directory_path() / ("norvu-fs-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  Result<json::Value> run(const std::string& cmd, const std::string& args) {
    // Tests pass well-formed JSON here, because the parsed value is dereferenced directly.
    return fs_command(cmd, *json::parse(args));
  }
  std::string p(const std::string& rel) { return (dir / rel).string(); }
  fs::path dir;
};

TEST_F(FsPlugin, WritesReadsAndLists) {
  ASSERT_TRUE(run("mkdir", R"({"path":")" + p("a/b") + R"(","options":{"recursive":true}})"));
  ASSERT_TRUE(run("write_text_file", R"({"path":")" + p("a/b/n.md") + R"(","data":"one\ntwo\r\nthree"})"));
  // The carriage return survives the round trip, so the text is stored byte for byte.
  EXPECT_EQ(*run("read_text_file", R"({"path":")" + p("a/b/n.md") + R"("})")->as_string(), "one\ntwo\r\nthree");
  EXPECT_EQ(json::to_compact(*run("exists", R"({"path":")" + p("a/b/n.md") + R"("})")), "true");
  EXPECT_EQ(json::to_compact(*run("exists", R"({"path":")" + p("zz") + R"("})")), "false");
  // read_file answers with byte values, here the ASCII codes of one.
  EXPECT_EQ(json::to_compact(*run("read_file", R"({"path":")" + p("a/b/n.md") + R"("})")).substr(0, 12),
            "[111,110,101");
  auto listing = run("read_dir", R"({"path":")" + p("a") + R"("})");
  ASSERT_TRUE(listing);
  EXPECT_EQ(json::to_compact(*listing), R"([{"isDirectory":true,"isFile":false,"isSymlink":false,"name":"b"}])");

  // Reading by lines hands out a resource id. Each next call returns one line without its ending,
  // then null with true at the end, and after that the id no longer works.
  auto rid = run("read_text_file_lines", R"({"path":")" + p("a/b/n.md") + R"("})");
  ASSERT_TRUE(rid);
  const std::string next = R"({"rid":)" + json::to_compact(*rid) + "}";
  EXPECT_EQ(json::to_compact(*run("read_text_file_lines_next", next)), R"(["one",false])");
  EXPECT_EQ(json::to_compact(*run("read_text_file_lines_next", next)), R"(["two",false])");
  EXPECT_EQ(json::to_compact(*run("read_text_file_lines_next", next)), R"(["three",false])");
  EXPECT_EQ(json::to_compact(*run("read_text_file_lines_next", next)), R"([null,true])");
  EXPECT_FALSE(run("read_text_file_lines_next", next));
}

TEST_F(FsPlugin, ErrorsNameThePathAndTheOsError) {
  auto r = run("read_text_file", R"({"path":")" + p("missing") + R"("})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("No such file or directory (os error 2)"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find(p("missing")), std::string::npos);
  // mkdir without the recursive option fails when parents are missing, and relative paths and
  // missing fields are refused.
  EXPECT_FALSE(run("mkdir", R"({"path":")" + p("x/y/z") + R"("})"));
  EXPECT_FALSE(run("read_text_file", R"({"path":"relative.md"})"));
  EXPECT_FALSE(run("read_text_file", R"({})"));
  EXPECT_FALSE(run("write_text_file", R"({"path":")" + p("w") + R"("})"));
}

TEST(Context, IdentityWindowAndPlugins) {
  testing::AssetFixture fx(std::map<std::string, std::string>{{"/index.html", "x"}});
  // The context refers to the given table itself, as the address comparison at the end checks.
  const AppContext c = make_context(fx.table());
  EXPECT_EQ(c.product_name, "Norvu");
  EXPECT_EQ(c.version, "0.1.4");
  EXPECT_EQ(c.identifier, "com.kestrelmoorlab.norvu");
  EXPECT_EQ(c.window.label, "main");
  EXPECT_EQ(c.window.title, "Norvu");
  EXPECT_EQ(c.window.width, 1200);
  EXPECT_EQ(c.window.height, 800);
  EXPECT_EQ(c.deep_link_schemes, std::vector<std::string>{"norvu"});
  EXPECT_EQ(c.plugins, (std::vector<std::string>{"dialog", "fs", "shell", "deep-link", "opener"}));
  EXPECT_FALSE(c.csp);
  EXPECT_EQ(c.asset_scope, "**");
  EXPECT_EQ(c.assets, &fx.table());
}

}  // namespace
}  // namespace norvu::shell
