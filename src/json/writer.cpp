/*
 * Turns json::Value trees into JSON text, either compact or pretty. write_compact visits the
 * variant and recurses into arrays and objects. write_pretty handles non-empty containers itself
 * and hands scalars and empty containers to write_compact, so both forms spell numbers and strings
 * the same way. Strings go through write_string, which uses find_escape to copy runs of plain
 * bytes in one step and stops only at bytes that need escaping. Non-finite doubles are written as
 * null.
 */
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/value.hpp"

namespace norvu::json {

namespace {

void write_number(std::string& out, double d) {
  if (!std::isfinite(d)) {
    // JSON has no spelling for these; null keeps every written text readable.
    out += "null";
    return;
  }
  char buf[64];
  // to_chars writes the shortest text that reads back as the same double, which is far shorter
  // than 64 bytes, so ec is not checked.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  (void)ec;
  std::string_view s(buf, static_cast<std::size_t>(end - buf));
  out += s;
  // Keep a double a double when read back: 1.0, not 1.
  if (s.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <class Int>
void write_int(std::string& out, Int i) {
  // Any int64 or uint64 fits here: at most 20 digits plus a sign.
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, i);
  (void)ec;
  out.append(buf, end);
}

void newline_indent(std::string& out, int level) {
  out += '\n';
  // Two spaces per level, so level 2 gives four spaces.
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

inline bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Index of the first byte at or after i that must be escaped, or n.
std::size_t find_escape(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i below_space = _mm_set1_epi8(0x1F);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // SSE2 has no unsigned byte compare, so v is tested with min(v, 0x1F) == v. For 0x0A the min
    // is 0x0A and the byte matches; for 0x41 or any byte of 0x80 and above the min is 0x1F and it
    // does not.
    __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v);  // unsigned v <= 0x1F
    __m128i hit = _mm_or_si128(control, _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    // movemask sets one bit per matching byte lane, and ctz picks the lowest, which is the first
    // hit; mask 0b100 gives offset i+2.
    if (int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  // Checks the tail of fewer than 16 bytes, or the whole string when SSE2 is not available.
  for (; i < n; ++i)
    if (needs_escape(static_cast<unsigned char>(p[i]))) return i;
  return n;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Reserves enough for a string with no escapes plus its two quotes; each escape can still make
  // the string grow.
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  const std::size_t n = s.size();
  for (std::size_t i = 0;;) {
    std::size_t j = find_escape(s.data(), i, n);
    // Copies the plain run [i, j) in one append.
    out.append(s.data() + i, j - i);
    if (j == n) break;
    unsigned char c = static_cast<unsigned char>(s[j]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(esc, 6);
      }
    }
    // Continues just after the escaped byte, so runs are never scanned twice.
    i = j + 1;
  }
  out += '"';
}

void write_compact(std::string& out, const Value& v) {
  std::visit(
      [&out](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
          write_int(out, x);
        } else if constexpr (std::is_same_v<T, double>) {
          write_number(out, x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          write_string(out, x);
        } else if constexpr (std::is_same_v<T, Array>) {
          out += '[';
          bool first = true;
          for (const Value& e : x) {
            if (!first) out += ',';
            first = false;
            write_compact(out, e);
          }
          out += ']';
        } else {
          out += '{';
          bool first = true;
          // Object is a std::map, so members come out in ascending byte order of their keys.
          for (const auto& [k, e] : x) {
            if (!first) out += ',';
            first = false;
            write_string(out, k);
            out += ':';
            write_compact(out, e);
          }
          out += '}';
        }
      },
      v.v);
}

void write_pretty(std::string& out, const Value& v, int level) {
  if (const Array* a = v.as_array()) {
    // Empty containers stay on one line, with no newline inside.
    if (a->empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const Value& e : *a) {
      if (!first) out += ',';
      first = false;
      // The comma goes before the newline, so it ends the previous element's line; each element
      // sits one level deeper.
      newline_indent(out, level + 1);
      write_pretty(out, e, level + 1);
    }
    // Example: [1,2] at level 0 becomes "[\n  1,\n  2\n]".
    newline_indent(out, level);
    out += ']';
    return;
  }
  if (const Object* o = v.as_object()) {
    if (o->empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& [k, e] : *o) {
      if (!first) out += ',';
      first = false;
      newline_indent(out, level + 1);
      write_string(out, k);
      out += ": ";
      write_pretty(out, e, level + 1);
    }
    newline_indent(out, level);
    out += '}';
    return;
  }
  // Scalars look the same in both forms.
  write_compact(out, v);
}

std::string to_compact(const Value& v) {
  std::string out;
  write_compact(out, v);
  return out;
}

std::string to_pretty(const Value& v) {
  std::string out;
  write_pretty(out, v, 0);
  return out;
}

}  // namespace norvu::json
