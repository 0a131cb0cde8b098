/*
 * Builds the newline-terminated JSON lines written to the tool's input and the chat event
 * payloads, by appending literal text and values escaped through json::write_string.
 */
#include "claude/chat_lines.hpp"

#include "json/value.hpp"
#include "model/records.hpp"
#include "model/records_json.hpp"

namespace norvu_app_lib {

std::string user_message_line(const std::string& text) {
  norvu::MessageContent message{"user", {norvu::ContentBlock{"text", text}}};
  std::string out = "{\"type\":\"user\",\"session_id\":\"\",\"message\":";
  // The message object is written compactly, so the whole line stays on one line.
  norvu::write_json(out, message, /*pretty=*/false);
  out += ",\"parent_tool_use_id\":null}\n";
  return out;
}

std::string tool_result_line(const std::string& tool_use_id, const std::string& content, std::optional<bool> is_error) {
  std::string out = "{\"type\":\"tool_result\",\"tool_use_id\":";
  norvu::json::write_string(out, tool_use_id);
  out += ",\"content\":";
  norvu::json::write_string(out, content);
  // When is_error is empty, the key is left out entirely.
  if (is_error) out += *is_error ? ",\"is_error\":true" : ",\"is_error\":false";
  out += "}\n";
  return out;
}

std::string chat_event_json(std::string_view session_id, std::string_view event_type, std::string_view data_json) {
  std::string out;
  // The 48 is only a size hint for the fixed text; the string still grows if needed.
  out.reserve(session_id.size() + data_json.size() + 48);
  out += "{\"session_id\":";
  norvu::json::write_string(out, session_id);
  out += ",\"event_type\":";
  norvu::json::write_string(out, event_type);
  out += ",\"data\":";
  // Inserted verbatim, unescaped: the caller must pass one valid JSON text.
  out += data_json;
  out += '}';
  return out;
}

std::string one_key_object(std::string_view key, std::string_view text) {
  std::string out = "{";
  norvu::json::write_string(out, key);
  out += ':';
  norvu::json::write_string(out, text);
  out += '}';
  return out;
}

}  // namespace norvu_app_lib
