// Each record's fields are listed once, in key order, in a table that
// drives both its reader and its writer.
#include "model/records_json.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <span>

#include "json/dom.hpp"
#include "model/records_dom.hpp"

namespace norvu {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// ---------------------------------------------------------------- values

struct Reader {
  // Chooses how read_record treats a declared key that appears twice: kText stops with a
  // duplicate-field error, kValue reads only the last occurrence.
  JsonSource source;
  // Holds the message of the first failure; fail() stores it and returns false, so a reader can
  // end with `return rd.fail(...)` and every caller just passes false upward.
  std::string err;
  // Set only while MessagesCheck runs; the string and json::Value readers then skip their copies,
  // while bool and integer readers still store, as that costs nothing.
  bool discard = false;  // check values without keeping them
  bool fail(std::string m) {
    err = std::move(m);
    return false;
  }
};

// The largest u64, 18446744073709551615, has 20 digits, so the 24-char buffer always holds the
// text and the error code is not looked at.
std::string number_text(std::uint64_t u) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u);
  (void)ec;
  return std::string(buf, end);
}

// What was found, in the words of the messages: "integer `-1`", "map".
std::string describe(element e) {
  // One case per element type, giving the words used after "invalid type:" and "invalid value:"; a
  // string is quoted and escaped by json::write_string, so a value "a" reads as string "a".
  switch (e.type()) {
    case element_type::NULL_VALUE:
      return "null";
    case element_type::BOOL:
      return e.get_bool().value_unsafe() ? "boolean `true`" : "boolean `false`";
    case element_type::INT64:
      return "integer `" + std::to_string(e.get_int64().value_unsafe()) + "`";
    case element_type::UINT64:
      // simdjson gives an integer the UINT64 type only when it does not fit in int64, so these are
      // values above 9223372036854775807.
      return "integer `" + number_text(e.get_uint64().value_unsafe()) + "`";
    case element_type::DOUBLE:
      // The double is written through json::to_compact so the message shows it as the compact
      // writer would.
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
  // Reached only if type() yields a value not listed above.
  return "value";
}

// Builds e.g. "invalid type: integer `3`, expected a string" for 3 where a string is wanted, and
// always returns false.
bool type_error(Reader& rd, element e, std::string_view expected) {
  return rd.fail("invalid type: " + describe(e) + ", expected " + std::string(expected));
}

bool read_value(Reader& rd, element e, std::string& out) {
  if (e.type() != element_type::STRING) return type_error(rd, e, "a string");
  // Under discard the type is still checked, so a wrong type fails the same way whether or not the
  // text is kept.
  if (!rd.discard) out.assign(e.get_string().value_unsafe());
  return true;
}

bool read_value(Reader& rd, element e, bool& out) {
  if (e.type() != element_type::BOOL) return type_error(rd, e, "a boolean");
  out = e.get_bool().value_unsafe();
  return true;
}

// Integers only as written without fraction or exponent; simdjson types
// 1.0 and 1e3 as doubles, so they fail here as the wrong type.
template <class U>
bool read_unsigned(Reader& rd, element e, U& out, const char* expected) {
  // For u32 this is 4294967295; for u64 it is the full range, so the UINT64 branch can never fail
  // there.
  constexpr std::uint64_t kMax = std::numeric_limits<U>::max();
  switch (e.type()) {
    case element_type::INT64: {
      std::int64_t i = e.get_int64().value_unsafe();
      // A negative value fails as a value, not a type: -1 read as u32 gives "invalid value:
      // integer `-1`, expected u32", and 5000000000 fails the same way against kMax.
      if (i < 0 || static_cast<std::uint64_t>(i) > kMax)
        return rd.fail("invalid value: " + describe(e) + ", expected " + expected);
      out = static_cast<U>(i);
      return true;
    }
    case element_type::UINT64: {
      std::uint64_t u = e.get_uint64().value_unsafe();
      // Any UINT64 element is above the int64 range, so for u32 this always fails and for u64 it
      // never does.
      if (u > kMax) return rd.fail("invalid value: " + describe(e) + ", expected " + expected);
      out = static_cast<U>(u);
      return true;
    }
    default:
      // Strings, booleans, null and every double, including 1.0, land here as "invalid type: ...,
      // expected u32" or "u64".
      return type_error(rd, e, expected);
  }
}

// The last argument is the type name shown after "expected" in both value and type errors.
bool read_value(Reader& rd, element e, std::uint64_t& out) { return read_unsigned(rd, e, out, "u64"); }
bool read_value(Reader& rd, element e, std::uint32_t& out) { return read_unsigned(rd, e, out, "u32"); }

bool read_value(Reader& rd, element e, json::Value& out) {
  // No type check: null, numbers, arrays and maps all become a json::Value, which is why
  // ToolCall.input accepts null yet still needs its key.
  if (!rd.discard) out = json::value_from_dom(e);  // any value is valid
  return true;
}

// Appends to a string the caller owns; level is the nesting depth, indented two spaces per level
// in pretty mode, and first stays true until the current container gets an element.
struct Writer {
  std::string& out;
  bool pretty;
  int level = 0;
  bool first = true;

  void newline() {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  }
  // Opens a container one level deeper with no element written yet.
  void begin(char c) {
    out += c;
    ++level;
    first = true;
  }
  // An empty container closes on the same line, giving {} or []; a filled one closes on its own
  // line in pretty mode. first becomes false because the enclosing container has just received
  // this one, so its next slot adds a comma.
  void end(char c) {
    --level;
    if (!first && pretty) newline();
    out += c;
    first = false;
  }
  // Adds a comma before every element but the first; compact output of two numbers reads [1,2],
  // while pretty output puts each on a new indented line.
  void slot() {
    if (!first) out += ',';
    first = false;
    if (pretty) newline();
  }
  // Keys go through slot() like any element, so commas and indentation stay the same for maps and
  // records.
  void key(std::string_view k) {
    slot();
    json::write_string(out, k);
    out += pretty ? ": " : ":";
  }
};

void put(Writer& w, const std::string& s) { json::write_string(w.out, s); }
void put(Writer& w, bool b) { w.out += b ? "true" : "false"; }
// Same 20-digit bound as number_text, written straight into the output.
void put(Writer& w, std::uint64_t u) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u);
  (void)ec;
  w.out.append(buf, end);
}
// Widened so both widths share one formatter.
void put(Writer& w, std::uint32_t u) { put(w, static_cast<std::uint64_t>(u)); }
// The pretty writer is given the current level so a nested value lines up with the record fields
// around it.
void put(Writer& w, const json::Value& v) {
  if (w.pretty)
    json::write_pretty(w.out, v, w.level);
  else
    json::write_compact(w.out, v);
}

