/*
 * Tests reading and writing the app's records through `read_json_text`, `read_json_value`,
 * `to_compact_json` and `to_pretty_json`. Most read tests are tables of ReadCase entries, checked
 * by `run_cases`: each case gives text and either an expected error substring or the exact compact
 * text it must write back. A record may be given as an object keyed by field name or as an array
 * in field order. It is written in declaration order, not sorted, while free-form JSON inside a
 * record is sorted. The helpers build record text by string concatenation, so cases differ by one
 * member.
 */
#include "model/records_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace norvu {
namespace {

using ::testing::HasSubstr;

// Holds the seven required settings members and lacks the closing brace, so `settings(extra)` can
// append optional or extra members.
const char* kSettings = R"({"auto_approve":true,"selected_model":"m","thinking_budget":"normal","mcp_servers":[],)"
                        R"("slash_commands":[],"env_snippets":[],"context_limits":{})";

std::string settings(const std::string& extra) { return std::string(kSettings) + extra + "}"; }

// `messages_member` is either empty or begins with a comma, because it follows message_count
// directly.
std::string conversation(const std::string& messages_member) {
  return R"({"id":"conv-1","title":"t","created_at":1,"updated_at":2,"message_count":1)" + messages_member + "}";
}

std::string one_message(const std::string& body) { return conversation(R"(,"messages":[)" + body + "]"); }

const char* kMsg = R"("id":"m1","role":"user","content":"hi")";

// Builds a conversation with one message (timestamp 5) that holds one tool call whose members are
// `tool_body`.
std::string with_tool(const std::string& tool_body) {
  return one_message("{" + std::string(kMsg) + R"(,"timestamp":5,"toolCalls":[{)" + tool_body + "}]}");
}

const char* kTool = R"("id":"t1","name":"Read","status":"done")";

struct ReadCase {
  const char* what;
  // The whole text handed to the reader.
  std::string text;
  // Empty: the read must succeed and write back compact as `written`.
  std::string error;
  std::string written;
};

// Runs each case under its label. When an error is expected, the streamed `to_compact_json(*r)` is
// only evaluated if the assertion fails, that is when `r` holds a record, so dereferencing is
// valid there.
template <class R>
void run_cases(const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = read_json_text<R>(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(to_compact_json(*r), c.written);
    } else {
      ASSERT_FALSE(r.ok()) << to_compact_json(*r);
      EXPECT_THAT(r.error(), HasSubstr(c.error));
    }
  }
}

// Shows the write order: fields as declared, with auto_approve first, not alphabetical.
const std::string kSettingsOut =
    R"({"auto_approve":true,"selected_model":"m","thinking_budget":"normal","mcp_servers":[],)"
    R"("slash_commands":[],"env_snippets":[],"context_limits":{}})";

