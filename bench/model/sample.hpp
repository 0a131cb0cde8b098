// Conversations shaped like the chat panel's: text, tool calls with inputs.
#pragma once

#include <string>

#include "model/records.hpp"

namespace norvu::bench {

// Adds alternating user and assistant messages until the running size estimate reaches
// target_bytes. Each message holds eight copies of para, and each odd (assistant) message carries
// one Edit tool call. Message i is stamped 1700000000000 + i.
inline Conversation sample_conversation(const std::string& id, std::size_t target_bytes, std::uint64_t updated) {
  Conversation c{id, "Refactor the notes importer", 1700000000000, updated, 0, {}};
  const std::string para =
      "Here is what I changed in `importer.ts`: the front matter is now parsed once, "
      "dates keep their time zone, and tags with spaces are quoted. \"Done\" — next step?\n";
  std::size_t size = 0;
  for (std::size_t i = 0; size < target_bytes; ++i) {
    ChatMessage m{"msg-" + std::to_string(i), i % 2 ? "assistant" : "user", "", std::nullopt, 1700000000000 + i};
    for (int k = 0; k < 8; ++k) m.content += para;
    if (i % 2) {
      // The input mixes strings, a boolean and an array holding an int, a double, a string and
      // null, so every JSON value kind is written and read.
      json::Object input{{"file_path", "/home/u/Notes/projects/importer/src/importer.ts"},
                         {"old_string", para},
                         {"new_string", para + para},
                         {"replace_all", false},
                         {"limits", json::Array{1, 2.5, "x", nullptr}}};
      m.toolCalls = std::vector<ToolCall>{{"toolu_" + std::to_string(i), "Edit", json::Value(std::move(input)),
                                           "completed", "The file has been updated.", std::nullopt}};
    }
    // This is an estimate, not a measured size: the content length plus 3 × para + 200 for a
    // message with a tool call, or plus 80 otherwise. The real JSON size therefore differs from
    // target_bytes.
    size += m.content.size() + (m.toolCalls ? 3 * para.size() + 200 : 80);
    c.messages.push_back(std::move(m));
  }
  // Set after the loop so the count matches the messages actually added.
  c.message_count = static_cast<std::uint32_t>(c.messages.size());
  return c;
}

}  // namespace norvu::bench
