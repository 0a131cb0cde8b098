/*
 * Tests the on-disk stores under a per-test TempHome: where the app data folder is, loading and
 * saving settings, and saving, listing, loading and deleting conversations. Expected errors are
 * exact strings: a prefix naming the step, then the system message with its error number. Failed
 * loads must leave files as they were. Saves must write pretty JSON with owner-only modes and, as
 * shown by forked children that fail or are killed mid-write, leave the previous file whole.
 * `prepare_app_data_dir` must tighten folder modes and remove temporaries whose writing process is
 * gone.
 */
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "model/app_data_dir.hpp"
#include "model/records_json.hpp"
#include "model/support/temp_home.hpp"

namespace norvu_app_lib {
namespace {

namespace fs = std::filesystem;
using norvu::testing::TempHome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each override does nothing and reports success, so only the stores' own behaviour is observed.
class NoApp : public norvu::AppHandle {
 public:
  bool emit(std::string_view, std::string) override { return true; }
  fs::path resource_dir() const override { return {}; }
  Status open_url(const std::string&) override { return norvu::Ok(); }
};

// Sorted, so checks do not depend on the order the system lists entries in.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Names in the order the system lists them.
std::vector<std::string> listing_order(const fs::path& dir) {
  // Unsorted on purpose: the list's order for equal times is compared against this raw order.
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = ::readdir(d))
    if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != "..") names.push_back(e->d_name);
  ::closedir(d);
  return names;
}

norvu::Conversation conv(const std::string& id, std::uint64_t updated, std::uint32_t count = 0,
                         std::size_t messages = 0) {
  // created_at is fixed at 1, and message_count is set independently of how many messages are
  // added. Message i gets timestamp 10 + i.
  norvu::Conversation c{id, "Title " + id, 1, updated, count, {}};
  for (std::size_t i = 0; i < messages; ++i)
    c.messages.push_back({"m" + std::to_string(i), "user", "hello", std::nullopt, 10 + i});
  return c;
}

// A fresh TempHome for each test; `home` is declared before `app`, so it is constructed first.
class Stores : public ::testing::Test {
 protected:
  TempHome home;
  NoApp app;
  fs::path settings_path() const { return home.data_dir() / "settings.json"; }
};

TEST_F(Stores, AppDataDirFollowsTheEnvironmentOnEveryCall) {
  // With TempHome's environment the folder lies under root/data. Without XDG_DATA_HOME it falls
  // back to HOME's .local/share.
  EXPECT_EQ(*get_app_data_dir(app), home.root() / "data" / "com.kestrelmoorlab.norvu");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(*get_app_data_dir(app), home.root() / "home" / ".local/share/com.kestrelmoorlab.norvu");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  EXPECT_EQ(*get_app_data_dir(app), home.root() / "home" / ".local/share/com.kestrelmoorlab.norvu");
  // Working out the path creates nothing on disk.
  EXPECT_FALSE(fs::exists(home.root() / "home" / ".local"));
}

TEST_F(Stores, NoSettingsFileAnswersTheDefaultsAndCreatesNothing) {
  auto s = load_settings(app);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(norvu::to_compact_json(*s),
            R"({"auto_approve":true,"selected_model":"claude-sonnet","thinking_budget":"normal","mcp_servers":[],)"
            R"("slash_commands":[],"env_snippets":[],"context_limits":{}})");
  // Loading the defaults must not create the data folder.
  EXPECT_FALSE(fs::exists(home.root() / "data"));
}

