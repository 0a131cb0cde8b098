// Replacing a whole file: each option, a failed rename and a kill before it.
#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using norvu::platform::remove_stale_temporaries;
using norvu::platform::replace_file;
using norvu::platform::ReplaceOptions;
using norvu::platform::Sync;

namespace {

// Gives each test its own mkdtemp folder, removed in TearDown, with helpers to write, read, stat
// and list it.
class ReplaceFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "norvu-replace-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void spit(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits;
    // a failed stat gives 0.
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) out.push_back(e.path().filename().string());
    // Sorted so comparisons against expected name lists do not depend on the order the directory
    // returns.
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir_;
};

// At each sync level the file is first created, then overwritten with longer text. Only the target
// may remain in the folder afterwards, so no temporary survives either call. Removing p first
// makes the first call a creation in every round.
TEST_F(ReplaceFile, WritesNewAndExistingFilesAtEachSyncLevelLeavingNoTemporary) {
  for (Sync sync : {Sync::kNone, Sync::kFile, Sync::kFileAndFolder}) {
    const fs::path p = dir_ / "note.json";
    fs::remove(p);
    ASSERT_TRUE(replace_file(p, "first", {.sync = sync}));
    ASSERT_TRUE(replace_file(p, "second, longer", {.sync = sync}));
    EXPECT_EQ(slurp(p), "second, longer");
    EXPECT_EQ(names(), std::vector<std::string>{"note.json"});
  }
}

// With follow_links the link stays a link and its target gets the text. Without it the link itself
// is replaced by a regular file, and the old target keeps its text.
TEST_F(ReplaceFile, FollowingALinkWritesItsTargetElseReplacesTheLink) {
  spit(dir_ / "real.md", "old");
  fs::create_symlink("real.md", dir_ / "link.md");
  ASSERT_TRUE(replace_file(dir_ / "link.md", "through", {.follow_links = true}));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.md"));
  EXPECT_EQ(slurp(dir_ / "real.md"), "through");

  // A dangling link leads to the file it names, which is made.
  fs::create_symlink("later.md", dir_ / "dangling.md");
  ASSERT_TRUE(replace_file(dir_ / "dangling.md", "made", {.follow_links = true}));
  EXPECT_TRUE(fs::is_symlink(dir_ / "dangling.md"));
  EXPECT_EQ(slurp(dir_ / "later.md"), "made");

  ASSERT_TRUE(replace_file(dir_ / "link.md", "own", {.follow_links = false}));
  EXPECT_FALSE(fs::is_symlink(dir_ / "link.md"));
  EXPECT_EQ(slurp(dir_ / "link.md"), "own");
  EXPECT_EQ(slurp(dir_ / "real.md"), "through");
}

TEST_F(ReplaceFile, KeepsThePermissionBitsOrSetsThemAsAsked) {
  // A fixed umask of 022 makes the mode of a freshly created file predictable; the old mask is
  // restored before the checks.
  const mode_t mask = ::umask(022);
  for (const char* name : {"kept", "fresh", "private", "made-private"}) spit(dir_ / name, "a");
  for (const char* name : {"kept", "fresh", "private"}) fs::permissions(dir_ / name, fs::perms(0640));
  ASSERT_TRUE(replace_file(dir_ / "kept", "b", {.keep_mode = true}));
  // Without keep_mode the new file takes the umask default: 0666 & ~022 = 0644, so the earlier
  // 0640 is dropped.
  ASSERT_TRUE(replace_file(dir_ / "fresh", "b", {.keep_mode = false}));
  ASSERT_TRUE(replace_file(dir_ / "private", "b", {.mode = 0600}));
  // An explicit mode also applies when the file did not exist before.
  ASSERT_TRUE(replace_file(dir_ / "new", "b", {.mode = 0600}));
  ::umask(mask);
  EXPECT_EQ(mode_of(dir_ / "kept"), 0640u);
  EXPECT_EQ(mode_of(dir_ / "fresh"), 0644u);
  EXPECT_EQ(mode_of(dir_ / "private"), 0600u);
  EXPECT_EQ(mode_of(dir_ / "new"), 0600u);
}

