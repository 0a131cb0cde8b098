// Vault file service timings, each beside a baseline measured in the same run:
//   read_directory of 100,000 entries      vs a bare readdir loop   (target <= 1.5x)
//   no-match search_files, 200,000 files    vs find -maxdepth 6      (target <= 1x)
//   read_file_base64 of 100 MB              vs base64 -w0            (target <= 1x)
// Usage: bench_vault [work-folder [list|search|base64]]   (fixtures are made there once and reused)
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "app/commands.hpp"

// The process environment, which posix_spawnp hands to each child.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_of(const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Medians of ours and the baseline, run in turns so that drift of the machine
// hits both alike.
std::pair<double, double> compare(int runs, const std::function<void()>& ours, const std::function<void()>& base) {
  ours();  // warm the page and inode caches
  base();
  // a holds our timings and b the baseline's, taken one after the other within each round.
  std::vector<double> a, b;
  for (int i = 0; i < runs; ++i) {
    a.push_back(ms_of(ours));
    b.push_back(ms_of(base));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  // Returns the middle samples: for 15 runs that is index 7.
  return {a[a.size() / 2], b[b.size() / 2]};
}

// The child's stdout goes to /dev/null, so writing find's or base64's output to a terminal is not
// timed. stderr is left as it is, and the exit status is not checked.
void run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&fa);
  int status;
  waitpid(pid, &status, 0);
}

// Creates an empty file, or leaves an existing one unchanged, because there is no truncate flag.
void touch(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void report(const char* what, double ours, const char* base_name, double base, double target) {
  // For example, 150 ms against 100 ms gives 1.50, which passes a 1.5 target, since the check is
  // inclusive.
  double ratio = ours / base;
  std::printf("%-44s %9.1f ms   %-22s %9.1f ms   ratio %.2f (target <= %.1f) %s\n", what, ours, base_name, base, ratio,
              target, ratio <= target ? "ok" : "OVER");
}

// Every 50th index is a folder and the rest are files: 2,000 folders and 98,000 files, 100,000
// entries in all. Index multiples of 3 use "Note" and the others "note". The .complete marker is
// written last, so a build that was cut short is run again.
std::string make_flat(const std::string& root) {
  std::string dir = root + "/flat-100k";
  if (exists(dir + "/.complete")) return dir;
  ::mkdir(dir.c_str(), 0755);
  char name[64];
  for (int i = 0; i < 100000; ++i) {
    if (i % 50 == 0) {
      std::snprintf(name, sizeof name, "/Folder %06d", i);
      ::mkdir((dir + name).c_str(), 0755);
    } else {
      std::snprintf(name, sizeof name, "/%s %06d.md", i % 3 ? "note" : "Note", i);
      touch(dir + name);
    }
  }
  // The readdir baseline skips names that start with a dot, so this marker is not counted in the
  // 100,000.
  touch(dir + "/.complete");
  return dir;
}

// 4 folders per level for five levels, 196 files in each of the 1,024 deepest
// folders: 200,704 files, the deepest six levels below the vault.
std::string make_deep(const std::string& root) {
  std::string dir = root + "/deep-200k";
  if (exists(dir + "/.complete")) return dir;
  ::mkdir(dir.c_str(), 0755);
  std::function<void(const std::string&, int)> fill = [&](const std::string& at, int level) {
    // Levels 0 to 4 are folders, so files sit in folders five deep, six levels below the vault,
    // which is within find -maxdepth 6.
    if (level == 5) {
      for (int f = 0; f < 196; ++f) touch(at + "/Meeting notes " + std::to_string(f) + ".md");
      return;
    }
    for (int d = 0; d < 4; ++d) {
      std::string sub = at + "/Area " + std::to_string(level) + "-" + std::to_string(d);
      ::mkdir(sub.c_str(), 0755);
      fill(sub, level + 1);
    }
  };
  fill(dir, 0);
  touch(dir + "/.complete");
  return dir;
}

// The fixed seed gives the same bytes on every build, and 90 × 1 MiB = 94,371,840 bytes. Only the
// file's existence is checked, with no completion marker.
std::string make_big(const std::string& root) {
  // Just under the 100 MB cap on files opened in the app.
  std::string path = root + "/random-90MiB.bin";
  if (exists(path)) return path;
  std::mt19937_64 rng(42);
  // 1 << 17 words × 8 bytes = 1 MiB per block.
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  FILE* f = std::fopen(path.c_str(), "wb");
  for (int i = 0; i < 90; ++i) {
    for (auto& w : block) w = rng();
    std::fwrite(block.data(), 8, block.size(), f);
  }
  std::fclose(f);
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // The default work folder is under TMPDIR, or under /tmp when TMPDIR is unset.
  std::string root =
      argc > 1 ? argv[1] : std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/norvu-bench-vault";
  ::mkdir(root.c_str(), 0755);
  // An empty value runs all three comparisons; any word other than list, search or base64 runs
  // none.
  std::string only = argc > 2 ? argv[2] : "";
  std::printf("fixtures in %s\n", root.c_str());

  double ours, base;
  if (only.empty() || only == "list") {
    std::string flat = make_flat(root);
    std::tie(ours, base) = compare(
        15,
        [&] {
          auto r = norvu_app_lib::read_directory(flat);
          if (!r.ok() || r->size() != 100000) std::abort();
        },
        [&] {
          DIR* d = ::opendir(flat.c_str());
          std::size_t n = 0;
          while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
          ::closedir(d);
          if (n != 100000) std::abort();
        });
    report("read_directory, 100,000 entries", ours, "readdir loop", base, 1.5);
  }
  if (only.empty() || only == "search") {
    std::string deep = make_deep(root);
    std::tie(ours, base) = compare(
        7,
        [&] {
          // With a name that matches no file, the search has to visit every entry. The result must
          // be empty.
          auto r = norvu_app_lib::search_files(deep, "zzz-no-match", 30);
          if (!r.ok() || !r->empty()) std::abort();
        },
        [&] {
          run_program({"find", deep, "-maxdepth", "6", "-name", "*zzz-no-match*"});
        });
    report("search_files no match, 200,704 files", ours, "find -maxdepth 6", base, 1.0);
  }
  if (only.empty() || only == "base64") {
    std::string big = make_big(root);
    std::tie(ours, base) = compare(
        7,
        [&] {
          auto r = norvu_app_lib::read_file_base64(big);
          // 94,371,840 bytes divide evenly by 3, so there is no padding: 94,371,840 / 3 × 4 =
          // 125,829,120 characters.
          if (!r.ok() || r->size() != 125829120) std::abort();
        },
        [&] {
          run_program({"base64", "-w0", big});
        });
    report("read_file_base64, 90 MiB", ours, "base64 -w0", base, 1.0);
  }
  return 0;
}
