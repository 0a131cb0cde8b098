// What the start-up sequence needs of the desktop shell: a builder to
// assemble the application and the run operation. Platform-free surface;
// src/shell/gtk implements it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_handle.hpp"
#include "app/dispatch.hpp"
#include "common/result.hpp"
#include "shell/core/app_context.hpp"

namespace norvu::shell {

// The running application as the start-up hook sees it.
class RunningApp {
 public:
  virtual ~RunningApp() = default;
  virtual std::shared_ptr<AppHandle> handle() = 0;  // clonable: share it
  // Native listener for an event name, on any target; called on the main thread.
  virtual void listen(const std::string& event, std::function<void(const std::string& payload_json)> fn) = 0;
  // Events of this name that reach the page before it listens wait for its first listener.
  virtual void hold_until_listened(const std::string& event) = 0;
};

using CommandHandler = std::function<bool(const norvu_app_lib::CommandRequest&, AppHandle&,
                                          const norvu_app_lib::SharedState&, const norvu_app_lib::Responder&)>;

struct Builder {
  std::vector<std::string> plugins;  // initialised in this order
  norvu_app_lib::SharedState state;
  std::function<Status(RunningApp&)> setup;
  CommandHandler handler;

  Builder& plugin(std::string name) {
    plugins.push_back(std::move(name));
    return *this;
  }
};

// Builds the application and runs the event loop on this thread; returns
// only when the application cannot be built (the error) or when the loop
// has ended (its exit status).
Result<int> run(Builder builder, AppContext context);

}  // namespace norvu::shell
