/*
 * Parses an absolute URL string into a Url and writes it back out, following the URL Standard's
 * basic parser with no base URL. parse trims the input, drops tabs and newlines, then walks it
 * once as a state machine that fills scheme, userinfo, host, port, path, query and fragment; a
 * state that must see a character again steps the index back. Hosts go through parse_host, which
 * handles bracketed IPv6, opaque hosts of non-special schemes, and domains mapped with ICU's UTS
 * #46 API that may then be read as IPv4. Url::href serialises the fields; any failure returns
 * std::nullopt.
 */
#include "app/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace norvu::url {
namespace {

// -- code point classes -------------------------------------------------------

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Only ASCII letters change; every other byte, including UTF-8 bytes, passes through as it is.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
// Called only after is_hex has accepted c; for other bytes the result has no meaning.
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// The standard's percent-encode sets, as byte predicates. Every byte of a
// non-ASCII code point (>= 0x80) is in all of them.
enum class Set { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Each set contains the one before it. Query adds space, '"', '#', '<', '>'; SpecialQuery adds the
// apostrophe; Path adds '?', '`', '{', '}'; Userinfo adds '/', ':', ';', '=', '@', '[' to '^' and
// '|'. Fragment is separate: space, '"', '<', '>', '`'. Bytes below 0x20 or above 0x7E, DEL
// included, are encoded in every set.
bool in_set(unsigned char b, Set set) {
  if (b < 0x20 || b > 0x7E) return true;
  if (set == Set::C0Control) return false;
  if (set == Set::Fragment) return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
  bool query = b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
  if (set == Set::Query) return query;
  if (set == Set::SpecialQuery) return query || b == '\'';
  bool path = query || b == '?' || b == '`' || b == '{' || b == '}';
  if (set == Set::Path) return path;
  return path || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') || b == '|';
}

// Encoded bytes use upper-case hex: a space in the Path set becomes "%20", while 'a' is copied
// unchanged.
void encode_byte(std::string& out, unsigned char b, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_set(b, set)) {
    out.push_back('%');
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xF]);
  } else {
    out.push_back(static_cast<char>(b));
  }
}

void encode(std::string& out, std::string_view s, Set set) {
  for (unsigned char b : s) encode_byte(out, b, set);
}

// A '%' not followed by two hex digits stays literal, so "%4" and "%zz" are kept, while "%41"
// becomes 'A'. The output can hold any byte, NUL included.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// Accepts well-formed UTF-8 only. Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF fail at once, which
// also rules out overlong two-byte forms; the other forms are checked after the code point is
// assembled.
bool valid_utf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    unsigned cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + n is the index of the last continuation byte, so it must lie inside the string.
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong, surrogate and out-of-range values fail here: E0 80 80 assembles to 0, which is
    // below 0x800.
    if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    i += n + 1;
  }
  return true;
}

// These six schemes are special: they get authority parsing, backslash treated as a slash, and
// domain host parsing.
bool is_special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// A port equal to this default is dropped during parsing; file and every non-special scheme have
// none.
std::optional<std::uint16_t> default_port(std::string_view s) {
  if (s == "http" || s == "ws") return 80;
  if (s == "https" || s == "wss") return 443;
  if (s == "ftp") return 21;
  return std::nullopt;
}

