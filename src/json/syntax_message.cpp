// Places a syntax fault that the fast reader found: only runs on failure, so
// it is written for clarity, not speed.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "json/dom.hpp"

namespace norvu::json {

namespace {

// A byte offset and a sentence. `at` may equal the text size when the text ended early.
struct Fault {
  std::size_t at = 0;
  std::string what;
};

// A byte-by-byte recursive-descent pass over the whole text that stops at the first fault. It also
// records where oversized integers end so they can be widened.
class Locator {
 public:
  explicit Locator(std::string_view t) : t_(t) {}

  // Returns true when the text is not valid JSON, with the fault in `f`. Callers read false as
  // valid: widening gives up, and syntax_message falls back to simdjson's message.
  bool run(Fault& f) {
    skip_ws();
    if (!value(0)) {
      f = fault_;
      return true;
    }
    skip_ws();
    // Only whitespace may follow the top-level value, so "1 2" faults at the '2'.
    if (i_ != t_.size()) {
      f = {i_, "trailing characters"};
      return true;
    }
    return false;
  }

 private:
  // Records the fault and returns false. Every caller returns false at once, so the first fault
  // reaches run() unchanged.
  bool fail(std::size_t at, const char* what) {
    fault_ = {at, what};
    return false;
  }
  bool eof() const { return i_ >= t_.size(); }
  char peek() const { return t_[i_]; }
  void skip_ws() {
    while (!eof() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++i_;
  }

  // The outermost value is at depth 0, and each '{' or '[' adds one. With kMaxDepth at 127, the
  // 128th nested opener fails.
  bool value(std::size_t depth) {
    if (eof()) return fail(i_, "EOF while parsing a value");
    char c = peek();
    if (c == '{' || c == '[') {
      if (depth + 1 > kMaxDepth) return fail(i_, "recursion limit exceeded");
      return c == '{' ? object(depth + 1) : array(depth + 1);
    }
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    if (c == 't') return literal("true");
    if (c == 'f') return literal("false");
    if (c == 'n') return literal("null");
    return fail(i_, "expected value");
  }

  bool literal(std::string_view word) {
    for (char w : word) {
      if (eof()) return fail(i_, "EOF while parsing a value");
      if (peek() != w) return fail(i_, "expected ident");
      ++i_;
    }
    return true;
  }

  bool digits() {
    std::size_t start = i_;
    while (!eof() && peek() >= '0' && peek() <= '9') ++i_;
    return i_ > start;
  }

  bool number() {
    std::size_t start = i_;
    if (peek() == '-') ++i_;
    if (eof()) return fail(i_, "EOF while parsing a value");
    if (peek() == '0') {
      ++i_;
      if (!eof() && peek() >= '0' && peek() <= '9') return fail(i_, "invalid number");
    } else if (!digits()) {
      return fail(i_, "invalid number");
    }
    bool is_integer = true;
    if (!eof() && peek() == '.') {
      is_integer = false;
      ++i_;
      if (!digits()) return fail(i_, eof() ? "EOF while parsing a value" : "invalid number");
    }
    if (!eof() && (peek() == 'e' || peek() == 'E')) {
      is_integer = false;
      ++i_;
      if (!eof() && (peek() == '+' || peek() == '-')) ++i_;
      if (!digits()) return fail(i_, eof() ? "EOF while parsing a value" : "invalid number");
    }
    std::string num(t_.substr(start, i_ - start));
    // strtoll and strtoull set ERANGE when an integer does not fit. 18446744073709551616 is
    // recorded here, while 18446744073709551615 is not.
    if (is_integer) {
      // Beyond 64 bits, signed or unsigned: read as a double (see widen_big_integers).
      errno = 0;
      if (num[0] == '-') {
        (void)std::strtoll(num.c_str(), nullptr, 10);
      } else {
        (void)std::strtoull(num.c_str(), nullptr, 10);
      }
      if (errno == ERANGE) wide_ends.push_back(i_);
    } else {
      errno = 0;
      double d = std::strtod(num.c_str(), nullptr);
      // A fractional or exponent number that overflows is a fault, but one that underflows toward
      // zero is accepted. "1e400" fails at its first byte, while "1e-400" passes.
      if (errno == ERANGE && (d > 1 || d < -1)) return fail(start, "number out of range");
    }
    return true;
  }

  static bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

  bool hex4(std::uint32_t& cp) {
    cp = 0;
    for (int k = 0; k < 4; ++k) {
      if (eof()) return fail(i_, "EOF while parsing a string");
      char c = peek();
      int v = (c >= '0' && c <= '9')   ? c - '0'
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                       : -1;
      if (v < 0) return fail(i_, "invalid escape");
      cp = cp * 16 + static_cast<std::uint32_t>(v);
      ++i_;
    }
    return true;
  }

  bool string() {
    ++i_;  // opening quote
    for (;;) {
      if (eof()) return fail(i_, "EOF while parsing a string");
      unsigned char c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return fail(i_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        std::size_t at = i_;
        ++i_;
        if (eof()) return fail(i_, "EOF while parsing a string");
        char e = peek();
        ++i_;
        if (e == 'u') {
          std::uint32_t cp;
          if (!hex4(cp)) return false;
          // A low surrogate with no high one before it is refused, with the fault placed at the
          // backslash.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return fail(at, "lone leading surrogate in hex escape");
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (t_.substr(i_, 2) != "\\u") return fail(at, "unexpected end of hex escape");
            i_ += 2;
            std::uint32_t lo;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail(at, "lone leading surrogate in hex escape");
          }
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return fail(at, "invalid escape");
        }
        continue;
      }
      if (c < 0x80) {
        ++i_;
        continue;
      }
      // UTF-8 sequence: shortest form, no surrogates, at most U+10FFFF.
      std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
      // The lead byte fixes the length. 0xC2-0xDF starts two bytes, 0xE0-0xEF three and 0xF0-0xF4
      // four. Bytes 0x80-0xC1 and those above 0xF4 are refused, as is a sequence running past the
      // end.
      if (len == 0 || c < 0xC2 || c > 0xF4 || i_ + len > t_.size()) return fail(i_, "invalid UTF-8");
      // The mask keeps the lead byte's payload bits (0x1F, 0x0F or 0x07 for two, three or four
      // bytes), and each continuation byte adds six more.
      std::uint32_t cp = c & (0x3F >> (len - 1));
      for (std::size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(t_[i_ + k]);
        if (!is_cont(cc)) return fail(i_, "invalid UTF-8");
        cp = (cp << 6) | (cc & 0x3F);
      }
      // Refuses overlong three- and four-byte forms and encoded surrogates; two-byte overlongs
      // were already stopped by the 0xC2 bound. For example, E0 80 80 decodes to 0 and fails.
      if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return fail(i_, "invalid UTF-8");
      i_ += len;
    }
  }

