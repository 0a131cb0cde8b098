/*
 * Starts openers without waiting for them. open_detached spawns xdg-open or the given program in a
 * process group of its own and collects it on a detached thread. reveal_in_folder asks the file
 * manager on the session bus to show the item, and falls back to opening its parent folder. When
 * the test log variable is set and non-empty, both functions only append one line to that file.
 */
#include "platform/opener.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/os_error.hpp"

extern char** environ;

namespace norvu::platform {
namespace {

// Writes one tab-separated line, with an empty `with` shown as a dash. The stream state is checked
// after writing, so a file that cannot be opened also fails here.
Status log_instead(const char* log, const std::string& with, const std::string& target) {
  std::ofstream out(log, std::ios::app);
  out << (with.empty() ? "-" : with) << '\t' << target << '\n';
  if (!out) return fail("Failed to write opener log");
  return Ok();
}

}  // namespace

Status open_detached(const std::string& target, const std::string& with) {
  if (const char* log = std::getenv("NORVU_TEST_OPENER_LOG"); log != nullptr && *log != '\0')
    return log_instead(log, with, target);
  const std::string program = with.empty() ? "xdg-open" : with;
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group id 0 makes the child leader of a new group equal to its pid, so signals sent to our own
  // group do not reach it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return fail("Failed to open " + target + ": " + os_error(rc));
  // Reap it off the main thread so no zombie is left behind.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return Ok();
}

Status reveal_in_folder(const std::string& path) {
  if (const char* log = std::getenv("NORVU_TEST_OPENER_LOG"); log != nullptr && *log != '\0')
    return log_instead(log, "reveal", path);
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus != nullptr) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri != nullptr) {
      const gchar* uris[] = {uri, nullptr};
      GVariant* r = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
      g_free(uri);
      if (r != nullptr) {
        g_variant_unref(r);
        g_object_unref(bus);
        return Ok();
      }
    }
    g_object_unref(bus);
  }
  g_clear_error(&error);
  // Reached on any failure: no bus, no URI, or no reply within 2000 ms. For /a/b.txt, the folder
  // /a is opened instead.
  return open_detached(std::filesystem::path(path).parent_path().string());
}

}  // namespace norvu::platform
