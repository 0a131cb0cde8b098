// The strict reader underneath json::parse and the record readers: one
// simdjson DOM parser per thread, nesting limited to 127 levels.
#pragma once

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace norvu::json {

inline constexpr std::size_t kMaxDepth = 127;

// Parses `text` with this thread's parser. The element stays valid until the
// next parse on the same thread. `padded` says the bytes after the text may
// be read (at least simdjson::SIMDJSON_PADDING of them), which saves a copy.
Result<simdjson::dom::element> parse_dom(std::string_view text, bool padded = false);

// The value tree of a parsed element; a repeated key keeps its later value.
struct Value;
Value value_from_dom(simdjson::dom::element e);

// The text with ".0" after every integer that does not fit 64 bits, which
// the fast reader refuses; none when there is none or the text is not JSON.
std::optional<std::string> widen_big_integers(std::string_view text);

// The sentence for a syntax failure, with its line and column when the
// fault can be placed.
std::string syntax_message(simdjson::error_code code, std::string_view text);

}  // namespace norvu::json
