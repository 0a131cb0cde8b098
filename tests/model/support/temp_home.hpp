// A throw-away HOME and XDG_DATA_HOME for store tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace norvu::testing {

// For the object's lifetime, HOME and XDG_DATA_HOME point into a fresh temporary folder. The
// destructor restores the earlier values, or unsets a variable that was absent, and deletes the
// folder. Construct it before any code that reads either variable runs.
class TempHome {
 public:
  TempHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "norvu-store-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, which is why the
    // template is a mutable string.
    root_ = ::mkdtemp(tmpl.data());
    // Saved before setenv overwrites them, so the destructor can put back what the process had.
    save("HOME", home_);
    save("XDG_DATA_HOME", xdg_);
    // Only the home folder is made here; the data folder is left for the code under test to
    // create.
    std::filesystem::create_directories(root_ / "home");
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  ~TempHome() {
    restore("HOME", home_);
    restore("XDG_DATA_HOME", xdg_);
    std::error_code ec;
    // Owner permissions are restored first so remove_all can enter folders a test made read-only;
    // the error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path data_dir() const { return root_ / "data" / "com.kestrelmoorlab.norvu"; }
  std::filesystem::path conversations() const { return data_dir() / "conversations"; }

  static void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    // An unset variable leaves the slot empty, which restore turns into unsetenv.
    if (const char* v = std::getenv(name)) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot)
      ::setenv(name, slot->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::filesystem::path root_;
  std::optional<std::string> home_, xdg_;
};

}  // namespace norvu::testing