// Records read from outside and records only written.
#define NORVU_READ_RECORDS(X) \
  X(AppSettings) X(McpServerConfig) X(SlashCommand) X(EnvSnippet) X(Conversation) X(ConversationMeta) \
  X(ChatMessage) X(ToolCall)
// The first list gets both a reader and a writer, this one only a writer; each list feeds the
// declaration, table and definition macros below.
#define NORVU_WRITTEN_RECORDS(X) X(FileEntry) X(FileInfo) X(ClaudeStatus) X(MessageContent) X(ContentBlock)

// Declared before the templates and tables so records can nest in each other, e.g. Conversation
// holds ChatMessage, which holds ToolCall.
#define NORVU_DECLARE_READ(R) bool read_value(Reader& rd, element e, R& out);
#define NORVU_DECLARE_PUT(R) void put(Writer& w, const R& r);
NORVU_READ_RECORDS(NORVU_DECLARE_READ)
NORVU_READ_RECORDS(NORVU_DECLARE_PUT)
NORVU_WRITTEN_RECORDS(NORVU_DECLARE_PUT)
#undef NORVU_DECLARE_READ
#undef NORVU_DECLARE_PUT

// The messages of a conversation checked by the full rules but not kept:
// one scratch message is reused, so a long history lists without
// allocating every text.
struct MessagesCheck {};
// Defined only after the record readers, because it needs ChatMessage's reader.
bool read_value(Reader& rd, element e, MessagesCheck& out);

template <class T>
bool read_value(Reader& rd, element e, std::optional<T>& out) {
  // A JSON null empties the optional; a missing key is handled in read_record through the field's
  // absent function instead.
  if (e.type() == element_type::NULL_VALUE) {
    out.reset();
    return true;
  }
  // Reads into a fresh T, so on failure out keeps its previous value.
  T v{};
  if (!read_value(rd, e, v)) return false;
  out = std::move(v);
  return true;
}

