// Framing of the page bridge. The page sends "<command>\n<arguments JSON>";
// the reply is "o<JSON>" to resolve or "e<JSON>" to reject. Both travel as
// strings and the page parses the JSON itself: large structured values are
// much slower to pass through the web view than one string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvu::shell {

struct BridgeRequest {
  std::string command;
  std::string args_json;  // "{}" when the page sent none
};

std::optional<BridgeRequest> parse_bridge_request(std::string_view body);

std::string frame_resolve(std::string_view json);
std::string frame_reject(std::string_view json);
// Reject with a plain text (quoted here).
std::string frame_reject_text(std::string_view text);

}  // namespace norvu::shell
