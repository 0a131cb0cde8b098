// The functions the command table calls, one pointer per command. The
// default set points at the library's commands; tests hand the table a set
// of their own, where an entry left null answers as an unknown name.
#pragma once

#include "app/commands.hpp"
#include "app/dispatch.hpp"

namespace norvu_app_lib {

// decltype gives each field the exact pointer type of the library function, so any replacement
// must have the same signature. The default member initializers make a plain CommandSet{} the full
// library set, and a test can overwrite single fields.
struct CommandSet {
  decltype(&load_settings) load_settings_fn = &load_settings;
  decltype(&save_settings) save_settings_fn = &save_settings;
  // The conversation store commands; stores_bench times the folder listing that backs them.
  decltype(&list_conversations) list_conversations_fn = &list_conversations;
  decltype(&load_conversation) load_conversation_fn = &load_conversation;
  decltype(&save_conversation) save_conversation_fn = &save_conversation;
  decltype(&delete_conversation) delete_conversation_fn = &delete_conversation;
  // The vault file commands, whose read_directory, search_files and read_file_base64 are timed in
  // vault_bench against readdir, find and base64.
  decltype(&read_directory) read_directory_fn = &read_directory;
  decltype(&search_files) search_files_fn = &search_files;
  decltype(&scan_item_folders) scan_item_folders_fn = &scan_item_folders;
  decltype(&read_file) read_file_fn = &read_file;
  decltype(&read_file_base64) read_file_base64_fn = &read_file_base64;
  decltype(&write_file) write_file_fn = &write_file;
  decltype(&create_file) create_file_fn = &create_file;
  decltype(&create_directory) create_directory_fn = &create_directory;
  decltype(&delete_file) delete_file_fn = &delete_file;
  decltype(&delete_directory) delete_directory_fn = &delete_directory;
  decltype(&rename_file) rename_file_fn = &rename_file;
  decltype(&copy_file_to_vault) copy_file_to_vault_fn = &copy_file_to_vault;
  decltype(&get_file_info) get_file_info_fn = &get_file_info;
  decltype(&quicklook_preview) quicklook_preview_fn = &quicklook_preview;
  decltype(&start_watching) start_watching_fn = &start_watching;
  decltype(&stop_watching) stop_watching_fn = &stop_watching;
  decltype(&check_claude_status) check_claude_status_fn = &check_claude_status;
  decltype(&run_claude_setup) run_claude_setup_fn = &run_claude_setup;
  decltype(&open_login) open_login_fn = &open_login;
  decltype(&get_skills) get_skills_fn = &get_skills;
  // The chat commands; chat_events_bench drives start_chat and send_message with a queueing
  // AppHandle.
  decltype(&start_chat) start_chat_fn = &start_chat;
  decltype(&send_message) send_message_fn = &send_message;
  decltype(&respond_to_tool) respond_to_tool_fn = &respond_to_tool;
  decltype(&cancel_chat) cancel_chat_fn = &cancel_chat;
};

// dispatch_command over the given set.
bool dispatch_with(const CommandSet& commands, const CommandRequest& request, norvu::AppHandle& app,
                   const SharedState& state, const Responder& responder);

}  // namespace norvu_app_lib
