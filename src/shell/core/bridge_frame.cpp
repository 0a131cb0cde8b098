/*
 * Splits a page request at its first newline into command and arguments, and builds each reply by
 * putting one kind letter before the JSON.
 */
#include "shell/core/bridge_frame.hpp"

#include "json/value.hpp"

namespace norvu::shell {

std::optional<BridgeRequest> parse_bridge_request(std::string_view body) {
  const auto nl = body.find('\n');
  // No newline, or an empty command, is malformed. Everything after the first newline, further
  // newlines included, is the arguments.
  if (nl == std::string_view::npos || nl == 0) return std::nullopt;
  BridgeRequest r{std::string(body.substr(0, nl)), std::string(body.substr(nl + 1))};
  if (r.args_json.empty()) r.args_json = "{}";
  return r;
}

namespace {

std::string framed(char kind, std::string_view json) {
  std::string out;
  out.reserve(json.size() + 1);
  out += kind;
  out += json;
  return out;
}

}  // namespace

std::string frame_resolve(std::string_view json) { return framed('o', json); }
std::string frame_reject(std::string_view json) { return framed('e', json); }

std::string frame_reject_text(std::string_view text) {
  std::string out = "e";
  // write_string appends the text as a quoted JSON string.
  json::write_string(out, text);
  return out;
}

}  // namespace norvu::shell
