// One pretty-printed file per conversation in <app data>/conversations.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "app/commands.hpp"
#include "common/os_error.hpp"
#include "model/app_data_dir.hpp"
#include "model/conversation_list.hpp"
#include "model/file_io.hpp"
#include "model/records_dom.hpp"
#include "model/records_json.hpp"

namespace norvu_app_lib {

namespace {

// An id names a file directly in the folder, nothing else.
bool plain_file_name(const std::string& id) {
  // Rejecting '/' keeps id + ".json" a single name inside the conversations folder. A NUL would
  // cut the path short at c_str, so it is rejected too; "a/b" is refused.
  return id.find('/') == std::string::npos && id.find('\0') == std::string::npos;
}

// Resolved again on every call; the app data folder's error is passed on unchanged.
norvu::Result<std::filesystem::path> conversations_dir(AppHandle& app) {
  auto dir = get_app_data_dir(app);
  if (!dir) return norvu::fail(dir.error());
  return *dir / "conversations";
}

// Any stat failure, not only a missing file, counts as absent.
bool can_examine(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

Result<std::vector<norvu::ConversationMeta>> list_conversations(AppHandle& app) {
  auto dir = conversations_dir(app);
  if (!dir) return norvu::fail(dir.error());
  return norvu::list_conversation_folder(*dir);
}

Result<norvu::Conversation> load_conversation(AppHandle& app, const std::string& conversation_id) {
  auto dir = conversations_dir(app);
  if (!dir) return norvu::fail(dir.error());
  // A bad id and a missing file both give the same "not found" message.
  if (!plain_file_name(conversation_id)) return norvu::fail("Conversation not found: " + conversation_id);
  const auto path = *dir / (conversation_id + ".json");
  if (!can_examine(path)) return norvu::fail("Conversation not found: " + conversation_id);
  return norvu::read_record_file<norvu::Conversation>(path, "conversation");
}

Status save_conversation(AppHandle& app, norvu::Conversation conversation) {
  auto dir = conversations_dir(app);
  if (!dir) return norvu::fail(dir.error());
  // The parent is created first through create_private_dir, so it is 0700 too; otherwise
  // create_directories would make it with the default mode.
  auto made = norvu::create_private_dir(dir->parent_path());
  if (made) made = norvu::create_private_dir(*dir);
  if (!made) return norvu::fail("Failed to create conversations directory: " + made.error());
  if (!plain_file_name(conversation.id))
    return norvu::fail("Failed to write conversation: the id is not a plain file name");
  const auto path = *dir / (conversation.id + ".json");
  const std::string text = norvu::to_pretty_json(conversation);
  // The text is built in full before the file is replaced with kStoreReplace.
  auto written = norvu::platform::replace_file(path, text, norvu::kStoreReplace);
  if (!written) return norvu::fail("Failed to write conversation: " + written.error());
  return norvu::Ok();
}

Status delete_conversation(AppHandle& app, const std::string& conversation_id) {
  auto dir = conversations_dir(app);
  if (!dir) return norvu::fail(dir.error());
  // Deleting is idempotent: an id that is not a plain name, or a file that is not there, succeeds
  // without doing anything.
  if (!plain_file_name(conversation_id)) return norvu::Ok();
  const auto path = *dir / (conversation_id + ".json");
  if (!can_examine(path)) return norvu::Ok();  // nothing to remove
  if (::unlink(path.c_str()) != 0) return norvu::fail("Failed to delete conversation: " + norvu::last_os_error());
  return norvu::Ok();
}

}  // namespace norvu_app_lib
