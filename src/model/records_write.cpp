// Writing records by their tables, compact or pretty, keys in table order.
#include "model/record_fields.hpp"
#include "model/records_json.hpp"

namespace norvu::record_fields {

namespace {

// Opens an object, writes each field that has a write function in table order, then closes it; a
// field without one is left out of the output entirely.
template <class R>
void put_record(Writer& w, const R& r) {
  w.begin('{');
  for (const Field<R>& f : record_def<R>().fields)
    if (f.write) f.write(w, f.key, r);
  w.end('}');
}

}  // namespace

// Both read records and write-only records get a put overload, so any record, nested or not,
// writes through its table.
#define NORVU_DEFINE_PUT(R) \
  void put(Writer& w, const R& r) { put_record(w, r); }
NORVU_READ_RECORDS(NORVU_DEFINE_PUT)
NORVU_WRITTEN_RECORDS(NORVU_DEFINE_PUT)
#undef NORVU_DEFINE_PUT

}  // namespace norvu::record_fields

namespace norvu {

using namespace record_fields;

namespace {

// Each call builds a fresh string; write_json instead hands the caller's string to the same
// Writer.
template <class T>
std::string write_to_string(const T& r, bool pretty) {
  std::string out;
  Writer w{out, pretty};
  put(w, r);
  return out;
}

}  // namespace

// Compact and pretty output differ only in the Writer's pretty flag.
#define NORVU_WRITERS(T)                                                        \
  void write_json(std::string& out, const T& r, bool pretty) {                  \
    Writer w{out, pretty};                                                      \
    put(w, r);                                                                  \
  }                                                                             \
  std::string to_compact_json(const T& r) { return write_to_string(r, false); } \
  std::string to_pretty_json(const T& r) { return write_to_string(r, true); }
NORVU_WRITERS(AppSettings)
NORVU_WRITERS(McpServerConfig)
NORVU_WRITERS(SlashCommand)
NORVU_WRITERS(EnvSnippet)
NORVU_WRITERS(Conversation)
NORVU_WRITERS(ConversationMeta)
NORVU_WRITERS(ChatMessage)
NORVU_WRITERS(ToolCall)
NORVU_WRITERS(FileEntry)
NORVU_WRITERS(ScanEntry)
NORVU_WRITERS(FileInfo)
NORVU_WRITERS(ClaudeStatus)
NORVU_WRITERS(MessageContent)
NORVU_WRITERS(ContentBlock)
#undef NORVU_WRITERS

std::string to_compact_json(const std::vector<FileEntry>& list) { return write_to_string(list, false); }
// The lists are written through put overloads for vectors, each element as its record writes it.
std::string to_compact_json(const std::vector<ScanEntry>& list) { return write_to_string(list, false); }
std::string to_compact_json(const std::vector<ConversationMeta>& list) { return write_to_string(list, false); }
std::string to_compact_json(const std::vector<std::string>& list) { return write_to_string(list, false); }

}  // namespace norvu