template <class T>
bool read_value(Reader& rd, element e, std::vector<T>& out) {
  if (e.type() != element_type::ARRAY) return type_error(rd, e, "a sequence");
  simdjson::dom::array arr = e.get_array().value_unsafe();
  // Cleared first so a reused record, such as the scratch ChatMessage, does not gather earlier
  // elements; on failure the partly read last element stays in place.
  out.clear();
  out.reserve(arr.size());
  for (element child : arr) {
    if (!read_value(rd, child, out.emplace_back())) return false;
  }
  return true;
}

// Duplicate keys never fail here, even from text: {"a":"1","a":"2"} keeps "2". Only record fields
// are checked for duplicates.
template <class V>
bool read_value(Reader& rd, element e, std::map<std::string, V>& out) {
  if (e.type() != element_type::OBJECT) return type_error(rd, e, "a map");
  simdjson::dom::object obj = e.get_object().value_unsafe();
  out.clear();
  for (simdjson::dom::key_value_pair kv : obj) {
    V v{};
    if (!read_value(rd, kv.value, v)) return false;
    out.insert_or_assign(std::string(kv.key), std::move(v));  // later wins
  }
  return true;
}

template <class T>
void put(Writer& w, const std::optional<T>& o) {
  // An empty optional is written as null; kWhenSet fields are dropped earlier, in put_field.
  if (o)
    put(w, *o);
  else
    w.out += "null";
}

template <class T>
void put(Writer& w, const std::vector<T>& list) {
  w.begin('[');
  for (const T& e : list) {
    w.slot();
    put(w, e);
  }
  w.end(']');
}

// std::map iterates in sorted key order, so map keys are written sorted, whatever order they were
// read in.
template <class V>
void put(Writer& w, const std::map<std::string, V>& m) {
  w.begin('{');
  for (const auto& [k, v] : m) {
    w.key(k);
    put(w, v);
  }
  w.end('}');
}

// ---------------------------------------------------------------- tables

enum class In { kRequired, kOptional, kDefault };
// kAlways writes the key even for an empty optional, as null; kWhenSet leaves the key out, as for
// vault_path.
enum class Out { kAlways, kWhenSet };

template <Out out, class T>
void put_field(Writer& w, std::string_view key, const T& v) {
  if constexpr (out == Out::kWhenSet) {
    // Needs a T that tests as bool, so kWhenSet only fits optional members.
    if (!v) return;
  }
  w.key(key);
  put(w, v);
}

// One row of a record table: read parses the member, absent resets it when the key is missing,
// write emits it. Rows of write-only records have no read or absent.
template <class R>
struct Field {
  std::string_view key;
  In in;
  // Only the last field of a table can use this; read_record checks it only when the array is
  // exactly one element short.
  bool may_end_array;  // may be missing at the end of the array form
  bool (*read)(Reader&, element, R&);
  void (*absent)(R&);
  void (*write)(Writer&, std::string_view key, const R&);  // none: never written
};

template <class R>
struct RecordDef {
  // Used in type errors, e.g. "expected struct AppSettings"; array_name is used in length errors.
  std::string name;        // "struct AppSettings"
  std::string array_name;  // "struct AppSettings with 8 elements"
  std::span<const Field<R>> fields;
};

// A field read and written as its member.
#define NORVU_FIELD_AS(R, m, in, may_end, out)                                                  \
  Field<R> {                                                                                    \
    #m, In::in, may_end, [](Reader& rd, element e, R& r) { return read_value(rd, e, r.m); },    \
        [](R& r) { r.m = {}; }, [](Writer& w, std::string_view k, const R& r) { put_field<Out::out>(w, k, r.m); } \
  }
// The key is the member's name made into a string by #m, so toolCalls keeps its spelling in JSON.
// NORVU_FIELD fields cannot be left off the end of the array form and are always written.
#define NORVU_FIELD(R, m, in) NORVU_FIELD_AS(R, m, in, false, kAlways)
// A field of a record that is only ever written.
#define NORVU_OUT(R, m) \
  Field<R> {                                                                                      \
    #m, In::kRequired, false, nullptr, nullptr,                                                   \
        [](Writer& w, std::string_view k, const R& r) { put_field<Out::kAlways>(w, k, r.m); }     \
  }