// With regular_only, a fifo is refused whether named directly or through a link, even with
// in_place_fallback on, and no temporary is left. Without regular_only the fifo is replaced by a
// regular file.
TEST_F(ReplaceFile, RefusesAFifoOnlyWhenAskedForRegularFiles) {
  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink("pipe", dir_ / "to-pipe");
  for (const fs::path& p : {fifo, dir_ / "to-pipe"}) {
    auto r = replace_file(p, "x", {.regular_only = true, .in_place_fallback = true});
    ASSERT_FALSE(r) << p;
    // The error names the path as given, so the link's own path appears for the second case.
    EXPECT_EQ(r.error(), p.string() + " is not a regular file");
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names(), (std::vector<std::string>{"pipe", "to-pipe"}));

  ASSERT_TRUE(replace_file(fifo, "a file now", {.regular_only = false}));
  EXPECT_TRUE(fs::is_regular_file(fifo));
  EXPECT_EQ(slurp(fifo), "a file now");
}

// Makes `dir` refuse new entries: read-only for a user, immutable for root
// (who ignores the mode bits). False where neither holds.
bool lock_folder(const fs::path& dir, bool lock) {
  // For root, the flags are read and the immutable flag is set or cleared. Any failed open or
  // ioctl makes the result false, and the test then skips.
  bool ok = true;
  if (::geteuid() == 0) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int flags = 0;
    ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = lock ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
  }
  // An immutable folder takes no new mode either: the mode only for a user.
  std::error_code ec;
  // For a user, 0555 removes the write bit so no entry can be created; unlocking restores full
  // owner rights.
  if (::geteuid() != 0) fs::permissions(dir, lock ? fs::perms(0555) : fs::perms::owner_all, ec);
  return ok && !ec;
}

// With the fallback off, the call fails and the old text stays. With it on, the file is rewritten
// in place. The final count of one entry shows no temporary was left behind.
TEST_F(ReplaceFile, WritesInPlaceWhereTheFolderRefusesANewFileOnlyWithTheFallback) {
  const fs::path locked = dir_ / "locked";
  fs::create_directory(locked);
  spit(locked / "note.md", "old");
  if (!lock_folder(locked, true)) GTEST_SKIP() << "this file system cannot lock a folder against new files";
  // Nothing below may return before the folder is unlocked again.
  auto refused = replace_file(locked / "note.md", "new", {.in_place_fallback = false});
  // Results are only captured here and checked after unlocking: a failing ASSERT would return
  // early and leave a locked folder that TearDown could not remove.
  const std::string after_refusal = slurp(locked / "note.md");
  auto written = replace_file(locked / "note.md", "new", {.in_place_fallback = true});
  const std::string after_write = slurp(locked / "note.md");
  lock_folder(locked, false);
  EXPECT_FALSE(refused);
  EXPECT_EQ(after_refusal, "old");
  EXPECT_TRUE(written) << written.error();
  EXPECT_EQ(after_write, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(locked), fs::directory_iterator{}), 1);
}

TEST_F(ReplaceFile, RefusesFoldersAndNulBytes) {
  fs::create_directory(dir_ / "folder");
  auto r = replace_file(dir_ / "folder", "x");
  ASSERT_FALSE(r);
  // The message follows the "text (os error N)" form; 21 is EISDIR on Linux.
  EXPECT_EQ(r.error(), "Is a directory (os error 21)");
  // A path with an embedded NUL byte is rejected before anything is created, as the final listing
  // shows.
  auto n = replace_file((dir_ / "a").string() + std::string(1, '\0') + "b", "x");
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "file name contained an unexpected NUL byte");
  EXPECT_EQ(names(), std::vector<std::string>{"folder"});
}

// The before_rename hooks in these tests capture nothing, so the path the hook needs is passed
// through this global.
fs::path g_in_the_way;

