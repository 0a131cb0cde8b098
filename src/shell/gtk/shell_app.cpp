/*
 * Runs a single-instance GTK application that hosts one WebKit web view and brings later launches
 * over to the running instance through a custom D-Bus HandOver method. run() reads the command
 * line, creates the application and handles a launch that reached a dying instance by waiting for
 * the bus name to come free and starting again. In the primary instance, the startup signal
 * exports the HandOver object and builds the web context: its custom schemes, injected scripts and
 * bridge message handler. The activate and open signals then create the window and present it.
 * Events from the hub reach the page through an idle callback that wakes the page, which then
 * pulls batches until one comes back empty; delivering_ tracks that exchange across calls.
 */
#include "shell/gtk/shell_app.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <utility>

#include "platform/gpu.hpp"
#include "platform/opener.hpp"
#include "shell/core/asset_table.hpp"
#include "shell/core/desktop_font.hpp"
#include "shell/core/navigation.hpp"
#include "shell/core/page_scripts.hpp"
#include "shell/core/permissions.hpp"
#include "shell/core/startup_id.hpp"
#include "shell/gtk/app_handle.hpp"
#include "shell/gtk/bench_probe.hpp"

namespace norvu::shell {

namespace {

// No exception may unwind into GLib's C frames.
template <class F>
void guarded(const char* where, F&& f) {
  // Any exception thrown by f is logged to stderr under `where` and swallowed, so the caller
  // carries on as if f had returned normally.
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[Norvu] %s failed: %s\n", where, e.what());
  } catch (...) {
    std::fprintf(stderr, "[Norvu] %s failed\n", where);
  }
}

// The window icon's encoded bytes and their length, declared with C linkage so the names bind to
// unmangled symbols.
extern "C" const unsigned char norvu_window_icon[];
extern "C" const unsigned long norvu_window_icon_size;

void set_window_icon(GtkWindow* window) {
  // The stream reads the static bytes in place; no free function is given because the data lives
  // for the whole process.
  GInputStream* in = g_memory_input_stream_new_from_data(norvu_window_icon, norvu_window_icon_size, nullptr);
  GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in, nullptr, nullptr);
  g_object_unref(in);
  // If the bytes cannot be decoded, the window keeps the toolkit's default icon and no error is
  // reported.
  if (icon == nullptr) return;
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
}

}  // namespace

// XDG_DATA_HOME is used only when it is an absolute path. For example, "/data" with identifier
// "a.b" gives "/data/a.b". A relative value such as "data", or no value, falls back to
// $HOME/.local/share/a.b. If HOME is unset, GLib's own home lookup is used instead.
std::string app_data_dir(const std::string& identifier) {
  std::filesystem::path base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x != nullptr && *x == '/') {
    base = x;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : g_get_home_dir()) / ".local" / "share";
  }
  return (base / identifier).string();
}

// Each wake from the hub adds a one-shot idle source that runs flush_events on the main loop.
// Several wakes before the loop turns therefore flush several times, which flush_events tolerates
// through its delivering_ check. The raw `this` is only valid because run() never frees the
// object.
ShellApp::ShellApp(Builder builder, AppContext context) : builder_(std::move(builder)), ctx_(std::move(context)) {
  hub_ = std::make_shared<EventHub>([this] {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) -> gboolean {
          guarded("event delivery", [&] { static_cast<ShellApp*>(self)->flush_events(); });
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  });
  handle_ = std::make_shared<ShellAppHandle>(hub_);
  // Any non-empty NORVU_TEST_DIALOGS selects scripted dialogs. Otherwise GTK dialogs look up their
  // parent at the time of each call, so a dialog opened while there is no window gets a null
  // parent.
  if (const char* script = std::getenv("NORVU_TEST_DIALOGS"); script != nullptr && *script != '\0')
    dialogs_ = make_scripted_dialogs(script);
  else
    dialogs_ = make_gtk_dialogs([this] { return window_ != nullptr ? GTK_WINDOW(window_) : nullptr; });
}

// Closing the hub first keeps a late emit from scheduling flush_events on an object being
// destroyed; the application object is released only if one is still held.
ShellApp::~ShellApp() {
  hub_->close();
  if (app_ != nullptr) g_object_unref(app_);
}

