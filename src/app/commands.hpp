// The 30 commands of the bridge. Each subsystem folder defines its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "common/result.hpp"
#include "model/records.hpp"

namespace norvu_app_lib {

using norvu::AppHandle;
using norvu::Result;
using norvu::Status;

struct ChatState;     // claude/chat_state.hpp
struct WatcherState;  // vault/watcher.hpp

// Storage (src/model)
Result<norvu::AppSettings> load_settings(AppHandle& app);
Status save_settings(AppHandle& app, norvu::AppSettings settings);
Result<std::vector<norvu::ConversationMeta>> list_conversations(AppHandle& app);
Result<norvu::Conversation> load_conversation(AppHandle& app, const std::string& conversation_id);
Status save_conversation(AppHandle& app, norvu::Conversation conversation);
Status delete_conversation(AppHandle& app, const std::string& conversation_id);

// Vault (src/vault)
Result<std::vector<norvu::FileEntry>> read_directory(const std::string& path);
Result<std::vector<norvu::FileEntry>> search_files(const std::string& workspace, const std::string& query,
                                                   std::optional<std::uint64_t> limit);
// The task views' folders, given relative to the vault: each one created when
// missing, then walked depth first. Lists every folder entered and every ".md"
// file with its text, each once, never through a link that leaves the vault.
Result<std::vector<norvu::ScanEntry>> scan_item_folders(const std::string& vault,
                                                        const std::vector<std::string>& folders);
Result<std::string> read_file(const std::string& path);
// read_file's reply for a file the caller opened (with O_NONBLOCK) in its own
// way, such as relative to a folder's descriptor; `path` is for the messages.
Result<std::string> read_file_fd(int fd, const std::string& path);
Result<std::string> read_file_base64(const std::string& path);
Status write_file(const std::string& path, const std::string& content);
Status create_file(const std::string& path, const std::optional<std::string>& content);
Status create_directory(const std::string& path);
Status delete_file(const std::string& path);
Status delete_directory(const std::string& path);
Status rename_file(const std::string& old_path, const std::string& new_path);
Status copy_file_to_vault(const std::string& src, const std::string& dest);
Result<norvu::FileInfo> get_file_info(const std::string& path);
Status quicklook_preview(const std::string& path);
Status start_watching(AppHandle& app, std::shared_ptr<WatcherState> state, const std::string& path);
Status stop_watching(std::shared_ptr<WatcherState> state);

// Claude CLI bridge (src/claude)
Result<norvu::ClaudeStatus> check_claude_status();
Status run_claude_setup();
Status open_login(AppHandle& app, const std::string& url);
std::vector<std::string> get_skills();
Result<std::string> start_chat(AppHandle& app, std::shared_ptr<ChatState> state, const std::string& workspace,
                               std::optional<bool> auto_approve, std::optional<std::string> resume_session);
Status send_message(std::shared_ptr<ChatState> state, const std::string& session_id, const std::string& message,
                    std::optional<bool> close_stdin);
Status respond_to_tool(std::shared_ptr<ChatState> state, const std::string& session_id, const std::string& tool_use_id,
                       const std::string& content, std::optional<bool> is_error, std::optional<bool> close_stdin);
Status cancel_chat(std::shared_ptr<ChatState> state, const std::string& session_id);

// Start-up hook steps (src/claude, src/app)
void install_claude_defaults(AppHandle& app);
// Deep-link announcement: a JSON array of URL texts.
void handle_open_url(AppHandle& app, const std::string& payload_json);

// Shared state constructors, so the shell can create them without the full types.
std::shared_ptr<ChatState> make_chat_state();
std::shared_ptr<WatcherState> make_watcher_state();

}  // namespace norvu_app_lib
