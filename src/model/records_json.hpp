// JSON forms of the records: readers for the seven records that arrive from
// outside (files and command arguments alike), compact and pretty writers
// for all of them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "json/value.hpp"
#include "model/records.hpp"

namespace norvu {

// Readers. R is one of AppSettings, McpServerConfig, SlashCommand, EnvSnippet,
// Conversation, ChatMessage, ToolCall.
// From a whole JSON text (a stored file): strict, a key given twice fails.
template <class R>
Result<R> read_json_text(std::string_view text);
// From a parsed value (a command argument): a repeated key already kept its
// later value when the value was parsed.
template <class R>
Result<R> read_json_value(const json::Value& value);

// Writers: key order as declared; optional fields written as null, except
// AppSettings::vault_path, left out when none.
#define NORVU_RECORD_WRITERS(T)                               \
  void write_json(std::string& out, const T& r, bool pretty); \
  std::string to_compact_json(const T& r);                    \
  std::string to_pretty_json(const T& r);

NORVU_RECORD_WRITERS(AppSettings)
NORVU_RECORD_WRITERS(McpServerConfig)
NORVU_RECORD_WRITERS(SlashCommand)
NORVU_RECORD_WRITERS(EnvSnippet)
NORVU_RECORD_WRITERS(Conversation)
NORVU_RECORD_WRITERS(ConversationMeta)
NORVU_RECORD_WRITERS(ChatMessage)
NORVU_RECORD_WRITERS(ToolCall)
NORVU_RECORD_WRITERS(FileEntry)
NORVU_RECORD_WRITERS(ScanEntry)
NORVU_RECORD_WRITERS(FileInfo)
NORVU_RECORD_WRITERS(ClaudeStatus)
NORVU_RECORD_WRITERS(MessageContent)
NORVU_RECORD_WRITERS(ContentBlock)
#undef NORVU_RECORD_WRITERS

// List replies, compact.
std::string to_compact_json(const std::vector<FileEntry>& list);
std::string to_compact_json(const std::vector<ScanEntry>& list);
std::string to_compact_json(const std::vector<ConversationMeta>& list);
std::string to_compact_json(const std::vector<std::string>& list);

}  // namespace norvu