std::shared_ptr<AppHandle> ShellApp::handle() { return handle_; }

void ShellApp::listen(const std::string& event, std::function<void(const std::string&)> fn) {
  hub_->listen_native(event, std::move(fn));
}

void ShellApp::hold_until_listened(const std::string& event) { hub_->hold_until_listened(event); }

namespace {

// HandOver takes the launch's URIs and a dictionary of launcher ids and answers whether the
// running instance took the launch.
constexpr const char* kInstanceInterface = "com.kestrelmoorlab.norvu.Instance";
constexpr const char* kInstanceXml =
    "<node><interface name='com.kestrelmoorlab.norvu.Instance'>"
    "<method name='HandOver'><arg type='as' name='uris' direction='in'/>"
    "<arg type='a{sv}' name='platform_data' direction='in'/>"
    "<arg type='b' name='accepted' direction='out'/></method>"
    "</interface></node>";
// How often a launch starts again after the instance it reached went away.
constexpr int kLaunchAttempts = 5;
// Upper bound, in milliseconds, on waiting for a dying instance to give up its bus name; when it
// passes, the launch tries again anyway.
constexpr guint kNameGoneWaitMs = 15000;

// The links of a command line, as GApplication would pass them to "open".
std::vector<std::string> launch_uris(const std::vector<std::string>& args) {
  // Argument 0 is skipped. Until a "--" is seen, anything starting with '-' is treated as an
  // option and skipped; after it, every argument is a file. Each file becomes a URI with relative
  // paths resolved against the current directory. For example, {"norvu_app", "--automation",
  // "a.txt", "--", "-x"} yields the URIs of ./a.txt and ./-x.
  std::vector<std::string> uris;
  bool options = true;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a == "--") {
      options = false;
      continue;
    }
    if (options && !a.empty() && a[0] == '-') continue;
    GFile* f = g_file_new_for_commandline_arg(a.c_str());
    gchar* uri = g_file_get_uri(f);
    if (uri != nullptr) uris.emplace_back(uri);
    g_free(uri);
    g_object_unref(f);
  }
  return uris;
}

// Waits until nobody owns `name` on the bus (or the time is up).
void wait_until_name_free(GDBusConnection* bus, const char* name) {
  // A private context pushed as the thread default makes the watcher and the timer dispatch only
  // inside the loop below, while the process's main loop is not running. If the name is already
  // unowned, the watcher reports it vanished on its first dispatch.
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  struct State {
    bool gone = false;
    bool timed_out = false;
  } state;
  const guint watch = g_bus_watch_name_on_connection(
      bus, name, G_BUS_NAME_WATCHER_FLAGS_NONE, nullptr,
      [](GDBusConnection*, const gchar*, gpointer st) { static_cast<State*>(st)->gone = true; }, &state, nullptr);
  GSource* timer = g_timeout_source_new(kNameGoneWaitMs);
  g_source_set_callback(
      timer,
      [](gpointer st) -> gboolean {
        static_cast<State*>(st)->timed_out = true;
        return G_SOURCE_REMOVE;
      },
      &state, nullptr);
  g_source_attach(timer, ctx);
  while (!state.gone && !state.timed_out) g_main_context_iteration(ctx, TRUE);
  // The timer may still be pending if the name went first, so it is destroyed explicitly before
  // the watch is removed.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_bus_unwatch_name(watch);
  // Pending dispatches are drained without blocking, such as the watch's teardown, so nothing is
  // left queued on the context once it is popped and freed.
  while (g_main_context_iteration(ctx, FALSE)) {
  }
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
}

}  // namespace

