// Chat sessions end to end on real runs of the fake tool: command lines,
// input lines, output events, cancelling.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <regex>
#include <thread>

#include "app/commands.hpp"
#include "claude/chat_lines.hpp"
#include "claude/chat_readers.hpp"
#include "claude/chat_state.hpp"
#include "claude/support/fake_env.hpp"
#include "claude/support/recording_app.hpp"
#include "json/value.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvu::testing::count_named;
using norvu::testing::Event;
using norvu::testing::FakeEnv;
using norvu::testing::RecordingApp;
namespace lib = norvu_app_lib;

namespace {

// Arguments that every chat run gets, written as JSON array items so they can be compared with the
// fake tool's log; the approve and resume flags follow them.
constexpr const char* kBaseArgs = R"("-p","--output-format","stream-json","--input-format","stream-json","--verbose")";

// FakeEnv supplies the vault folder, the log and the scenario that the fake tool plays.
// RecordingApp keeps every event that is emitted, and state holds the session map that the
// commands and the reader threads share.
class Chat : public ::testing::Test {
 protected:
  FakeEnv env;
  RecordingApp& app = RecordingApp::make();
  std::shared_ptr<lib::ChatState> state = lib::make_chat_state();

  // Starts in env.vault unless another folder is given. On failure it records a test failure and
  // returns an empty id.
  std::string start(std::optional<bool> approve = std::nullopt, std::optional<std::string> resume = std::nullopt,
                    const fs::path* vault = nullptr) {
    auto id = lib::start_chat(app, state, (vault ? *vault : env.vault).string(), approve, std::move(resume));
    EXPECT_TRUE(id) << id.error();
    return id ? *id : std::string();
  }

  bool registered(const std::string& id) {
    // Reader threads remove sessions concurrently, so the map is read under the state mutex.
    std::lock_guard<std::mutex> g(state->mutex);
    return state->sessions.count(id) > 0;
  }