TEST(RecordsRead, AppSettings) {
  // Drops the final brace and appends vault_path, which is written last because it is the last
  // declared field.
  const std::string with_vault = kSettingsOut.substr(0, kSettingsOut.size() - 1) + R"(,"vault_path":"/v"})";
  // Array form takes 7 or 8 elements, yet the message always says 8, because the trailing optional
  // vault_path may be left out. A repeated key is an error here, unlike plain json::parse.
  // replace(0, 20, ...) swaps exactly `{"auto_approve":true` (1+14+1+4 characters). The first "[]"
  // is mcp_servers, and searching after "slash" or "env_snippets" finds those arrays. For the u32
  // case, substr(size-3) cuts the trailing `{}}` so the filled map can be appended. 4294967295 is
  // the u32 maximum; one more is refused.
  run_cases<AppSettings>({
      {"vault_path absent", settings(""), "", kSettingsOut},
      {"vault_path null leaves the key out", settings(R"(,"vault_path":null)"), "", kSettingsOut},
      {"vault_path given", settings(R"(,"vault_path":"/v")"), "", with_vault},
      {"undeclared keys skipped whole", settings(R"(,"theme":{"deep":[1,{"x":null}]})"), "", kSettingsOut},
      {"first missing key in key order",
       R"({"selected_model":"m","thinking_budget":"n","mcp_servers":[],)"
       R"("slash_commands":[],"env_snippets":[]})",
       "missing field `auto_approve`", ""},
      {"missing context_limits", std::string(kSettings).substr(0, std::string(kSettings).rfind(',')) + "}",
       "missing field `context_limits`", ""},
      {"repeated key in a file", settings(R"(,"selected_model":"x")"), "duplicate field `selected_model`", ""},
      {"not an object", "5", "invalid type: integer `5`, expected struct AppSettings", ""},
      {"null", "null", "invalid type: null, expected struct AppSettings", ""},
      {"array of 7", R"([true,"m","normal",[],[],[],{}])", "", kSettingsOut},
      {"array of 8", R"([true,"m","normal",[],[],[],{},"/v"])", "", with_vault},
      {"array of 6", R"([true,"m","normal",[],[],[]])", "invalid length 6, expected struct AppSettings with 8 elements",
       ""},
      {"array of 9", R"([true,"m","normal",[],[],[],{},null,1])", "expected struct AppSettings with 8 elements", ""},
      {"text for a bool", settings("").replace(0, 20, R"({"auto_approve":"true")"),
       "invalid type: string \"true\", expected a boolean", ""},
      {"context_limits u32 max", settings("").replace(settings("").find("{}"), 2, R"({"a":4294967295})"), "",
       kSettingsOut.substr(0, kSettingsOut.size() - 3) + R"({"a":4294967295}})"},
      {"context_limits beyond u32", settings("").replace(settings("").find("{}"), 2, R"({"a":4294967296})"),
       "invalid value: integer `4294967296`, expected u32", ""},
      {"nested record wrong type", settings("").replace(settings("").find("[]"), 2, "[5]"),
       "invalid type: integer `5`, expected struct McpServerConfig", ""},
      {"mcp server as array of 7",
       settings("").replace(settings("").find("[]"), 2, R"([["i","n","stdio",null,null,null,true]])"),
       "invalid length 7, expected struct McpServerConfig with 8 elements", ""},
      {"slash command missing content",
       settings("").replace(settings("").find("[]", settings("").find("slash")), 2,
                            R"([{"id":"1","name":"n","description":"d"}])"),
       "missing field `content`", ""},
      {"env snippet array of 3",
       settings("").replace(settings("").find("[]", settings("").find("env_snippets")), 2, R"([["1","n","d"]])"),
       "invalid length 3, expected struct EnvSnippet with 4 elements", ""},
      {"trailing text", settings("") + " x", "trailing characters at line 1 column", ""},
      {"byte-order mark", "\xEF\xBB\xBF" + settings(""), "expected value at line 1 column 1", ""},
      {"empty text", "", "EOF while parsing a value", ""},
      {"white space around", " \n" + settings("") + "\r\n\t ", "", kSettingsOut},
  });
}

