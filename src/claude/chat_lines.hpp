// The lines written to the tool's standard input and the chat event payloads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvu_app_lib {

// {"type":"user","session_id":"","message":{...},"parent_tool_use_id":null} and "\n".
std::string user_message_line(const std::string& text);

// {"type":"tool_result","tool_use_id":…,"content":…[,"is_error":…]} and "\n".
std::string tool_result_line(const std::string& tool_use_id, const std::string& content, std::optional<bool> is_error);

// ChatStreamEvent: {"session_id":…,"event_type":…,"data":…}; `data_json` is
// one compact JSON text ("null" when absent).
std::string chat_event_json(std::string_view session_id, std::string_view event_type, std::string_view data_json);

// {"KEY":"text"}: the one-key objects the readers build.
std::string one_key_object(std::string_view key, std::string_view text);

}  // namespace norvu_app_lib
