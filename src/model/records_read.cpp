// Reading records by their tables: strict about types, lengths, missing
// and repeated keys, and silent about keys no table declares.
#include <array>

#include "model/file_io.hpp"
#include "model/record_fields.hpp"
#include "model/records_json.hpp"

namespace norvu::record_fields {

namespace {

// 24 bytes hold the longest uint64, 18446744073709551615 (20 digits), so to_chars cannot run out
// of room and ec is ignored.
std::string number_text(std::uint64_t u) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u);
  (void)ec;
  return std::string(buf, end);
}

}  // namespace

// Builds the words for a value in type errors: scalars name their kind and show the value, so an
// int64 of 5 gives "integer `5`" and a string shows its JSON-quoted text; sequences and maps are
// only named.
std::string describe(element e) {
  switch (e.type()) {
    case element_type::NULL_VALUE:
      return "null";
    case element_type::BOOL:
      return e.get_bool().value_unsafe() ? "boolean `true`" : "boolean `false`";
    case element_type::INT64:
      return "integer `" + std::to_string(e.get_int64().value_unsafe()) + "`";
    case element_type::UINT64:
      return "integer `" + number_text(e.get_uint64().value_unsafe()) + "`";
    case element_type::DOUBLE:
      // The double goes through json::Value, so it is shown the way the compact writer prints it.
      return "floating point `" + json::to_compact(json::Value(e.get_double().value_unsafe())) + "`";
    case element_type::STRING: {
      std::string s = "string ";
      json::write_string(s, e.get_string().value_unsafe());
      return s;
    }
    case element_type::ARRAY:
      return "sequence";
    case element_type::OBJECT:
      return "map";
  }
  return "value";
}

// Stores the message in the reader and returns rd.fail's result, so callers can write `return
// type_error(...)`; for example "invalid type: null, expected a sequence".
bool type_error(Reader& rd, element e, std::string_view expected) {
  return rd.fail("invalid type: " + describe(e) + ", expected " + std::string(expected));
}

namespace {

// Keys usually come in key order (our own files always do): try the one
// after the last match first.
template <class R>
int field_index(const RecordDef<R>& def, std::string_view key, std::size_t& hint) {
  const std::size_t n = def.fields.size();
  // Keys in declared order each match on this first comparison and move hint on; any other key
  // falls back to a scan from the start. -1 marks a key no field declares.
  if (hint < n && def.fields[hint].key == key) return static_cast<int>(hint++);
  for (std::size_t i = 0; i < n; ++i)
    if (def.fields[i].key == key) {
      hint = i + 1;
      return static_cast<int>(i);
    }
  return -1;
}

template <class R>
bool read_record(Reader& rd, element e, R& out) {
  // A record comes either as a map by key or as a sequence in field order; anything else is a type
  // error naming def.name.
  const RecordDef<R>& def = record_def<R>();
  const std::size_t n = def.fields.size();
  // Read in place: a failed read discards the whole record anyway.
  R& r = out;
  std::size_t hint = 0;
  if (e.type() == element_type::OBJECT) {
    simdjson::dom::object obj = e.get_object().value_unsafe();
    // Marks, by field index, which declared fields the input gave.
    std::array<bool, kMaxFields> seen{};
    // From text, each occurrence is read as it is met and a second one fails: {"a":1,"a":2} gives
    // "duplicate field `a`".
    if (rd.source == JsonSource::kText) {
      for (simdjson::dom::key_value_pair kv : obj) {
        int i = field_index(def, kv.key, hint);
        if (i < 0) continue;  // undeclared keys are skipped whole
        if (seen[i]) return rd.fail("duplicate field `" + std::string(kv.key) + "`");
        seen[i] = true;
        if (!def.fields[i].read(rd, kv.value, r)) return false;
      }
    } else {
      // A parsed value holds each key once: the last occurrence stands.
      std::array<element, kMaxFields> last{};
      // Only the last element per field is kept here; the reads run afterwards in field order, not
      // input order.
      for (simdjson::dom::key_value_pair kv : obj) {
        int i = field_index(def, kv.key, hint);
        if (i < 0) continue;
        seen[i] = true;
        last[i] = kv.value;
      }
      for (std::size_t i = 0; i < n; ++i)
        if (seen[i] && !def.fields[i].read(rd, last[i], r)) return false;
    }
    // A required field that was not given fails, the first in declared order; an optional one gets
    // its absent() value.
    for (std::size_t i = 0; i < n; ++i) {
      if (seen[i]) continue;
      if (def.fields[i].in == In::kRequired) return rd.fail("missing field `" + std::string(def.fields[i].key) + "`");
      def.fields[i].absent(r);
    }
  } else if (e.type() == element_type::ARRAY) {
    simdjson::dom::array arr = e.get_array().value_unsafe();
    std::size_t i = 0;
    for (element child : arr) {
      // More elements than fields fails as soon as the extra one appears, and the message quotes
      // the whole sequence's size.
      if (i == n) return rd.fail("invalid length " + std::to_string(arr.size()) + ", expected " + def.array_name);
      if (!def.fields[i].read(rd, child, r)) return false;
      ++i;
    }
    if (i < n) {
      // Only the last field may be missing, and only when it may end the sequence: with three
      // fields and two elements this passes if fields[2].may_end_array, else fails with "invalid
      // length 2".
      if (!(i == n - 1 && def.fields[i].may_end_array))
        return rd.fail("invalid length " + std::to_string(i) + ", expected " + def.array_name);
      def.fields[i].absent(r);
    }
  } else {
    return type_error(rd, e, def.name);
  }
  return true;
}

}  // namespace

