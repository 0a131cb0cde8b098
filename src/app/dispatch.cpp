/*
 * Routes each named request to the handler for its command and answers it through the Responder at
 * most once. find_command looks the name up in a constant table grouped by name length. The
 * handler reads its arguments through a Call, which parses the JSON argument text on the first
 * read and rejects the request at the first missing or mistyped key. Handlers call the matching
 * CommandSet function, report false when that function is empty, and hand its Result to
 * Call::answer. check_claude_status alone runs on a thread of its own and answers through
 * AppHandle::post; dispatch_with turns an exception into a rejection.
 */
#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "app/command_set.hpp"
#include "json/dom.hpp"
#include "model/records_dom.hpp"
#include "model/records_json.hpp"

namespace norvu_app_lib {

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// Writes s as a JSON string value through norvu::json::write_string, so error texts and plain
// string replies reach the page as valid JSON.
std::string json_text(std::string_view s) {
  std::string out;
  norvu::json::write_string(out, s);
  return out;
}

// Replies, compact.
std::string reply(const std::monostate&) { return "null"; }
// A string result replies as a JSON string. These non-template overloads win over the template
// below on an exact match, so lists and strings never fall through to it.
std::string reply(const std::string& s) { return json_text(s); }
std::string reply(const std::vector<std::string>& v) { return norvu::to_compact_json(v); }
std::string reply(const std::vector<norvu::ScanEntry>& v) { return norvu::to_compact_json(v); }
// Every other value type is serialised by norvu::to_compact_json.
template <class T>
std::string reply(const T& record) {
  return norvu::to_compact_json(record);
}

// One request on its way through the table.
class Call {
 public:
  // Call holds only references to the request, the shared state and the responder, so it must not
  // be used once dispatch_with returns; answer_off_main copies what its thread needs for that
  // reason.
  Call(std::string_view name, const CommandRequest& req, norvu::AppHandle& app, const SharedState& state,
       const Responder& responder)
      : name_(name), req_(req), app_(app), state_(state), responder_(responder) {}

  norvu::AppHandle& app() { return app_; }
  std::shared_ptr<ChatState> chat() { return state_.chat; }
  std::shared_ptr<WatcherState> watcher() { return state_.watcher; }
  // Lets dispatch_with tell whether a reply, or a hand-off to a thread, already happened, so a
  // later exception is not answered a second time.
  bool answered() const { return answered_; }

  // Argument readers: false when the request has been rejected.
  bool text(std::string_view key, std::string& out) {
    // Required string: a missing key, a non-string value, a bytes payload or unreadable argument
    // text rejects the whole request and returns false. Handlers chain readers with && so that no
    // key is read after a rejection.
    element e;
    if (!lookup(key, e)) return false;
    if (absent_) return reject_arg(key, "command " + std::string(name_) + " missing required key " + std::string(key));
    if (e.type() != element_type::STRING) return reject_arg(key, norvu::json_type_error(e, "a string"));
    out.assign(e.get_string().value_unsafe());
    return true;
  }

  // Optional string: an absent key and JSON null both succeed and leave out empty; only a present
  // value of another type rejects.
  bool opt_text(std::string_view key, std::optional<std::string>& out) {
    element e;
    if (!lookup(key, e)) return false;
    if (absent_ || e.type() == element_type::NULL_VALUE) return true;
    if (e.type() != element_type::STRING) return reject_arg(key, norvu::json_type_error(e, "a string"));
    out.emplace(e.get_string().value_unsafe());
    return true;
  }

  // Each element must be a string. The first non-string element rejects, and out may by then hold
  // the elements read before it.
  bool text_list(std::string_view key, std::vector<std::string>& out) {
    element e;
    if (!lookup(key, e)) return false;
    if (absent_) return reject_arg(key, "command " + std::string(name_) + " missing required key " + std::string(key));
    if (e.type() != element_type::ARRAY) return reject_arg(key, norvu::json_type_error(e, "a sequence"));
    simdjson::dom::array items = e.get_array().value_unsafe();
    for (element item : items) {
      if (item.type() != element_type::STRING) return reject_arg(key, norvu::json_type_error(item, "a string"));
      out.emplace_back(item.get_string().value_unsafe());
    }
    return true;
  }

  // Same absent-or-null rule as opt_text, applied to booleans.
  bool opt_bool(std::string_view key, std::optional<bool>& out) {
    element e;
    if (!lookup(key, e)) return false;
    if (absent_ || e.type() == element_type::NULL_VALUE) return true;
    if (e.type() != element_type::BOOL) return reject_arg(key, norvu::json_type_error(e, "a boolean"));
    out = e.get_bool().value_unsafe();
    return true;
  }

