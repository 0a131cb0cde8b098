// Scripted dialog answers for tests (NORVU_TEST_DIALOGS=<file>).
//
// The file holds one answer per line, "<kind> <JSON reply>", used in order:
//   confirm true
//   open "/tmp/vault"
//   open ["/tmp/a.md","/tmp/b.md"]
//   message null
// Blank lines and lines starting with "#" are skipped. A dialog waits until
// its answer line exists, so a test can append the answer whenever it likes.
// Every dialog asked is appended to "<file>.log" as one JSON line
// {"kind":...,"args":{...}}.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::shell {

struct ScriptedAnswer {
  std::string kind;
  std::string reply_json;  // validated JSON text
};

// Parses the whole file; a malformed line yields an answer of kind "" whose
// reply_json holds the complaint.
std::vector<ScriptedAnswer> parse_dialog_script(std::string_view text);

}  // namespace norvu::shell
