// Recursive file-system change watching over inotify, with reports delivered
// to a handler on the watcher's own thread (normally the sending end of a
// channel). Folders created or moved in later are watched too, hidden ones included.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "common/result.hpp"

namespace norvu::platform {

enum class EventKind { Any, Access, Create, Modify, Remove, Other };

struct FileEvent {
  EventKind kind = EventKind::Any;
  std::vector<std::string> paths;
};

struct WatchError {
  std::string message;
  std::vector<std::string> paths;
};

using WatchReport = std::variant<FileEvent, WatchError>;

// --- an unbounded channel with one receiving end ------------------------------------

template <class T>
class Channel {
 public:
  struct Core {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<T> queue;
    bool sender_gone = false;
  };

  class Sender {
   public:
    explicit Sender(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    Sender(const Sender&) = delete;
    Sender& operator=(const Sender&) = delete;
    ~Sender() {
      {
        std::lock_guard lock(core_->mu);
        core_->sender_gone = true;
      }
      core_->cv.notify_all();
    }
    void send(T value) {
      {
        std::lock_guard lock(core_->mu);
        core_->queue.push_back(std::move(value));
      }
      core_->cv.notify_one();
    }

   private:
    std::shared_ptr<Core> core_;
  };

  enum class Recv { Value, Timeout, Disconnected };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<Core> core) : core_(std::move(core)) {}
    // Values already queued are handed out before Disconnected.
    Recv recv_for(std::chrono::steady_clock::duration timeout, T& out) {
      std::unique_lock lock(core_->mu);
      if (!core_->cv.wait_for(lock, timeout, [&] { return !core_->queue.empty() || core_->sender_gone; }))
        return Recv::Timeout;
      if (!core_->queue.empty()) {
        out = std::move(core_->queue.front());
        core_->queue.pop_front();
        return Recv::Value;
      }
      return Recv::Disconnected;
    }

   private:
    std::shared_ptr<Core> core_;
  };

  static std::pair<std::unique_ptr<Sender>, Receiver> make() {
    auto core = std::make_shared<Core>();
    return {std::make_unique<Sender>(core), Receiver(core)};
  }
};

using ReportChannel = Channel<WatchReport>;

// --- the watcher -------------------------------------------------------------------------

class FileWatcher {
 public:
  using Handler = std::function<void(WatchReport)>;
  // Opens the folder `name` of the folder open at `dir_fd`, whose full path
  // is `path`, with `flags` for the watch to go into; -1 (errno set) where it
  // may not. This is where the caller says which links the watch goes
  // through. Called on the watcher's own thread.
  using OpenFolder = std::function<int(int dir_fd, const char* name, const std::string& path, int flags)>;

  // Sets up the OS service and its thread; the handler is dropped (and with it
  // a channel's sending end) when the watcher is destroyed. Without
  // `open_folder`, no link is gone through.
  static Result<std::unique_ptr<FileWatcher>> create(Handler handler, OpenFolder open_folder = {});

  // Watches `path` at once and every folder below it from the watcher's own
  // thread, each folder once, so a big tree never holds up the caller. Fails
  // only for `path` itself.
  Status watch_recursive(const std::string& path);

  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  struct Impl;

 private:
  explicit FileWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace norvu::platform