// What a Conversation and its meta share.
#define NORVU_CONVERSATION_HEAD(R)                                                                     \
  NORVU_FIELD(R, id, kRequired), NORVU_FIELD(R, title, kRequired), NORVU_FIELD(R, created_at, kRequired), \
      NORVU_FIELD(R, updated_at, kRequired), NORVU_FIELD(R, message_count, kRequired)

// vault_path may be missing from the end of the 8-element array form, so a 7-element array also
// reads, and it is left out of the output when empty.
constexpr Field<AppSettings> kAppSettingsFields[] = {
    NORVU_FIELD(AppSettings, auto_approve, kRequired),
    NORVU_FIELD(AppSettings, selected_model, kRequired),
    NORVU_FIELD(AppSettings, thinking_budget, kRequired),
    NORVU_FIELD(AppSettings, mcp_servers, kRequired),
    NORVU_FIELD(AppSettings, slash_commands, kRequired),
    NORVU_FIELD(AppSettings, env_snippets, kRequired),
    NORVU_FIELD(AppSettings, context_limits, kRequired),
    NORVU_FIELD_AS(AppSettings, vault_path, kOptional, true, kWhenSet),
};
// A missing optional key resets the member to empty, while an empty member is still written as
// null.
constexpr Field<McpServerConfig> kMcpServerConfigFields[] = {
    NORVU_FIELD(McpServerConfig, id, kRequired),
    NORVU_FIELD(McpServerConfig, name, kRequired),
    NORVU_FIELD(McpServerConfig, server_type, kRequired),
    NORVU_FIELD(McpServerConfig, command, kOptional),
    NORVU_FIELD(McpServerConfig, url, kOptional),
    NORVU_FIELD(McpServerConfig, env, kOptional),
    NORVU_FIELD(McpServerConfig, enabled, kRequired),
    NORVU_FIELD(McpServerConfig, is_context_saving, kOptional),
};
constexpr Field<SlashCommand> kSlashCommandFields[] = {
    NORVU_FIELD(SlashCommand, id, kRequired),
    NORVU_FIELD(SlashCommand, name, kRequired),
    NORVU_FIELD(SlashCommand, hint, kOptional),
    NORVU_FIELD(SlashCommand, description, kRequired),
    NORVU_FIELD(SlashCommand, content, kRequired),
};
constexpr Field<EnvSnippet> kEnvSnippetFields[] = {
    NORVU_FIELD(EnvSnippet, id, kRequired),
    NORVU_FIELD(EnvSnippet, name, kRequired),
    NORVU_FIELD(EnvSnippet, description, kRequired),
    NORVU_FIELD(EnvSnippet, variables, kRequired),
};
// A missing messages key, or an array form one short, gives an empty message list.
constexpr Field<Conversation> kConversationFields[] = {
    NORVU_CONVERSATION_HEAD(Conversation),
    NORVU_FIELD_AS(Conversation, messages, kDefault, true, kAlways),
};
// Read by the Conversation rules, so listing fails exactly where opening
// would; the messages are checked, not kept, and never written.
constexpr Field<ConversationMeta> kConversationMetaFields[] = {
    NORVU_CONVERSATION_HEAD(ConversationMeta),
    Field<ConversationMeta>{"messages", In::kDefault, true,
                            [](Reader& rd, element e, ConversationMeta&) {
                              // Each element is checked against the full ChatMessage rules and
                              // nothing is stored; absent does nothing and there is no writer, so
                              // a written ConversationMeta carries only the five head fields.
                              MessagesCheck check;
                              return read_value(rd, e, check);
                            },
                            [](ConversationMeta&) {}, nullptr},
};
constexpr Field<ChatMessage> kChatMessageFields[] = {
    NORVU_FIELD(ChatMessage, id, kRequired),
    NORVU_FIELD(ChatMessage, role, kRequired),
    NORVU_FIELD(ChatMessage, content, kRequired),
    NORVU_FIELD(ChatMessage, toolCalls, kOptional),
    NORVU_FIELD(ChatMessage, timestamp, kRequired),
};
// input is kRequired but its reader accepts any value, so "input": null reads while a missing
// input key fails.
constexpr Field<ToolCall> kToolCallFields[] = {
    NORVU_FIELD(ToolCall, id, kRequired),
    NORVU_FIELD(ToolCall, name, kRequired),
    NORVU_FIELD(ToolCall, input, kRequired),  // null is a value here
    NORVU_FIELD(ToolCall, status, kRequired),
    NORVU_FIELD(ToolCall, result, kOptional),
    NORVU_FIELD(ToolCall, error, kOptional),
};
// A FileEntry with no children is written with "children": null, as NORVU_OUT always writes.
constexpr Field<FileEntry> kFileEntryFields[] = {
    NORVU_OUT(FileEntry, name),
    NORVU_OUT(FileEntry, path),
    NORVU_OUT(FileEntry, is_dir),
    NORVU_OUT(FileEntry, children),
};
constexpr Field<FileInfo> kFileInfoFields[] = {
    NORVU_OUT(FileInfo, path), NORVU_OUT(FileInfo, name), NORVU_OUT(FileInfo, is_dir),
    NORVU_OUT(FileInfo, size), NORVU_OUT(FileInfo, modified),
};
constexpr Field<ClaudeStatus> kClaudeStatusFields[] = {
    NORVU_OUT(ClaudeStatus, installed),
    NORVU_OUT(ClaudeStatus, authenticated),
    NORVU_OUT(ClaudeStatus, error),
};
constexpr Field<MessageContent> kMessageContentFields[] = {
    NORVU_OUT(MessageContent, role),
    NORVU_OUT(MessageContent, content),
};
constexpr Field<ContentBlock> kContentBlockFields[] = {
    NORVU_OUT(ContentBlock, type),
    NORVU_OUT(ContentBlock, text),
};
#undef NORVU_CONVERSATION_HEAD
#undef NORVU_OUT
#undef NORVU_FIELD
#undef NORVU_FIELD_AS

