#include "platform/file_events.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <set>
#include <thread>
#include <unordered_map>

#include "common/os_error.hpp"
#include "common/path_text.hpp"
#include "platform/dir_reader.hpp"
#include "platform/fd.hpp"

namespace norvu::platform {

namespace {
constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM |
                                IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// A watch on the folder open at `fd`: through its /proc name, so the watch is
// on that very folder even if its path now leads elsewhere; by `path` where
// there is no /proc.
int add_watch(int inotify_fd, int fd, const std::string& path) {
  char self[32];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int wd = ::inotify_add_watch(inotify_fd, self, kMask);
  if (wd >= 0 || errno != ENOENT) return wd;
  if (::access("/proc/self/fd", F_OK) == 0) {
    errno = ENOENT;
    return -1;
  }
  return ::inotify_add_watch(inotify_fd, path.c_str(), kMask);
}

int open_folder_no_links(int dir_fd, const char* name, const std::string&, int flags) {
  return ::openat(dir_fd, name, flags | O_NOFOLLOW | O_CLOEXEC);
}

// Refusals that are the walk's own choice or a folder gone meanwhile, not failures.
bool quiet_refusal(int err) { return err == ENOENT || err == EXDEV || err == ENOTDIR || err == ELOOP; }

}  // namespace

struct FileWatcher::Impl {
  int inotify_fd = -1;
  int wake_fd = -1;
  Handler handler;
  OpenFolder open_folder;
  std::thread thread;

  struct Folder {
    std::string path;
    dev_t dev;
    ino_t ino;
  };
  struct Pending {
    std::string path;
    UniqueFd fd;
  };

  std::mutex mu;                            // guards the tables below
  std::unordered_map<int, Folder> folders;  // watch descriptor -> folder
  std::set<std::string> roots;
  // Roots whose folders below are still to be watched. A vault may hold a
  // huge tree: that walk happens here, never on the caller's thread.
  std::vector<Pending> to_scan;
  std::atomic<bool> stopping{false};

