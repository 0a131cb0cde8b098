/*
 * Checks quicklook_preview: a missing path is rejected with an error, and files and folders go to
 * the preview launcher with their paths unchanged. When no launcher is installed, the request
 * reaches a desktop previewer over D-Bus as a file URI. RecordingLauncher installs a recording
 * launcher for its lifetime and collects paths under a mutex. The test then polls for them, so
 * launches may arrive after quicklook_preview has returned.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/commands.hpp"
#include "platform/previewer.hpp"
#include "vault/support/vault_support.hpp"

using namespace std::chrono_literals;
using namespace norvu_app_lib;
using vault_test::TempDir;

namespace {

struct RecordingLauncher {
  std::mutex mu;
  std::vector<std::string> paths;
  RecordingLauncher() {
    norvu::platform::set_preview_launcher([this](const std::string& p) {
      std::lock_guard lock(mu);
      paths.push_back(p);
    });
  }
  // Clearing the launcher keeps later calls from writing into this destroyed object.
  ~RecordingLauncher() { norvu::platform::set_preview_launcher({}); }
  // Polls about three seconds, in 300 steps of 10ms, then returns whatever was recorded even if
  // short, so the assertion shows the shortfall.
  std::vector<std::string> wait_for(std::size_t n) {
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(mu);
        if (paths.size() >= n) return paths;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mu);
    return paths;
  }
};

}  // namespace

TEST(QuicklookPreview, MissingPathIsRefusedOthersGoToTheViewerUnchanged) {
  TempDir dir;
  // If the path went through a shell, the command substitution would create the file "x", which
  // the end of the test checks for.
  dir.write("it's \"odd\" $(touch x).pptx", "x");
  std::filesystem::create_directory(dir / "folder");
  RecordingLauncher launcher;

  EXPECT_EQ(quicklook_preview(dir / "missing.pptx").error(), "File does not exist");
  ASSERT_TRUE(quicklook_preview(dir / "it's \"odd\" $(touch x).pptx").ok());
  ASSERT_TRUE(quicklook_preview(dir / "folder").ok());
  auto paths = launcher.wait_for(2);
  // Launches can arrive in either order, so both lists are compared sorted.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{dir / "folder", dir / "it's \"odd\" $(touch x).pptx"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

// The desktop previewer is asked over a private session bus, with a stand-in
// service that records what it was asked to show.
TEST(QuicklookPreview, AsksTheDesktopPreviewerOverDBus) {
  // With --fork the command returns once the daemon runs, after printing its address and its pid
  // on two lines.
  FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
  if (!daemon) GTEST_SKIP() << "no dbus-daemon";
  char addr[512] = {0}, pid_line[64] = {0};
  bool started = std::fgets(addr, sizeof addr, daemon) && std::fgets(pid_line, sizeof pid_line, daemon);
  ::pclose(daemon);
  if (!started) GTEST_SKIP() << "dbus-daemon did not start";
  addr[std::strcspn(addr, "\n")] = 0;
  // The destructor stops the daemon on every exit, including failed ASSERTs.
  struct StopDaemon {
    pid_t pid;
    ~StopDaemon() {
      if (pid > 0) ::kill(pid, SIGTERM);
    }
  } stop_daemon{static_cast<pid_t>(std::atol(pid_line))};
  ::setenv("DBUS_SESSION_BUS_ADDRESS", addr, 1);

  GMainContext* ctx = g_main_context_new();
  // Making ctx the thread default attaches the connection's incoming method calls to it, so they
  // run only when the test iterates ctx.
  g_main_context_push_thread_default(ctx);
  GError* err = nullptr;
  GDBusConnection* conn =
      g_dbus_connection_new_for_address_sync(addr,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &err);
  ASSERT_TRUE(conn) << (err ? err->message : "");
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(
      "<node><interface name='org.gnome.NautilusPreviewer'><method name='ShowFile'>"
      "<arg type='s' direction='in'/><arg type='i' direction='in'/><arg type='b' direction='in'/>"
      "</method></interface></node>",
      nullptr);
  // It is static because the callback is a captureless lambda converted to a plain function
  // pointer.
  static std::string received;
  GDBusInterfaceVTable vtable{};
  vtable.method_call = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                          GDBusMethodInvocation* inv, gpointer) {
    const gchar* uri = nullptr;
    gint32 xid = 0;
    gboolean close = FALSE;
    // "&s" borrows the string from params, so it is copied into received before the reply.
    g_variant_get(params, "(&sib)", &uri, &xid, &close);
    received = uri;
    g_dbus_method_invocation_return_value(inv, nullptr);
  };
  guint reg = g_dbus_connection_register_object(conn, "/org/gnome/NautilusPreviewer", node->interfaces[0], &vtable,
                                                nullptr, nullptr, &err);
  ASSERT_NE(reg, 0u);
  // Owning the previewer's bus name routes calls addressed to it to this connection.
  GVariant* owned = g_dbus_connection_call_sync(
      conn, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.gnome.NautilusPreviewer", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  ASSERT_TRUE(owned);
  g_variant_unref(owned);

  TempDir dir;
  dir.write("slides with space.pptx", "x");
  ASSERT_TRUE(quicklook_preview(dir / "slides with space.pptx").ok());
  // The ShowFile callback runs only inside g_main_context_iteration, so the context is pumped
  // without blocking for up to about five seconds.
  for (int i = 0; i < 500 && received.empty(); ++i) {
    g_main_context_iteration(ctx, FALSE);
    std::this_thread::sleep_for(10ms);
  }
  // The expected URI is built by GLib, which escapes the space in the file name.
  gchar* expected = g_filename_to_uri((dir / "slides with space.pptx").c_str(), nullptr, nullptr);
  EXPECT_EQ(received, expected);
  g_free(expected);

  g_dbus_connection_unregister_object(conn, reg);
  g_dbus_node_info_unref(node);
  g_object_unref(conn);
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
}
