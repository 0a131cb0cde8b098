// The storage commands through the real command table and real files.
#include <gtest/gtest.h>

#include "app/dispatch.hpp"
#include "model/support/temp_home.hpp"

namespace norvu_app_lib {
namespace {

// Stub handle for the storage commands: emit always reports success, the resource folder is empty
// and open_url always succeeds, so no real application window is needed.
class NoApp : public norvu::AppHandle {
 public:
  bool emit(std::string_view, std::string) override { return true; }
  std::filesystem::path resource_dir() const override { return {}; }
  norvu::Status open_url(const std::string&) override { return norvu::Ok(); }
};

// Outcome of one dispatch. handled is what dispatch_command returned; resolved and rejected hold
// the JSON text given to the success or failure callback, and the one never called stays empty.
struct Reply {
  bool handled = false;
  std::string resolved, rejected;
};

// Each call builds a fresh NoApp and SharedState, so only the files under the test's TempHome
// carry over from one call to the next.
Reply call(const std::string& name, const std::string& args) {
  NoApp app;
  SharedState state;
  Reply r;
  // The Reply is read as soon as dispatch_command returns, so these tests rely on the responder
  // being called before it returns.
  r.handled = dispatch_command(
      {name, args, false}, app, state,
      Responder{[&](std::string j) { r.resolved = std::move(j); }, [&](std::string j) { r.rejected = std::move(j); }});
  return r;
}

TEST(StorageCommands, SettingsRoundTripThroughTheBridge) {
  // A private home with no settings file, so the first load_settings resolves to the built-in
  // defaults.
  norvu::testing::TempHome home;
  // The defaults carry no vault_path key at all; after a save that sets it, the key appears.
  const std::string defaults =
      R"({"auto_approve":true,"selected_model":"claude-sonnet","thinking_budget":"normal","mcp_servers":[],)"
      R"("slash_commands":[],"env_snippets":[],"context_limits":{}})";
  EXPECT_EQ(call("load_settings", "{}").resolved, defaults);

  const std::string saved =
      R"({"auto_approve":false,"selected_model":"m","thinking_budget":"high","mcp_servers":[{"id":"1","name":"fs",)"
      R"("server_type":"stdio","command":"npx","enabled":true}],"slash_commands":[],"env_snippets":[],)"
      R"("context_limits":{"m":1000},"vault_path":"/home/u/Notes"})";
  // save_settings expects the settings object under the key "settings" and resolves to JSON null;
  // the rejected text is printed if it fails.
  Reply r = call("save_settings", R"({"settings":)" + saved + "}");
  EXPECT_TRUE(r.handled);
  EXPECT_EQ(r.resolved, "null") << r.rejected;

  // The file on disk is indented by two spaces, with keys in the same order as the input rather
  // than sorted. The server fields the input left out (url, env, is_context_saving) are written as
  // explicit nulls.
  const std::string expected_file =
      "{\n"
      "  \"auto_approve\": false,\n"
      "  \"selected_model\": \"m\",\n"
      "  \"thinking_budget\": \"high\",\n"
      "  \"mcp_servers\": [\n"
      "    {\n"
      "      \"id\": \"1\",\n"
      "      \"name\": \"fs\",\n"
      "      \"server_type\": \"stdio\",\n"
      "      \"command\": \"npx\",\n"
      "      \"url\": null,\n"
      "      \"env\": null,\n"
      "      \"enabled\": true,\n"
      "      \"is_context_saving\": null\n"
      "    }\n"
      "  ],\n"
      "  \"slash_commands\": [],\n"
      "  \"env_snippets\": [],\n"
      "  \"context_limits\": {\n"
      "    \"m\": 1000\n"
      "  },\n"
      "  \"vault_path\": \"/home/u/Notes\"\n"
      "}";
  EXPECT_EQ(norvu::testing::TempHome::read(home.data_dir() / "settings.json"), expected_file);
  // Loading back gives the compact form of the file, including the nulls that the save filled in.
  EXPECT_EQ(
      call("load_settings", "{}").resolved,
      R"({"auto_approve":false,"selected_model":"m","thinking_budget":"high","mcp_servers":[{"id":"1","name":"fs",)"
      R"("server_type":"stdio","command":"npx","url":null,"env":null,"enabled":true,"is_context_saving":null}],)"
      R"("slash_commands":[],"env_snippets":[],"context_limits":{"m":1000},"vault_path":"/home/u/Notes"})");
}

TEST(StorageCommands, ConversationsThroughTheBridge) {
  norvu::testing::TempHome home;
  // The saved message carries isStreaming; the loaded one below has no isStreaming but gains
  // toolCalls as null.
  Reply r = call("save_conversation",
                 R"({"conversation":{"id":"conv-1","title":"T","created_at":1,"updated_at":2,"message_count":1,)"
                 R"("messages":[{"id":"m","role":"user","content":"hi","timestamp":3,"isStreaming":false}]}})");
  EXPECT_EQ(r.resolved, "null") << r.rejected;
  // Listing gives only the summary fields of each conversation, without its messages.
  EXPECT_EQ(call("list_conversations", "{}").resolved,
            R"([{"id":"conv-1","title":"T","created_at":1,"updated_at":2,"message_count":1}])");
  EXPECT_EQ(call("load_conversation", R"({"conversationId":"conv-1"})").resolved,
            R"({"id":"conv-1","title":"T","created_at":1,"updated_at":2,"message_count":1,)"
            R"("messages":[{"id":"m","role":"user","content":"hi","toolCalls":null,"timestamp":3}]})");
  // An unknown id is rejected with a JSON string that names the id.
  EXPECT_EQ(call("load_conversation", R"({"conversationId":"nope"})").rejected, R"("Conversation not found: nope")");
  // Deleting resolves to null, and the list that follows is an empty array.
  EXPECT_EQ(call("delete_conversation", R"({"conversationId":"conv-1"})").resolved, "null");
  EXPECT_EQ(call("list_conversations", "{}").resolved, "[]");
}

TEST(StorageCommands, ToolCallWithHugeNumbersIsSavedAndLoaded) {
  // The page writes 1e20 as 100000000000000000000.
  norvu::testing::TempHome home;
  // One number too large for any 64-bit integer, and one that just fits an unsigned 64-bit
  // integer.
  const std::string tool =
      R"("toolCalls":[{"id":"t","name":"n","input":{"big":100000000000000000000,"max":18446744073709551615},"status":"done"}])";
  Reply r = call("save_conversation",
                 R"({"conversation":{"id":"c","title":"T","created_at":1,"updated_at":2,"message_count":1,)"
                 R"("messages":[{"id":"m","role":"assistant","content":"x",)" +
                     tool + R"(,"timestamp":3}]}})");
  EXPECT_EQ(r.resolved, "null") << r.rejected;
  // Only a substring is checked: 1e20 comes back in exponent form as 1e+20, while the unsigned
  // value keeps all its digits.
  EXPECT_NE(call("load_conversation", R"({"conversationId":"c"})")
                .resolved.find(R"("input":{"big":1e+20,"max":18446744073709551615})"),
            std::string::npos);
}

}  // namespace
}  // namespace norvu_app_lib