int ShellApp::run() {
  // The entry takes no arguments; the command line is read here.
  {
    gchar* cmdline = nullptr;
    gsize len = 0;
    // The arguments are separated by NUL bytes. For "a\0b\0" with len 4, the first pass takes "a"
    // and moves i to 2, the second takes "b" and moves i to 4, and the loop ends.
    if (g_file_get_contents("/proc/self/cmdline", &cmdline, &len, nullptr)) {
      for (gsize i = 0; i < len;) {
        std::string a(cmdline + i);
        i += a.size() + 1;
        args_.push_back(std::move(a));
      }
      g_free(cmdline);
    }
  }
  // GApplication expects at least a program name in argv[0], so an unreadable command line still
  // yields one argument.
  if (args_.empty()) args_.push_back("norvu_app");
  // Read before GTK takes them out of the environment (its application
  // object does, as it is created).
  for (const auto& [key, var] :
       {std::pair{"desktop-startup-id", "DESKTOP_STARTUP_ID"}, std::pair{"activation-token", "XDG_ACTIVATION_TOKEN"}}) {
    const char* id = g_getenv(var);
    // Only non-empty, valid UTF-8 values are kept, because they are later sent as D-Bus strings.
    // The keys are the platform-data names that the HandOver handler looks up.
    if (id != nullptr && *id != '\0' && g_utf8_validate(id, -1, nullptr)) launch_ids_.emplace_back(key, id);
  }

  // Each attempt builds a fresh application object, because one that has already run cannot be
  // registered again. on_local_options sets retry_launch_ when the instance it reached refused the
  // launch or vanished.
  for (int attempt = 1;; ++attempt) {
    // HANDLES_OPEN makes GApplication route file arguments to the "open" signal instead of
    // "activate".
    app_ = gtk_application_new(ctx_.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_application_add_main_option(G_APPLICATION(app_), "automation", 0, G_OPTION_FLAG_NONE, G_OPTION_ARG_NONE,
                                  "Let WebKitWebDriver drive the window", nullptr);
    // handle-local-options runs before registration, so the automation flag and the hand-over
    // decision are both settled before startup.
    g_signal_connect(app_, "handle-local-options", G_CALLBACK(on_local_options), this);
    g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
    g_signal_connect(app_, "shutdown", G_CALLBACK(on_shutdown), this);
    g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
    g_signal_connect(app_, "open", G_CALLBACK(on_open), this);

    // g_application_run gets mutable pointers into a copy, so args_ stays intact for launch_uris
    // and for later attempts. The argv array ends in a null entry.
    std::vector<std::string> args = args_;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    retry_launch_ = false;
    const int status = g_application_run(G_APPLICATION(app_), static_cast<int>(args.size()), argv.data());
    if (!retry_launch_) return status;

    // The instance reached was going away: once its name is free, this
    // launch starts again and most likely becomes the running instance.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    g_object_unref(app_);
    app_ = nullptr;
    // A retry on the last of the kLaunchAttempts attempts, or having no session bus to wait on,
    // ends the launch with status 1 without waiting.
    if (attempt == kLaunchAttempts || bus == nullptr) {
      if (bus != nullptr) g_object_unref(bus);
      std::fprintf(stderr, "[Norvu] the running instance went away while this launch handed over to it\n");
      return 1;
    }
    wait_until_name_free(bus, ctx_.identifier.c_str());
    g_object_unref(bus);
  }
}

// Registration failure means Retry. A registration that is not remote means this process is the
// Primary. Otherwise the launch is offered to the running instance over HandOver: Accepted on
// true, and Retry on false or on a failed call. The one exception is an instance that lacks the
// method, interface or object, which gives Failed so GApplication's own remote path is used.
ShellApp::HandOver ShellApp::register_or_hand_over() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(app_), nullptr, &error)) {
    // A running instance that dies while this one registers fails the
    // registration: it was going away.
    std::fprintf(stderr, "[Norvu] registration failed: %s\n", error->message);
    g_clear_error(&error);
    return HandOver::Retry;
  }
  if (!g_application_get_is_remote(G_APPLICATION(app_))) return HandOver::Primary;

  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  const char* object_path = g_application_get_dbus_object_path(G_APPLICATION(app_));
  // Without a connection or object path, HandOver cannot be called, and GApplication's own
  // forwarding takes over.
  if (bus == nullptr || object_path == nullptr) return HandOver::Failed;
  const std::vector<std::string> uris = launch_uris(args_);
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE_STRING_ARRAY);
  for (const auto& u : uris) g_variant_builder_add(&list, "s", u.c_str());
  // The launcher's id for this launch goes along, as GApplication's own
  // remote activation carries it, so the running window may come forward.
  GVariantBuilder data;
  g_variant_builder_init(&data, G_VARIANT_TYPE_VARDICT);
  for (const auto& [key, id] : launch_ids_) g_variant_builder_add(&data, "{sv}", key, g_variant_new_string(id.c_str()));
  // NO_AUTO_START keeps the bus from spawning a process for the name. The builders are consumed by
  // g_variant_new, and the floating tuple is sunk by the call.
  GVariant* reply =
      g_dbus_connection_call_sync(bus, ctx_.identifier.c_str(), object_path, kInstanceInterface, "HandOver",
                                  g_variant_new("(asa{sv})", &list, &data), G_VARIANT_TYPE("(b)"),
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
  if (reply == nullptr) {
    // An instance without this interface takes the usual hand-over.
    const bool unknown = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
                         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
    g_clear_error(&error);
    return unknown ? HandOver::Failed : HandOver::Retry;
  }
  gboolean accepted = FALSE;
  g_variant_get(reply, "(b)", &accepted);
  g_variant_unref(reply);
  return accepted ? HandOver::Accepted : HandOver::Retry;
}

