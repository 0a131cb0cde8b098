/*
 * Shows a file in a previewer. A launcher set through set_preview_launcher takes precedence.
 * Otherwise the path becomes a file URI that is sent to the desktop previewer's ShowFile method,
 * and if that call fails the URI goes to the default application. One mutex guards the launcher
 * for both public functions.
 */
#include "platform/previewer.hpp"

#include <gio/gio.h>

#include <mutex>

namespace norvu::platform {

namespace {

std::mutex g_mu;
std::function<void(const std::string&)> g_launcher;

constexpr const char* kPreviewerName = "org.gnome.NautilusPreviewer";
constexpr const char* kPreviewerPath = "/org/gnome/NautilusPreviewer";
constexpr int kCallTimeoutMs = 5000;

// The previewer service, when the session bus has it or can start it.
bool ask_desktop_previewer(const char* uri) {
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    g_clear_error(&err);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, kPreviewerName, kPreviewerPath, kPreviewerName, "ShowFile",
                                                g_variant_new("(sib)", uri, 0, FALSE), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                kCallTimeoutMs, nullptr, &err);
  // The connection is released right after the call, whatever its outcome; no reply within
  // kCallTimeoutMs counts as failure.
  g_object_unref(bus);
  if (!reply) {
    g_clear_error(&err);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

void desktop_preview(const std::string& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  if (!ask_desktop_previewer(uri)) {
    GError* err = nullptr;
    if (!g_app_info_launch_default_for_uri(uri, nullptr, &err)) g_clear_error(&err);
  }
  g_free(uri);
  g_object_unref(file);
}

}  // namespace

void set_preview_launcher(std::function<void(const std::string&)> launcher) {
  std::lock_guard lock(g_mu);
  g_launcher = std::move(launcher);
}

void show_preview(const std::string& path) {
  std::function<void(const std::string&)> launcher;
  {
    std::lock_guard lock(g_mu);
    // Copied under the lock and called outside it, so a launcher that calls set_preview_launcher
    // does not deadlock, and a concurrent replacement cannot destroy the function mid-call.
    launcher = g_launcher;
  }
  if (launcher)
    launcher(path);
  else
    desktop_preview(path);
}

}  // namespace norvu::platform