  ~Impl() {
    stopping = true;
    if (thread.joinable()) {
      std::uint64_t one = 1;
      ssize_t ignored = ::write(wake_fd, &one, sizeof one);
      (void)ignored;
      thread.join();
    }
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Adds a watch on the folder open at `fd`, whose path is `path`, and every
  // folder below it; mu must be held.
  // With `created`, what is found is reported as created, since it may have
  // appeared before the watch was in place.
  // `seen` holds the folders this walk has been through: the same folder
  // reached again (through a link loop) has the same descriptor.
  int add_tree_locked(int fd, const std::string& path, bool created, std::vector<WatchReport>& out,
                      std::set<int>& seen) {
    if (stopping) return 0;
    int wd = add_watch(inotify_fd, fd, path);
    if (wd < 0) return errno;
    if (!seen.insert(wd).second) return 0;
    struct stat st;
    if (::fstat(fd, &st) != 0) return errno;
    // Already watched: the first walk may have got there before this
    // folder's creation was handled, so a new folder's contents are still
    // reported; an old one is left alone.
    if (!folders.emplace(wd, Folder{path, st.st_dev, st.st_ino}).second && !created) return 0;
    add_children_locked(fd, path, created, out, seen);
    return 0;
  }

  // The folder `name` of the folder open at `dir_fd`, and all below it.
  void add_child_locked(int dir_fd, const char* name, const std::string& path, bool created,
                        std::vector<WatchReport>& out, std::set<int>& seen) {
    UniqueFd sub(open_folder(dir_fd, name, path, O_PATH | O_DIRECTORY));
    int err = sub ? add_tree_locked(sub.get(), path, created, out, seen) : errno;
    if (err && !quiet_refusal(err)) out.push_back(WatchError{os_error(err), {path}});
  }

  void add_children_locked(int fd, const std::string& path, bool created, std::vector<WatchReport>& out,
                           std::set<int>& seen) {
    DirReader dir(fd, ".");
    if (!dir.ok()) return;  // a file, or a folder we may not list
    DirReader::Entry e;
    while (!stopping && dir.next(e)) {
      std::string child = path_join(path, e.name);
      if (created) out.push_back(FileEvent{EventKind::Create, {child}});
      if (dir.is_dir(e)) add_child_locked(dir.fd(), e.name.data(), child, created, out, seen);
    }
  }

  void scan_pending() {
    std::vector<WatchReport> problems;
    {
      std::lock_guard lock(mu);
      for (Pending& root : std::exchange(to_scan, {})) {
        std::set<int> seen;
        for (const auto& [wd, folder] : folders)
          if (folder.path == root.path) seen.insert(wd);
        add_children_locked(root.fd.get(), root.path, false, problems, seen);
      }
    }
    for (auto& p : problems) handler(std::move(p));
  }

  void forget_tree_locked(const std::string& path) {
    std::string prefix = path + "/";
    for (auto it = folders.begin(); it != folders.end();) {
      if (it->second.path == path || it->second.path.starts_with(prefix)) {
        ::inotify_rm_watch(inotify_fd, it->first);
        it = folders.erase(it);
      } else {
        ++it;
      }
    }
  }

  // A folder made in, or moved into, the watched folder `parent`. It is
  // opened relative to that folder, once that is known to be the one watched.
  void add_created_locked(const Folder& parent, const char* name, const std::string& path,
                          std::vector<WatchReport>& out) {
    UniqueFd dir(::open(parent.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!dir || ::fstat(dir.get(), &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) return;
    std::set<int> seen;
    add_child_locked(dir.get(), name, path, true, out, seen);
  }

  void handle(const inotify_event& ev, std::vector<WatchReport>& out) {
    std::lock_guard lock(mu);
    if (ev.mask & IN_Q_OVERFLOW) {
      // Changes were lost: say that everything may have changed.
      FileEvent all{EventKind::Modify, {roots.begin(), roots.end()}};
      out.push_back(std::move(all));
      return;
    }
    auto it = folders.find(ev.wd);
    if (it == folders.end()) return;
    if (ev.mask & IN_IGNORED) {
      folders.erase(it);
      return;
    }
    const Folder dir_folder = it->second;  // copied: the table may grow below
    const std::string& dir = dir_folder.path;
    std::string path = ev.len && ev.name[0] ? path_join(dir, ev.name) : dir;
    bool is_dir = ev.mask & IN_ISDIR;
    bool is_root = roots.count(dir) && !ev.len;

    if (ev.mask & (IN_CREATE | IN_MOVED_TO)) {
      out.push_back(FileEvent{EventKind::Create, {path}});
      if (is_dir) add_created_locked(dir_folder, ev.name, path, out);
    } else if (ev.mask & (IN_DELETE | IN_MOVED_FROM)) {
      out.push_back(FileEvent{EventKind::Remove, {path}});
      if (is_dir && (ev.mask & IN_MOVED_FROM)) forget_tree_locked(path);
    } else if (ev.mask & (IN_MODIFY | IN_ATTRIB)) {
      out.push_back(FileEvent{EventKind::Modify, {path}});
    } else if (ev.mask & IN_CLOSE_WRITE) {
      out.push_back(FileEvent{EventKind::Access, {path}});
    } else if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
      // A sub-folder's parent reports these already; the watched folder itself has no parent here.
      if (is_root) out.push_back(FileEvent{EventKind::Remove, {path}});
    } else {
      out.push_back(FileEvent{EventKind::Other, {path}});
    }
  }

  void run() {
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{inotify_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    for (;;) {
      int rc = ::poll(fds, 2, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        handler(WatchError{last_os_error(), {}});
        return;
      }
      if (fds[1].revents) {
        if (stopping) return;
        std::uint64_t count;
        (void)!::read(wake_fd, &count, sizeof count);
        scan_pending();
        continue;
      }
      if (!(fds[0].revents & POLLIN)) continue;
      ssize_t n = ::read(inotify_fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EAGAIN || errno == EINTR) continue;
        handler(WatchError{last_os_error(), {}});
        continue;
      }
      std::vector<WatchReport> reports;
      for (ssize_t off = 0; off < n;) {
        auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        handle(*ev, reports);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
      for (auto& r : reports) handler(std::move(r));
    }
  }
};

FileWatcher::FileWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FileWatcher::~FileWatcher() = default;

Result<std::unique_ptr<FileWatcher>> FileWatcher::create(Handler handler, OpenFolder open_folder) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(handler);
  impl->open_folder = open_folder ? std::move(open_folder) : OpenFolder(open_folder_no_links);
  impl->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (impl->inotify_fd < 0) return fail(last_os_error());
  impl->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->wake_fd < 0) return fail(last_os_error());
  try {
    impl->thread = std::thread([p = impl.get()] { p->run(); });
  } catch (const std::system_error& e) {
    return fail(os_error(e.code().value()));
  }
  return std::unique_ptr<FileWatcher>(new FileWatcher(std::move(impl)));
}

Status FileWatcher::watch_recursive(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(kNulInPath);
  {
    // The folder itself now, so a missing one fails here; the rest on the thread.
    UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) return fail(last_os_error());
    std::lock_guard lock(impl_->mu);
    int wd = add_watch(impl_->inotify_fd, fd.get(), path);
    if (wd < 0) return fail(last_os_error());
    if (!impl_->folders.emplace(wd, Impl::Folder{path, st.st_dev, st.st_ino}).second) return Ok();
    impl_->roots.insert(path);
    impl_->to_scan.push_back({path, std::move(fd)});
  }
  std::uint64_t one = 1;
  (void)!::write(impl_->wake_fd, &one, sizeof one);
  return Ok();
}

}  // namespace norvu::platform
