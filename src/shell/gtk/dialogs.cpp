/*
 * Provides the two DialogService implementations behind the dialog plug-in. GtkDialogs builds a
 * GTK file chooser or message dialog from the command's arguments and shows it without blocking.
 * It hands a heap Pending to the response signal, and on_response turns the pressed button into a
 * JSON reply, calls done, then destroys the dialog and the Pending. ScriptedDialogs logs each
 * request to "<path>.log" and queues it. It answers queued requests in order from the script file,
 * re-reading the file on a 25 ms timer until enough answers exist.
 */
#include "shell/gtk/dialogs.hpp"

#include <fstream>
#include <sstream>

#include "shell/core/dialog_script.hpp"

namespace norvu::shell {

namespace {

// Non-string values fall back too, so {"title": 5} gives the default title.
std::string text_of(const json::Value& args, std::string_view key, std::string fallback = "") {
  const json::Value* v = args.find(key);
  if (v != nullptr && v->is_string()) return *v->as_string();
  return fallback;
}

// Only a JSON true counts. A missing key, the string "true" or a number all read as false.
bool flag(const json::Value& o, std::string_view key) {
  const json::Value* v = o.find(key);
  return v != nullptr && std::holds_alternative<bool>(v->v) && std::get<bool>(v->v);
}

// Lives from the moment the dialog is shown until its response. kind decides how the response is
// encoded, and multiple decides whether file results come back as an array.
struct Pending {
  DialogDone done;
  std::string kind;
  bool multiple = false;
};

class GtkDialogs : public DialogService {
 public:
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}

  void present(const std::string& kind, const json::Value& args, DialogDone done) override {
    if (kind == "open" || kind == "save") return file_chooser(kind, args, std::move(done));
    if (kind == "message" || kind == "ask" || kind == "confirm") return message(kind, args, std::move(done));
    // Any other kind is refused at once, and no dialog is shown.
    done(false, "plugin:dialog|" + kind + " is not available in the Linux shell");
  }

