// The field tables that drive the record readers and writers, and the
// pieces their hooks are made of. Only the model's record code includes
// this; everyone else reads and writes records through model/records_json.hpp.
#pragma once

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/dom.hpp"
#include "json/value.hpp"
#include "model/records.hpp"
#include "model/records_dom.hpp"

namespace norvu::record_fields {

using simdjson::dom::element;
using simdjson::dom::element_type;

// ---------------------------------------------------------------- values

struct Reader {
  JsonSource source;
  std::string err;
  bool discard = false;  // check values without keeping them
  bool fail(std::string m) {
    err = std::move(m);
    return false;
  }
};

// What was found, in the words of the messages: "integer `-1`", "map".
std::string describe(element e);
bool type_error(Reader& rd, element e, std::string_view expected);

inline bool read_value(Reader& rd, element e, std::string& out) {
  if (e.type() != element_type::STRING) return type_error(rd, e, "a string");
  if (!rd.discard) out.assign(e.get_string().value_unsafe());
  return true;
}

inline bool read_value(Reader& rd, element e, bool& out) {
  if (e.type() != element_type::BOOL) return type_error(rd, e, "a boolean");
  out = e.get_bool().value_unsafe();
  return true;
}

// Integers only as written without fraction or exponent; simdjson types
// 1.0 and 1e3 as doubles, so they fail here as the wrong type.
template <class U>
bool read_unsigned(Reader& rd, element e, U& out, const char* expected) {
  constexpr std::uint64_t kMax = std::numeric_limits<U>::max();
  switch (e.type()) {
    case element_type::INT64: {
      std::int64_t i = e.get_int64().value_unsafe();
      if (i < 0 || static_cast<std::uint64_t>(i) > kMax)
        return rd.fail("invalid value: " + describe(e) + ", expected " + expected);
      out = static_cast<U>(i);
      return true;
    }
    case element_type::UINT64: {
      std::uint64_t u = e.get_uint64().value_unsafe();
      if (u > kMax) return rd.fail("invalid value: " + describe(e) + ", expected " + expected);
      out = static_cast<U>(u);
      return true;
    }
    default:
      return type_error(rd, e, expected);
  }
}

inline bool read_value(Reader& rd, element e, std::uint64_t& out) { return read_unsigned(rd, e, out, "u64"); }
inline bool read_value(Reader& rd, element e, std::uint32_t& out) { return read_unsigned(rd, e, out, "u32"); }

inline bool read_value(Reader& rd, element e, json::Value& out) {
  if (!rd.discard) out = json::value_from_dom(e);  // any value is valid
  return true;
}

struct Writer {
  std::string& out;
  bool pretty;
  int level = 0;
  bool first = true;

  void newline() {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  }
  void begin(char c) {
    out += c;
    ++level;
    first = true;
  }
  void end(char c) {
    --level;
    if (!first && pretty) newline();
    out += c;
    first = false;
  }
  void slot() {
    if (!first) out += ',';
    first = false;
    if (pretty) newline();
  }
  void key(std::string_view k) {
    slot();
    json::write_string(out, k);
    out += pretty ? ": " : ":";
  }
};

inline void put(Writer& w, const std::string& s) { json::write_string(w.out, s); }
inline void put(Writer& w, bool b) { w.out += b ? "true" : "false"; }
inline void put(Writer& w, std::uint64_t u) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, u);
  (void)ec;
  w.out.append(buf, end);
}
inline void put(Writer& w, std::uint32_t u) { put(w, static_cast<std::uint64_t>(u)); }
inline void put(Writer& w, const json::Value& v) {
  if (w.pretty)
    json::write_pretty(w.out, v, w.level);
  else
    json::write_compact(w.out, v);
}

// Records read from outside and records only written.
#define NORVU_READ_RECORDS(X) \
  X(AppSettings)              \
  X(McpServerConfig)          \
  X(SlashCommand)             \
  X(EnvSnippet)               \
  X(Conversation)             \
  X(ConversationMeta)         \
  X(ChatMessage)              \
  X(ToolCall)
#define NORVU_WRITTEN_RECORDS(X) \
  X(FileEntry)                   \
  X(ScanEntry)                   \
  X(FileInfo)                    \
  X(ClaudeStatus)                \
  X(MessageContent)              \
  X(ContentBlock)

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
bool read_value(Reader& rd, element e, MessagesCheck& out);

template <class T>
bool read_value(Reader& rd, element e, std::optional<T>& out) {
  if (e.type() == element_type::NULL_VALUE) {
    out.reset();
    return true;
  }
  T v{};
  if (!read_value(rd, e, v)) return false;
  out = std::move(v);
  return true;
}

template <class T>
bool read_value(Reader& rd, element e, std::vector<T>& out) {
  if (e.type() != element_type::ARRAY) return type_error(rd, e, "a sequence");
  simdjson::dom::array arr = e.get_array().value_unsafe();
  out.clear();
  out.reserve(arr.size());
  for (element child : arr) {
    if (!read_value(rd, child, out.emplace_back())) return false;
  }
  return true;
}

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
enum class Out { kAlways, kWhenSet };

template <Out out, class T>
void put_field(Writer& w, std::string_view key, const T& v) {
  if constexpr (out == Out::kWhenSet) {
    if (!v) return;
  }
  w.key(key);
  put(w, v);
}

template <class R>
struct Field {
  std::string_view key;
  In in;
  bool may_end_array;  // may be missing at the end of the array form
  bool (*read)(Reader&, element, R&);
  void (*absent)(R&);
  void (*write)(Writer&, std::string_view key, const R&);  // none: never written
};

constexpr std::size_t kMaxFields = 8;

template <class R>
struct RecordDef {
  std::string name;        // "struct AppSettings"
  std::string array_name;  // "struct AppSettings with 8 elements"
  std::span<const Field<R>> fields;
};

// The record's table (model/record_fields.cpp).
template <class R>
const RecordDef<R>& record_def();
#define NORVU_DECLARE_DEF(R) \
  template <>                \
  const RecordDef<R>& record_def<R>();
NORVU_READ_RECORDS(NORVU_DECLARE_DEF)
NORVU_WRITTEN_RECORDS(NORVU_DECLARE_DEF)
#undef NORVU_DECLARE_DEF

// The hooks of a field that is its member M.
template <class R, auto M, Out out>
constexpr Field<R> member_field(std::string_view key, In in, bool may_end_array) {
  return {key,
          in,
          may_end_array,
          [](Reader& rd, element e, R& r) { return read_value(rd, e, r.*M); },
          [](R& r) { r.*M = {}; },
          [](Writer& w, std::string_view k, const R& r) { put_field<out>(w, k, r.*M); }};
}
// A field of a record that is only ever written.
template <class R, auto M>
constexpr Field<R> written_field(std::string_view key) {
  Field<R> f{key, In::kRequired, false, nullptr, nullptr, nullptr};
  f.write = [](Writer& w, std::string_view k, const R& r) { put_field<Out::kAlways>(w, k, r.*M); };
  return f;
}

}  // namespace norvu::record_fields