// Returning 0 ends g_application_run with status 0 at once, and -1 lets it continue normally. The
// automation flag has to be read here, because create_web_context consults it during startup.
gint ShellApp::on_local_options(GApplication*, GVariantDict* options, gpointer self) {
  auto* s = static_cast<ShellApp*>(self);
  if (g_variant_dict_contains(options, "automation")) s->automation_ = true;
  // Primary continues into startup and activate or open. Failed continues too, so a remote
  // instance forwards the launch through GApplication's own activation.
  switch (s->register_or_hand_over()) {
    case HandOver::Accepted:
      return 0;
    case HandOver::Retry:
      // Exit status 0 is returned here, but run() sees retry_launch_ and starts another attempt
      // instead of exiting.
      s->retry_launch_ = true;
      return 0;
    case HandOver::Primary:
    case HandOver::Failed:
      break;
  }
  return -1;
}

// Startup fires only in the primary. The web context has to exist before activate or open reaches
// ensure_window, which passes web_ctx_ and ucm_ to the view.
void ShellApp::on_startup(GApplication*, gpointer self) {
  guarded("startup", [&] {
    auto* s = static_cast<ShellApp*>(self);
    s->export_instance_object();
    s->create_web_context();
  });
}

// begin_quitting may already have run when the window was destroyed; a second call does nothing.
void ShellApp::on_shutdown(GApplication*, gpointer self) {
  guarded("shutdown", [&] { static_cast<ShellApp*>(self)->begin_quitting(); });
}

void ShellApp::export_instance_object() {
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  const char* object_path = g_application_get_dbus_object_path(G_APPLICATION(app_));
  if (bus == nullptr || object_path == nullptr) return;
  // Both are static, so they outlive the registration. The XML is parsed once per process, and
  // interfaces[0] is its only interface, HandOver.
  static GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kInstanceXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
          GDBusMethodInvocation* invocation, gpointer self) {
        auto* s = static_cast<ShellApp*>(self);
        // While quitting, the answer is false, which the calling launch treats as Retry.
        if (s->quitting_) {
          g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
          return;
        }
        GVariant* data = g_variant_get_child_value(parameters, 1);
        const gchar* id = nullptr;
        // The activation token is preferred over the startup id. The borrowed string is copied
        // into startup_id_ before `data` is released.
        if (!g_variant_lookup(data, "activation-token", "&s", &id))
          g_variant_lookup(data, "desktop-startup-id", "&s", &id);
        // present_window, reached synchronously from the activate or open emitted below, takes
        // this id to bring the window forward.
        s->startup_id_ = id != nullptr ? id : "";
        g_variant_unref(data);
        GVariant* list = g_variant_get_child_value(parameters, 0);
        gsize n = 0;
        // Only the array is newly allocated; its strings still belong to `list`, so it is freed
        // with g_free. The GFiles are built before the list is released.
        const gchar** uris = g_variant_get_strv(list, &n);
        std::vector<GFile*> files;
        for (gsize i = 0; i < n; ++i) files.push_back(g_file_new_for_uri(uris[i]));
        g_free(uris);
        g_variant_unref(list);
        if (files.empty())
          g_application_activate(G_APPLICATION(s->app_));
        else
          g_application_open(G_APPLICATION(s->app_), files.data(), static_cast<gint>(files.size()), "");
        // Clears an id that no signal consumed, for example when open found no window yet, so a
        // later presentation does not reuse it.
        s->startup_id_.clear();
        for (GFile* f : files) g_object_unref(f);
        // The reply goes out only after the signal handlers have run, so the caller's true means
        // the launch has already been processed.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", TRUE));
      },
      nullptr, nullptr, {}};
  GError* error = nullptr;
  if (g_dbus_connection_register_object(bus, object_path, info->interfaces[0], &vtable, this, nullptr, &error) == 0) {
    std::fprintf(stderr, "[Norvu] %s\n", error->message);
    g_clear_error(&error);
  }
}