// A missing messages member reads as [], but an explicit null is refused. A missing toolCalls
// reads and writes as null. Tool input accepts any JSON and is sorted at every depth, with big
// integers becoming doubles. The u64 and u32 fields refuse doubles, even 1.0, as well as negatives
// and strings.
TEST(RecordsRead, Conversation) {
  const std::string head = R"({"id":"conv-1","title":"t","created_at":1,"updated_at":2,"message_count":1)";
  // toolCalls comes before timestamp because declaration order wins over input order, and a
  // missing toolCalls is written as null.
  const std::string msg_out = std::string("{") + kMsg + R"(,"toolCalls":null,"timestamp":5})";
  // Stops right after "input": so each case appends its own input value and the rest of the tool
  // call.
  const std::string tool_head = std::string("{") + kMsg + R"(,"toolCalls":[{"id":"t1","name":"Read","input":)";
  run_cases<Conversation>({
      {"messages absent", conversation(""), "", head + R"(,"messages":[]})"},
      {"messages null", conversation(R"(,"messages":null)"), "invalid type: null, expected a sequence", ""},
      {"undeclared isStreaming dropped, toolCalls null",
       one_message("{" + std::string(kMsg) + R"(,"isStreaming":true,"timestamp":5})"), "",
       head + R"(,"messages":[)" + msg_out + "]}"},
      {"input null kept", with_tool(std::string(kTool) + R"(,"input":null)"), "",
       head + R"(,"messages":[)" + tool_head + R"(null,"status":"done","result":null,"error":null}],"timestamp":5}]})"},
      {"input sorted at every depth",
       with_tool(std::string(kTool) + R"(,"input":{"z":{"y":1,"b":[{"q":1,"c":2}]},"a":1.5})"), "",
       head + R"(,"messages":[)" + tool_head +
           R"({"a":1.5,"z":{"b":[{"c":2,"q":1}],"y":1}},"status":"done","result":null,"error":null}],"timestamp":5}]})"},
      {"input with integers beyond 64 bits",
       with_tool(std::string(kTool) + R"(,"input":{"n":100000000000000000000,"u":18446744073709551615})"), "",
       head + R"(,"messages":[)" + tool_head +
           R"({"n":1e+20,"u":18446744073709551615},"status":"done","result":null,"error":null}],"timestamp":5}]})"},
      {"timestamp beyond 64 bits", one_message("{" + std::string(kMsg) + R"(,"timestamp":18446744073709551616})"),
       "invalid type: floating point", ""},
      {"input absent", with_tool(kTool), "missing field `input`", ""},
      {"result as an array", with_tool(std::string(kTool) + R"(,"input":{},"result":["x"])"),
       "invalid type: sequence, expected a string", ""},
      {"error as an object", with_tool(std::string(kTool) + R"(,"input":{},"error":{})"),
       "invalid type: map, expected a string", ""},
      {"tool call not a record", one_message("{" + std::string(kMsg) + R"(,"timestamp":5,"toolCalls":["x"]})"),
       "invalid type: string \"x\", expected struct ToolCall", ""},
      {"timestamp 1.0", one_message("{" + std::string(kMsg) + R"(,"timestamp":1.0})"),
       "invalid type: floating point `1.0`, expected u64", ""},
      {"timestamp 1e12", one_message("{" + std::string(kMsg) + R"(,"timestamp":1e12})"), "invalid type: floating point",
       ""},
      {"timestamp -1", one_message("{" + std::string(kMsg) + R"(,"timestamp":-1})"),
       "invalid value: integer `-1`, expected u64", ""},
      {"timestamp as text", one_message("{" + std::string(kMsg) + R"(,"timestamp":"5"})"),
       "invalid type: string \"5\", expected u64", ""},
      {"timestamp missing", one_message("{" + std::string(kMsg) + "}"), "missing field `timestamp`", ""},
      {"message_count beyond u32", R"({"id":"c","title":"t","created_at":1,"updated_at":2,"message_count":4294967296})",
       "invalid value: integer `4294967296`, expected u32", ""},
      {"u64 and u32 maxima",
       R"({"id":"c","title":"t","created_at":18446744073709551615,"updated_at":0,"message_count":4294967295})", "",
       R"({"id":"c","title":"t","created_at":18446744073709551615,"updated_at":0,"message_count":4294967295,"messages":[]})"},
      {"array of 5", R"(["c","t",1,2,3])", "",
       R"({"id":"c","title":"t","created_at":1,"updated_at":2,"message_count":3,"messages":[]})"},
      {"array of 4", R"(["c","t",1,2])", "invalid length 4, expected struct Conversation with 6 elements", ""},
      {"chat message array of 4", conversation(R"(,"messages":[["m","user","hi",null]])"),
       "invalid length 4, expected struct ChatMessage with 5 elements", ""},
      {"chat message array of 5", conversation(R"(,"messages":[["m1","user","hi",null,5]])"), "",
       head + R"(,"messages":[)" + msg_out + "]}"},
      {"tool call array of 5",
       one_message("{" + std::string(kMsg) + R"(,"timestamp":5,"toolCalls":[["i","n",1,"s",null]]})"),
       "invalid length 5, expected struct ToolCall with 6 elements", ""},
      {"repeated message key", one_message("{" + std::string(kMsg) + R"(,"timestamp":5,"role":"x"})"),
       "duplicate field `role`", ""},
  });
}

TEST(RecordsRead, NestingLimitCountsTheRecordAsLevelOne) {
  // conversation 1, messages 2, message 3, toolCalls 4, tool call 5, input 6..
  auto deep = [](int input_levels) {
    return with_tool(std::string(kTool) + R"(,"input":)" + std::string(input_levels, '[') +
                     std::string(input_levels, ']'));
  };
  // Five record levels plus 122 arrays makes 127, which is accepted. deep(123) makes 128, one more
  // than the limit.
  EXPECT_TRUE(read_json_text<Conversation>(deep(122)).ok());
  auto r = read_json_text<Conversation>(deep(123));
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("recursion limit exceeded"));
}