  bool array(std::size_t depth) {
    ++i_;
    skip_ws();
    if (eof()) return fail(i_, "EOF while parsing a list");
    if (peek() == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      if (!value(depth)) return false;
      skip_ws();
      if (eof()) return fail(i_, "EOF while parsing a list");
      if (peek() == ']') {
        ++i_;
        return true;
      }
      if (peek() != ',') return fail(i_, "expected `,` or `]`");
      ++i_;
      skip_ws();
      if (!eof() && peek() == ']') return fail(i_, "trailing comma");
    }
  }

  bool object(std::size_t depth) {
    ++i_;
    skip_ws();
    if (eof()) return fail(i_, "EOF while parsing an object");
    if (peek() == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      if (eof()) return fail(i_, "EOF while parsing an object");
      if (peek() != '"') return fail(i_, "key must be a string");
      if (!string()) return false;
      skip_ws();
      if (eof()) return fail(i_, "EOF while parsing an object");
      if (peek() != ':') return fail(i_, "expected `:`");
      ++i_;
      skip_ws();
      if (!value(depth)) return false;
      skip_ws();
      if (eof()) return fail(i_, "EOF while parsing an object");
      if (peek() == '}') {
        ++i_;
        return true;
      }
      if (peek() != ',') return fail(i_, "expected `,` or `}`");
      ++i_;
      skip_ws();
      if (!eof() && peek() == '}') return fail(i_, "trailing comma");
    }
  }

  std::string_view t_;
  std::size_t i_ = 0;
  Fault fault_;

 public:
  std::vector<std::size_t> wide_ends;  // where each integer beyond 64 bits ends
};

}  // namespace

std::optional<std::string> widen_big_integers(std::string_view text) {
  Locator locator(text);
  Fault f;
  // Widening is offered only when the text is otherwise valid and holds at least one oversized
  // integer.
  if (locator.run(f) || locator.wide_ends.empty()) return std::nullopt;
  std::string out;
  out.reserve(text.size() + 2 * locator.wide_ends.size());
  std::size_t from = 0;
  for (std::size_t end : locator.wide_ends) {
    // Copies up to each integer's end and appends ".0", so [18446744073709551616] becomes
    // [18446744073709551616.0], which the fast reader takes as a double.
    out.append(text.substr(from, end - from)).append(".0");
    from = end;
  }
  out.append(text.substr(from));
  return out;
}

std::string syntax_message(simdjson::error_code code, std::string_view text) {
  Fault f;
  // If this pass finds nothing wrong, simdjson's own message for its error code is returned.
  if (!Locator(text).run(f)) return simdjson::error_message(code);
  // Line and column of the byte at fault (at the end: of the last byte).
  std::size_t line = 1, line_start = 0;
  std::size_t at = f.at < text.size() ? f.at : text.size();
  for (std::size_t k = 0; k < at; ++k)
    if (text[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  std::size_t column = f.at < text.size() ? at - line_start + 1 : at - line_start;
  return f.what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace norvu::json
