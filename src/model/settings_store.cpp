// settings.json in the application data directory.
#include <sys/stat.h>

#include "app/commands.hpp"
#include "common/os_error.hpp"
#include "model/app_data_dir.hpp"
#include "model/file_io.hpp"
#include "model/records_dom.hpp"
#include "model/records_json.hpp"

namespace norvu_app_lib {

namespace {

// Values for a store with no settings file; fields not set here keep AppSettings' own defaults.
norvu::AppSettings default_settings() {
  norvu::AppSettings s;
  s.auto_approve = true;
  s.selected_model = "claude-sonnet";
  s.thinking_budget = "normal";
  return s;
}

}  // namespace

Result<norvu::AppSettings> load_settings(AppHandle& app) {
  auto dir = get_app_data_dir(app);
  if (!dir) return norvu::fail(dir.error());
  const auto path = *dir / "settings.json";
  struct stat st {};
  // Defaults come only when stat fails; a file that exists goes through the strict reader, so
  // malformed JSON or a repeated key is an error, not defaults.
  if (::stat(path.c_str(), &st) != 0) return default_settings();  // never saved yet
  return norvu::read_record_file<norvu::AppSettings>(path, "settings");
}

Status save_settings(AppHandle& app, norvu::AppSettings settings) {
  auto dir = get_app_data_dir(app);
  if (!dir) return norvu::fail(dir.error());
  const auto path = *dir / "settings.json";
  // The private folder is created before the write, so a first save works on a fresh data
  // directory.
  if (auto made = norvu::create_private_dir(path.parent_path()); !made)
    return norvu::fail("Failed to create settings directory: " + made.error());
  const std::string text = norvu::to_pretty_json(settings);
  // Pretty text, with vault_path left out when none, goes through replace_file with kStoreReplace.
  auto written = norvu::platform::replace_file(path, text, norvu::kStoreReplace);
  if (!written) return norvu::fail("Failed to write settings: " + written.error());
  return norvu::Ok();
}

}  // namespace norvu_app_lib