// From here on no launch is handed to this instance: those that reach it are
// refused, and the name is given up so the next ones become the running
// instance themselves.
void ShellApp::begin_quitting() {
  // Only the first call acts. quitting_ is set even without a bus connection, so activate, open
  // and HandOver refuse from then on.
  if (quitting_) return;
  quitting_ = true;
  GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app_));
  if (bus == nullptr) return;
  // ReleaseName is sent without waiting for its answer; the flush pushes it out before the process
  // can exit.
  g_dbus_connection_call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                         g_variant_new("(s)", ctx_.identifier.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                         nullptr, nullptr);
  g_dbus_connection_flush(bus, nullptr, nullptr, nullptr);
}

void ShellApp::on_activate(GApplication*, gpointer self) {
  guarded("activate", [&] {
    auto* s = static_cast<ShellApp*>(self);
    // After quitting has begun, neither a window nor a presentation is made.
    if (s->quitting_) return;
    s->ensure_window();
    s->present_window();
  });
}

void ShellApp::on_open(GApplication*, GFile** files, gint n, const gchar*, gpointer self) {
  guarded("open", [&] {
    auto* s = static_cast<ShellApp*>(self);
    if (s->quitting_) return;
    std::vector<std::string> urls;
    for (gint i = 0; i < n; ++i) {
      gchar* uri = g_file_get_uri(files[i]);
      if (uri != nullptr) urls.emplace_back(uri);
      g_free(uri);
    }
    // With no window yet, the page has not loaded, so the URLs are kept for later. initial_urls_
    // keeps them for the app, and held_urls_ is announced by on_load_changed after the first load
    // finishes. With a window already open, it is presented and the URLs go out at once; for
    // example, a second launch with one file brings a deep-link event carrying one URI.
    const bool cold = s->window_ == nullptr;
    s->ensure_window();
    if (cold) {
      s->initial_urls_ = urls;
      s->held_urls_ = urls;
    } else {
      s->present_window();
    }
    if (!cold) s->announce_urls(urls);
  });
}

void ShellApp::present_window() {
  // The id is taken out before anything else, so it is used at most once even when no window
  // exists to present.
  const std::string id = std::exchange(startup_id_, {});
  if (window_ == nullptr) return;
  if (id.empty()) {
    gtk_window_present(GTK_WINDOW(window_));
    return;
  }
  // The id's time is the launch's user time: a window manager that prevents
  // focus stealing compares it with the last input elsewhere.
  gtk_window_set_startup_id(GTK_WINDOW(window_), id.c_str());
  gtk_window_present_with_time(GTK_WINDOW(window_), startup_id_time(id));
}

void ShellApp::announce_urls(const std::vector<std::string>& urls) {
  if (urls.empty()) return;
  json::Array a;
  for (const auto& u : urls) a.emplace_back(u);
  hub_->emit("deep-link://new-url", json::to_compact(json::Value(std::move(a))));
}

