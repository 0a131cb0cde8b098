// Symbolic links in a vault: walks stay inside it and reach each folder and file once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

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

TEST_F(VaultLinksTest, SearchReachesBelowAFolderFirstMetAtTheDepthLimit) {
  // In a/, one entry is the way down to F, where the depth limit cuts off
  // what F holds; the other is a link to F from near the top. Which one the
  // walk meets first is the listing's order: the fixture is made both ways,
  // with the same names made in the same order, so one of the two puts the
  // deep path first whatever the file system's order.
  bool deep_first_met = false;
  for (const std::string deep : {"P", "Q"}) {
    const std::string ws = dir / ("ws-" + deep), link_name = deep == "P" ? "Q" : "P";
    fs::create_directories(ws + "/a");
    for (const std::string name : {"P", "Q"}) {
      if (name == deep)
        dir.write("ws-" + deep + "/a/" + deep + "/c/d/F/G/target.md");
      else
        ASSERT_EQ(::symlink((deep + "/c/d/F").c_str(), (ws + "/a/" + name).c_str()), 0);
    }
    deep_first_met |= fs::directory_iterator(ws + "/a")->path().filename() == deep;
    auto r = search_files(ws, "target", 100);
    ASSERT_TRUE(r.ok());
    std::vector<std::string> paths;
    for (const auto& e : *r) paths.push_back(e.path.substr(ws.size() + 1));
    EXPECT_EQ(paths, Paths{"a/" + link_name + "/G/target.md"}) << "deep path through " << deep;
  }
  EXPECT_TRUE(deep_first_met);
}

TEST_F(VaultLinksTest, WalksNeverLeaveTheVaultWhileEntriesAreSwappedForLinksOut) {
  // Everything outside has "outside" in its name.
  const std::string secret = "text from outside";
  dir.write("outside/secret-outside.md", secret);
  dir.write("outside/folder-outside/deeper-outside.md", secret);
  dir.write("vault/projects/a.md", "inside");
  dir.write("vault/projects/sub/b.md", "inside");
  // Another program (a sync tool, say) swaps entries for links out and back.
  // Each trades places with its stand-in in one step, so the name is never
  // missing; the real entry waits under a hidden name that no walk enters.
  struct Swap {
    std::string entry, stand_in;
  };
  const Swap swaps[] = {{"projects/a.md", "projects/.a-out"}, {"projects/sub", "projects/.sub-out"},
                        {"projects", ".projects-out"}};
  link(outside + "/secret-outside.md", "projects/.a-out");
  link(outside, "projects/.sub-out");
  link(outside, ".projects-out");
  auto exchange = [&](const Swap& s) {
    return ::renameat2(AT_FDCWD, (vault + "/" + s.entry).c_str(), AT_FDCWD, (vault + "/" + s.stand_in).c_str(),
                       RENAME_EXCHANGE) == 0;
  };
  if (!exchange(swaps[0])) GTEST_SKIP() << "this file system cannot exchange two names";
  ASSERT_TRUE(exchange(swaps[0]));
  const Paths before = files_outside();

  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done)
      for (const Swap& s : swaps)
        if (exchange(s)) exchange(s);
  });
  // Scans here and searches on a thread of their own, for a bounded time.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::atomic<bool> search_left{false};
  std::string search_saw;
  std::thread searcher([&] {
    for (int i = 0; i < 20000 && !search_left && std::chrono::steady_clock::now() < until; ++i) {
      auto found = search_files(vault, "", 1000);
      for (const auto& e : *found)
        if (e.path.find("outside") != std::string::npos) {
          search_saw = e.path;
          search_left = true;
        }
    }
  });
  std::string scan_saw;
  for (int i = 0; i < 20000 && scan_saw.empty() && std::chrono::steady_clock::now() < until; ++i) {
    auto scanned = scan_item_folders(vault, {"projects", "projects/made"});
    if (!scanned.ok()) {
      scan_saw = scanned.error();
      break;
    }
    for (const ScanEntry& e : *scanned)
      if (e.content == secret || e.path.find("outside") != std::string::npos) scan_saw = e.path;
  }
  searcher.join();
  done = true;
  swapper.join();
  EXPECT_EQ(scan_saw, "");
  EXPECT_EQ(search_saw, "");
  EXPECT_EQ(files_outside(), before);  // nothing made through a link, e.g. outside/made
}
