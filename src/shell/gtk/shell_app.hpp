// The GTK 3 + WebKitGTK 4.1 shell: one GtkApplication, the window `main`
// with its web view, the two URI schemes, the page bridge and the events.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "json/value.hpp"
#include "shell/core/event_hub.hpp"
#include "shell/gtk/dialogs.hpp"
#include "shell/shell.hpp"

namespace norvu::shell {

// Replies to one bridge request exactly once, from any main-loop callback.
class Reply {
 public:
  Reply(WebKitScriptMessageReply* reply, JSCContext* ctx);
  ~Reply();
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  void send(const std::string& framed);
  void resolve(std::string_view json);
  void reject_text(std::string_view text);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* ctx_;
};
using ReplyPtr = std::shared_ptr<Reply>;

class ShellAppHandle;

class ShellApp : public RunningApp {
 public:
  ShellApp(Builder builder, AppContext context);
  ~ShellApp() override;
  int run();

  // RunningApp
  std::shared_ptr<AppHandle> handle() override;
  void listen(const std::string& event, std::function<void(const std::string&)> fn) override;
  void hold_until_listened(const std::string& event) override;

  // Bridge (bridge.cpp)
  void on_bridge_message(const std::string& body, ReplyPtr reply);
  // Plug-in commands (plugins.cpp); `args` is the parsed argument object.
  void run_plugin_command(const std::string& plugin, const std::string& command, const json::Value& args,
                          ReplyPtr reply);

  // Schemes (schemes.cpp)
  void serve_app_scheme(WebKitURISchemeRequest* request);
  static void serve_asset_scheme(WebKitURISchemeRequest* request);

  void flush_events();
  // The page's next batch of events, or "" when it has them all.
  std::string next_event_batch();

 private:
  static void on_startup(GApplication*, gpointer self);
  static void on_shutdown(GApplication*, gpointer self);
  static void on_activate(GApplication*, gpointer self);
  static void on_open(GApplication*, GFile** files, gint n, const gchar* hint, gpointer self);
  static gint on_local_options(GApplication*, GVariantDict* options, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);

  void ensure_window();
  // Single instance: a second launch hands its links to the running instance
  // and waits for the answer; one that is quitting refuses, and the launch
  // starts its own window once that instance has gone.
  enum class HandOver { Primary, Accepted, Retry, Failed };
  HandOver register_or_hand_over();
  void export_instance_object();
  void begin_quitting();
  void create_web_context();
  void announce_urls(const std::vector<std::string>& urls);
  // Brings the window forward, with the startup id of the launch that asked for it.
  void present_window();
  void run_test_hook(const std::string& name, const std::string& args_json, ReplyPtr reply);

  Builder builder_;
  AppContext ctx_;
  GtkApplication* app_ = nullptr;
  std::shared_ptr<EventHub> hub_;
  std::shared_ptr<ShellAppHandle> handle_;
  std::unique_ptr<DialogService> dialogs_;
  WebKitWebContext* web_ctx_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  bool automation_ = false;
  bool quitting_ = false;          // the window is gone or the loop has ended: hand-overs are refused
  bool retry_launch_ = false;      // the instance reached was going away: start again
  std::vector<std::string> args_;  // this launch's command line
  // The launcher's ids for this launch, by their platform-data keys.
  std::vector<std::pair<const char*, std::string>> launch_ids_;
  std::string startup_id_;  // of the launch being handed over, until the window is presented
  bool page_loaded_ = false;
  bool delivering_ = false;                // the page was woken and keeps fetching batches
  std::vector<std::string> initial_urls_;  // deep-link get_current
  std::vector<std::string> held_urls_;     // cold-start links, announced once the page has loaded
};

// Application data folder: $XDG_DATA_HOME (or ~/.local/share) / bundle id.
std::string app_data_dir(const std::string& identifier);

}  // namespace norvu::shell