// The hook runs after the temporary is written. It moves the old file aside and puts a non-empty
// folder at the target, so the rename fails. The listing then holds only the folder and the moved
// file, which proves the temporary was removed.
TEST_F(ReplaceFile, AFailedRenameKeepsTheOldFileAndRemovesTheTemporary) {
  spit(dir_ / "note.md", "old");
  g_in_the_way = dir_ / "note.md";
  // Something puts a non-empty folder where the file was, so the rename fails.
  auto r = replace_file(dir_ / "note.md", "new", {.before_rename = [] {
                          fs::rename(g_in_the_way, g_in_the_way.string() + ".aside");
                          fs::create_directories(g_in_the_way / "inside");
                        }});
  ASSERT_FALSE(r);
  EXPECT_EQ(slurp(dir_ / "note.md.aside"), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"note.md", "note.md.aside"}));
}

TEST_F(ReplaceFile, AKillBetweenWriteAndRenameLeavesTheOldFileWhole) {
  const fs::path p = dir_ / "settings.json";
  spit(p, "{\"old\":true}");
  // Forking confines the SIGKILL to the child. No cleanup code in replace_file can run, so the
  // parent sees exactly what the kill left.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    (void)replace_file(p, "{\"new\":true}", {.sync = Sync::kFileAndFolder, .before_rename = [] { ::raise(SIGKILL); }});
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(slurp(p), "{\"old\":true}");
  // The stray holds the whole new text under a hidden name that no reader
  // of "*.json" files picks up.
  auto all = names();
  ASSERT_EQ(all.size(), 2u);
  const std::string stray = all[0] == "settings.json" ? all[1] : all[0];
  // rfind with position 0 is a starts-with test.
  EXPECT_EQ(stray.rfind(".settings.json.norvu-tmp-", 0), 0u) << stray;
  EXPECT_FALSE(stray.ends_with(".json")) << stray;
  EXPECT_EQ(slurp(dir_ / stray), "{\"new\":true}");

  // The sweep at the next start removes it, but never a temporary whose
  // writer still runs (pid 1) or a name not of our making.
  spit(dir_ / ".other.json.norvu-tmp-1-0-7", "a save still running");
  // The name lacks the norvu-tmp pattern, so the sweep must leave it.
  spit(dir_ / ".notes.norvu-tmp-x", "not ours");
  // Only the dead child's stray matches the pattern with a writer that no longer runs, so it is
  // the one entry removed.
  remove_stale_temporaries(dir_);
  EXPECT_EQ(names(), (std::vector<std::string>{".notes.norvu-tmp-x", ".other.json.norvu-tmp-1-0-7", "settings.json"}));
}

// A child that exits at once and is reaped supplies a pid whose writer is known to have ended.
TEST_F(ReplaceFile, RemovingStaleTemporariesOnWriteTouchesOnlyThatFilesOwn) {
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string gone = std::to_string(dead);
  // Only the first name is a norvu-tmp temporary of a.md from the dead pid. The others differ in
  // pattern, target file, or a live writer (pid 1).
  const std::vector<std::string> left = {".a.md.norvu-tmp-" + gone + "-0-1", ".a.md.norvu-0000abcd",
                                         ".b.md.norvu-tmp-" + gone + "-0-1", ".a.md.norvu-tmp-1-0-1",
                                         ".a.md.norvu-mine"};
  for (const std::string& name : left) spit(dir_ / name, "left");
  ASSERT_TRUE(replace_file(dir_ / "a.md", "x", {.remove_stale = false}));
  // With remove_stale off, the five leftovers plus a.md remain.
  EXPECT_EQ(names().size(), 6u);
  ASSERT_TRUE(replace_file(dir_ / "a.md", "y", {.remove_stale = true}));
  // Only .a.md.norvu-tmp-<dead>-0-1 is removed; the other file's temporary, the live writer's
  // temporary and the non-matching names stay.
  EXPECT_EQ(names(), (std::vector<std::string>{".a.md.norvu-mine", ".a.md.norvu-tmp-1-0-1",
                                               ".b.md.norvu-tmp-" + gone + "-0-1", "a.md"}));
}

}  // namespace