namespace {

// The page draws in the desktop's interface font, named outright: finding a
// named family costs the web view one match, where system-ui costs it tens of
// ms of font matching at the first screen.
void add_desktop_font(WebKitUserContentManager* ucm) {
  // With a font setting such as "Sans 11", Pango gives the family "Sans", which desktop_font_style
  // turns into a rule. An empty rule adds no style sheet.
  gchar* name = nullptr;
  if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr)
    g_object_get(settings, "gtk-font-name", &name, nullptr);
  if (name == nullptr) return;
  PangoFontDescription* desc = pango_font_description_from_string(name);
  g_free(name);
  const char* families = pango_font_description_get_family(desc);
  const std::string rule = desktop_font_style(families != nullptr ? families : "");
  pango_font_description_free(desc);
  if (rule.empty()) return;
  WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(rule.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
  webkit_user_content_manager_add_style_sheet(ucm, sheet);
  webkit_user_style_sheet_unref(sheet);
}

}  // namespace

void ShellApp::create_web_context() {
  // Without a GPU, WebKit's GPU painter runs on Mesa's software rasteriser:
  // its shaders and textures cost the web process some 90 MB and paint no
  // faster than WebKit's own CPU painter, which then takes its place. The
  // web process inherits the choice; one set by the user stands.
  if (!platform::has_gpu_device()) g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // For an identifier "x.y" and HOME "/home/u", website data goes under
  // /home/u/.local/share/x.y/webkit and the cache under .../x.y/webkit-cache.
  const std::string data = app_data_dir(ctx_.identifier);
  const std::string web_data = data + "/webkit";
  const std::string web_cache = data + "/webkit-cache";
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new("base-data-directory", web_data.c_str(),
                                                                 "base-cache-directory", web_cache.c_str(), nullptr);
  web_ctx_ = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);

  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(web_ctx_);
  // norvu-app is marked both secure and CORS-enabled; norvu-asset only secure. Its handler takes
  // no instance pointer because serve_asset_scheme is a free function.
  webkit_security_manager_register_uri_scheme_as_secure(sm, "norvu-app");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "norvu-app");
  webkit_security_manager_register_uri_scheme_as_secure(sm, "norvu-asset");
  webkit_web_context_register_uri_scheme(
      web_ctx_, "norvu-app",
      [](WebKitURISchemeRequest* r, gpointer self) {
        guarded("app scheme", [&] { static_cast<ShellApp*>(self)->serve_app_scheme(r); });
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      web_ctx_, "norvu-asset",
      [](WebKitURISchemeRequest* r, gpointer) { guarded("asset scheme", [&] { serve_asset_scheme(r); }); }, nullptr,
      nullptr);

  ucm_ = webkit_user_content_manager_new();
  add_desktop_font(ucm_);
  // The relay runs in the kBridgeWorld script world, apart from the page, and the API script runs
  // in the page's own world. Both are injected at document start, so they exist before any page
  // script runs.
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      relay_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      std::string(kBridgeWorld).c_str(), nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm_, relay);
  webkit_user_script_unref(relay);
  const std::string page = page_scripts();
  WebKitUserScript* api = webkit_user_script_new(page.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm_, api);
  webkit_user_script_unref(api);
  // Test runs point the identity client at a local stand-in before its first request.
  if (std::getenv("NORVU_TEST_HOOKS") != nullptr) {
    if (const char* emulator = std::getenv("NORVU_TEST_AUTH_EMULATOR"); emulator != nullptr && *emulator != '\0') {
      const std::string script = auth_emulator_script(emulator);
      WebKitUserScript* s = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(ucm_, s);
      webkit_user_script_unref(s);
    }
  }

  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, std::string(kBridgeHandler).c_str(),
                                                                         std::string(kBridgeWorld).c_str());
  // The signal detail is the literal "norvu", so this handler fires only when kBridgeHandler
  // carries that same name.
  g_signal_connect(ucm_, "script-message-with-reply-received::norvu",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) -> gboolean {
                     // The reply is shared so on_bridge_message can keep it and answer later. A
                     // message that is not a string is rejected with text, and returning TRUE
                     // tells WebKit that the reply is being handled.
                     auto r = std::make_shared<Reply>(reply, jsc_value_get_context(value));
                     guarded("bridge", [&] {
                       if (!jsc_value_is_string(value)) {
                         r->reject_text("bridge request was not text");
                         return;
                       }
                       gchar* s = jsc_value_to_string(value);
                       std::string body(s != nullptr ? s : "");
                       g_free(s);
                       static_cast<ShellApp*>(self)->on_bridge_message(body, r);
                     });
                     return TRUE;
                   }),
                   this);

  // WebDriver sessions are allowed only when the launch passed --automation.
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_ctx_, TRUE);
    g_signal_connect(web_ctx_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
}

void ShellApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "norvu");
  webkit_application_info_set_version(info, 0, 1, 4);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The driver never gets a second view: it receives the single window's view, created here if
  // needed. This is null if ensure_window declined because quitting has begun.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     auto* s = static_cast<ShellApp*>(self);
                     s->ensure_window();
                     return s->view_;
                   }),
                   self);
}

void ShellApp::ensure_window() {
  // Destroying the window calls begin_quitting, which sets quitting_. That makes a window, and
  // with it the setup hook below, happen at most once per process.
  if (window_ != nullptr || quitting_) return;
  window_ = gtk_application_window_new(app_);
  // The only window: once it is gone the application quits, and nothing may
  // reach the destroyed window or view.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     // The pointers are cleared before anything else, so later callbacks see no
                     // window or view to reach.
                     auto* s = static_cast<ShellApp*>(self);
                     s->window_ = nullptr;
                     s->view_ = nullptr;
                     guarded("close", [&] { s->begin_quitting(); });
                   }),
                   this);
  gtk_window_set_title(GTK_WINDOW(window_), ctx_.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), ctx_.window.width, ctx_.window.height);
  gtk_window_set_resizable(GTK_WINDOW(window_), ctx_.window.resizable);
  gtk_window_set_decorated(GTK_WINDOW(window_), ctx_.window.decorated);
  set_window_icon(GTK_WINDOW(window_));

  // Every view shares the one web context and content manager, so the schemes, scripts and bridge
  // set up in startup apply to it.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_ctx_, "user-content-manager", ucm_,
                                       "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  // Test runs list every load the page starts, so a test can prove nothing
  // leaves our own schemes.
  if (const char* log = std::getenv("NORVU_TEST_RESOURCE_LOG"); log != nullptr && *log != '\0') {
    // Each started resource load appends its URI as one line to the file named by the variable.
    // The name is duplicated for the closure and freed when the handler is disconnected.
    g_signal_connect_data(
        view_, "resource-load-started",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebResource*, WebKitURIRequest* request, gpointer file) {
          if (FILE* f = std::fopen(static_cast<const char*>(file), "a"); f != nullptr) {
            const char* uri = webkit_uri_request_get_uri(request);
            std::fprintf(f, "%s\n", uri != nullptr ? uri : "");
            std::fclose(f);
          }
        }),
        g_strdup(log), +[](gpointer file, GClosure*) { g_free(file); }, static_cast<GConnectFlags>(0));
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show_all(window_);

  // The page itself goes with the load: one round trip through the app scheme fewer.
  const std::string home = std::string(kAppOrigin) + "/";
  // When "/" is HTML, its bytes are loaded directly with kAppOrigin + "/" as the base URI, so the
  // page gets the same origin and relative links as if fetched through the scheme. Any other
  // result loads it through the scheme.
  if (auto page = serve_asset(*ctx_.assets, "/"); page && page->content_type.starts_with("text/html"))
    webkit_web_view_load_html(view_, page->bytes.c_str(), home.c_str());
  else
    webkit_web_view_load_uri(view_, home.c_str());

  // The start-up hook runs once the window exists; commands the page sends
  // wait in the main loop until it has returned.
  if (builder_.setup) {
    auto status = builder_.setup(*this);
    if (!status) std::fprintf(stderr, "[Norvu] start-up hook failed: %s\n", status.error().c_str());
  }
}

