// A parsed JSON value of any kind, kept as a tree.
// Objects hold one member per key in ascending byte order of the keys
// (std::string compares as unsigned bytes), so they are written back sorted.
// Integers that fit in 64 signed bits are int64, larger ones that fit 64
// unsigned bits uint64 (so they come back exact); every other number is double.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace norvu::json {

struct Value;
using Array = std::vector<Value>;
using Object = std::map<std::string, Value, std::less<>>;

struct Value {
  using Storage = std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object>;
  Storage v = nullptr;

  Value() = default;
  Value(std::nullptr_t) {}                           // NOLINT
  Value(bool b) : v(b) {}                            // NOLINT
  Value(std::int64_t i) : v(i) {}                    // NOLINT
  Value(int i) : v(static_cast<std::int64_t>(i)) {}  // NOLINT
  // One spelling per number: int64 whenever it fits.
  Value(std::uint64_t u) {  // NOLINT
    if (u <= static_cast<std::uint64_t>(INT64_MAX))
      v = static_cast<std::int64_t>(u);
    else
      v = u;
  }
  Value(double d) : v(d) {}                    // NOLINT
  Value(std::string s) : v(std::move(s)) {}    // NOLINT
  Value(const char* s) : v(std::string(s)) {}  // NOLINT
  Value(Array a) : v(std::move(a)) {}          // NOLINT
  Value(Object o) : v(std::move(o)) {}         // NOLINT

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(v); }
  bool is_string() const { return std::holds_alternative<std::string>(v); }
  bool is_object() const { return std::holds_alternative<Object>(v); }
  bool is_array() const { return std::holds_alternative<Array>(v); }
  const std::string* as_string() const { return std::get_if<std::string>(&v); }
  const Object* as_object() const { return std::get_if<Object>(&v); }
  const Array* as_array() const { return std::get_if<Array>(&v); }
  // Member lookup on an object; nullptr when absent or not an object.
  const Value* find(std::string_view key) const;

  friend bool operator==(const Value&, const Value&) = default;
};

// Strict RFC 8259: no byte-order mark, nothing but JSON white space around
// the value, nesting at most 127 levels. A repeated key keeps its later value.
Result<Value> parse(std::string_view text);

// Writers. Strings escape '"', '\\' and characters below U+0020 (\b \t \n \f \r
// by letter, the rest as \u00XX); everything else goes out as its UTF-8 bytes.
void write_string(std::string& out, std::string_view s);
void write_compact(std::string& out, const Value& v);
// Two-space indent starting at `level`; empty containers as [] and {}; no final newline.
void write_pretty(std::string& out, const Value& v, int level = 0);
std::string to_compact(const Value& v);
std::string to_pretty(const Value& v);

}  // namespace norvu::json