  // chat:done comes just before the reader drops the session.
  void wait_removed(const std::string& id) {
    ASSERT_TRUE(app.wait_for("chat:done", id));
    // Polls for up to 3000 × 10 ms, which is 30 s.
    for (int i = 0; i < 3000 && registered(id); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(registered(id));
  }

  // `data` of each of the session's events, as "name data".
  std::vector<std::string> trace(const std::string& id) {
    // A payload that does not parse is reported as a failure and skipped. to_compact writes object
    // keys sorted, as the expected traces show.
    std::vector<std::string> out;
    for (const Event& e : app.of_session(id)) {
      auto v = norvu::json::parse(e.payload);
      EXPECT_TRUE(v) << e.payload;
      if (!v) continue;
      out.push_back(e.name + " " + norvu::json::to_compact(*v->find("data")));
    }
    return out;
  }
};

}  // namespace

struct ArgsCase {
  std::optional<bool> approve;
  std::optional<std::string> resume;
  // JSON text appended after kBaseArgs in the logged argument list.
  std::string extra;
};

TEST_F(Chat, CommandLineForApproveAndResume) {
  // No approve value and false both add nothing; only true adds the skip flag. Any resume value,
  // even an empty one, adds --resume and its value, placed after the skip flag.
  const ArgsCase cases[] = {
      {std::nullopt, std::nullopt, ""},
      {false, std::nullopt, ""},
      {true, std::nullopt, R"(,"--dangerously-skip-permissions")"},
      {true, "abc-123", R"(,"--dangerously-skip-permissions","--resume","abc-123")"},
      {false, "abc-123", R"(,"--resume","abc-123")"},
      {std::nullopt, "", R"(,"--resume","")"},
  };
  // An empty scenario, so each run ends at once.
  env.scenario("[]");
  for (const auto& c : cases) {
    // Removed before each case, so the log holds only that case's two runs.
    fs::remove(env.log);
    std::string id = start(c.approve, c.resume);
    ASSERT_TRUE(app.wait_for("chat:done", id));
    // The log's first line is the probe ("--version"), the chat run's is last.
    auto lines = env.log_lines();
    ASSERT_EQ(lines.size(), 2u);
    // The logged cwd shows that the tool runs in the vault.
    EXPECT_EQ(lines[1],
              std::string(R"({"args":[)") + kBaseArgs + c.extra + R"(],"cwd":")" + env.vault.string() + R"("})");
  }
}

TEST_F(Chat, SessionIdsAreFreshVersion4Uuids) {
  env.scenario("[]");
  std::string a = start(), b = start();
  // Lowercase hex, with the version digit 4 and a variant digit of 8, 9, a or b.
  static const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(std::regex_match(a, uuid)) << a;
  EXPECT_TRUE(std::regex_match(b, uuid)) << b;
  EXPECT_NE(a, b);
  // Both runs are waited out, so no session is still running when the fixture is destroyed.
  wait_removed(a);
  wait_removed(b);
}

TEST_F(Chat, UserLineIsExactCompactJson) {
  env.scenario(R"([{"read_all":true}])");
  std::string id = start();
  ASSERT_TRUE(lib::send_message(state, id, "say \"hi\" \\ now\nnext é \x01", std::nullopt));
  wait_removed(id);
  EXPECT_EQ(env.stdin_bytes(),
            "{\"type\":\"user\",\"session_id\":\"\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":\"text\","
            "\"text\":\"say \\\"hi\\\" \\\\ now\\nnext é \\u0001\"}]},\"parent_tool_use_id\":null}\n");
  EXPECT_EQ(env.log_lines().back(), R"({"stdin_eof":true})");
  // And the tool reads back the same text.
  auto parsed = norvu::json::parse(env.stdin_bytes());
  ASSERT_TRUE(parsed);
  // Parsing the bytes back yields the original text exactly.
  EXPECT_EQ(*parsed->find("message")->find("content")->as_array()->at(0).find("text")->as_string(),
            "say \"hi\" \\ now\nnext é \x01");
}

TEST_F(Chat, CloseStdinFalseThenTrueThenNoInput) {
  // After reading to the end of its input the tool prints "got all", then sleeps so the session
  // stays registered while its input is closed.
  env.scenario(R"([{"read_all":true},{"line":"got all"},{"sleep_ms":300000}])");
  std::string id = start();
  // false keeps the input open, so the tool is still reading after "one".
  ASSERT_TRUE(lib::send_message(state, id, "one", false));
  ASSERT_TRUE(lib::send_message(state, id, "two", true));
  // The tool saw the end of its input only after the second line.
  ASSERT_TRUE(app.wait_until([&](const std::vector<Event>& all) {
    for (const auto& e : all)
      if (e.payload.find("got all") != std::string::npos) return true;
    return false;
  }));
  // The session is still alive, but once its input is closed both commands fail, and each gives
  // its own text.
  auto third = lib::send_message(state, id, "three", true);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "Stdin not available");
  auto tool = lib::respond_to_tool(state, id, "t", "c", std::nullopt, std::nullopt);
  ASSERT_FALSE(tool);
  EXPECT_EQ(tool.error(), "Stdin not available - session may have ended");
  auto line = [](const char* text) {
    return std::string(
               "{\"type\":\"user\",\"session_id\":\"\",\"message\":{\"role\":\"user\",\"content\":[{\"type\":"
               "\"text\",\"text\":\"") +
           text + "\"}]},\"parent_tool_use_id\":null}\n";
  };
  EXPECT_EQ(env.stdin_bytes(), line("one") + line("two"));
  // The tool would otherwise sleep on, so the test ends it with cancel_chat.
  ASSERT_TRUE(lib::cancel_chat(state, id));
  wait_removed(id);
}

