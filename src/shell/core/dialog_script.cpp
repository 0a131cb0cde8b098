/*
 * Reads a test's scripted dialog answers, one per line: a kind, a space, then a JSON reply.
 */
#include "shell/core/dialog_script.hpp"

#include "json/value.hpp"

namespace norvu::shell {

std::vector<ScriptedAnswer> parse_dialog_script(std::string_view text) {
  std::vector<ScriptedAnswer> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    // Only complete lines count: a test may be half-way through writing one.
    if (nl == std::string_view::npos) break;
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    // A CR before the newline is dropped, so CRLF files work; blank and '#' lines are then
    // skipped.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    auto sp = line.find(' ');
    std::string kind(line.substr(0, sp));
    // A line with no space is a kind alone, answered with JSON null.
    std::string reply = sp == std::string_view::npos ? "null" : std::string(line.substr(sp + 1));
    if (!json::parse(reply)) {
      // A reply that is not JSON becomes an entry with an empty kind and the error text, so later
      // lines keep their places.
      out.push_back({"", "bad scripted answer: " + std::string(line)});
      continue;
    }
    out.push_back({std::move(kind), std::move(reply)});
  }
  return out;
}

}  // namespace norvu::shell