  // Range and type checks are left to norvu::json_read_u64, and its error text becomes the
  // rejection message.
  bool opt_u64(std::string_view key, std::optional<std::uint64_t>& out) {
    element e;
    if (!lookup(key, e)) return false;
    if (absent_ || e.type() == element_type::NULL_VALUE) return true;
    auto v = norvu::json_read_u64(e);
    if (!v) return reject_arg(key, v.error());
    out = *v;
    return true;
  }

  // Required record of type R decoded by norvu::read_dom; out is replaced only when decoding
  // succeeds.
  template <class R>
  bool record(std::string_view key, R& out) {
    element e;
    if (!lookup(key, e)) return false;
    if (absent_) return reject_arg(key, "command " + std::string(name_) + " missing required key " + std::string(key));
    auto r = norvu::read_dom<R>(e, norvu::JsonSource::kValue);
    if (!r) return reject_arg(key, r.error());
    out = std::move(*r);
    return true;
  }

  // Success resolves with the compact JSON of the value; failure rejects with the error text as a
  // JSON string.
  template <class T>
  void answer(const norvu::Result<T>& r) {
    if (r.ok())
      resolve(reply(r.value()));
    else
      reject(json_text(r.error()));
  }
  // get_skills returns a bare list with no failure case, so it always resolves.
  void answer(const std::vector<std::string>& list) { resolve(reply(list)); }

  // Runs `work` on a thread of its own and answers from the main loop when
  // it ends, so a command that waits on child processes leaves the window
  // free meanwhile.
  template <class Work>
  void answer_off_main(Work work) {
    // Set before the thread starts, so dispatch_with adds no rejection of its own once the work
    // has been handed off.
    answered_ = true;
    // The closure copies the responder, the work function and the command name, and keeps a
    // pointer to the app, because the Call and the request it refers to end when dispatch returns.
    auto body = [work, responder = responder_, app = &app_, name = std::string(name_)]() mutable {
      bool ok = false;
      std::string json;
      // Exceptions from work are caught here on the worker thread and turned into a rejection
      // text, since nothing outside this closure would catch them.
      try {
        auto r = work();
        ok = r.ok();
        json = ok ? reply(r.value()) : json_text(r.error());
      } catch (const std::exception& e) {
        json = json_text("Command " + name + " failed: " + e.what());
      } catch (...) {
        json = json_text("Command " + name + " failed");
      }
      // The reply is let go on the main loop, never on this thread.
      app->post([responder = std::exchange(responder, Responder{}), ok, json = std::move(json)]() mutable {
        // The posted closure holds the only remaining responder, moved out of the thread's copy by
        // std::exchange, so resolve or reject runs on the main loop.
        if (ok)
          responder.resolve(std::move(json));
        else
          responder.reject(std::move(json));
      });
    };
    // std::thread throws std::system_error when no thread can be created. The same body then runs
    // inline and blocks this call, but still answers through post.
    try {
      std::thread(body).detach();
    } catch (const std::system_error&) {
      body();  // no thread to be had: answer the slow way
    }
  }

  // answered_ is set before the responder runs, so a throw from inside the responder still counts
  // as answered and is not followed by a second reply.
  void resolve(std::string json) {
    answered_ = true;
    responder_.resolve(std::move(json));
  }
  void reject(std::string json) {
    answered_ = true;
    responder_.reject(std::move(json));
  }

 private:
  // Finds `key` among the argument object's members (the last of a repeated
  // key, as a parsed value holds it). Sets absent_ when it is not there;
  // false when the request was rejected.
  bool lookup(std::string_view key, element& out) {
    // Cleared first so the previous key's absence does not carry over to this read.
    absent_ = false;
    // A bytes payload has no keys, so every argument read on it is rejected.
    if (req_.is_bytes) {
      return reject_arg(key, "command " + std::string(name_) + " expected a value for key " + std::string(key) +
                                 " but the IPC call used a bytes payload");
    }
    // The argument text is parsed once, on the first read. The root or the error is kept for every
    // later key of the same request.
    if (!parsed_) {
      parsed_ = true;
      auto root = norvu::json::parse_dom(req_.args_json);
      if (root) {
        root_ = *root;
      } else {
        parse_error_ = root.error();
        broken_ = true;
      }
    }
    // A parse failure rejects at whichever key is read first, with the parser's message.
    if (broken_) return reject_arg(key, parse_error_);
    bool found = false;
    // When the root is not an object no key is ever found: optional keys read as absent and
    // required keys report missing.
    if (root_.type() == element_type::OBJECT) {
      simdjson::dom::object obj = root_.get_object().value_unsafe();
      for (simdjson::dom::key_value_pair kv : obj) {
        if (kv.key == key) {
          out = kv.value;
          found = true;
        }
      }
    }
    absent_ = !found;
    return true;
  }