 private:
  static void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* p = static_cast<Pending*>(data);
    // Cancelled file choosers and message dialogs keep this null reply.
    std::string out = "null";
    try {
      if (p->kind == "open" || p->kind == "save") {
        if (response == GTK_RESPONSE_ACCEPT) {
          // Each filename is freed as it is copied, and the list itself is freed after the loop.
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          json::Array paths;
          for (GSList* f = files; f != nullptr; f = f->next) {
            paths.emplace_back(static_cast<const char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
          // With multiple, the whole array is sent, e.g. ["/a","/b"]. Otherwise only the first
          // path is sent, as a JSON string.
          if (p->multiple)
            out = json::to_compact(json::Value(std::move(paths)));
          else if (!paths.empty())
            out = json::to_compact(paths.front());
        }
      } else if (p->kind == "message") {
        out = "null";
      } else {
        // ask and confirm answer true only for Yes or OK. Closing the window or any other button
        // gives false.
        out = (response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES) ? "true" : "false";
      }
      // A throwing callback is swallowed so that the dialog and the Pending below are still freed.
      p->done(true, out);
    } catch (...) {
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    delete p;
  }

  void file_chooser(const std::string& kind, const json::Value& args, DialogDone done) {
    const json::Value* opts = args.find("options");
    // When options is absent or not an object, this empty object is used, so every later lookup
    // simply misses.
    const json::Value empty = json::Object{};
    const json::Value& o = opts != nullptr && opts->is_object() ? *opts : empty;
    const bool save = kind == "save";
    const bool directory = flag(o, "directory");
    const GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                        : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
    // Default titles: "Save File" for save, "Open Folder" when directory is true, and "Open File"
    // otherwise.
    const std::string title = text_of(o, "title", save ? "Save File" : directory ? "Open Folder" : "Open File");
    GtkWidget* d = gtk_file_chooser_dialog_new(title.c_str(), parent_(), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                               save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(d);
    // multiple is forced off for save, whatever the options say.
    auto* p = new Pending{std::move(done), kind, !save && flag(o, "multiple")};
    gtk_file_chooser_set_select_multiple(chooser, p->multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, save);
    const std::string def = text_of(o, "defaultPath");
    // An existing folder is opened directly. For save, a file path is split so the chooser starts
    // in its folder with the name filled in. Otherwise the file is preselected.
    if (!def.empty()) {
      if (g_file_test(def.c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_current_folder(chooser, def.c_str());
      } else if (save) {
        gchar* dir = g_path_get_dirname(def.c_str());
        gchar* base = g_path_get_basename(def.c_str());
        gtk_file_chooser_set_current_folder(chooser, dir);
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(dir);
        g_free(base);
      } else {
        gtk_file_chooser_set_filename(chooser, def.c_str());
      }
    }
    // Each entry becomes a named filter with one "*." pattern per string extension. For example,
    // {name:"Images",extensions:["png","jpg"]} gives *.png and *.jpg. Entries without a name are
    // called "Files".
    if (const json::Value* filters = o.find("filters"); filters != nullptr && filters->is_array()) {
      for (const auto& f : *filters->as_array()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, text_of(f, "name", "Files").c_str());
        if (const json::Value* exts = f.find("extensions"); exts != nullptr && exts->is_array())
          for (const auto& e : *exts->as_array())
            if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + *e.as_string()).c_str());
        gtk_file_chooser_add_filter(chooser, filter);
      }
    }
    // The dialog is modal to the parent and this call returns at once. The reply comes later from
    // on_response.
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    g_signal_connect(d, "response", G_CALLBACK(on_response), p);
    gtk_widget_show(d);
  }

  void message(const std::string& kind, const json::Value& args, DialogDone done) {
    const std::string k = text_of(args, "kind", "info");
    // warning and error set their type for every kind. Anything else is info for message and
    // question for ask and confirm.
    const GtkMessageType type = k == "warning"      ? GTK_MESSAGE_WARNING
                                : k == "error"      ? GTK_MESSAGE_ERROR
                                : kind == "message" ? GTK_MESSAGE_INFO
                                                    : GTK_MESSAGE_QUESTION;
    GtkWidget* d = gtk_message_dialog_new(parent_(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                          text_of(args, "message").c_str());
    gtk_window_set_title(GTK_WINDOW(d), text_of(args, "title", "Norvu").c_str());
    // The OK or Yes button maps to a true-giving response, and the No or Cancel button maps to
    // false, matching on_response.
    if (kind == "message") {
      gtk_dialog_add_button(GTK_DIALOG(d), text_of(args, "okButtonLabel", "OK").c_str(), GTK_RESPONSE_OK);
    } else if (kind == "ask") {
      gtk_dialog_add_button(GTK_DIALOG(d), text_of(args, "cancelButtonLabel", "No").c_str(), GTK_RESPONSE_NO);
      gtk_dialog_add_button(GTK_DIALOG(d), text_of(args, "okButtonLabel", "Yes").c_str(), GTK_RESPONSE_YES);
    } else {
      gtk_dialog_add_button(GTK_DIALOG(d), text_of(args, "cancelButtonLabel", "Cancel").c_str(), GTK_RESPONSE_CANCEL);
      gtk_dialog_add_button(GTK_DIALOG(d), text_of(args, "okButtonLabel", "OK").c_str(), GTK_RESPONSE_OK);
    }
    // Message dialogs never return files, so multiple is always false here.
    auto* p = new Pending{std::move(done), kind, false};
    g_signal_connect(d, "response", G_CALLBACK(on_response), p);
    gtk_widget_show(d);
  }

  std::function<GtkWindow*()> parent_;
};

// Answers dialogs from the script file, waiting for each answer to appear.
class ScriptedDialogs : public DialogService {
 public:
  explicit ScriptedDialogs(std::string path) : path_(std::move(path)) {}

  // Each request is appended as one compact JSON line before it waits, so the log shows what was
  // asked even while the request is still unanswered.
  void present(const std::string& kind, const json::Value& args, DialogDone done) override {
    {
      json::Object entry;
      entry["kind"] = kind;
      entry["args"] = args;
      std::ofstream log(path_ + ".log", std::ios::app);
      log << json::to_compact(json::Value(std::move(entry))) << '\n';
    }
    waiting_.push_back({kind, std::move(done)});
    // Polling starts only when the queue was empty. Otherwise a poll that is running or scheduled
    // will reach this entry.
    if (waiting_.size() == 1) poll();
  }

 private:
  struct Waiting {
    std::string kind;
    DialogDone done;
  };

  // The whole script is re-read and re-parsed on every pass. used_ counts the answers already
  // consumed, so each answer is used once and new answers must be appended after them.
  void poll() {
    // Answers go out in the order the dialogs were asked.
    while (!waiting_.empty()) {
      std::ifstream in(path_, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      auto answers = parse_dialog_script(ss.str());
      if (answers.size() <= used_) break;
      const ScriptedAnswer a = answers[used_++];
      Waiting w = std::move(waiting_.front());
      waiting_.erase(waiting_.begin());
      // An answer without a kind refuses the request, with reply_json as the error text. A kind
      // mismatch is refused naming both kinds, and it still consumes the answer.
      if (a.kind.empty())
        w.done(false, a.reply_json);
      else if (a.kind != w.kind)
        w.done(false, "scripted answer is for " + a.kind + " but a " + w.kind + " dialog was asked");
      else
        w.done(true, a.reply_json);
    }
    // timer_ keeps at most one timeout pending. The callback clears it before polling so that poll
    // can arm the next one.
    if (!waiting_.empty() && !timer_) {
      timer_ = true;
      // Each timeout fires once and returns G_SOURCE_REMOVE. poll re-arms it for as long as
      // anything is waiting.
      g_timeout_add(
          25,
          [](gpointer self) -> gboolean {
            auto* s = static_cast<ScriptedDialogs*>(self);
            s->timer_ = false;
            try {
              s->poll();
            } catch (...) {
            }
            return G_SOURCE_REMOVE;
          },
          this);
    }
  }

  std::string path_;
  // The index of the next unread answer in the script.
  std::size_t used_ = 0;
  // Requests not yet answered, kept in the order they were asked.
  std::vector<Waiting> waiting_;
  bool timer_ = false;
};

}  // namespace

std::unique_ptr<DialogService> make_gtk_dialogs(std::function<GtkWindow*()> parent) {
  return std::make_unique<GtkDialogs>(std::move(parent));
}

std::unique_ptr<DialogService> make_scripted_dialogs(std::string script_path) {
  return std::make_unique<ScriptedDialogs>(std::move(script_path));
}

}  // namespace norvu::shell