TEST_F(Chat, ToolResultLines) {
  env.scenario(R"([{"read_all":true}])");
  std::string id = start();
  // The fifth argument sets is_error: with nullopt the key is left out, while false and true are
  // written. The last call passes nullopt as the sixth argument, and the input then ends, letting
  // the tool finish reading.
  ASSERT_TRUE(lib::respond_to_tool(state, id, "tu_1", "plain", std::nullopt, false));
  ASSERT_TRUE(lib::respond_to_tool(state, id, "tu_2", "a \"q\"\n", false, false));
  ASSERT_TRUE(lib::respond_to_tool(state, id, "tu_3", "boom", true, std::nullopt));
  wait_removed(id);
  EXPECT_EQ(env.stdin_bytes(),
            "{\"type\":\"tool_result\",\"tool_use_id\":\"tu_1\",\"content\":\"plain\"}\n"
            "{\"type\":\"tool_result\",\"tool_use_id\":\"tu_2\",\"content\":\"a \\\"q\\\"\\n\",\"is_error\":false}\n"
            "{\"type\":\"tool_result\",\"tool_use_id\":\"tu_3\",\"content\":\"boom\",\"is_error\":true}\n");
}

TEST_F(Chat, UnknownAndEndedSessions) {
  // An id that was never started: sending and answering a tool both fail with "Session not found".
  auto a = lib::send_message(state, "nope", "x", std::nullopt);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error(), "Session not found");
  auto b = lib::respond_to_tool(state, "nope", "t", "c", std::nullopt, std::nullopt);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "Session not found");
  // Cancelling an unknown id succeeds and does nothing.
  EXPECT_TRUE(lib::cancel_chat(state, "nope"));

  env.scenario("[]");
  std::string id = start();
  wait_removed(id);
  // Once the session has ended and been dropped, its id gets the same error as one never seen.
  auto c = lib::send_message(state, id, "late", std::nullopt);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error(), "Session not found");
}

TEST_F(Chat, StartFailures) {
  // Spawning in a folder that does not exist fails with the OS text, wrapped in the start message,
  // and no session is registered.
  auto missing = lib::start_chat(app, state, (env.root / "no-such-vault").string(), std::nullopt, std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Failed to start Claude CLI at 'claude': No such file or directory (os error 2). Make sure 'claude' is "
            "installed.");
  EXPECT_TRUE(state->sessions.empty());
}

TEST(ChatNoTool, StartFailsWithTheNotFoundText) {
  // No fake tool is put in place. The test is skipped when a real tool sits in one of the fixed
  // folders, because the search would find it there.
  FakeEnv env(/*with_fake=*/false);
  if (fs::exists("/usr/local/bin/claude") || fs::exists("/opt/homebrew/bin/claude")) GTEST_SKIP();
  auto state = lib::make_chat_state();
  auto r = lib::start_chat(RecordingApp::make(), state, env.vault.string(), true, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Claude executable not found. Checked: PATH, /usr/local/bin, /opt/homebrew/bin, ~/.local/bin, "
            "~/.cargo/bin");
}