  // Builds a message naming both the key and the command, rejects, and returns false so that
  // readers can return its result directly.
  bool reject_arg(std::string_view key, const std::string& message) {
    reject(json_text("invalid args `" + std::string(key) + "` for command `" + std::string(name_) + "`: " + message));
    return false;
  }

  // name_ views the table's string literal rather than the request's name, so it stays valid for
  // the whole program.
  std::string_view name_;
  const CommandRequest& req_;
  norvu::AppHandle& app_;
  const SharedState& state_;
  const Responder& responder_;
  // parsed_, broken_, parse_error_ and root_ cache the single parse; absent_ holds the outcome of
  // the latest lookup only.
  bool parsed_ = false;
  bool broken_ = false;
  bool absent_ = false;
  bool answered_ = false;
  std::string parse_error_;
  element root_;
};

// Each entry runs one command; false when the set has no function for it.
using Handler = bool (*)(const CommandSet&, Call&);

// Returns false from the handler when the CommandSet member fn##_fn is empty. dispatch then
// reports the command as unknown and leaves the responder untouched.
#define NEED(fn) \
  if (!cs.fn##_fn) return false

// Storage
bool h_load_settings(const CommandSet& cs, Call& c) {
  NEED(load_settings);
  c.answer(cs.load_settings_fn(c.app()));
  return true;
}
bool h_save_settings(const CommandSet& cs, Call& c) {
  NEED(save_settings);
  norvu::AppSettings s;
  // A rejected settings read has already answered the request, so the handler still returns true;
  // every handler below follows the same rule.
  if (c.record("settings", s)) c.answer(cs.save_settings_fn(c.app(), std::move(s)));
  return true;
}
bool h_list_conversations(const CommandSet& cs, Call& c) {
  NEED(list_conversations);
  c.answer(cs.list_conversations_fn(c.app()));
  return true;
}
bool h_load_conversation(const CommandSet& cs, Call& c) {
  NEED(load_conversation);
  std::string id;
  if (c.text("conversationId", id)) c.answer(cs.load_conversation_fn(c.app(), id));
  return true;
}
bool h_save_conversation(const CommandSet& cs, Call& c) {
  NEED(save_conversation);
  norvu::Conversation conv;
  if (c.record("conversation", conv)) c.answer(cs.save_conversation_fn(c.app(), std::move(conv)));
  return true;
}
bool h_delete_conversation(const CommandSet& cs, Call& c) {
  NEED(delete_conversation);
  std::string id;
  if (c.text("conversationId", id)) c.answer(cs.delete_conversation_fn(c.app(), id));
  return true;
}

// Vault
bool h_read_directory(const CommandSet& cs, Call& c) {
  NEED(read_directory);
  std::string path;
  if (c.text("path", path)) c.answer(cs.read_directory_fn(path));
  return true;
}
bool h_search_files(const CommandSet& cs, Call& c) {
  NEED(search_files);
  std::string workspace, query;
  std::optional<std::uint64_t> limit;
  // Readers run left to right and && stops at the first rejection, so at most one rejection is
  // sent. limit may stay empty.
  if (c.text("workspace", workspace) && c.text("query", query) && c.opt_u64("limit", limit))
    c.answer(cs.search_files_fn(workspace, query, limit));
  return true;
}
bool h_scan_item_folders(const CommandSet& cs, Call& c) {
  NEED(scan_item_folders);
  std::string vault;
  std::vector<std::string> folders;
  if (c.text("vault", vault) && c.text_list("folders", folders)) c.answer(cs.scan_item_folders_fn(vault, folders));
  return true;
}
// Generates one handler for each command whose only argument is the required string "path".
#define PATH_COMMAND(fn)                                  \
  bool h_##fn(const CommandSet& cs, Call& c) {            \
    NEED(fn);                                             \
    std::string path;                                     \
    if (c.text("path", path)) c.answer(cs.fn##_fn(path)); \
    return true;                                          \
  }
PATH_COMMAND(read_file)
PATH_COMMAND(read_file_base64)
PATH_COMMAND(create_directory)
PATH_COMMAND(delete_file)
PATH_COMMAND(delete_directory)
PATH_COMMAND(get_file_info)
PATH_COMMAND(quicklook_preview)
#undef PATH_COMMAND
bool h_write_file(const CommandSet& cs, Call& c) {
  NEED(write_file);
  std::string path, content;
  if (c.text("path", path) && c.text("content", content)) c.answer(cs.write_file_fn(path, content));
  return true;
}
bool h_create_file(const CommandSet& cs, Call& c) {
  NEED(create_file);
  std::string path;
  std::optional<std::string> content;
  // A content that is absent or null passes an empty optional to create_file.
  if (c.text("path", path) && c.opt_text("content", content)) c.answer(cs.create_file_fn(path, content));
  return true;
}
bool h_rename_file(const CommandSet& cs, Call& c) {
  NEED(rename_file);
  std::string from, to;
  if (c.text("oldPath", from) && c.text("newPath", to)) c.answer(cs.rename_file_fn(from, to));
  return true;
}
bool h_copy_file_to_vault(const CommandSet& cs, Call& c) {
  NEED(copy_file_to_vault);
  std::string src, dest;
  if (c.text("src", src) && c.text("dest", dest)) c.answer(cs.copy_file_to_vault_fn(src, dest));
  return true;
}
bool h_start_watching(const CommandSet& cs, Call& c) {
  NEED(start_watching);
  std::string path;
  // c.watcher() hands out the one WatcherState shared by every request, so start_watching and
  // stop_watching act on the same state.
  if (c.text("path", path)) c.answer(cs.start_watching_fn(c.app(), c.watcher(), path));
  return true;
}
bool h_stop_watching(const CommandSet& cs, Call& c) {
  NEED(stop_watching);
  c.answer(cs.stop_watching_fn(c.watcher()));
  return true;
}

// Claude CLI bridge
bool h_check_claude_status(const CommandSet& cs, Call& c) {
  NEED(check_claude_status);
  // Up to three runs of the tool, each up to a second or more.
  c.answer_off_main(cs.check_claude_status_fn);
  return true;
}
bool h_run_claude_setup(const CommandSet& cs, Call& c) {
  NEED(run_claude_setup);
  c.answer(cs.run_claude_setup_fn());
  return true;
}
bool h_open_login(const CommandSet& cs, Call& c) {
  NEED(open_login);
  std::string url;
  if (c.text("url", url)) c.answer(cs.open_login_fn(c.app(), url));
  return true;
}
bool h_get_skills(const CommandSet& cs, Call& c) {
  NEED(get_skills);
  c.answer(cs.get_skills_fn());
  return true;
}
bool h_start_chat(const CommandSet& cs, Call& c) {
  NEED(start_chat);
  std::string workspace;
  std::optional<bool> auto_approve;
  std::optional<std::string> resume;
  // resumeSession may be absent or null. The optional is moved into start_chat.
  if (c.text("workspace", workspace) && c.opt_bool("autoApprove", auto_approve) && c.opt_text("resumeSession", resume))
    c.answer(cs.start_chat_fn(c.app(), c.chat(), workspace, auto_approve, std::move(resume)));
  return true;
}
bool h_send_message(const CommandSet& cs, Call& c) {
  NEED(send_message);
  std::string session, message;
  std::optional<bool> close;
  if (c.text("sessionId", session) && c.text("message", message) && c.opt_bool("closeStdin", close))
    c.answer(cs.send_message_fn(c.chat(), session, message, close));
  return true;
}
bool h_respond_to_tool(const CommandSet& cs, Call& c) {
  NEED(respond_to_tool);
  std::string session, tool_use, content;
  std::optional<bool> is_error, close;
  // Five readers in a fixed order: the first failure rejects, and the remaining keys are not read.
  if (c.text("sessionId", session) && c.text("toolUseId", tool_use) && c.text("content", content) &&
      c.opt_bool("isError", is_error) && c.opt_bool("closeStdin", close))
    c.answer(cs.respond_to_tool_fn(c.chat(), session, tool_use, content, is_error, close));
  return true;
}
bool h_cancel_chat(const CommandSet& cs, Call& c) {
  NEED(cancel_chat);
  std::string session;
  if (c.text("sessionId", session)) c.answer(cs.cancel_chat_fn(c.chat(), session));
  return true;
}
#undef NEED

// name views a string literal and run is the handler; both are constant, so the whole table is
// built at compile time.
struct Entry {
  std::string_view name;
  Handler run;
};

// Grouped by name length, shortest first; kByLength below indexes the groups.
constexpr Entry kTable[] = {
    {"read_file", h_read_file},    // 9
    {"write_file", h_write_file},  // 10
    {"open_login", h_open_login},
    {"get_skills", h_get_skills},
    {"start_chat", h_start_chat},
    {"create_file", h_create_file},  // 11
    {"delete_file", h_delete_file},
    {"rename_file", h_rename_file},
    {"cancel_chat", h_cancel_chat},
    {"search_files", h_search_files},  // 12
    {"send_message", h_send_message},
    {"load_settings", h_load_settings},  // 13
    {"save_settings", h_save_settings},
    {"get_file_info", h_get_file_info},
    {"stop_watching", h_stop_watching},
    {"read_directory", h_read_directory},  // 14
    {"start_watching", h_start_watching},
    {"respond_to_tool", h_respond_to_tool},    // 15
    {"read_file_base64", h_read_file_base64},  // 16
    {"create_directory", h_create_directory},
    {"delete_directory", h_delete_directory},
    {"run_claude_setup", h_run_claude_setup},
    {"load_conversation", h_load_conversation},  // 17
    {"save_conversation", h_save_conversation},
    {"quicklook_preview", h_quicklook_preview},
    {"scan_item_folders", h_scan_item_folders},
    {"list_conversations", h_list_conversations},  // 18
    {"copy_file_to_vault", h_copy_file_to_vault},
    {"delete_conversation", h_delete_conversation},  // 19
    {"check_claude_status", h_check_claude_status},
};
// Rows in kTable; table_is_grouped checks this count against 30.
constexpr std::size_t kCommandCount = sizeof kTable / sizeof kTable[0];
// Shortest and longest command names. A request name outside 9 to 19 bytes is turned away before
// kByLength is indexed.
constexpr std::size_t kMinName = 9, kMaxName = 19;

// Half-open range [begin, end) of the table rows sharing one name length. {0, 0} means no command
// has that length.
struct Group {
  std::size_t begin = 0, end = 0;
};

// end == 0 marks a length not yet seen, so the first row of each length sets begin and each later
// row only moves end. This needs rows of equal length to be contiguous. With the table above,
// length 9 gives {0, 1} and length 10 gives {1, 5}.
constexpr std::array<Group, kMaxName + 1> make_groups() {
  std::array<Group, kMaxName + 1> g{};
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    std::size_t len = kTable[i].name.size();
    if (g[len].end == 0) g[len].begin = i;
    g[len].end = i + 1;
  }
  return g;
}
constexpr auto kByLength = make_groups();

// Compile-time check of the ordering make_groups relies on, plus the count and the shortest and
// longest lengths. Adding or removing a command without keeping this order and these values fails
// the build.
constexpr bool table_is_grouped() {
  for (std::size_t i = 1; i < kCommandCount; ++i)
    if (kTable[i].name.size() < kTable[i - 1].name.size()) return false;
  return kCommandCount == 30 && kTable[0].name.size() == kMinName && kTable[kCommandCount - 1].name.size() == kMaxName;
}
static_assert(table_is_grouped());

// Compares only against names of the same length: a 12-byte name such as "send_message" checks
// rows 9 and 10 and nothing else.
const Entry* find_command(std::string_view name) {
  if (name.size() < kMinName || name.size() > kMaxName) return nullptr;
  const Group& g = kByLength[name.size()];
  for (std::size_t i = g.begin; i < g.end; ++i)
    if (kTable[i].name == name) return &kTable[i];
  return nullptr;
}

}  // namespace

