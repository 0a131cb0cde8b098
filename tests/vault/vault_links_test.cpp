// Symbolic links in a vault: walks stay inside it and reach each folder and file once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/commands.hpp"
#include "vault/support/vault_support.hpp"

namespace fs = std::filesystem;
using namespace norvu_app_lib;
using norvu::ScanEntry;
using vault_test::TempDir;

namespace {

const std::vector<std::string> kItemFolders = {"_system/inbox", "_system/today", "_system/drafts", "_system/archive",
                                               "projects"};

class VaultLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault = dir / "vault";
    outside = dir / "outside";
    fs::create_directories(vault);
    dir.write("outside/task.md", "---\nid: a\n---\n");
    dir.write("outside/today/kept.md", "outside");
  }
  void link(const std::string& target, const std::string& rel) {
    fs::create_directories(fs::path(vault + "/" + rel).parent_path());
    ASSERT_EQ(::symlink(target.c_str(), (vault + "/" + rel).c_str()), 0) << rel;
  }
  // The scan's reply, each path relative to the vault; folders end in "/".
  std::vector<std::string> scan(const std::vector<std::string>& folders = kItemFolders) {
    auto r = scan_item_folders(vault, folders);
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<std::string> out;
    if (!r.ok()) return out;
    for (const ScanEntry& e : *r) {
      EXPECT_TRUE(e.path.starts_with(vault + "/")) << e.path;
      EXPECT_EQ(e.content.has_value(), !e.is_dir && !e.error) << e.path;
      out.push_back(e.path.substr(vault.size() + 1) + (e.is_dir ? "/" : ""));
    }
    return out;
  }
  std::vector<std::string> files_outside() {
    std::vector<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(outside)) out.push_back(fs::relative(e.path(), outside).string());
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir;
  std::string vault, outside;
};

using Paths = std::vector<std::string>;

}  // namespace

TEST_F(VaultLinksTest, ScanCreatesTheFoldersAndListsDepthFirstInTheTreeOrder) {
  dir.write("vault/_system/inbox/b.md");
  dir.write("vault/_system/inbox/A.md");
  dir.write("vault/_system/inbox/notes.txt");
  dir.write("vault/_system/inbox/.hidden.md");
  dir.write("vault/_system/inbox/zeta/z.md");
  dir.write("vault/projects/p1/project.md");
  EXPECT_EQ(scan(), (Paths{"_system/inbox/", "_system/inbox/zeta/", "_system/inbox/zeta/z.md", "_system/inbox/A.md",
                           "_system/inbox/b.md", "_system/today/", "_system/drafts/", "_system/archive/", "projects/",
                           "projects/p1/", "projects/p1/project.md"}));
  for (const auto& f : kItemFolders) EXPECT_TRUE(fs::is_directory(vault + "/" + f)) << f;
}

TEST_F(VaultLinksTest, ScanGivesEachFileItsTextOrWhatReadFileWouldSay) {
  dir.write("vault/_system/inbox/a.md", "---\nid: a\n---\n");
  dir.write("vault/_system/inbox/b.md", "\xff\xfe");
  auto r = scan_item_folders(vault, {"_system/inbox"});
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 3u);
  EXPECT_EQ((*r)[1].content, "---\nid: a\n---\n");
  EXPECT_EQ((*r)[2].error, "Failed to read file: stream did not contain valid UTF-8");
  EXPECT_FALSE((*r)[2].content);
}

TEST_F(VaultLinksTest, ScanNeverGoesThroughALinkThatLeavesTheVault) {
  link(outside, "_system/inbox/shared");
  link(outside + "/task.md", "_system/inbox/linked.md");
  link(outside + "/today", "_system/today");
  link(outside + "/missing", "_system/archive");  // dangling
  dir.write("vault/_system/inbox/own.md");
  // Neither the linked folders nor the linked file; the refused folders are
  // not reported (nothing may be written there) and nothing is created outside.
  EXPECT_EQ(scan(), (Paths{"_system/inbox/", "_system/inbox/own.md", "_system/drafts/", "projects/"}));
  EXPECT_EQ(files_outside(), (Paths{"task.md", "today", "today/kept.md"}));
  EXPECT_FALSE(fs::exists(outside + "/missing"));

  // A whole system folder linked out: its folders are not created there.
  fs::remove_all(vault + "/_system");
  link(outside, "_system");
  EXPECT_EQ(scan(), (Paths{"projects/"}));
  EXPECT_EQ(files_outside(), (Paths{"task.md", "today", "today/kept.md"}));
}

TEST_F(VaultLinksTest, ScanReadsEachFileOnceWhateverLinksLeadToIt) {
  dir.write("vault/projects/p/t.md");
  dir.write("vault/_system/inbox/a.md");
  dir.write("vault/notes/n.md");
  link(".", "projects/loop");
  link("..", "_system/today/loop");
  link(vault + "/projects", "projects/p/up");
  link("../../projects/p", "_system/inbox/alias");  // met before projects/p itself
  link("../inbox/a.md", "_system/today/a-again.md");
  link("../../notes", "_system/drafts/notes");  // reached only through its link
  EXPECT_EQ(scan(), (Paths{"_system/inbox/", "_system/inbox/a.md", "_system/today/", "_system/drafts/",
                           "_system/archive/", "projects/", "projects/p/", "projects/p/t.md",
                           "_system/today/loop/",  // _system itself: entered once, holds nothing new
                           "_system/drafts/notes/", "_system/drafts/notes/n.md"}));
}

TEST_F(VaultLinksTest, ScanRefusesFoldersThatAreNotPlainRelativePaths) {
  for (const std::string bad : {"", "/etc", "../outside", "a/../..", "a//b", "./a", "a/"}) {
    auto r = scan_item_folders(vault, {bad});
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_EQ(r.error(), "Not a folder inside the vault: " + bad);
  }
  EXPECT_EQ(files_outside(), (Paths{"task.md", "today", "today/kept.md"}));
}

TEST_F(VaultLinksTest, SearchDoesNotWalkALinkThatLeavesTheWorkspace) {
  dir.write("outside/deep/match-outside.md");
  dir.write("vault/inner/match-inside.md");
  link(outside, "to-outside");
  link("inner", "to-inner");
  auto r = search_files(vault, "match", 100);
  ASSERT_TRUE(r.ok());
  std::vector<std::string> names;
  for (const auto& e : *r) names.push_back(e.path.substr(vault.size() + 1));
  // The file inside once, under whichever path the walk met first; nothing from outside.
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0] == "inner/match-inside.md" || names[0] == "to-inner/match-inside.md") << names[0];
  // The link's own name is in the vault and still found.
  auto link_itself = search_files(vault, "to-outside", 100);
  ASSERT_TRUE(link_itself.ok());
  ASSERT_EQ(link_itself->size(), 1u);
  EXPECT_TRUE((*link_itself)[0].is_dir);
}