// Sets the size of the seen and last arrays in read_record; the static_assert in NORVU_DEF makes
// sure no table is longer.
constexpr std::size_t kMaxFields = 8;

// The name a record is read under, in the reader's messages.
template <class R>
constexpr const char* kReadName = nullptr;
// ConversationMeta reports errors as "struct Conversation", so its messages match those of opening
// the same file.
template <>
constexpr const char* kReadName<ConversationMeta> = "Conversation";  // it reads as one

template <class R>
const RecordDef<R>& record_def();
// The definition is built once per record type on first use, as a function-local static;
// AppSettings gets "struct AppSettings with 8 elements".
#define NORVU_DEF(R)                                                                            \
  static_assert(std::size(k##R##Fields) <= kMaxFields);                                          \
  template <>                                                                                   \
  const RecordDef<R>& record_def<R>() {                                                         \
    static const RecordDef<R> def = [] {                                                        \
      const std::string name = std::string("struct ") + (kReadName<R> ? kReadName<R> : #R);     \
      return RecordDef<R>{name, name + " with " + std::to_string(std::size(k##R##Fields)) + " elements", \
                          k##R##Fields};                                                        \
    }();                                                                                        \
    return def;                                                                                 \
  }
NORVU_READ_RECORDS(NORVU_DEF)
NORVU_WRITTEN_RECORDS(NORVU_DEF)
#undef NORVU_DEF

// Keys usually come in key order (our own files always do): try the one
// after the last match first.
template <class R>
int field_index(const RecordDef<R>& def, std::string_view key, std::size_t& hint) {
  // For keys in table order each lookup matches at hint: id at 0 moves hint to 1, title then
  // matches at 1. A key out of order falls back to a scan that moves hint past the match, and an
  // unknown key gives -1.
  const std::size_t n = def.fields.size();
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
  const RecordDef<R>& def = record_def<R>();
  const std::size_t n = def.fields.size();
  // Read in place: a failed read discards the whole record anyway.
  R& r = out;
  // The hint lives for one object only, so each record starts looking at its first field.
  std::size_t hint = 0;
  if (e.type() == element_type::OBJECT) {
    simdjson::dom::object obj = e.get_object().value_unsafe();
    std::array<bool, kMaxFields> seen{};
    if (rd.source == JsonSource::kText) {
      for (simdjson::dom::key_value_pair kv : obj) {
        int i = field_index(def, kv.key, hint);
        if (i < 0) continue;  // undeclared keys are skipped whole
        // Only declared keys are tracked: a second "id" fails with "duplicate field `id`" even if
        // the first was read without error.
        if (seen[i]) return rd.fail("duplicate field `" + std::string(kv.key) + "`");
        seen[i] = true;
        if (!def.fields[i].read(rd, kv.value, r)) return false;
      }
    } else {
      // A parsed value holds each key once: the last occurrence stands.
      std::array<element, kMaxFields> last{};
      for (simdjson::dom::key_value_pair kv : obj) {
        int i = field_index(def, kv.key, hint);
        if (i < 0) continue;
        seen[i] = true;
        // Only the element is kept here, and reading waits until all keys are known, so a value
        // that comes earlier and is later replaced is never read.
        last[i] = kv.value;
      }
      // Fields are read in table order here, not document order.
      for (std::size_t i = 0; i < n; ++i)
        if (seen[i] && !def.fields[i].read(rd, last[i], r)) return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (seen[i]) continue;
      // For a missing required key, e.g. "missing field `title`"; kOptional and kDefault fields
      // are reset instead, which matters for the reused scratch message, whose members still hold
      // the previous message's values.
      if (def.fields[i].in == In::kRequired)
        return rd.fail("missing field `" + std::string(def.fields[i].key) + "`");
      def.fields[i].absent(r);
    }
  } else if (e.type() == element_type::ARRAY) {
    // The array form is positional: element i is read by field i of the table.
    simdjson::dom::array arr = e.get_array().value_unsafe();
    std::size_t i = 0;
    for (element child : arr) {
      // More elements than fields: the message gives the full array size, e.g. "invalid length 9,
      // expected struct AppSettings with 8 elements".
      if (i == n)
        return rd.fail("invalid length " + std::to_string(arr.size()) + ", expected " + def.array_name);
      if (!def.fields[i].read(rd, child, r)) return false;
      ++i;
    }
    if (i < n) {
      // Only one element may be missing, and only when the last field allows it: 7 elements read
      // for AppSettings, while 6 fail with "invalid length 6, ...".
      if (!(i == n - 1 && def.fields[i].may_end_array))
        return rd.fail("invalid length " + std::to_string(i) + ", expected " + def.array_name);
      def.fields[i].absent(r);
    }
  } else {
    // Strings, numbers, booleans and null fail as "invalid type: ..., expected struct <name>".
    return type_error(rd, e, def.name);
  }
  return true;
}

template <class R>
void put_record(Writer& w, const R& r) {
  w.begin('{');
  // Fields are written in table order, which is the key order; rows with no writer, like the
  // meta's messages, are skipped.
  for (const Field<R>& f : record_def<R>().fields)
    if (f.write) f.write(w, f.key, r);
  w.end('}');
}

#define NORVU_DEFINE_READ(R) \
  bool read_value(Reader& rd, element e, R& out) { return read_record(rd, e, out); }
#define NORVU_DEFINE_PUT(R) \
  void put(Writer& w, const R& r) { put_record(w, r); }
NORVU_READ_RECORDS(NORVU_DEFINE_READ)
NORVU_READ_RECORDS(NORVU_DEFINE_PUT)
NORVU_WRITTEN_RECORDS(NORVU_DEFINE_PUT)
#undef NORVU_DEFINE_READ
#undef NORVU_DEFINE_PUT

bool read_value(Reader& rd, element e, MessagesCheck&) {
  if (e.type() != element_type::ARRAY) return type_error(rd, e, "a sequence");
  simdjson::dom::array arr = e.get_array().value_unsafe();
  // thread_local, so the scratch message and its buffers persist across calls on one thread; with
  // discard set its strings keep old text, which nothing reads.
  thread_local ChatMessage scratch;
  const bool discard = rd.discard;
  // The caller's discard setting is saved and put back after a successful pass, so fields read
  // after messages are kept again.
  rd.discard = true;
  for (element child : arr) {
    if (!read_value(rd, child, scratch)) return false;
  }
  rd.discard = discard;
  return true;
}

template <class T>
std::string write_to_string(const T& r, bool pretty) {
  std::string out;
  Writer w{out, pretty};
  put(w, r);
  return out;
}

}  // namespace

template <class R>
Result<R> read_dom(simdjson::dom::element e, JsonSource source) {
  // discard starts false, so every field read is stored in r.
  Reader rd{source, {}};
  R r{};
  // On failure the partly read r is dropped and only the first error message is returned.
  if (!read_value(rd, e, r)) return fail(std::move(rd.err));
  return r;
}

template <class R>
Result<R> read_json_text(std::string_view text) {
  // Text from outside goes through the kText rules, so a repeated record key fails.
  auto root = json::parse_dom(text);
  if (!root) return fail(root.error());
  return read_dom<R>(*root, JsonSource::kText);
}

template <class R>
Result<R> read_json_value(const json::Value& value) {
  // Our own compact text of the value reads back to the same tree.
  std::string text = json::to_compact(value);
  // The second parse lets the same record readers and error messages serve both text and values.
  auto root = json::parse_dom(text);
  if (!root) return fail(root.error());
  return read_dom<R>(*root, JsonSource::kValue);
}

template <class R>
Result<R> read_json_buffer(const std::string& text) {
  // capacity minus size is how many allocated bytes follow the text; parse_dom is told the buffer
  // counts as padded only when that is at least SIMDJSON_PADDING.
  const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
  auto root = json::parse_dom(text, padded);
  if (!root) return fail(root.error());
  return read_dom<R>(*root, JsonSource::kText);
}

Result<ConversationMeta> read_conversation_meta(std::string_view padded_text) {
  // The caller vouches for the padding, so parse_dom is always told true here.
  auto root = json::parse_dom(padded_text, true);
  if (!root) return fail(root.error());
  return read_dom<ConversationMeta>(*root, JsonSource::kText);
}

// The templates are defined in this file, so these explicit instantiations are what other files
// link against; ConversationMeta is read through read_conversation_meta.
#define NORVU_READERS(R)                                                        \
  template Result<R> read_json_buffer<R>(const std::string&);                   \
  template Result<R> read_dom<R>(simdjson::dom::element, JsonSource);           \
  template Result<R> read_json_text<R>(std::string_view);                            \
  template Result<R> read_json_value<R>(const json::Value&);
NORVU_READERS(AppSettings)
NORVU_READERS(McpServerConfig)
NORVU_READERS(SlashCommand)
NORVU_READERS(EnvSnippet)
NORVU_READERS(Conversation)
NORVU_READERS(ChatMessage)
NORVU_READERS(ToolCall)
#undef NORVU_READERS

#define NORVU_WRITERS(T)                                                                     \
  void write_json(std::string& out, const T& r, bool pretty) {                               \
    Writer w{out, pretty};                                                                   \
    put(w, r);                                                                               \
  }                                                                                          \
  std::string to_compact_json(const T& r) { return write_to_string(r, false); }              \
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
NORVU_WRITERS(FileInfo)
NORVU_WRITERS(ClaudeStatus)
NORVU_WRITERS(MessageContent)
NORVU_WRITERS(ContentBlock)
#undef NORVU_WRITERS

std::string to_compact_json(const std::vector<FileEntry>& list) { return write_to_string(list, false); }
// An empty list is written as [].
std::string to_compact_json(const std::vector<ConversationMeta>& list) { return write_to_string(list, false); }
std::string to_compact_json(const std::vector<std::string>& list) { return write_to_string(list, false); }

}  // namespace norvu

namespace norvu {

// Gives the describe wording to code outside this file.
std::string json_describe(simdjson::dom::element e) { return describe(e); }

std::string json_type_error(simdjson::dom::element e, std::string_view expected) {
  // A throwaway Reader only to build the message; its source plays no part in it.
  Reader rd{JsonSource::kValue, {}};
  type_error(rd, e, expected);
  return rd.err;
}

Result<std::uint64_t> json_read_u64(simdjson::dom::element e) {
  // Same rules as a u64 field: -1 fails with "invalid value: integer `-1`, expected u64", and 1.0
  // fails as a type.
  Reader rd{JsonSource::kValue, {}};
  std::uint64_t v = 0;
  if (!read_value(rd, e, v)) return fail(std::move(rd.err));
  return v;
}

}  // namespace norvu
