// Absolute URLs by the WHATWG URL Standard's basic parser (no base URL, no
// state override): enough to give any URL the text form browsers give it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvu::url {

struct Url {
  std::string scheme;  // lower-cased, without ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised: domain, IPv4 dotted, "[v6]", opaque, or ""
  std::optional<std::uint16_t> port;  // null when absent or the scheme's default
  bool has_opaque_path = false;
  std::string opaque_path;        // when has_opaque_path
  std::vector<std::string> path;  // otherwise: the segments
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const;
  // The serialisation ("href").
  std::string href() const;
};

// Nothing when the text is not a valid absolute URL.
std::optional<Url> parse(std::string_view input);

}  // namespace norvu::url