TEST_F(Stores, BadSettingsFilesAreReportedAndLeftAsTheyWere) {
  struct Case {
    const char* what;
    std::string text;  // written as the file; "<dir>" makes a folder there
    std::string error;
  } cases[] = {
      {"empty", "", "Failed to parse settings: EOF while parsing a value at line 1 column 0"},
      {"no context_limits",
       R"({"auto_approve":true,"selected_model":"m","thinking_budget":"n","mcp_servers":[],"slash_commands":[],"env_snippets":[]})",
       "Failed to parse settings: missing field `context_limits`"},
      {"invalid UTF-8", "{\"a\":\"\xff\"}", "Failed to read settings: stream did not contain valid UTF-8"},
      {"a folder", "<dir>", "Failed to read settings: Is a directory (os error 21)"},
      {"trailing text", R"({"auto_approve":true} x)",
       "Failed to parse settings: trailing characters at line 1 column 23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, which may be a folder rather than a file.
    fs::remove_all(settings_path());
    if (c.text == "<dir>")
      fs::create_directories(settings_path());
    else
      TempHome::write(settings_path(), c.text);
    auto s = load_settings(app);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    if (c.text == "<dir>")
      EXPECT_TRUE(fs::is_directory(settings_path()));
    else
      EXPECT_EQ(TempHome::read(settings_path()), c.text);
    // Nothing else, such as a temporary or backup, may appear beside the settings file.
    EXPECT_THAT(folder_names(home.data_dir()), ElementsAre("settings.json"));
  }
}

TEST_F(Stores, SaveCreatesTheFolderAndWritesThePrettyRecord) {
  norvu::AppSettings s = *load_settings(app);
  s.context_limits = {{"claude-sonnet", 200000}};
  // The variables are given as B then A; the saved text must match the writer's own pretty output
  // exactly.
  s.env_snippets.push_back({"e1", "Env", "d", {{"B", "2"}, {"A", "1"}}});
  ASSERT_TRUE(save_settings(app, s).ok());
  const std::string text = TempHome::read(settings_path());
  EXPECT_EQ(text, norvu::to_pretty_json(s));
  // The file ends at '}' with no trailing newline.
  EXPECT_EQ(text.back(), '}');
  EXPECT_EQ(text.find("vault_path"), std::string::npos);
  EXPECT_EQ(*load_settings(app), s);
  EXPECT_THAT(folder_names(home.data_dir()), ElementsAre("settings.json"));

  s.vault_path = "/home/u/Notes";
  ASSERT_TRUE(save_settings(app, s).ok());
  EXPECT_EQ(load_settings(app)->vault_path, "/home/u/Notes");
}

TEST_F(Stores, UndeclaredSettingsKeysAreDroppedByTheNextSave) {
  // Holds an undeclared "theme" and a null vault_path. Neither survives a load-then-save.
  TempHome::write(settings_path(),
                  R"({"theme":"dark","auto_approve":false,"selected_model":"m","thinking_budget":"n","mcp_servers":[],)"
                  R"("slash_commands":[],"env_snippets":[],"context_limits":{},"vault_path":null})");
  auto s = load_settings(app);
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_TRUE(save_settings(app, *s).ok());
  EXPECT_EQ(TempHome::read(settings_path()),
            "{\n  \"auto_approve\": false,\n  \"selected_model\": \"m\",\n  \"thinking_budget\": \"n\",\n"
            "  \"mcp_servers\": [],\n  \"slash_commands\": [],\n  \"env_snippets\": [],\n  \"context_limits\": {}\n}");
}

TEST_F(Stores, SavedFilesArePrivateAndALinkIsWrittenThrough) {
  ASSERT_TRUE(save_settings(app, *load_settings(app)).ok());
  // As an older version wrote it: readable by everyone.
  fs::permissions(settings_path(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // The second save starts from a 0644 file, but the result must be 0600.
  ASSERT_TRUE(save_settings(app, *load_settings(app)).ok());
  EXPECT_EQ(fs::status(settings_path()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const fs::path real = home.root() / "elsewhere.json";
  // Settings path becomes a symlink to a file elsewhere. The save must change the target and leave
  // the link in place.
  fs::rename(settings_path(), real);
  fs::create_symlink(real, settings_path());
  norvu::AppSettings s = *load_settings(app);
  s.selected_model = "through-link";
  ASSERT_TRUE(save_settings(app, s).ok());
  EXPECT_TRUE(fs::is_symlink(settings_path()));
  EXPECT_EQ(TempHome::read(real), norvu::to_pretty_json(s));
}

TEST_F(Stores, FoldersThatCannotBeMadeAreReported) {
  // A plain file where the data folder belongs makes folder creation fail with error 20 for both
  // stores.
  TempHome::write(home.root() / "data", "a file where the folder should be");
  auto saved = save_settings(app, *load_settings(app));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "Failed to create settings directory: Not a directory (os error 20)");
  auto conv_saved = save_conversation(app, conv("c", 1));
  ASSERT_FALSE(conv_saved.ok());
  EXPECT_EQ(conv_saved.error(), "Failed to create conversations directory: Not a directory (os error 20)");
}

TEST_F(Stores, NoConversationsFolder) {
  // With no folder, listing is empty, loading reports not found, and deleting succeeds. None of
  // them create the data folder, but the first save does.
  EXPECT_TRUE(list_conversations(app)->empty());
  EXPECT_EQ(load_conversation(app, "conv-1").error(), "Conversation not found: conv-1");
  EXPECT_TRUE(delete_conversation(app, "conv-1").ok());
  EXPECT_FALSE(fs::exists(home.root() / "data"));
  ASSERT_TRUE(save_conversation(app, conv("conv-1", 1)).ok());
  EXPECT_EQ(TempHome::read(home.conversations() / "conv-1.json"), norvu::to_pretty_json(conv("conv-1", 1)));
}

// Only names ending in lowercase ".json" with a non-empty stem are candidates. Files that fail to
// read or parse, and folders, are left out of the list, but load reports their errors. Listed ids
// come from the content, while load finds files by name, so load("b") fails and load("other")
// returns id "b". "b" (updated 3) comes before "ab" (updated 2).
TEST_F(Stores, OnlyReadableJsonFilesAreListed) {
  const std::string good = norvu::to_pretty_json(conv("x", 1));
  for (const char* name : {"a.JSON", "a.json.bak", ".json", "noext", ".hidden"})
    TempHome::write(home.conversations() / name, good);
  TempHome::write(home.conversations() / "a.b.json", norvu::to_pretty_json(conv("ab", 2)));
  TempHome::write(home.conversations() / "corrupt.json", "{\"id\":\"corrupt\",");
  TempHome::write(home.conversations() / "partial.json", R"({"id":"p","title":"t","created_at":1,"updated_at":2})");
  TempHome::write(home.conversations() / "other.json", norvu::to_pretty_json(conv("b", 3)));  // id inside wins
  fs::create_directories(home.conversations() / "folder.json");
  TempHome::write(home.conversations() / "badmsg.json",
                  R"({"id":"bm","title":"t","created_at":1,"updated_at":9,"message_count":1,)"
                  R"("messages":[{"id":"m","role":"user","content":"c","timestamp":-1}]})");
  TempHome::write(home.conversations() / "utf8.json",
                  "{\"id\":\"u\",\"title\":\"\xff\",\"created_at\":1,\"updated_at\":9,\"message_count\":0}");

  auto list = list_conversations(app);
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "b");
  EXPECT_EQ((*list)[1].id, "ab");

  EXPECT_THAT(load_conversation(app, "corrupt").error(),
              StartsWith("Failed to parse conversation: EOF while parsing an object at line 1"));
  EXPECT_EQ(load_conversation(app, "partial").error(), "Failed to parse conversation: missing field `message_count`");
  EXPECT_EQ(load_conversation(app, "b").error(), "Conversation not found: b");
  EXPECT_EQ(load_conversation(app, "other")->id, "b");
  EXPECT_EQ(load_conversation(app, "badmsg").error(),
            "Failed to parse conversation: invalid value: integer `-1`, expected u64");
  EXPECT_EQ(load_conversation(app, "utf8").error(), "Failed to read conversation: stream did not contain valid UTF-8");
  EXPECT_EQ(load_conversation(app, "folder").error(), "Failed to read conversation: Is a directory (os error 21)");
  EXPECT_EQ(delete_conversation(app, "folder").error(), "Failed to delete conversation: Is a directory (os error 21)");
}

TEST_F(Stores, ListIsNewestFirstAndStableForEqualTimes) {
  ASSERT_TRUE(save_conversation(app, conv("c-a", 5)).ok());
  ASSERT_TRUE(save_conversation(app, conv("c-b", 9)).ok());
  ASSERT_TRUE(save_conversation(app, conv("c-c", 5)).ok());
  std::vector<std::string> fives;
  for (const auto& name : listing_order(home.conversations()))
    if (name != "c-b.json") fives.push_back(name.substr(0, name.size() - 5));
  auto list = list_conversations(app);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].id, "c-b");
  EXPECT_EQ((*list)[1].id, fives[0]);
  EXPECT_EQ((*list)[2].id, fives[1]);
}

TEST_F(Stores, ManyConversationsListInOrder) {
  for (int i = 0; i < 40; ++i)
    ASSERT_TRUE(save_conversation(app, conv("conv-" + std::to_string(i), i * 7 % 40, 3, 5)).ok());
  auto list = list_conversations(app);
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 40u);
  for (std::size_t i = 1; i < list->size(); ++i) EXPECT_GE((*list)[i - 1].updated_at, (*list)[i].updated_at);
  // The record holds 5 messages, but the stored count of 3 is what is listed.
  EXPECT_EQ((*list)[0].message_count, 3u);  // as stored, not counted
}