// Bytes that may not appear in an opaque host; forbidden_domain adds the rest of the C0 controls,
// '%' and DEL.
bool forbidden_host(unsigned char b) {
  switch (b) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Checked on the ASCII result of the mapping, so a '%' still present there fails the host.
bool forbidden_domain(unsigned char b) { return forbidden_host(b) || b < 0x20 || b == '%' || b == 0x7F; }

// -- hosts ----------------------------------------------------------------------

std::optional<std::string> parse_ipv6(std::string_view in) {
  // Eight 16-bit pieces filled left to right. compress remembers the piece index where "::"
  // appeared, or -1 when it did not.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  size_t p = 0;
  auto at = [&](size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  // A leading ':' is accepted only as "::"; it counts as one piece and sets compress to 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece;
    compress = piece;
  }
  while (p < in.size()) {
    // A ninth piece fails the address.
    if (piece == 8) return std::nullopt;
    // A ':' at the start of a piece is the second colon of "::"; a second "::" fails.
    if (in[p] == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece;
      compress = piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits make a piece. With "12345" the fifth digit is left over and fails
    // below as an unexpected character.
    while (length < 4 && p < in.size() && is_hex(in[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(in[p]));
      ++p;
      ++length;
    }
    // A '.' means the digits just read begin an embedded IPv4 address. The index steps back to
    // reread them as decimal, and at most six pieces may come before it because it fills two.
    if (p < in.size() && in[p] == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          // After the first number, each further number must follow a '.', and only three dots are
          // allowed.
          if (in[p] == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (p >= in.size() || !is_digit(in[p])) return std::nullopt;
        while (p < in.size() && is_digit(in[p])) {
          int number = in[p] - '0';
          // A zero followed by more digits fails, so "01" is rejected; a number above 255 fails as
          // well.
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[static_cast<size_t>(piece)] =
            static_cast<std::uint16_t>(address[static_cast<size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (p < in.size() && in[p] == ':') {
      // A ':' after a piece must be followed by more input; a single trailing colon fails.
      ++p;
      if (p >= in.size()) return std::nullopt;
    } else if (p < in.size()) {
      return std::nullopt;
    }
    address[static_cast<size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // With "::", the pieces written after compress move to the end of the array. For "::1", compress
  // is 1, the 1 lands in piece 1 and piece ends at 2, so one swap moves it to piece 7. Without
  // "::", exactly eight pieces are required.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<size_t>(piece)], address[static_cast<size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialise: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  // best_len starts at 1, so a lone zero piece is never compressed, and only a strictly longer run
  // replaces the first run found.
  for (int i = 0; i < 8;) {
    if (address[static_cast<size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  // ignore0 skips the rest of the compressed run. At the run's start only ":" is written, except
  // at piece 0, because the previous piece already ended with a colon. 0:0:0:0:0:0:0:1 prints as
  // "[::1]" and 1:0:0:0:0:0:0:1 as "[1::1]".
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[static_cast<size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    char buf[5];
    int n = 0;
    unsigned v = address[static_cast<size_t>(i)];
    bool started = false;
    // Digits are lower-case hex with leading zeros dropped, but a zero piece still prints one '0'.
    for (int shift = 12; shift >= 0; shift -= 4) {
      unsigned d = (v >> shift) & 0xF;
      if (d || started || shift == 0) {
        buf[n++] = kHex[d];
        started = true;
      }
    }
    out.append(buf, static_cast<size_t>(n));
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// An IPv4 number in decimal, octal ("0") or hexadecimal ("0x") form.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // "0x" leaves nothing after its prefix and reads as 0; a lone "0" stays decimal; "010" is octal
  // 8; "08" fails because 8 is no octal digit.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : s) {
    int d;
    if (radix == 16 && is_hex(c))
      d = hex_value(c);
    else if (radix == 10 && is_digit(c))
      d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      d = c - '0';
    else
      return std::nullopt;
    // Anything past 2^32 fails later anyway; saturate to stay defined.
    v = v > (std::uint64_t{1} << 40) ? v : v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
  }
  return v;
}

// Always returns at least one part: "a.b." gives "a", "b" and an empty last part, and an empty
// string gives one empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

// Decides whether a domain is read as IPv4. One trailing dot is ignored, then the last label must
// be all digits or a valid IPv4 number. "a.0x10" therefore goes to parse_ipv4, where the
// non-numeric "a" makes the whole host fail.
bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // An all-digit label counts even when it is no valid number, such as "09", so the failure comes
  // from parse_ipv4 and the host is not treated as a domain.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  // Every number but the last must fit in one byte; the last one fills the remaining bytes.
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t ipv4 = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift) out.push_back('.');
  }
  return out;
}

// UTS #46 ToASCII with the standard's parameters: CheckHyphens and
// VerifyDnsLength off, CheckBidi and CheckJoiners on, non-transitional.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  UErrorCode status = U_ZERO_ERROR;
  UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
  if (U_FAILURE(status)) return std::nullopt;
  // The first buffer is sized generously. If ICU still reports U_BUFFER_OVERFLOW_ERROR, len holds
  // the needed length, and the call repeats with exactly that size and a fresh info.
  std::string out(domain.size() * 4 + 64, '\0');
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  int32_t len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.assign(static_cast<size_t>(len), '\0');
    info = UIDNA_INFO_INITIALIZER;
    len = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                 static_cast<int32_t>(out.size()), &info, &status);
  }
  uidna_close(idna);
  if (U_FAILURE(status)) return std::nullopt;
  // These error bits belong to the hyphen and DNS-length checks that the options above leave off,
  // so they are ignored; any other bit fails the domain.
  const uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                           UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (info.errors & ~ignored) return std::nullopt;
  out.resize(static_cast<size_t>(len));
  // An empty ASCII result fails the host.
  if (out.empty()) return std::nullopt;
  return out;
}

// not_special selects the opaque-host path for non-special schemes: only forbidden bytes fail, and
// the rest are percent-encoded with the C0 control set. A special host is percent-decoded, checked
// as UTF-8, mapped to ASCII, checked for forbidden bytes and, when its last label is numeric,
// parsed as IPv4.
std::optional<std::string> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    // The closing bracket must be the last byte. Only the inner text goes to parse_ipv6, which
    // puts the brackets back in its output.
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (not_special) {
    for (unsigned char b : input)
      if (forbidden_host(b)) return std::nullopt;
    std::string out;
    encode(out, input, Set::C0Control);
    return out;
  }
  std::string domain = percent_decode(input);
  // A leading UTF-8 byte-order mark is dropped before the UTF-8 check.
  if (domain.compare(0, 3, "\xEF\xBB\xBF") == 0) domain.erase(0, 3);
  if (!valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (unsigned char b : *ascii)
    if (forbidden_domain(b)) return std::nullopt;
  if (ends_in_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// -- paths ----------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  // Accepts both the "C:" and the "C|" form; the normalized form below allows ':' only.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && s[1] == ':'; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
// The percent forms match because path bytes are stored encoded: an input segment "%2E%2e" counts
// as "..".
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

void shorten_path(Url& url) {
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

bool c0_or_space(unsigned char b) { return b <= 0x20; }

// One state for each step of the basic parser; there are none for relative references.
enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

}  // namespace

bool Url::special() const { return is_special_scheme(scheme); }

// Userinfo and its '@' are written only when the username or the password is non-empty. The port
// is written whenever it is set, which excludes the default because parsing dropped it.
std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  }
  if (has_opaque_path) {
    out += opaque_path;
  } else {
    // With no host, a path whose first segment is empty would print as "//" and read back as an
    // authority, so "/." is put in front: segments "" and "x" of scheme s give "s:/.//x".
    if (!host && path.size() > 1 && path[0].empty()) out += "/.";
    for (const auto& seg : path) out += "/" + seg;
  }
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

// Returns std::nullopt on any failure. With no base URL, input that is not an absolute URL is
// never accepted.
std::optional<Url> parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines anywhere.
  while (!raw.empty() && c0_or_space(static_cast<unsigned char>(raw.front()))) raw.remove_prefix(1);
  while (!raw.empty() && c0_or_space(static_cast<unsigned char>(raw.back()))) raw.remove_suffix(1);
  // Only tab, LF and CR are removed from inside the input; other control bytes stay and are
  // percent-encoded later.
  std::string input;
  input.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);

  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  // at_sign_seen and password_token_seen carry over several '@' in one authority; inside_brackets
  // stops an IPv6 ':' from being taken as the port separator.
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  const size_t n = input.size();
  // The loop makes one extra pass with c equal to kEof, so each state can flush its buffer.
  constexpr int kEof = -1;

  // A state that must see the current character again does --p. At p = 0 the size_t wraps, and the
  // loop's ++p brings it back to 0, which is well defined for unsigned types.
  for (size_t p = 0;; ++p) {
    const int c = p < n ? static_cast<unsigned char>(input[p]) : kEof;
    // True when the character after the current one is ch.
    auto remaining_starts = [&](char ch) { return p + 1 < n && input[p + 1] == ch; };
    switch (state) {
      case State::SchemeStart:
        if (c != kEof && is_alpha(static_cast<char>(c))) {
          buffer.push_back(lower(static_cast<char>(c)));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (c != kEof &&
            (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '+' || c == '-' || c == '.')) {
          buffer.push_back(lower(static_cast<char>(c)));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          // file goes to its own states; other special schemes expect "//"; a non-special scheme
          // followed by '/' may have an authority; anything else, such as "mailto:x", gets an
          // opaque path.
          if (url.scheme == "file") {
            state = State::File;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (remaining_starts('/')) {
            state = State::PathOrAuthority;
            // Skips the first '/', so PathOrAuthority looks at the second one.
            ++p;
          } else {
            url.has_opaque_path = true;
            state = State::OpaquePath;
          }
        } else {
          // Not a scheme after all; without a base URL that is the end.
          return std::nullopt;
        }
        break;

      case State::NoScheme:
        return std::nullopt;

      case State::SpecialAuthoritySlashes:
        // Both slashes are consumed when present; otherwise the character is read again, so
        // "http:a" still parses with host a.
        if (c == '/' && remaining_starts('/')) {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      // A second slash after a non-special scheme starts an authority; a single slash starts a
      // path.
      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          // A second '@' means the earlier one belonged to the userinfo, so it is put back,
          // encoded as %40, ahead of the buffered text.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_byte(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                        Set::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          // An '@' with nothing after it fails. Otherwise the index rewinds over the buffered text
          // and its terminator, so Host reads them again.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= buffer.size() + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Port:
        if (c != kEof && is_digit(static_cast<char>(c))) {
          buffer.push_back(static_cast<char>(c));
          if (buffer.size() > 5 && buffer.find_first_not_of('0') != std::string::npos &&
              buffer.size() - buffer.find_first_not_of('0') > 5)
            return std::nullopt;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            unsigned long port = 0;
            for (char d : buffer) port = port * 10 + static_cast<unsigned long>(d - '0');
            if (port > 65535) return std::nullopt;
            // An empty optional compares unequal to any number, so a scheme without a default
            // always keeps its port.
            if (default_port(url.scheme) == port)
              url.port.reset();
            else
              url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::File:
        // Every file URL gets a host, empty unless FileHost sets one.
        url.scheme = "file";
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::FileSlash;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileSlash:
        if (c == '/' || c == '\\') {
          state = State::FileHost;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer)) {
            // The drive letter stays in the buffer and becomes the first segment.
            state = State::Path;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::PathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // localhost becomes the empty host.
            url.host = (*host == "localhost") ? std::string() : std::move(*host);
            buffer.clear();
            state = State::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::PathStart:
        // Special URLs always enter Path: a leading slash or backslash is consumed, and any other
        // character is read again.
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path:
        if (c == kEof || c == '/' || (url.special() && c == '\\') || c == '?' || c == '#') {
          const bool slash = c == '/' || (url.special() && c == '\\');
          // ".." removes the last segment. When it ends the path, an empty segment is added, so
          // "/a/b/.." gives segments a and "" and prints as "/a/".
          if (is_double_dot(buffer)) {
            shorten_path(url);
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!is_single_dot(buffer)) {
            // A first file segment written as "C|" is stored as "C:".
            if (url.scheme == "file" && url.path.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::Query;
          } else if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          // Path bytes are encoded as they arrive, so the dot checks above see encoded text.
          encode_byte(buffer, static_cast<unsigned char>(c), Set::Path);
        }
        break;

      case State::OpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::Query;
        } else if (c == '#') {
          url.fragment = "";
          state = State::Fragment;
        } else if (c != kEof) {
          // Opaque paths encode only control and non-ASCII bytes; spaces and other printable bytes
          // stay as they are.
          encode_byte(url.opaque_path, static_cast<unsigned char>(c), Set::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          // The whole query is encoded at once, at '#' or at the end; special schemes also encode
          // the apostrophe.
          encode(*url.query, buffer, url.special() ? Set::SpecialQuery : Set::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::Fragment:
        // Every remaining byte, including any further '#', goes into the fragment.
        if (c != kEof) encode_byte(*url.fragment, static_cast<unsigned char>(c), Set::Fragment);
        break;
    }
    // Stops only when kEof was handled without a step back; a state that did --p at the end gets
    // one more pass.
    if (c == kEof && p == n) break;
  }
  return url;
}

}  // namespace norvu::url