TEST_F(Chat, OutputLinesBecomeEventsInOrder) {
  // Each output line becomes one event. An init line with a string session_id also gives chat:init
  // first; without one, or with a non-string id, it does not. Non-JSON or blank-but-spaced lines
  // arrive as raw text, and empty lines give no event. Scalars and arrays pass as values, a
  // repeated key keeps its last value, trailing text makes the whole line raw, and "\r\n" loses
  // its "\r".
  env.scenario(R"([
    {"line": "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"abc\",\"tools\":[]}"},
    {"line": "hello"},
    {"raw": "\r\n"},
    {"raw": "\n"},
    {"line": "  "},
    {"line": "42"},
    {"line": " [1, \"two\", null] "},
    {"line": "{\"type\":\"system\",\"subtype\":\"init\"}"},
    {"line": "{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":7}"},
    {"raw": "{\"b\":1,\"a\":2,\"b\":3}\r\n"},
    {"line": "{\"z\":{\"y\":1,\"x\":[{\"d\":0,\"c\":1}]}}"},
    {"line": "{\"a\":1} trailing"},
    {"line": "{\"input\":{\"n\":100000000000000000000,\"u\":18446744073709551615}}"},
    {"raw": "tail\r"}
  ])");
  std::string id = start();
  ASSERT_TRUE(lib::send_message(state, id, "go", std::nullopt));
  wait_removed(id);
  EXPECT_EQ(trace(id), (std::vector<std::string>{
                           R"(chat:init {"claude_session_id":"abc"})",
                           R"(chat:stream {"session_id":"abc","subtype":"init","tools":[],"type":"system"})",
                           R"(chat:stream {"raw":"hello"})",
                           R"(chat:stream {"raw":"  "})",
                           R"(chat:stream 42)",
                           R"(chat:stream [1,"two",null])",
                           R"(chat:stream {"subtype":"init","type":"system"})",
                           R"(chat:stream {"session_id":7,"subtype":"init","type":"system"})",
                           R"(chat:stream {"a":2,"b":3})",
                           R"(chat:stream {"z":{"x":[{"c":1,"d":0}],"y":1}})",
                           R"(chat:stream {"raw":"{\"a\":1} trailing"})",
                           R"(chat:stream {"input":{"n":1e+20,"u":18446744073709551615}})",
                           // No newline at the end: still a line, and its "\r" stays.
                           R"(chat:stream {"raw":"tail\r"})",
                           "chat:done null",
                       }));
  // The payload record itself, byte for byte.
  auto events = app.of_session(id);
  // Each payload carries our session id, not the tool's "abc"; event_type is the event name
  // without its "chat:" prefix.
  EXPECT_EQ(events.front().payload,
            R"({"session_id":")" + id + R"(","event_type":"init","data":{"claude_session_id":"abc"}})");
  EXPECT_EQ(events.back().payload, R"({"session_id":")" + id + R"(","event_type":"done","data":null})");
}

TEST_F(Chat, MegabyteLineArrivesAsOneEvent) {
  // A 1 MiB line that is not JSON comes through as one raw event, not split at read-block size,
  // followed by the next line and done.
  env.scenario(R"([{"big_line":1048576},{"line":"{\"after\":true}"}])");
  std::string id = start();
  wait_removed(id);
  auto events = app.of_session(id);
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].payload, R"({"session_id":")" + id + R"(","event_type":"stream","data":{"raw":")" +
                                   std::string(1048576, 'x') + R"("}})");
  EXPECT_EQ(events[1].payload, R"({"session_id":")" + id + R"(","event_type":"stream","data":{"after":true}})");
  EXPECT_EQ(events[2].name, "chat:done");
}

TEST_F(Chat, InvalidUtf8StopsReadingWithOneError) {
  // Once reading stops the tool's later writes may fail, so its stderr line comes first.
  env.scenario(R"([{"stderr":"still read"},{"line":"before"},{"hex":"7bc328ff0a"},{"line":"{\"after\":1}"}])");
  std::string id = start();
  wait_removed(id);
  // Two errors are expected: the stderr line and the UTF-8 one. Their place among the stream
  // events can vary, so the stderr error is removed before comparing.
  ASSERT_TRUE(app.wait_for("chat:error", id, 2));
  auto all = trace(id);
  std::erase(all, R"(chat:error {"stderr":"still read"})");
  EXPECT_EQ(all, (std::vector<std::string>{
                     R"(chat:stream {"raw":"before"})",
                     R"(chat:error {"error":"stream did not contain valid UTF-8"})",
                     "chat:done null",
                 }));
}

TEST_F(Chat, StderrLinesGoToConsoleAndEvents) {
  // The empty stderr line gives neither an event nor a console line.
  env.scenario(R"([{"stderr":"warning"},{"stderr":""},{"stderr":"second one"}])");
  // Our own standard error goes to a file while the reader writes to it.
  fs::path console = env.root / "console.txt";
  // Standard error is saved, pointed at the file, and put back only after both error events have
  // been seen.
  int saved = dup(STDERR_FILENO);
  int file = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  close(file);
  std::string id = start();
  bool both = app.wait_for("chat:error", id, 2);
  dup2(saved, STDERR_FILENO);
  close(saved);
  ASSERT_TRUE(both);
  wait_removed(id);
  auto all = trace(id);
  std::erase(all, "chat:done null");
  EXPECT_EQ(all,
            (std::vector<std::string>{R"(chat:error {"stderr":"warning"})", R"(chat:error {"stderr":"second one"})"}));
  // Each stderr line is also written to our own standard error with a fixed prefix.
  EXPECT_EQ(norvu::testing::read_file(console), "[Claude CLI stderr]: warning\n[Claude CLI stderr]: second one\n");
}

