// Record readers over an already parsed simdjson element: what read_json and
// the command table share.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "model/records.hpp"

namespace norvu {

enum class JsonSource {
  kText,   // a key given twice fails
  kValue,  // a key given twice keeps its later value
};

template <class R>
Result<R> read_dom(simdjson::dom::element e, JsonSource source);

}  // namespace norvu

namespace norvu {

// The reader's words for a found value ("integer `-1`", "map") and its
// type-error sentence, for readers of single values outside a record.
std::string json_describe(simdjson::dom::element e);
std::string json_type_error(simdjson::dom::element e, std::string_view expected);
// A JSON integer without fraction or exponent, 0..2^64-1.
Result<std::uint64_t> json_read_u64(simdjson::dom::element e);

}  // namespace norvu

namespace norvu {

// read_json_text over a string whose spare capacity serves as the reader's
// padding (as read_text_file leaves it), saving a copy of large files.
template <class R>
Result<R> read_json_buffer(const std::string& text);

// A stored record file read whole: "Failed to read <what>: <system message>"
// or "Failed to parse <what>: <reader message>".
template <class R>
Result<R> read_record_file(const std::filesystem::path& path, std::string_view what);

// The meta of a conversation file: the whole text is read by the
// Conversation rules (so it fails exactly when reading a Conversation
// fails), but its messages are checked, not kept. The text must be
// followed by simdjson::SIMDJSON_PADDING readable bytes.
Result<ConversationMeta> read_conversation_meta(std::string_view padded_text);

}  // namespace norvu