TEST_F(Stores, ConversationIdsAreUsedAsPlainFileNames) {
  // The empty id is stored as ".json": never listed, found by load and delete.
  ASSERT_TRUE(save_conversation(app, conv("", 1)).ok());
  EXPECT_TRUE(fs::exists(home.conversations() / ".json"));
  EXPECT_TRUE(list_conversations(app)->empty());
  EXPECT_EQ(load_conversation(app, "")->id, "");
  EXPECT_TRUE(delete_conversation(app, "").ok());
  EXPECT_FALSE(fs::exists(home.conversations() / ".json"));

  // Saving twice leaves one file with the second record.
  ASSERT_TRUE(save_conversation(app, conv("same", 1, 0, 3)).ok());
  // The second save fully replaces the first, with 1 message instead of 3.
  ASSERT_TRUE(save_conversation(app, conv("same", 2, 0, 1)).ok());
  EXPECT_THAT(folder_names(home.conversations()), ElementsAre("same.json"));
  EXPECT_EQ(*load_conversation(app, "same"), conv("same", 2, 0, 1));

  // An id with "/" names no file: refused, not found, nothing removed.
  TempHome::write(home.conversations() / "sub" / "c.json", norvu::to_pretty_json(conv("sub/c", 1)));
  // The save must fail and the existing sub/c.json must keep its old content.
  auto saved = save_conversation(app, conv("sub/c", 2));
  ASSERT_FALSE(saved.ok());
  EXPECT_THAT(saved.error(), StartsWith("Failed to write conversation: "));
  EXPECT_EQ(TempHome::read(home.conversations() / "sub" / "c.json"), norvu::to_pretty_json(conv("sub/c", 1)));
  EXPECT_EQ(load_conversation(app, "sub/c").error(), "Conversation not found: sub/c");
  EXPECT_TRUE(delete_conversation(app, "sub/c").ok());
  EXPECT_TRUE(fs::exists(home.conversations() / "sub" / "c.json"));
  // A 6-byte id with a NUL inside. If cut at the NUL it would name same.json, which must be
  // neither found nor removed.
  std::string with_nul("same\0x", 6);
  EXPECT_EQ(load_conversation(app, with_nul).error(), "Conversation not found: " + with_nul);
  EXPECT_TRUE(delete_conversation(app, with_nul).ok());
  EXPECT_TRUE(fs::exists(home.conversations() / "same.json"));
}

