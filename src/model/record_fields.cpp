// Each record's fields, listed once in key order: the table drives both
// its reader and its writer. A new field goes here and in records.hpp.
#include "model/record_fields.hpp"

namespace norvu::record_fields {

namespace {

// Builds a Field for member m. The key is the member's own name as written (#m), in is the read
// rule, may_end says the field may be missing at the end of the array form, and out says when it
// is written.
#define NORVU_FIELD_AS(R, m, in, may_end, out) member_field<R, &R::m, Out::out>(#m, In::in, may_end)
// The common case: the field may not be missing at the array's end, and it is always written.
#define NORVU_FIELD(R, m, in) NORVU_FIELD_AS(R, m, in, false, kAlways)
// A field that is only written: written_field leaves the read and absent hooks null.
#define NORVU_OUT(R, m) written_field<R, &R::m>(#m)

// What a Conversation and its meta share.
#define NORVU_CONVERSATION_HEAD(R)                                                                        \
  NORVU_FIELD(R, id, kRequired), NORVU_FIELD(R, title, kRequired), NORVU_FIELD(R, created_at, kRequired), \
      NORVU_FIELD(R, updated_at, kRequired), NORVU_FIELD(R, message_count, kRequired)

// One field a line, in key order.
// clang-format off
constexpr Field<AppSettings> kAppSettingsFields[] = {
    NORVU_FIELD(AppSettings, auto_approve, kRequired),
    NORVU_FIELD(AppSettings, selected_model, kRequired),
    NORVU_FIELD(AppSettings, thinking_budget, kRequired),
    NORVU_FIELD(AppSettings, mcp_servers, kRequired),
    NORVU_FIELD(AppSettings, slash_commands, kRequired),
    NORVU_FIELD(AppSettings, env_snippets, kRequired),
    NORVU_FIELD(AppSettings, context_limits, kRequired),
    NORVU_FIELD_AS(AppSettings, vault_path, kOptional, true, kWhenSet),
};
// The writer goes in table order, so the keys come out in this order.
constexpr Field<McpServerConfig> kMcpServerConfigFields[] = {
    NORVU_FIELD(McpServerConfig, id, kRequired),
    NORVU_FIELD(McpServerConfig, name, kRequired),
    NORVU_FIELD(McpServerConfig, server_type, kRequired),
    NORVU_FIELD(McpServerConfig, command, kOptional),
    NORVU_FIELD(McpServerConfig, url, kOptional),
    NORVU_FIELD(McpServerConfig, env, kOptional),
    NORVU_FIELD(McpServerConfig, enabled, kRequired),
    NORVU_FIELD(McpServerConfig, is_context_saving, kOptional),
};
constexpr Field<SlashCommand> kSlashCommandFields[] = {
    NORVU_FIELD(SlashCommand, id, kRequired),
    NORVU_FIELD(SlashCommand, name, kRequired),
    NORVU_FIELD(SlashCommand, hint, kOptional),
    NORVU_FIELD(SlashCommand, description, kRequired),
    NORVU_FIELD(SlashCommand, content, kRequired),
};
// Each table's size is checked against kMaxFields by NORVU_DEF below.
constexpr Field<EnvSnippet> kEnvSnippetFields[] = {
    NORVU_FIELD(EnvSnippet, id, kRequired),
    NORVU_FIELD(EnvSnippet, name, kRequired),
    NORVU_FIELD(EnvSnippet, description, kRequired),
    NORVU_FIELD(EnvSnippet, variables, kRequired),
};
// messages is the one field here marked kDefault, and it may be missing at the end of the array
// form.
constexpr Field<Conversation> kConversationFields[] = {
    NORVU_CONVERSATION_HEAD(Conversation),
    NORVU_FIELD_AS(Conversation, messages, kDefault, true, kAlways),
};
// Read by the Conversation rules, so listing fails exactly where opening
// would; the messages are checked, not kept, and never written.
constexpr Field<ConversationMeta> kConversationMetaFields[] = {
    NORVU_CONVERSATION_HEAD(ConversationMeta),
    Field<ConversationMeta>{"messages", In::kDefault, true,
                            [](Reader& rd, element e, ConversationMeta&) {
                              // The messages are read by the full message rules, so listing fails
                              // on the same bad message that opening would. The absent hook does
                              // nothing, and a null write hook means the field is never written.
                              MessagesCheck check;
                              return read_value(rd, e, check);
                            },
                            [](ConversationMeta&) {}, nullptr},
};
// The key is the member name, so toolCalls goes out in camelCase, unlike the other keys.
constexpr Field<ChatMessage> kChatMessageFields[] = {
    NORVU_FIELD(ChatMessage, id, kRequired),
    NORVU_FIELD(ChatMessage, role, kRequired),
    NORVU_FIELD(ChatMessage, content, kRequired),
    NORVU_FIELD(ChatMessage, toolCalls, kOptional),
    NORVU_FIELD(ChatMessage, timestamp, kRequired),
};
// input is a json::Value, whose reader takes any value, null included.
constexpr Field<ToolCall> kToolCallFields[] = {
    NORVU_FIELD(ToolCall, id, kRequired),
    NORVU_FIELD(ToolCall, name, kRequired),
    NORVU_FIELD(ToolCall, input, kRequired),  // null is a value here
    NORVU_FIELD(ToolCall, status, kRequired),
    NORVU_FIELD(ToolCall, result, kOptional),
    NORVU_FIELD(ToolCall, error, kOptional),
};
// Records only written: no read hooks, and In::kRequired only fills the slot.
constexpr Field<FileEntry> kFileEntryFields[] = {
    NORVU_OUT(FileEntry, name),
    NORVU_OUT(FileEntry, path),
    NORVU_OUT(FileEntry, is_dir),
    NORVU_OUT(FileEntry, children),
};
constexpr Field<ScanEntry> kScanEntryFields[] = {
    NORVU_OUT(ScanEntry, path),
    NORVU_OUT(ScanEntry, is_dir),
    NORVU_OUT(ScanEntry, content),
    NORVU_OUT(ScanEntry, error),
};
constexpr Field<FileInfo> kFileInfoFields[] = {
    NORVU_OUT(FileInfo, path),
    NORVU_OUT(FileInfo, name),
    NORVU_OUT(FileInfo, is_dir),
    NORVU_OUT(FileInfo, size),
    NORVU_OUT(FileInfo, modified),
};
constexpr Field<ClaudeStatus> kClaudeStatusFields[] = {
    NORVU_OUT(ClaudeStatus, installed),
    NORVU_OUT(ClaudeStatus, authenticated),
    NORVU_OUT(ClaudeStatus, error),
};
constexpr Field<MessageContent> kMessageContentFields[] = {
    NORVU_OUT(MessageContent, role),
    NORVU_OUT(MessageContent, content),
};
constexpr Field<ContentBlock> kContentBlockFields[] = {
    NORVU_OUT(ContentBlock, type),
    NORVU_OUT(ContentBlock, text),
};
// clang-format on
#undef NORVU_CONVERSATION_HEAD
#undef NORVU_OUT
#undef NORVU_FIELD
#undef NORVU_FIELD_AS

}  // namespace

// The name a record is read under, in the reader's messages.
template <class R>
constexpr const char* kReadName = nullptr;
// ConversationMeta is named as a Conversation, so its messages match those of a full read; every
// other record uses its own type name (#R).
template <>
constexpr const char* kReadName<ConversationMeta> = "Conversation";  // it reads as one

// Defines record_def<R> for each record. The names are built once, in a function-local static.
// Example: AppSettings has 8 fields, giving "struct AppSettings" and "struct AppSettings with 8
// elements".
#define NORVU_DEF(R)                                                                                     \
  static_assert(std::size(k##R##Fields) <= kMaxFields);                                                  \
  template <>                                                                                            \
  const RecordDef<R>& record_def<R>() {                                                                  \
    static const RecordDef<R> def = [] {                                                                 \
      const std::string name = std::string("struct ") + (kReadName<R> ? kReadName<R> : #R);              \
      return RecordDef<R>{name, name + " with " + std::to_string(std::size(k##R##Fields)) + " elements", \
                          k##R##Fields};                                                                 \
    }();                                                                                                 \
    return def;                                                                                          \
  }
// The same two record lists that declare record_def in the header are expanded here, so each
// declared record_def gets exactly one definition.
NORVU_READ_RECORDS(NORVU_DEF)
NORVU_WRITTEN_RECORDS(NORVU_DEF)
#undef NORVU_DEF

}  // namespace norvu::record_fields