TEST(RecordsRead, MapKeepsTheLaterOfARepeatedMember) {
  // Inside a map field, a repeated key keeps the later value ("3" replaces "1") instead of failing
  // with a duplicate-field error as a record does.
  auto r =
      read_json_text<EnvSnippet>(R"({"id":"1","name":"n","description":"d","variables":{"b":"1","a":"2","b":"3"}})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->variables, (TextMap{{"a", "2"}, {"b", "3"}}));
}

TEST(RecordsRead, FromAValueARepeatedKeyKeepsTheLaterValue) {
  // json::parse has already kept only the later of each repeated key. So the record reader sees
  // one selected_model and one vault_path, and the refused vault_path 5 is never type-checked.
  auto v = json::parse(settings(R"(,"selected_model":"later","vault_path":5,"vault_path":"/v")"));
  ASSERT_TRUE(v.ok()) << v.error();
  auto r = read_json_value<AppSettings>(*v);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->selected_model, "later");
  EXPECT_EQ(r->vault_path, "/v");

  // Reading from a Value gives the same length message as reading from text.
  auto bad = read_json_value<AppSettings>(json::Value(json::Array{true, "m"}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid length 2, expected struct AppSettings with 8 elements");
}

TEST(RecordsWrite, PrettyDefaultSettingsByteForByte) {
  AppSettings s;
  s.auto_approve = true;
  s.selected_model = "claude-sonnet";
  s.thinking_budget = "normal";
  // Pretty layout is a two-space indent with ": " after keys and empty containers inline.
  // vault_path is unset, so it is left out entirely.
  EXPECT_EQ(to_pretty_json(s),
            "{\n"
            "  \"auto_approve\": true,\n"
            "  \"selected_model\": \"claude-sonnet\",\n"
            "  \"thinking_budget\": \"normal\",\n"
            "  \"mcp_servers\": [],\n"
            "  \"slash_commands\": [],\n"
            "  \"env_snippets\": [],\n"
            "  \"context_limits\": {}\n"
            "}");
}

TEST(RecordsWrite, PrettyConversationNestsEveryLevel) {
  // Fields in declaration order: id, title, created_at, updated_at, message_count, messages.
  Conversation c{"conv-1", "Title \"q\"", 1, 2, 1, {}};
  // Input keys are given as b then a and must come out sorted, while ToolCall fields keep
  // declaration order.
  ToolCall t{"t1", "Edit",       json::Value(json::Object{{"b", json::Array{}}, {"a", json::Object{{"k", "v"}}}}),
             "ok", std::nullopt, "e\n"};
  c.messages.push_back(ChatMessage{"m1", "assistant", "é/ok", std::vector<ToolCall>{t}, 3});
  const std::string text = to_pretty_json(c);
  EXPECT_EQ(text,
            "{\n"
            "  \"id\": \"conv-1\",\n"
            "  \"title\": \"Title \\\"q\\\"\",\n"
            "  \"created_at\": 1,\n"
            "  \"updated_at\": 2,\n"
            "  \"message_count\": 1,\n"
            "  \"messages\": [\n"
            "    {\n"
            "      \"id\": \"m1\",\n"
            "      \"role\": \"assistant\",\n"
            "      \"content\": \"é/ok\",\n"
            "      \"toolCalls\": [\n"
            "        {\n"
            "          \"id\": \"t1\",\n"
            "          \"name\": \"Edit\",\n"
            "          \"input\": {\n"
            "            \"a\": {\n"
            "              \"k\": \"v\"\n"
            "            },\n"
            "            \"b\": []\n"
            "          },\n"
            "          \"status\": \"ok\",\n"
            "          \"result\": null,\n"
            "          \"error\": \"e\\n\"\n"
            "        }\n"
            "      ],\n"
            "      \"timestamp\": 3\n"
            "    }\n"
            "  ]\n"
            "}");
  // Reading the pretty text back must give an equal record, so layout and escapes do not change
  // the data.
  auto back = read_json_text<Conversation>(text);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, c);
}

TEST(RecordsWrite, WriteOnlyRecordsCompact) {
  // A leaf entry's nullopt children is written as null rather than left out.
  FileEntry dir{"d", "/v/d", true, std::vector<FileEntry>{{"a.md", "/v/d/a.md", false, std::nullopt}}};
  EXPECT_EQ(
      to_compact_json(std::vector<FileEntry>{dir}),
      R"([{"name":"d","path":"/v/d","is_dir":true,"children":[{"name":"a.md","path":"/v/d/a.md","is_dir":false,"children":null}]}])");
  // The uint64 maximum must be written exactly, not through a double.
  EXPECT_EQ(to_compact_json(FileInfo{"/v/a", "a", false, 18446744073709551615ull, 1700000000}),
            R"({"path":"/v/a","name":"a","is_dir":false,"size":18446744073709551615,"modified":1700000000})");
  EXPECT_EQ(to_compact_json(ClaudeStatus{true, false, std::nullopt}),
            R"({"installed":true,"authenticated":false,"error":null})");
  EXPECT_EQ(to_compact_json(MessageContent{"user", {ContentBlock{"text", "a\tb"}}}),
            R"({"role":"user","content":[{"type":"text","text":"a\tb"}]})");
  EXPECT_EQ(to_compact_json(std::vector<ConversationMeta>{{"c", "t", 1, 2, 3}}),
            R"([{"id":"c","title":"t","created_at":1,"updated_at":2,"message_count":3}])");
  EXPECT_EQ(to_compact_json(std::vector<std::string>{}), "[]");
  EXPECT_EQ(to_compact_json(std::vector<std::string>{"a", "b"}), R"(["a","b"])");
  // Unlike vault_path in settings, the nullopt command and is_context_saving are still written, as
  // null.
  McpServerConfig m{"1", "n", "stdio", std::nullopt, "u", TextMap{{"K", "V"}}, true, std::nullopt};
  EXPECT_EQ(
      to_compact_json(m),
      R"({"id":"1","name":"n","server_type":"stdio","command":null,"url":"u","env":{"K":"V"},"enabled":true,"is_context_saving":null})");
}

}  // namespace
}  // namespace norvu