TEST_F(Stores, AConversationsFileInsteadOfAFolderIsTheSystemMessage) {
  // A file at the conversations path: the list error is the bare system message with no prefix.
  TempHome::write(home.conversations(), "not a folder");
  auto list = list_conversations(app);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "Not a directory (os error 20)");
}

// A save that dies or fails half-way must leave the previous file whole.
// The child writes under a file-size limit far below the new text: with
// SIGXFSZ ignored the write fails (as on a full disk), with its default the
// kernel kills the child in the middle of the write.
TEST_F(Stores, AnInterruptedSaveLeavesThePreviousFileWhole) {
  ASSERT_TRUE(save_settings(app, *load_settings(app)).ok());
  ASSERT_TRUE(save_conversation(app, conv("conv-1", 7, 2, 2)).ok());
  const std::string old_settings = TempHome::read(settings_path());
  const std::string old_conv = TempHome::read(home.conversations() / "conv-1.json");

  // Four runs: a failed or killed save, for settings and for a conversation.
  for (bool killed : {false, true}) {
    for (bool settings : {false, true}) {
      SCOPED_TRACE(std::string(killed ? "killed" : "failed") + (settings ? " settings" : " conversation"));
      pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
        // 64 KiB limit against 4 << 20 = 4194304 bytes of text, so every write crosses the limit.
        rlimit lim{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::string big(4 << 20, 'x');
        Status r = norvu::Ok();
        if (settings) {
          norvu::AppSettings s = *load_settings(app);
          s.selected_model = big;
          r = save_settings(app, s);
        } else {
          norvu::Conversation c = conv("conv-1", 8);
          c.messages.push_back({"m", "assistant", big, std::nullopt, 1});
          r = save_conversation(app, c);
        }
        const char* want = settings ? "Failed to write settings: File too large (os error 27)"
                                    : "Failed to write conversation: File too large (os error 27)";
        ::_exit(!r.ok() && r.error() == want ? 0 : 1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // Killed: the child must die from SIGXFSZ rather than exit.
      if (killed) {
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
      } else {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // A handled failure cleans up after itself.
        EXPECT_THAT(folder_names(home.conversations()), ElementsAre("conv-1.json"));
        EXPECT_THAT(folder_names(home.data_dir()), ElementsAre("conversations", "settings.json"));
      }
      // Both original files stay byte-for-byte the same after every run.
      EXPECT_EQ(TempHome::read(settings_path()), old_settings);
      EXPECT_EQ(TempHome::read(home.conversations() / "conv-1.json"), old_conv);
      // A killed save's leftover is hidden and never ends in ".json".
      for (const auto& name : folder_names(home.conversations())) {
        if (name == "conv-1.json") continue;
        EXPECT_EQ(name[0], '.');
        EXPECT_FALSE(name.ends_with(".json")) << name;
      }
      auto list = list_conversations(app);
      ASSERT_TRUE(list.ok());
      ASSERT_EQ(list->size(), 1u);
      // The list still shows the original record, updated at 7, not the attempted one at 8.
      EXPECT_EQ((*list)[0].updated_at, 7u);
      EXPECT_TRUE(load_settings(app).ok());
    }
  }
}

TEST_F(Stores, AppDataFolderIsPrivateAndStaleTemporariesGoAtStart) {
  // Umask 022 would allow 0755 and 0644, so the 0700 and 0600 modes checked below must come from
  // the code itself.
  const mode_t mask = ::umask(022);
  ASSERT_TRUE(save_settings(app, *load_settings(app)).ok());
  ASSERT_TRUE(save_conversation(app, conv("c", 1)).ok());
  auto mode = [](const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(home.data_dir()), 0700u);
  EXPECT_EQ(mode(home.conversations()), 0700u);
  EXPECT_EQ(mode(settings_path()), 0600u);
  EXPECT_EQ(mode(home.conversations() / "c.json"), 0600u);

  // Folders an older version made open, and what killed saves left behind.
  fs::permissions(home.data_dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(home.conversations(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  // A child that exits at once and is reaped gives a pid known to be gone.
  pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  const std::string gone = std::to_string(dead);
  // Temporaries named after the dead pid are removed. The one naming pid 1 stays because that
  // process is alive, and ".notes.tmp-x" stays because it does not match the temporary pattern.
  TempHome::write(home.data_dir() / (".settings.json.tmp-" + gone + "-0-12345"), "half");
  TempHome::write(home.conversations() / (".c.json.tmp-" + gone + "-3-99"), "half");
  TempHome::write(home.conversations() / ".d.json.tmp-1-0-7", "a save still running");  // pid 1 lives
  TempHome::write(home.conversations() / ".notes.tmp-x", "not ours");
  // Must bring both loosened folders back to 0700.
  prepare_app_data_dir(app);
  EXPECT_EQ(mode(home.data_dir()), 0700u);
  EXPECT_EQ(mode(home.conversations()), 0700u);
  EXPECT_THAT(folder_names(home.data_dir()), ElementsAre("conversations", "settings.json"));
  EXPECT_THAT(folder_names(home.conversations()), ElementsAre(".d.json.tmp-1-0-7", ".notes.tmp-x", "c.json"));
  ::umask(mask);
}

}  // namespace
}  // namespace norvu_app_lib
