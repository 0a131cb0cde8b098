/*
 * Tests dispatch_with against a CommandSet in which every command is a fake that appends what it
 * received to g_calls and returns a fixed reply. run sends one request with a fresh SharedState
 * and a Responder that counts resolutions and rejections, then runs the FakeApp's posted work on
 * the test thread until an answer arrives or the request was not handled. Table-driven cases check
 * how arguments are decoded, the JSON of replies and the exact rejection texts; further tests
 * cover name matching, commands left unset, commands that ignore their arguments, the status check
 * running on another thread with its answer delivered through posted work, and exceptions turned
 * into rejections.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "app/command_set.hpp"

namespace norvu_app_lib {
namespace {

using norvu::Err;
using norvu::Ok;

// Posted work waits until the test, standing in for the main loop, runs it.
class FakeApp : public norvu::AppHandle {
 public:
  // Only post does real work in this fake; the other overrides return fixed values.
  bool emit(std::string_view, std::string) override { return true; }
  std::filesystem::path resource_dir() const override { return {}; }
  Status open_url(const std::string&) override { return Ok(); }
  // The notify wakes run_until while it waits for posted work.
  void post(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(fn));
    wake_.notify_all();
  }
  // Runs posted work on this thread until `done` holds.
  void run_until(const std::function<bool()>& done) {
    // done is checked before each wait, so an answer given synchronously ends the loop with no
    // wait; if done never holds and nothing is posted, it blocks for good.
    while (!done()) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return !posted_.empty(); });
        fn = std::move(posted_.front());
        posted_.pop_front();
      }
      // Run with the lock released, so work that posts more work cannot deadlock.
      fn();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> posted_;
};

// Outlives the threads that post to it.
FakeApp& fake_app() {
  // Allocated and never deleted, so a thread that posts after the tests end never reaches a
  // destroyed object during static destruction.
  static FakeApp* app = new FakeApp;
  return *app;
}

// Cleared before each case; each fake appends "name(args);" or "name;", and an empty string means
// no command ran.
std::string g_calls;  // what the fake commands received

// Formats optionals for g_calls: a string in quotes (x gives "x"), a bool as true or false, a
// number in decimal, and "none" when empty.
std::string opt(const std::optional<std::string>& s) { return s ? "\"" + *s + "\"" : "none"; }
std::string opt(const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "none"; }
std::string opt(const std::optional<std::uint64_t>& u) { return u ? std::to_string(*u) : "none"; }

// Every command of the table, recording its arguments.
CommandSet fake_commands() {
  CommandSet cs;
  cs.load_settings_fn = [](AppHandle&) -> Result<norvu::AppSettings> {
    g_calls += "load_settings;";
    norvu::AppSettings s;
    s.selected_model = "m";
    return s;
  };
  cs.save_settings_fn = [](AppHandle&, norvu::AppSettings s) -> Status {
    g_calls += "save_settings(" + s.selected_model + "," + opt(s.vault_path) + ");";
    return Ok();
  };
  cs.list_conversations_fn = [](AppHandle&) -> Result<std::vector<norvu::ConversationMeta>> {
    g_calls += "list_conversations;";
    return std::vector<norvu::ConversationMeta>{{"c", "t", 1, 2, 3}};
  };
  cs.load_conversation_fn = [](AppHandle&, const std::string& id) -> Result<norvu::Conversation> {
    g_calls += "load_conversation(" + id + ");";
    // Always fails, so the table checks how an Err becomes a rejection.
    return Err{"Conversation not found: " + id};
  };
  cs.save_conversation_fn = [](AppHandle&, norvu::Conversation c) -> Status {
    g_calls += "save_conversation(" + c.id + "," + std::to_string(c.messages.size()) + ");";
    return Ok();
  };
  cs.delete_conversation_fn = [](AppHandle&, const std::string& id) -> Status {
    g_calls += "delete_conversation(" + id + ");";
    return Ok();
  };
  cs.read_directory_fn = [](const std::string& p) -> Result<std::vector<norvu::FileEntry>> {
    g_calls += "read_directory(" + p + ");";
    // The entry's path is built from the argument, so "/v" gives "/v/a" in the reply.
    return std::vector<norvu::FileEntry>{{"a", p + "/a", false, std::nullopt}};
  };
  cs.search_files_fn = [](const std::string& w, const std::string& q,
                          std::optional<std::uint64_t> limit) -> Result<std::vector<norvu::FileEntry>> {
    g_calls += "search_files(" + w + "," + q + "," + opt(limit) + ");";
    return std::vector<norvu::FileEntry>{};
  };
  cs.scan_item_folders_fn = [](const std::string& v,
                               const std::vector<std::string>& folders) -> Result<std::vector<norvu::ScanEntry>> {
    g_calls += "scan_item_folders(" + v;
    for (const auto& f : folders) g_calls += "," + f;
    g_calls += ");";
    // One folder, one file with content and one with an error; with v = "/v" this matches
    // kScanReply, absent optionals as null.
    return std::vector<norvu::ScanEntry>{{v + "/inbox", true, std::nullopt, std::nullopt},
                                         {v + "/inbox/a.md", false, "---\n", std::nullopt},
                                         {v + "/inbox/b.md", false, std::nullopt, "Failed to read file: x"}};
  };
  cs.read_file_fn = [](const std::string& p) -> Result<std::string> {
    g_calls += "read_file(" + p + ");";
    // The path "throw" lets a test see how a thrown exception is answered.
    if (p == "throw") throw std::runtime_error("boom");
    return std::string("line\n\"q\"");
  };
  cs.read_file_base64_fn = [](const std::string& p) -> Result<std::string> {
    g_calls += "read_file_base64(" + p + ");";
    return std::string("AA==");
  };
  cs.write_file_fn = [](const std::string& p, const std::string& c) -> Status {
    g_calls += "write_file(" + p + "," + c + ");";
    // Always fails, to check that a Status error is rejected with its message.
    return Err{"Failed to write file: No space left on device (os error 28)"};
  };
  cs.create_file_fn = [](const std::string& p, const std::optional<std::string>& c) -> Status {
    g_calls += "create_file(" + p + "," + opt(c) + ");";
    return Ok();
  };
  cs.create_directory_fn = [](const std::string& p) -> Status {
    g_calls += "create_directory(" + p + ");";
    return Ok();
  };
  cs.delete_file_fn = [](const std::string& p) -> Status {
    g_calls += "delete_file(" + p + ");";
    return Ok();
  };
  cs.delete_directory_fn = [](const std::string& p) -> Status {
    g_calls += "delete_directory(" + p + ");";
    return Ok();
  };
  cs.rename_file_fn = [](const std::string& a, const std::string& b) -> Status {
    g_calls += "rename_file(" + a + "," + b + ");";
    return Ok();
  };
  cs.copy_file_to_vault_fn = [](const std::string& a, const std::string& b) -> Status {
    g_calls += "copy_file_to_vault(" + a + "," + b + ");";
    return Ok();
  };
  cs.get_file_info_fn = [](const std::string& p) -> Result<norvu::FileInfo> {
    g_calls += "get_file_info(" + p + ");";
    return norvu::FileInfo{p, "f", false, 3, 4};
  };
  cs.quicklook_preview_fn = [](const std::string& p) -> Status {
    g_calls += "quicklook_preview(" + p + ");";
    return Ok();
  };
  cs.start_watching_fn = [](AppHandle&, std::shared_ptr<WatcherState>, const std::string& p) -> Status {
    g_calls += "start_watching(" + p + ");";
    return Ok();
  };
  cs.stop_watching_fn = [](std::shared_ptr<WatcherState>) -> Status {
    g_calls += "stop_watching;";
    return Ok();
  };
  cs.check_claude_status_fn = []() -> Result<norvu::ClaudeStatus> {
    g_calls += "check_claude_status;";
    return norvu::ClaudeStatus{true, false, "not signed in"};
  };
  cs.run_claude_setup_fn = []() -> Status {
    g_calls += "run_claude_setup;";
    return Ok();
  };
  cs.open_login_fn = [](AppHandle&, const std::string& u) -> Status {
    g_calls += "open_login(" + u + ");";
    return Ok();
  };
  cs.get_skills_fn = []() -> std::vector<std::string> {
    g_calls += "get_skills;";
    return {"a", "b"};
  };
  cs.start_chat_fn = [](AppHandle&, std::shared_ptr<ChatState>, const std::string& w, std::optional<bool> a,
                        std::optional<std::string> r) -> Result<std::string> {
    g_calls += "start_chat(" + w + "," + opt(a) + "," + opt(r) + ");";
    return std::string("uuid-1");
  };
  cs.send_message_fn = [](std::shared_ptr<ChatState>, const std::string& s, const std::string& m,
                          std::optional<bool> c) -> Status {
    g_calls += "send_message(" + s + "," + m + "," + opt(c) + ");";
    // Always fails, so send_message cases end in a rejection once their arguments are accepted.
    return Err{"Session not found"};
  };
  cs.respond_to_tool_fn = [](std::shared_ptr<ChatState>, const std::string& s, const std::string& t,
                             const std::string& c, std::optional<bool> e, std::optional<bool> cl) -> Status {
    g_calls += "respond_to_tool(" + s + "," + t + "," + c + "," + opt(e) + "," + opt(cl) + ");";
    return Ok();
  };
  cs.cancel_chat_fn = [](std::shared_ptr<ChatState>, const std::string& s) -> Status {
    g_calls += "cancel_chat(" + s + ");";
    return Ok();
  };
  return cs;
}

// answers counts both callbacks together, so an answer given twice shows as 2.
struct Outcome {
  bool handled = false;
  std::string resolved, rejected;
  int answers = 0;
};

Outcome run(const CommandSet& cs, const std::string& name, const std::string& args, bool bytes = false) {
  FakeApp& app = fake_app();
  // Fresh for each call, so no command sees state left by an earlier one.
  SharedState state;
  Outcome o;
  Responder r{[&](std::string j) {
                o.resolved = std::move(j);
                ++o.answers;
              },
              [&](std::string j) {
                o.rejected = std::move(j);
                ++o.answers;
              }};
  o.handled = dispatch_with(cs, CommandRequest{name, args, bytes}, app, state, r);
  // An unhandled request gets no answer, so the loop stops at once; otherwise it runs posted work
  // until the first answer.
  app.run_until([&] { return !o.handled || o.answers > 0; });
  return o;
}

struct Case {
  const char* name;
  std::string args;
  // Strings the case expects; the empty string means "not called" or "no reply of this kind".
  std::string calls;     // what the command received; empty: not called
  std::string resolved;  // reply JSON, or
  std::string rejected;  // rejection JSON
  bool bytes = false;
};

// Each case must be handled and answered exactly once; resolved and rejected are both compared, so
// an empty expectation asserts that callback was not used.
void expect_cases(const std::vector<Case>& cases) {
  const CommandSet cs = fake_commands();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    g_calls.clear();
    Outcome o = run(cs, c.name, c.args, c.bytes);
    EXPECT_TRUE(o.handled);
    EXPECT_EQ(o.answers, 1);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(o.resolved, c.resolved);
    EXPECT_EQ(o.rejected, c.rejected);
  }
}

// Matches the fake scan_item_folders result for vault "/v": absent optionals appear as null, and
// the escaped newline stays in the JSON string.
const char* const kScanReply =
    R"([{"path":"/v/inbox","is_dir":true,"content":null,"error":null},)"
    R"({"path":"/v/inbox/a.md","is_dir":false,"content":"---\n","error":null},)"
    R"({"path":"/v/inbox/b.md","is_dir":false,"content":null,"error":"Failed to read file: x"}])";

// Replies are compact JSON; keys are read by name, so rename_file gets (/a,/b) although newPath
// comes first, an empty id is still passed, and respond_to_tool's missing closeStdin arrives as
// none.
TEST(Dispatch, EveryCommandReadsItsArgumentsInOrderAndRepliesCompact) {
  expect_cases({
      {"load_settings", "{}", "load_settings;",
       R"({"auto_approve":false,"selected_model":"m","thinking_budget":"","mcp_servers":[],"slash_commands":[],"env_snippets":[],"context_limits":{}})",
       ""},
      {"save_settings",
       R"({"settings":{"auto_approve":true,"selected_model":"x","thinking_budget":"n","mcp_servers":[],"slash_commands":[],"env_snippets":[],"context_limits":{},"vault_path":"/v"}})",
       "save_settings(x,\"/v\");", "null", ""},
      {"list_conversations", "{}", "list_conversations;",
       R"([{"id":"c","title":"t","created_at":1,"updated_at":2,"message_count":3}])", ""},
      {"load_conversation", R"({"conversationId":"conv-9"})", "load_conversation(conv-9);", "",
       R"("Conversation not found: conv-9")"},
      {"save_conversation",
       R"({"conversation":{"id":"c1","title":"t","created_at":1,"updated_at":2,"message_count":0}})",
       "save_conversation(c1,0);", "null", ""},
      {"delete_conversation", R"({"conversationId":""})", "delete_conversation();", "null", ""},
      {"read_directory", R"({"path":"/v"})", "read_directory(/v);",
       R"([{"name":"a","path":"/v/a","is_dir":false,"children":null}])", ""},
      {"search_files", R"({"workspace":"/v","query":"q","limit":30})", "search_files(/v,q,30);", "[]", ""},
      {"scan_item_folders", R"({"vault":"/v","folders":["inbox","p/q"]})", "scan_item_folders(/v,inbox,p/q);",
       kScanReply, ""},
      {"read_file", R"({"path":"/v/a.md"})", "read_file(/v/a.md);", R"("line\n\"q\"")", ""},
      {"read_file_base64", R"({"path":"/v/a.png"})", "read_file_base64(/v/a.png);", R"("AA==")", ""},
      {"write_file", R"({"path":"/v/a","content":""})", "write_file(/v/a,);", "",
       R"x("Failed to write file: No space left on device (os error 28)")x"},
      {"create_file", R"({"path":"/v/a","content":"x"})", "create_file(/v/a,\"x\");", "null", ""},
      {"create_directory", R"({"path":"/v/d"})", "create_directory(/v/d);", "null", ""},
      {"delete_file", R"({"path":"/v/a"})", "delete_file(/v/a);", "null", ""},
      {"delete_directory", R"({"path":"/v/d"})", "delete_directory(/v/d);", "null", ""},
      {"rename_file", R"({"newPath":"/b","oldPath":"/a"})", "rename_file(/a,/b);", "null", ""},
      {"copy_file_to_vault", R"({"src":"/s","dest":"/d"})", "copy_file_to_vault(/s,/d);", "null", ""},
      {"get_file_info", R"({"path":"/v/a"})", "get_file_info(/v/a);",
       R"({"path":"/v/a","name":"f","is_dir":false,"size":3,"modified":4})", ""},
      {"quicklook_preview", R"({"path":"/v/a"})", "quicklook_preview(/v/a);", "null", ""},
      {"start_watching", R"({"path":"/v"})", "start_watching(/v);", "null", ""},
      {"stop_watching", "{}", "stop_watching;", "null", ""},
      {"check_claude_status", "{}", "check_claude_status;",
       R"({"installed":true,"authenticated":false,"error":"not signed in"})", ""},
      {"run_claude_setup", "{}", "run_claude_setup;", "null", ""},
      {"open_login", R"({"url":"https://x/login"})", "open_login(https://x/login);", "null", ""},
      {"get_skills", "{}", "get_skills;", R"(["a","b"])", ""},
      {"start_chat", R"({"workspace":"/v","autoApprove":true,"resumeSession":"s-1"})", "start_chat(/v,true,\"s-1\");",
       R"("uuid-1")", ""},
      {"send_message", R"({"sessionId":"u","message":"hi","closeStdin":true})", "send_message(u,hi,true);", "",
       R"("Session not found")"},
      {"respond_to_tool", R"({"sessionId":"u","toolUseId":"t","content":"c","isError":false})",
       "respond_to_tool(u,t,c,false,none);", "null", ""},
      {"cancel_chat", R"({"sessionId":"u"})", "cancel_chat(u);", "null", ""},
  });
}

// A near miss in case, whitespace or length is an unknown name: not handled, no answer, no call.
TEST(Dispatch, NameMatchIsWholeAndCaseSensitive) {
  const CommandSet cs = fake_commands();
  for (const char* name :
       {"Read_file", "read_file ", " read_file", "read_fil", "read_files", "", "plugin:x|y", "READ_FILE"}) {
    g_calls.clear();
    Outcome o = run(cs, name, R"({"path":"/a"})");
    EXPECT_FALSE(o.handled) << name;
    EXPECT_EQ(o.answers, 0);
    EXPECT_EQ(g_calls, "");
  }
  g_calls.clear();
  // Ten bytes ending in NUL: the name is compared as a whole string, not up to its first NUL.
  std::string with_nul("read_file\0", 10);
  EXPECT_FALSE(run(cs, with_nul, R"({"path":"/a"})").handled);
}

// A command left unset is an unknown name, not a rejection, while the others stay handled.
TEST(Dispatch, ACommandNotLinkedInIsAnUnknownName) {
  CommandSet cs = fake_commands();
  cs.read_file_fn = nullptr;
  cs.get_skills_fn = nullptr;
  Outcome o = run(cs, "read_file", R"({"path":"/a"})");
  EXPECT_FALSE(o.handled);
  EXPECT_EQ(o.answers, 0);
  EXPECT_FALSE(run(cs, "get_skills", "{}").handled);
  EXPECT_TRUE(run(cs, "read_directory", R"({"path":"/a"})").handled);
}

// Each rejection names the key and the command. A bytes payload and a positional array are
// rejected; null or a missing key gives none for an optional; a duplicated key keeps its last
// value; u64 takes its maximum but not -1, 2.5, 30.0 or "30"; save_settings rejects an array of 5
// where 8 fields are expected; and a bad nested tool-call result rejects the whole conversation.
TEST(Dispatch, ArgumentRejections) {
  const std::string bad = "invalid args `";
  expect_cases({
      {"read_file", "{}", "", "",
       R"("invalid args `path` for command `read_file`: command read_file missing required key path")"},
      {"read_file", R"({"Path":"/a"})", "", "",
       R"("invalid args `path` for command `read_file`: command read_file missing required key path")"},
      {"read_file", R"({"path":null})", "", "",
       R"("invalid args `path` for command `read_file`: invalid type: null, expected a string")"},
      {"read_file", R"({"path":5})", "", "",
       R"("invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string")"},
      {"read_file", R"({"path":"/a"})", "", "",
       R"("invalid args `path` for command `read_file`: command read_file expected a value for key path but the IPC call used a bytes payload")",
       true},
      {"read_file", "[\"/a\"]", "", "",
       R"("invalid args `path` for command `read_file`: command read_file missing required key path")"},
      {"send_message", "{}", "", "",
       R"("invalid args `sessionId` for command `send_message`: command send_message missing required key sessionId")"},
      {"send_message", R"({"sessionId":"u","message":"m","closeStdin":"true"})", "", "",
       R"("invalid args `closeStdin` for command `send_message`: invalid type: string \"true\", expected a boolean")"},
      {"send_message", R"({"sessionId":"u","message":"m","closeStdin":null})", "send_message(u,m,none);", "",
       R"("Session not found")"},
      {"send_message", R"({"sessionId":"u","message":"m"})", "send_message(u,m,none);", "", R"("Session not found")"},
      {"write_file", R"({"path":"/a","contents":"x"})", "", "",
       R"("invalid args `content` for command `write_file`: command write_file missing required key content")"},
      {"search_files", R"({"workspace":"/v","query":"q"})", "search_files(/v,q,none);", "[]", ""},
      {"search_files", R"({"workspace":"/v","query":"q","limit":null})", "search_files(/v,q,none);", "[]", ""},
      {"search_files", R"({"workspace":"/v","query":"q","limit":18446744073709551615})",
       "search_files(/v,q,18446744073709551615);", "[]", ""},
      {"search_files", R"({"workspace":"/v","query":"q","limit":-1})", "", "",
       R"("invalid args `limit` for command `search_files`: invalid value: integer `-1`, expected u64")"},
      {"search_files", R"({"workspace":"/v","query":"q","limit":2.5})", "", "",
       R"("invalid args `limit` for command `search_files`: invalid type: floating point `2.5`, expected u64")"},
      {"search_files", R"({"workspace":"/v","query":"q","limit":"30"})", "", "",
       R"("invalid args `limit` for command `search_files`: invalid type: string \"30\", expected u64")"},
      {"search_files", R"({"workspace":"/v","query":"q","limit":30.0})", "", "",
       R"("invalid args `limit` for command `search_files`: invalid type: floating point `30.0`, expected u64")"},
      {"scan_item_folders", R"({"vault":"/v","folders":[]})", "scan_item_folders(/v);", kScanReply, ""},
      {"scan_item_folders", R"({"vault":"/v","folders":"inbox"})", "", "",
       R"("invalid args `folders` for command `scan_item_folders`: invalid type: string \"inbox\", expected a sequence")"},
      {"scan_item_folders", R"({"vault":"/v","folders":[1]})", "", "",
       R"("invalid args `folders` for command `scan_item_folders`: invalid type: integer `1`, expected a string")"},
      {"create_file", R"({"path":"/a"})", "create_file(/a,none);", "null", ""},
      {"create_file", R"({"path":"/a","content":null})", "create_file(/a,none);", "null", ""},
      {"create_file", R"({"path":"/a","content":""})", "create_file(/a,\"\");", "null", ""},
      {"start_chat", R"({"workspace":"/v","autoApprove":1})", "", "",
       R"("invalid args `autoApprove` for command `start_chat`: invalid type: integer `1`, expected a boolean")"},
      {"read_file", R"({"path":"/a","path":"/b"})", "read_file(/b);", R"("line\n\"q\"")", ""},
      {"save_settings", "{}", "", "",
       R"("invalid args `settings` for command `save_settings`: command save_settings missing required key settings")"},
      {"save_settings", R"({"settings":null})", "", "",
       R"("invalid args `settings` for command `save_settings`: invalid type: null, expected struct AppSettings")"},
      {"save_settings", R"({"settings":[true,"m","n",[],[]]})", "", "",
       R"("invalid args `settings` for command `save_settings`: invalid length 5, expected struct AppSettings with 8 elements")"},
      {"save_conversation",
       R"({"conversation":{"id":"c","title":"t","created_at":1,"updated_at":2,"message_count":1,"messages":[{"id":"m","role":"user","content":"x","timestamp":1,"toolCalls":[{"id":"t","name":"n","input":{},"status":"s","result":[1]}]}]}})",
       "", "",
       R"("invalid args `conversation` for command `save_conversation`: invalid type: sequence, expected a string")"},
  });
}

// Commands without parameters answer without a rejection whatever the arguments: null, an array,
// text that is not JSON or a bytes payload.
TEST(Dispatch, CommandsWithoutArgumentsAcceptAnything) {
  const CommandSet cs = fake_commands();
  for (const char* name : {"check_claude_status", "run_claude_setup", "get_skills", "load_settings",
                           "list_conversations", "stop_watching"}) {
    for (const auto& [args, bytes] : std::vector<std::pair<std::string, bool>>{
             {"{}", false}, {"null", false}, {"[1,2]", false}, {"not json", false}, {"\x01\x02", true}}) {
      g_calls.clear();
      Outcome o = run(cs, name, args, bytes);
      EXPECT_TRUE(o.handled);
      EXPECT_EQ(o.answers, 1);
      EXPECT_TRUE(o.rejected.empty()) << name << " " << o.rejected;
      // The recorded call up to its first "(" or ";" must be the command's own name.
      EXPECT_EQ(g_calls.substr(0, g_calls.find_first_of("(;")), name);
    }
  }
}

// The status check's gate: the fake check waits here until the test opens it.
std::mutex g_gate_mutex;
// Read and set only under g_gate_mutex, like g_gate_open and g_status_thread.
std::condition_variable g_gate_cv;
bool g_gate_open = false;
std::thread::id g_status_thread;

TEST(Dispatch, TheStatusCheckRunsOffTheMainThreadAndAnswersFromItsLoop) {
  CommandSet cs = fake_commands();
  cs.check_claude_status_fn = []() -> Result<norvu::ClaudeStatus> {
    std::unique_lock<std::mutex> lock(g_gate_mutex);
    // The check's thread is recorded under the mutex; the test reads it under the same mutex at
    // its end.
    g_status_thread = std::this_thread::get_id();
    g_gate_cv.wait(lock, [] { return g_gate_open; });
    return norvu::ClaudeStatus{true, true, std::nullopt};
  };
  FakeApp& app = fake_app();
  SharedState state;
  int answers = 0;
  std::string resolved;
  std::thread::id answered_on;
  Responder status_reply{[&](std::string j) {
                           resolved = std::move(j);
                           answered_on = std::this_thread::get_id();
                           ++answers;
                         },
                         [&](std::string) { ++answers; }};
  // Handled at once but not yet answered, since the fake check is blocked on another thread.
  ASSERT_TRUE(dispatch_with(cs, CommandRequest{"check_claude_status", "{}", false}, app, state, status_reply));
  EXPECT_EQ(answers, 0);

  // Another command is answered while the check still waits.
  g_calls.clear();
  // run drains posted work until read_file is answered; the status check has still not answered.
  Outcome other = run(cs, "read_file", R"({"path":"/v/a.md"})");
  EXPECT_EQ(other.answers, 1);
  EXPECT_EQ(other.resolved, R"("line\n\"q\"")");
  EXPECT_EQ(answers, 0);

  {
    std::lock_guard<std::mutex> lock(g_gate_mutex);
    g_gate_open = true;
  }
  // Notified after the lock is released; the check then returns and its answer is posted to the
  // app.
  g_gate_cv.notify_all();
  app.run_until([&] { return answers > 0; });
  EXPECT_EQ(answers, 1);
  EXPECT_EQ(resolved, R"({"installed":true,"authenticated":true,"error":null})");
  // The answer ran on the test thread, through run_until, while the check ran elsewhere.
  EXPECT_EQ(answered_on, std::this_thread::get_id());
  std::lock_guard<std::mutex> lock(g_gate_mutex);
  EXPECT_NE(g_status_thread, std::this_thread::get_id());
}

TEST(Dispatch, AThrowingStatusCheckIsRejectedFromTheLoop) {
  CommandSet cs = fake_commands();
  // An exception from the status check is rejected as "Command check_claude_status failed: "
  // followed by its message.
  cs.check_claude_status_fn = []() -> Result<norvu::ClaudeStatus> { throw std::runtime_error("boom"); };
  Outcome o = run(cs, "check_claude_status", "{}");
  EXPECT_EQ(o.answers, 1);
  EXPECT_EQ(o.rejected, R"("Command check_claude_status failed: boom")");
}

TEST(Dispatch, AThrowingCommandIsRejectedNotUnwound) {
  const CommandSet cs = fake_commands();
  // The path "throw" makes the fake raise; dispatch answers with a rejection and still counts the
  // request as handled.
  Outcome o = run(cs, "read_file", R"({"path":"throw"})");
  EXPECT_TRUE(o.handled);
  EXPECT_EQ(o.answers, 1);
  EXPECT_EQ(o.rejected, R"("Command read_file failed: boom")");
}

TEST(Dispatch, UnparsableArgumentsAreRejectedForTheFirstKey) {
  const CommandSet cs = fake_commands();
  g_calls.clear();
  // JSON that stops after its first key cannot be parsed, so nothing runs and the rejection names
  // rename_file's first parameter.
  Outcome o = run(cs, "rename_file", "{\"oldPath\":");
  EXPECT_TRUE(o.handled);
  // rfind with position 0 is a starts-with test, since the parser's message goes on past this
  // prefix.
  EXPECT_EQ(o.rejected.rfind("\"invalid args `oldPath` for command `rename_file`: EOF while parsing a value", 0), 0u)
      << o.rejected;
  EXPECT_EQ(g_calls, "");
}

}  // namespace
}  // namespace norvu_app_lib
