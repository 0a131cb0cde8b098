// Plug-in commands the page may call once the grant has accepted them.
#include <filesystem>

#include "app/identity.hpp"
#include "platform/opener.hpp"
#include "shell/core/fs_plugin.hpp"
#include "shell/core/permissions.hpp"
#include "shell/gtk/shell_app.hpp"

namespace norvu::shell {

namespace {

// Returns null both when the key is missing and when its value is not a string.
const std::string* str(const json::Value& args, std::string_view key) {
  const json::Value* v = args.find(key);
  return v != nullptr ? v->as_string() : nullptr;
}

// Encodes text as a JSON string literal with escapes, so names and versions reach the page as
// strings.
std::string quoted(std::string_view s) {
  std::string out;
  json::write_string(out, s);
  return out;
}

// Maps a platform Status to a null resolve on success, or to its error text on failure.
void answer(const ReplyPtr& reply, const Status& st) {
  if (st)
    reply->resolve("null");
  else
    reply->reject_text(st.error());
}

}  // namespace

// Dispatches a command that the grant has already accepted, first by plug-in and then by command.
// Each served branch returns after answering. Anything that falls through gets the not-available
// refusal at the end.
void ShellApp::run_plugin_command(const std::string& plugin, const std::string& command, const json::Value& args,
                                  ReplyPtr reply) {
  if (plugin == "app") {
    if (command == "version" || command == "shell_version") return reply->resolve(quoted(kVersion));
    if (command == "name") return reply->resolve(quoted(kProductName));
    if (command == "identifier") return reply->resolve(quoted(kBundleIdentifier));
  } else if (plugin == "event") {
    // Every event command needs the event name, so a missing name is refused before the command
    // itself is checked.
    const std::string* event = str(args, "event");
    if (event == nullptr) return reply->reject_text("missing required key event");
    if (command == "listen") {
      const json::Value* h = args.find("handler");
      // The handler is the page's callback id. Negative and non-integer values are refused before
      // the cast to unsigned.
      if (h == nullptr || !std::holds_alternative<std::int64_t>(h->v) || std::get<std::int64_t>(h->v) < 0)
        return reply->reject_text("missing required key handler");
      // The hub's listener id goes back as a bare JSON number.
      const auto id = hub_->listen_page(*event, static_cast<std::uint64_t>(std::get<std::int64_t>(h->v)));
      return reply->resolve(std::to_string(id));
    }
    if (command == "unlisten") {
      const json::Value* id = args.find("eventId");
      if (id == nullptr || !std::holds_alternative<std::int64_t>(id->v))
        return reply->reject_text("missing required key eventId");
      // The page's id is narrowed to 32 bits before the hub is asked to drop the listener.
      hub_->unlisten_page(*event, static_cast<std::uint32_t>(std::get<std::int64_t>(id->v)));
      return reply->resolve("null");
    }
    if (command == "emit" || command == "emit_to") {
      const json::Value* payload = args.find("payload");
      // emit_to is served like emit: no target is read, and the event goes out through the hub. A
      // missing payload is sent as null.
      hub_->emit(*event, payload != nullptr ? json::to_compact(*payload) : "null");
      return reply->resolve("null");
    }
  } else if (plugin == "deep-link") {
    if (command == "get_current") {
      // With no launch URLs the page gets null rather than an empty array.
      if (initial_urls_.empty()) return reply->resolve("null");
      json::Array a;
      for (const auto& u : initial_urls_) a.emplace_back(u);
      return reply->resolve(json::to_compact(json::Value(std::move(a))));
    }
  } else if (plugin == "dialog") {
    // The callback holds the reply, keeping it alive until the dialog answers. An ok answer is
    // sent as JSON, and anything else is sent as refusal text.
    dialogs_->present(command, args, [reply](bool ok, std::string out) {
      if (ok)
        reply->resolve(out);
      else
        reply->reject_text(out);
    });
    return;
  } else if (plugin == "fs") {
    // fs_command answers with a JSON value, or with error text that becomes the refusal.
    auto r = fs_command(command, args);
    if (!r) return reply->reject_text(r.error());
    return reply->resolve(json::to_compact(*r));
  } else if (plugin == "opener") {
    // with names an optional program to open with; it is passed as an empty string when absent.
    const std::string* with = str(args, "with");
    if (command == "open_url") {
      const std::string* url = str(args, "url");
      if (url == nullptr) return reply->reject_text("missing required key url");
      if (!opener_url_allowed(*url)) return reply->reject_text("Not allowed to open url " + *url);
      return answer(reply, platform::open_detached(*url, with != nullptr ? *with : ""));
    }
    if (command == "open_path") {
      const std::string* path = str(args, "path");
      if (path == nullptr) return reply->reject_text("missing required key path");
      if (!opener_path_allowed(*path)) return reply->reject_text("Not allowed to open path " + *path);
      return answer(reply, platform::open_detached(*path, with != nullptr ? *with : ""));
    }
    // Revealing uses the path scope, the same one open_path uses.
    if (command == "reveal_item_in_dir") {
      const std::string* path = str(args, "path");
      if (path == nullptr) return reply->reject_text("missing required key path");
      if (!opener_path_allowed(*path)) return reply->reject_text("Not allowed to open path " + *path);
      return answer(reply, platform::reveal_in_folder(*path));
    }
  } else if (plugin == "shell") {
    if (command == "open") {
      const std::string* path = str(args, "path");
      if (path == nullptr) return reply->reject_text("missing required key path");
      // shell|open is checked against the URL scope, even though its argument key is path.
      if (!opener_url_allowed(*path)) return reply->reject_text("Not allowed to open url " + *path);
      const std::string* with = str(args, "with");
      return answer(reply, platform::open_detached(*path, with != nullptr ? *with : ""));
    }
  }
  // Granted, but nothing on this platform serves it (menus, tray, ...).
  reply->reject_text("plugin:" + plugin + "|" + command + " is not available in the Linux shell");
}

}  // namespace norvu::shell