// Gives each record in NORVU_READ_RECORDS its read_value overload, so nested records resolve
// through the same table walk.
#define NORVU_DEFINE_READ(R) \
  bool read_value(Reader& rd, element e, R& out) { return read_record(rd, e, out); }
NORVU_READ_RECORDS(NORVU_DEFINE_READ)
#undef NORVU_DEFINE_READ

bool read_value(Reader& rd, element e, MessagesCheck&) {
  // Checks every element as a ChatMessage with rd.discard set, keeping none of them; one scratch
  // message per thread is reused for each element, and the caller's discard setting is put back
  // after the loop.
  if (e.type() != element_type::ARRAY) return type_error(rd, e, "a sequence");
  simdjson::dom::array arr = e.get_array().value_unsafe();
  thread_local ChatMessage scratch;
  const bool discard = rd.discard;
  rd.discard = true;
  for (element child : arr) {
    if (!read_value(rd, child, scratch)) return false;
  }
  rd.discard = discard;
  return true;
}

}  // namespace norvu::record_fields

namespace norvu {

using namespace record_fields;

// Starts from a value-initialised R; on failure the reader's message becomes the error.
template <class R>
Result<R> read_dom(simdjson::dom::element e, JsonSource source) {
  Reader rd{source, {}};
  R r{};
  if (!read_value(rd, e, r)) return fail(std::move(rd.err));
  return r;
}

template <class R>
Result<R> read_json_text(std::string_view text) {
  auto root = json::parse_dom(text);
  if (!root) return fail(root.error());
  return read_dom<R>(*root, JsonSource::kText);
}

template <class R>
Result<R> read_json_value(const json::Value& value) {
  // Our own compact text of the value reads back to the same tree.
  std::string text = json::to_compact(value);
  auto root = json::parse_dom(text);
  if (!root) return fail(root.error());
  // kValue: keys are not checked for repeats, and each field reads its last occurrence.
  return read_dom<R>(*root, JsonSource::kValue);
}

template <class R>
Result<R> read_json_buffer(const std::string& text) {
  // Tells parse_dom whether the string's own allocation reaches SIMDJSON_PADDING bytes past the
  // text.
  const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
  auto root = json::parse_dom(text, padded);
  if (!root) return fail(root.error());
  return read_dom<R>(*root, JsonSource::kText);
}

template <class R>
Result<R> read_record_file(const std::filesystem::path& path, std::string_view what) {
  auto text = read_text_file(path);
  // Errors name what was read: "Failed to read settings: ..." for the file, "Failed to parse
  // settings: ..." for its contents.
  if (!text) return fail("Failed to read " + std::string(what) + ": " + text.error());
  auto record = read_json_buffer<R>(*text);
  if (!record) return fail("Failed to parse " + std::string(what) + ": " + record.error());
  return record;
}
// Only settings and conversations are read from files by this function.
template Result<AppSettings> read_record_file<AppSettings>(const std::filesystem::path&, std::string_view);
template Result<Conversation> read_record_file<Conversation>(const std::filesystem::path&, std::string_view);

// The caller must supply text already followed by simdjson's padding, since parse_dom is told it
// is padded.
Result<ConversationMeta> read_conversation_meta(std::string_view padded_text) {
  auto root = json::parse_dom(padded_text, true);
  if (!root) return fail(root.error());
  return read_dom<ConversationMeta>(*root, JsonSource::kText);
}

// Instantiates all four readers for each of the seven records that arrive from outside.
#define NORVU_READERS(R)                                              \
  template Result<R> read_json_buffer<R>(const std::string&);         \
  template Result<R> read_dom<R>(simdjson::dom::element, JsonSource); \
  template Result<R> read_json_text<R>(std::string_view);             \
  template Result<R> read_json_value<R>(const json::Value&);
NORVU_READERS(AppSettings)
NORVU_READERS(McpServerConfig)
NORVU_READERS(SlashCommand)
NORVU_READERS(EnvSnippet)
NORVU_READERS(Conversation)
NORVU_READERS(ChatMessage)
NORVU_READERS(ToolCall)
#undef NORVU_READERS

std::string json_describe(simdjson::dom::element e) { return describe(e); }

std::string json_type_error(simdjson::dom::element e, std::string_view expected) {
  // A throwaway Reader only collects the message; its source plays no part in type_error.
  Reader rd{JsonSource::kValue, {}};
  type_error(rd, e, expected);
  return rd.err;
}

Result<std::uint64_t> json_read_u64(simdjson::dom::element e) {
  Reader rd{JsonSource::kValue, {}};
  std::uint64_t v = 0;
  // Uses the uint64 overload of read_value, with the same type messages as record fields.
  if (!read_value(rd, e, v)) return fail(std::move(rd.err));
  return v;
}

}  // namespace norvu