gboolean ShellApp::on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  // Responses go through allow_response with the URI and whether it is the main frame's main
  // resource. Returning FALSE lets WebKit proceed as usual, and an ignored decision returns TRUE.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (allow_response(uri != nullptr ? uri : "",
                       webkit_response_policy_decision_is_main_frame_main_resource(response)))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const char* current = webkit_web_view_get_uri(view);
  NavigationRequest request;
  // New-window actions are told apart from ordinary navigation, and navigation types without a
  // counterpart here count as Other.
  request.kind =
      type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::NewWindow : NavigationKind::Navigation;
  switch (webkit_navigation_action_get_navigation_type(action)) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
      request.type = NavigationType::LinkClicked;
      break;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
      request.type = NavigationType::FormSubmitted;
      break;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
      request.type = NavigationType::BackForward;
      break;
    case WEBKIT_NAVIGATION_TYPE_RELOAD:
      request.type = NavigationType::Reload;
      break;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
      request.type = NavigationType::FormResubmitted;
      break;
    default:
      request.type = NavigationType::Other;
      break;
  }
  const std::string u = uri != nullptr ? uri : "";
  request.uri = u;
  request.user_gesture = webkit_navigation_action_is_user_gesture(action);
  request.current_uri = current != nullptr ? current : "";
  const NavigationVerdict verdict = decide_navigation(request);
  // Any verdict other than Allow blocks the load. Only OpenExternally also hands the URI to the
  // platform opener, whose failure is logged.
  if (verdict == NavigationVerdict::Allow) return FALSE;
  webkit_policy_decision_ignore(decision);
  if (verdict == NavigationVerdict::OpenExternally) {
    auto st = platform::open_detached(u);
    if (!st) std::fprintf(stderr, "[Norvu] %s\n", st.error().c_str());
  }
  return TRUE;
}

void ShellApp::on_load_changed(WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
  auto* s = static_cast<ShellApp*>(self);
  guarded("load", [&] {
    if (ev == WEBKIT_LOAD_COMMITTED) {
      // A new document: the old page's handlers are gone.
      // A wake the old page never answered must not hold back the new one's events.
      s->hub_->clear_page_listeners();
      s->delivering_ = false;
    } else if (ev == WEBKIT_LOAD_FINISHED && !s->page_loaded_) {
      s->page_loaded_ = true;
      auto held = std::move(s->held_urls_);
      s->announce_urls(held);
      if (const char* probe = std::getenv("NORVU_BENCH_PROBE"); probe != nullptr && *probe != '\0')
        run_bench_probe(s->view_, G_APPLICATION(s->app_), probe);
    }
  });
}

void ShellApp::flush_events() {
  // The hub is pumped before checking for pending page batches, so events emitted before this turn
  // are counted.
  hub_->pump();
  // The page fetches batch after batch until one comes back empty; while it
  // does, new events only join the pending batches.
  if (delivering_ || !hub_->page_pending() || view_ == nullptr) return;
  delivering_ = true;
  webkit_web_view_call_async_javascript_function(
      view_, wake_events_body().data(), static_cast<gssize>(wake_events_body().size()), nullptr, nullptr, nullptr,
      nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        auto* s = static_cast<ShellApp*>(self);
        GError* error = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
        // Only a JavaScript true counts as woken. An error, a missing result or any other value is
        // treated as no page being ready.
        const bool woke = v != nullptr && jsc_value_is_boolean(v) && jsc_value_to_boolean(v);
        if (v != nullptr) g_object_unref(v);
        g_clear_error(&error);
        // No page to fetch them (it is loading, or failed): drop them rather
        // than stall every later event.
        if (!woke) {
          s->hub_->drop_page_batches();
          s->delivering_ = false;
        }
      },
      this);
}

std::string ShellApp::next_event_batch() {
  // Whatever was emitted since the last turn goes too.
  hub_->pump();
  // The caller receives one batch per call, and an empty string when nothing is left.
  std::string batch = hub_->take_page_batch();
  // An empty answer ends the page's fetching; the next event wakes it again.
  if (batch.empty()) delivering_ = false;
  return batch;
}

Result<int> run(Builder builder, AppContext context) {
  // Lives for the process: the shell ends the process when the loop ends.
  auto* app = new ShellApp(std::move(builder), std::move(context));
  // The status of the last g_application_run, or 1 when the retries ran out, becomes the Result's
  // value.
  return app->run();
}

}  // namespace norvu::shell
