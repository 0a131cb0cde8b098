/*
 * Implements the helpers the tests share. TempDir makes a unique folder with mkdtemp and deletes
 * it on destruction, slurp and spit read and overwrite whole files in binary mode, write_zip
 * builds fixture archives with libzip, and ScopedEnv sets or unsets one environment variable and
 * restores it at scope end. slurp, spit and write_zip throw std::runtime_error on failure, so a
 * broken fixture stops the test.
 */
#include "test_files.hpp"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace norvu::testing {
namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "norvu-defaults-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in place, so templ.data() must be writable and afterwards
  // holds the final name.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // Every step reports through ec instead of throwing, since a destructor must not throw.
  std::error_code ec;
  // Tests make read-only folders now and then; open them up first.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // perm_options::add adds owner rwx to the existing bits so remove_all can enter and empty the
    // folder.
    if (it->is_directory(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void spit(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + p.string());
  out << content;
}

void write_zip(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& entries) {
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const auto& [name, content] : entries) {
    // A trailing slash makes a folder entry with no data.
    if (!name.empty() && name.back() == '/') {
      if (zip_dir_add(za, name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip_dir_add failed");
      continue;
    }
    // The archive copies the bytes only at close: hand it its own copy.
    void* copy = std::malloc(content.size() + 1);
    std::copy(content.begin(), content.end(), static_cast<char*>(copy));
    // The final 1 hands the malloc'd buffer to libzip, which frees it.
    zip_source_t* src = zip_source_buffer(za, copy, content.size(), 1);
    // ZIP_FL_OVERWRITE replaces an earlier entry with the same name instead of failing.
    zip_int64_t idx = src ? zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) throw std::runtime_error("zip_file_add failed for " + name);
    // Stored, not deflated: tests can then find and spoil an entry's bytes.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close failed");
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
  // Records whether the variable existed and its old value before changing it.
  if (const char* old = std::getenv(name_.c_str())) {
    had_ = true;
    old_ = old;
  }
  // A null value unsets the variable instead of setting it.
  if (value)
    ::setenv(name_.c_str(), value, 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  // Puts back the recorded value, or unsets the variable if it did not exist before.
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

}  // namespace norvu::testing
