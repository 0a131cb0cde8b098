#include "app/run.hpp"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>

#include "app/commands.hpp"
#include "app/dispatch.hpp"
#include "model/app_data_dir.hpp"
#include "platform/process.hpp"
#include "shell/build_context.hpp"
#include "shell/shell.hpp"

namespace norvu_app_lib {

namespace {

constexpr std::size_t kContextStack = 8u * 1024u * 1024u;
// How long quitting waits for the killed runs of the tool to be collected.
constexpr std::chrono::milliseconds kQuitWait{5000};

struct ContextThread {
  std::optional<norvu::shell::AppContext> context;
  std::string failure;
};

void* context_creation_thread(void* arg) {
  auto* out = static_cast<ContextThread*>(arg);
  try {
    out->context = norvu::shell::build_context();
  } catch (const std::exception& e) {
    out->failure = e.what();
  } catch (...) {
    out->failure = "unknown failure";
  }
  return nullptr;
}

// The start-up hook: defaults first, so the page's first command is
// answered only after they are in place; then the URL-scheme handler.
norvu::Status setup_app(norvu::shell::RunningApp& app) {
  prepare_app_data_dir(*app.handle());
  install_claude_defaults(*app.handle());
  std::shared_ptr<norvu::AppHandle> handle = app.handle();
  // A link that launched the app is announced before the page subscribes.
  app.hold_until_listened("auth:callback");
  app.listen("deep-link://new-url", [handle](const std::string& payload) { handle_open_url(*handle, payload); });
  return norvu::Ok();
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(101);
}

}  // namespace

void run() {
  // 1-2. Builder and plug-ins, in their order of initialisation.
  norvu::shell::Builder builder;
  builder.plugin("dialog").plugin("fs").plugin("shell").plugin("deep-link").plugin("opener");
  // 3. Shared state: chat first, then watcher; both start empty.
  builder.state.chat = make_chat_state();
  builder.state.watcher = make_watcher_state();
  // 4-5. Start-up hook and command handler.
  builder.setup = setup_app;
  builder.handler = dispatch_command;

  // 6. The context, built on a named thread with an 8 MiB stack.
  ContextThread result;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, context_creation_thread, &result);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_setname_np(thread, "gen-ctx-create");
  pthread_join(thread, nullptr);
  if (!result.context) fatal("[Norvu] the generated context failed during its creation: " + result.failure);

  // 7. Run. 8. A shell that cannot be built is fatal.
  auto ran = norvu::shell::run(std::move(builder), std::move(*result.context));
  if (!ran) fatal("error while running the Norvu application: " + ran.error());
  // A status check still under way would leave its run of the tool behind.
  norvu::platform::app_children().end(kQuitWait);
  std::exit(*ran);
}

}  // namespace norvu_app_lib
