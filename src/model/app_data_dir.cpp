#include "model/app_data_dir.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/identity.hpp"
#include "model/file_io.hpp"

namespace norvu_app_lib {

namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  // No HOME: the password database still knows the user's folder.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir && *found->pw_dir)
    return found->pw_dir;
  return {};
}

}  // namespace

norvu::Result<std::filesystem::path> get_app_data_dir(norvu::AppHandle&) {
  std::filesystem::path base;
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else {
    std::filesystem::path home = home_dir();
    if (home.empty()) return norvu::fail("Failed to get app data directory: could not determine the home directory");
    base = home / ".local" / "share";
  }
  return base / norvu::kBundleIdentifier;
}

void prepare_app_data_dir(norvu::AppHandle& app) {
  auto dir = get_app_data_dir(app);
  if (!dir || !norvu::create_private_dir(*dir)) return;
  // Folders an older version made 0755 become private too.
  (void)::chmod(dir->c_str(), 0700);
  norvu::platform::remove_stale_temporaries(*dir);
  const auto conversations = *dir / "conversations";
  struct stat st {};
  if (::lstat(conversations.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    (void)::chmod(conversations.c_str(), 0700);
    norvu::platform::remove_stale_temporaries(conversations);
  }
}

}  // namespace norvu_app_lib
