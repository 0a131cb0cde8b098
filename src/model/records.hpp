// The records exchanged with the interface, the stored files and the claude tool.
// Field order is the JSON key order. Readers and writers: model/records_json.hpp.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/value.hpp"

namespace norvu {

using TextMap = std::map<std::string, std::string>;
using LimitMap = std::map<std::string, std::uint32_t>;

struct McpServerConfig {
  std::string id;
  std::string name;
  std::string server_type;
  std::optional<std::string> command;
  std::optional<std::string> url;
  std::optional<TextMap> env;
  bool enabled = false;
  std::optional<bool> is_context_saving;
  friend bool operator==(const McpServerConfig&, const McpServerConfig&) = default;
};

struct SlashCommand {
  std::string id;
  std::string name;
  std::optional<std::string> hint;
  std::string description;
  std::string content;
  friend bool operator==(const SlashCommand&, const SlashCommand&) = default;
};

struct EnvSnippet {
  std::string id;
  std::string name;
  std::string description;
  TextMap variables;
  friend bool operator==(const EnvSnippet&, const EnvSnippet&) = default;
};

struct AppSettings {
  bool auto_approve = false;
  std::string selected_model;
  std::string thinking_budget;
  std::vector<McpServerConfig> mcp_servers;
  std::vector<SlashCommand> slash_commands;
  std::vector<EnvSnippet> env_snippets;
  LimitMap context_limits;
  std::optional<std::string> vault_path;  // left out of the JSON when none
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct ToolCall {
  std::string id;
  std::string name;
  json::Value input;  // required; null is a value
  std::string status;
  std::optional<std::string> result;
  std::optional<std::string> error;
  friend bool operator==(const ToolCall&, const ToolCall&) = default;
};

struct ChatMessage {
  std::string id;
  std::string role;
  std::string content;
  std::optional<std::vector<ToolCall>> toolCalls;
  std::uint64_t timestamp = 0;
  friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

struct ConversationMeta {
  std::string id;
  std::string title;
  std::uint64_t created_at = 0;
  std::uint64_t updated_at = 0;
  std::uint32_t message_count = 0;
  friend bool operator==(const ConversationMeta&, const ConversationMeta&) = default;
};

// The meta and its messages: written and read with the meta's fields first.
struct Conversation : ConversationMeta {
  std::vector<ChatMessage> messages;
  friend bool operator==(const Conversation&, const Conversation&) = default;
};

struct FileEntry {
  std::string name;
  std::string path;
  bool is_dir = false;
  std::optional<std::vector<FileEntry>> children;
  friend bool operator==(const FileEntry&, const FileEntry&) = default;
};

// One folder or item file of scan_item_folders: a file carries its text, or
// the error read_file would have given.
struct ScanEntry {
  std::string path;
  bool is_dir = false;
  std::optional<std::string> content;
  std::optional<std::string> error;
  friend bool operator==(const ScanEntry&, const ScanEntry&) = default;
};

struct FileInfo {
  std::string path;
  std::string name;
  bool is_dir = false;
  std::uint64_t size = 0;
  std::uint64_t modified = 0;
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

struct ClaudeStatus {
  bool installed = false;
  bool authenticated = false;
  std::optional<std::string> error;
  friend bool operator==(const ClaudeStatus&, const ClaudeStatus&) = default;
};

struct ContentBlock {
  std::string type;
  std::string text;
};

struct MessageContent {
  std::string role;
  std::vector<ContentBlock> content;
};

}  // namespace norvu