TEST_F(Chat, CancelKillsTheToolAndItsChildrenWithOneDone) {
  // The sleeper shares the tool's output: only killing the group ends it.
  env.scenario(R"([{"init":"s1"},{"spawn_sleeper":300},{"line":"spawned"},{"sleep_ms":300000}])");
  std::string id = start();
  ASSERT_TRUE(app.wait_until([&](const std::vector<Event>& all) {
    for (const auto& e : all)
      if (e.payload.find("spawned") != std::string::npos) return true;
    return false;
  }));
  pid_t sleeper = -1;
  for (const auto& l : env.log_lines())
    if (l.rfind(R"({"sleeper_pid":)", 0) == 0) sleeper = std::stoi(l.substr(15));
  ASSERT_GT(sleeper, 0);

  ASSERT_TRUE(lib::cancel_chat(state, id));
  // Cancelling removes the session at once, before chat:done arrives.
  EXPECT_FALSE(registered(id));
  EXPECT_TRUE(lib::cancel_chat(state, id));  // second time: nothing to do
  ASSERT_TRUE(app.wait_for("chat:done", id));
  // The sleeper is gone (it held the output, so it had to go for chat:done).
  for (int i = 0; i < 3000 && kill(sleeper, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(kill(sleeper, 0), 0);
  auto events = app.of_session(id);
  // Exactly one done, even though both the cancel and the reader's end follow this session.
  EXPECT_EQ(count_named(events, "chat:done"), 1u);
  EXPECT_EQ(events.back().name, "chat:done");
}

TEST_F(Chat, TwoSessionsKeepTheirEventsApart) {
  fs::path vault_b = env.root / "vault-b";
  fs::create_directories(vault_b);
  env.scenario(R"([{"read_line":true},{"init":"tool-a"},{"numbered":200,"bytes":120}])");
  // Each vault gets its own scenario file, so the two tools print their own init ids.
  env.write(vault_b / ".fake-claude-scenario.json",
            R"([{"read_line":true},{"init":"tool-b"},{"numbered":200,"bytes":120}])");
  // Without this variable, each fake tool logs its input to a file in its own vault, which the
  // last two checks read.
  env.unset("FAKE_CLAUDE_LOG");
  std::string a = start(), b = start(std::nullopt, std::nullopt, &vault_b);
  // Messages are sent in the reverse of start order.
  ASSERT_TRUE(lib::send_message(state, b, "to b", std::nullopt));
  ASSERT_TRUE(lib::send_message(state, a, "to a", std::nullopt));
  wait_removed(a);
  wait_removed(b);
  for (auto [id, tool] : {std::pair{a, "tool-a"}, std::pair{b, "tool-b"}}) {
    auto t = trace(id);
    // 203 events: chat:init, the init line's stream event, 200 numbered lines and done.
    ASSERT_EQ(t.size(), 203u);
    EXPECT_EQ(t[0], std::string(R"(chat:init {"claude_session_id":")") + tool + "\"}");
    for (int i = 0; i < 200; ++i)
      EXPECT_NE(t[2 + i].find("\"seq\":" + std::to_string(i) + ","), std::string::npos) << t[2 + i];
    EXPECT_EQ(t.back(), "chat:done null");
  }
  // 406 is 2 × 203: no event was counted for the wrong session.
  EXPECT_EQ(app.events().size(), 406u);
  EXPECT_NE(norvu::testing::read_file(env.vault / ".fake-claude.log.stdin").find("to a"), std::string::npos);
  EXPECT_NE(norvu::testing::read_file(vault_b / ".fake-claude.log.stdin").find("to b"), std::string::npos);
}

TEST_F(Chat, WriteToEndedToolFailsInsteadOfKillingUs) {
  // The tool exits without reading. Until its reader drops the session,
  // writes meet a pipe nobody reads: they must fail with EPIPE, not SIGPIPE.
  env.scenario(R"([{"exit":0}])");
  std::string id = start();
  // Sends of 256 KiB, up to 100 of them 10 ms apart, until one fails. The failure is either the
  // broken-pipe text or the session already gone.
  std::string big(256 * 1024, 'a');
  norvu::Status s = norvu::Ok();
  for (int i = 0; i < 100 && s; ++i) {
    s = lib::send_message(state, id, big, false);
    if (s) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error() == "Failed to send message: Broken pipe (os error 32)" || s.error() == "Session not found")
      << s.error();
  wait_removed(id);
}

TEST_F(Chat, OneSessionsInputDoesNotLeakIntoTheNext) {
  // A waits for the end of its input; B, started while A's input is open,
  // lives on. Had B inherited A's input pipe, A would never see its end.
  fs::path vault_b = env.root / "vault-b";
  fs::create_directories(vault_b);
  env.scenario(R"([{"read_all":true},{"line":"a saw the end"}])");
  env.write(vault_b / ".fake-claude-scenario.json", R"([{"line":"b up"},{"sleep_ms":300000}])");
  std::string a = start();
  std::string b = start(std::nullopt, std::nullopt, &vault_b);
  // B has printed its first line, so it is running while A's input is still open.
  ASSERT_TRUE(app.wait_for("chat:stream", b));
  // Closing A's input lets A see its end only if no other child holds the write end of A's pipe.
  ASSERT_TRUE(lib::send_message(state, a, "bye", true));
  wait_removed(a);
  EXPECT_EQ(trace(a).front(), R"(chat:stream {"raw":"a saw the end"})");
  // B keeps running after A has ended.
  EXPECT_TRUE(registered(b));
  ASSERT_TRUE(lib::cancel_chat(state, b));
  wait_removed(b);
}

namespace {

// Runs `fn` on a helper thread: a command that blocks fails the test
// instead of hanging it. The guard is a hang guard, not a speed check.
template <class F>
auto without_hanging(F fn) {
  auto job = std::async(std::launch::async, std::move(fn));
  // Waits up to 30 s and records a failure if the command has not finished; get() then returns its
  // result.
  EXPECT_EQ(job.wait_for(30s), std::future_status::ready) << "the command blocked";
  return job.get();
}

bool saw(const std::vector<Event>& events, const std::string& id, const std::string& name, const std::string& text) {
  // An event matches when its name is equal and its payload contains both the session id and the
  // text.
  for (const auto& e : events)
    if (e.name == name && e.payload.find(id) != std::string::npos && e.payload.find(text) != std::string::npos)
      return true;
  return false;
}

}  // namespace

TEST_F(Chat, ToolThatDoesNotReadNeverBlocksTheCommands) {
  // Far more than a pipe holds, to a tool that never reads.
  env.scenario(R"([{"sleep_ms":300000}])");
  std::string id = start();
  // 1 MiB to a tool that never reads. The command still returns success, and the rest of the line
  // stays queued.
  const std::string big(1 << 20, 'm');
  EXPECT_TRUE(without_hanging([&] { return lib::send_message(state, id, big, false); }));
  EXPECT_TRUE(without_hanging([&] { return lib::send_message(state, id, "more", false); }));
  EXPECT_TRUE(without_hanging([&] { return lib::respond_to_tool(state, id, "t", "c", std::nullopt, true); }));
  EXPECT_TRUE(without_hanging([&] { return lib::cancel_chat(state, id); }));
  wait_removed(id);
  // Cancelled: what was still queued is dropped without a report.
  for (const auto& e : app.of_session(id)) EXPECT_EQ(e.payload.find("Failed to send"), std::string::npos) << e.payload;
}

TEST_F(Chat, QueuedLinesArriveWholeAndInOrderThenTheInputEnds) {
  // The tool sleeps before reading, so the 1 MiB line is still queued when "second" closes the
  // input.
  env.scenario(R"([{"sleep_ms":300},{"read_all":true},{"line":"read it all"}])");
  std::string id = start();
  const std::string big(1 << 20, 'q');
  ASSERT_TRUE(lib::send_message(state, id, big, false));
  ASSERT_TRUE(lib::send_message(state, id, "second", true));
  // After the close, a third line is refused at once, even with bytes still queued.
  auto again = lib::send_message(state, id, "third", true);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Stdin not available");
  wait_removed(id);
  ASSERT_TRUE(saw(app.events(), id, "chat:stream", "read it all"));
  // Both lines arrived whole and in order, built the same way user_message_line builds them.
  EXPECT_EQ(env.stdin_bytes(), lib::user_message_line(big) + lib::user_message_line("second"));
  EXPECT_EQ(env.log_lines().back(), R"({"stdin_eof":true})");
}

TEST_F(Chat, WriteFailureAfterTheCommandReturnedIsAChatError) {
  // The tool exits without reading: the queued rest of the line meets a closed pipe.
  env.scenario(R"([{"sleep_ms":500},{"exit":0}])");
  std::string id = start();
  ASSERT_TRUE(lib::send_message(state, id, std::string(1 << 20, 'x'), true));
  ASSERT_TRUE(app.wait_until([&](const std::vector<Event>& all) {
    return saw(all, id, "chat:error", R"x({"error":"Failed to send message: Broken pipe (os error 32)"})x");
  }));
  wait_removed(id);
}

TEST_F(Chat, ToolThatEndsItsOutputButLivesOnIsEnded) {
  // The tool closes its output but sleeps on. The end of its output ends the session: the reader
  // ends the tool and collects it.
  env.scenario(R"([{"log_pid":true},{"line":"bye"},{"close_stdout":true},{"sleep_ms":300000}])");
  std::string id = start();
  wait_removed(id);
  pid_t pid = -1;
  for (const auto& l : env.log_lines())
    if (l.rfind(R"({"pid":)", 0) == 0) pid = std::stoi(l.substr(7));
  ASSERT_GT(pid, 0);
  // Ended and collected by the reader (a zombie would still answer kill 0).
  for (int i = 0; i < 3000 && kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_NE(kill(pid, 0), 0);
  EXPECT_EQ(count_named(app.of_session(id), "chat:done"), 1u);
}

TEST_F(Chat, LineOverTheLimitIsAChatErrorAndTheRunGoesOn) {
  // One byte over the limit. The line gives a chat:error instead of a stream event, and the next
  // line is still read.
  env.scenario("[{\"big_line\":" + std::to_string(lib::kMaxToolLine + 1) + R"(},{"line":"{\"after\":true}"}])");
  std::string id = start();
  wait_removed(id);
  EXPECT_EQ(
      trace(id),
      (std::vector<std::string>{
          R"x(chat:error {"error":"A line of the tool's output is too large to show here (65 MB, limit 64 MB)"})x",
          R"(chat:stream {"after":true})",
          "chat:done null",
      }));
}

TEST_F(Chat, TextWithANulIsRefusedBeforeTheToolStarts) {
  using namespace std::string_literals;
  struct Case {
    std::string workspace;
    std::optional<std::string> resume;
    std::string error;
  };
  // A NUL in the workspace or in the resume value makes start_chat refuse the whole request, with
  // different texts for a file name and an argument.
  const Case cases[] = {
      {env.vault.string() + "\0/elsewhere"s, std::nullopt,
       "Failed to start Claude CLI at 'claude': file name contained an unexpected NUL byte. Make sure 'claude' is "
       "installed."},
      {env.vault.string(), "abc\0--dangerously-skip-permissions"s,
       "Failed to start Claude CLI at 'claude': argument contained an unexpected NUL byte. Make sure 'claude' is "
       "installed."},
  };
  for (const auto& c : cases) {
    fs::remove(env.log);
    auto r = lib::start_chat(app, state, c.workspace, std::nullopt, c.resume);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    // Only the probe ran: no chat run started.
    for (const auto& l : env.log_lines()) EXPECT_EQ(l.find("\"-p\""), std::string::npos) << l;
  }
  EXPECT_TRUE(state->sessions.empty());
}