// Returns false only when the name is unknown or its CommandSet function is empty. In every other
// case the request has been answered, or handed to a thread that will answer it.
bool dispatch_with(const CommandSet& commands, const CommandRequest& request, norvu::AppHandle& app,
                   const SharedState& state, const Responder& responder) {
  const Entry* entry = find_command(request.name);
  if (!entry) return false;
  // The Call is given the table's name, which outlives the request.
  Call call(entry->name, request, app, state, responder);
  std::string failure;
  try {
    // When the handler does not throw, its own result is returned.
    return entry->run(commands, call);
  } catch (const std::exception& e) {
    failure = std::string("Command ") + std::string(entry->name) + " failed: " + e.what();
  } catch (...) {
    failure = "Command " + std::string(entry->name) + " failed";
  }
  // Nothing may unwind into the main loop: a throwing command is rejected.
  if (!call.answered()) {
    // A throw after an answer, such as one from the responder itself, is not answered again. A
    // throw from this reject is swallowed, so nothing unwinds out of dispatch.
    try {
      call.reject(json_text(failure));
    } catch (...) {
    }
  }
  // A command that threw still counts as handled, so the shell does not treat it as unknown.
  return true;
}

bool dispatch_command(const CommandRequest& request, norvu::AppHandle& app, const SharedState& state,
                      const Responder& responder) {
  // Built once, on the first dispatch, under the language's rule for function-local statics.
  static const CommandSet kLinked{};
  return dispatch_with(kLinked, request, app, state, responder);
}

}  // namespace norvu_app_lib
