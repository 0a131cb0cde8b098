#include "shell/core/fs_plugin.hpp"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "common/os_error.hpp"
#include "shell/core/permissions.hpp"

namespace norvu::shell {

namespace fs = std::filesystem;

namespace {

Result<std::string> path_arg(const json::Value& args) {
  const json::Value* p = args.find("path");
  if (p == nullptr || !p->is_string()) return fail("missing required key path");
  const std::string& s = *p->as_string();
  // Paths may come as file:// URLs too.
  std::string path = s.rfind("file://", 0) == 0 ? s.substr(7) : s;
  if (!opener_path_allowed(path)) return fail("forbidden path: " + s);
  return path;
}

// Only a JSON boolean true counts; a missing options object, the string "true" or the number 1 all
// read as false.
bool option(const json::Value& args, std::string_view key) {
  const json::Value* o = args.find("options");
  const json::Value* v = o != nullptr ? o->find(key) : nullptr;
  return v != nullptr && std::holds_alternative<bool>(v->v) && std::get<bool>(v->v);
}

Result<std::string> read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("failed to open file at path: " + path + " with error: " + last_os_error());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Line readers opened by read_text_file_lines, by resource id.
struct LineReaders {
  // Guards next and open; ids start at 1 and are never reused.
  std::mutex mu;
  std::int64_t next = 1;
  std::map<std::int64_t, std::shared_ptr<std::ifstream>> open;
};
LineReaders& readers() {
  static LineReaders r;
  return r;
}

}  // namespace

Result<json::Value> fs_command(const std::string& command, const json::Value& args) {
  if (command == "read_text_file_lines_next") {
    const json::Value* rid = args.find("rid");
    if (rid == nullptr || !std::holds_alternative<std::int64_t>(rid->v)) return fail("missing required key rid");
    // Holding its own shared_ptr keeps the stream alive after the lock is released, even if the
    // entry is erased meanwhile.
    std::shared_ptr<std::ifstream> in;
    {
      std::lock_guard<std::mutex> lock(readers().mu);
      auto it = readers().open.find(std::get<std::int64_t>(rid->v));
      if (it == readers().open.end()) return fail("resource not found");
      in = it->second;
    }
    std::string line;
    if (std::getline(*in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return json::Value(json::Array{json::Value(line), json::Value(false)});
    }
    // End of file or a read error ends the resource: the reply is [null, true], and a later call
    // with this rid fails with "resource not found".
    std::lock_guard<std::mutex> lock(readers().mu);
    readers().open.erase(std::get<std::int64_t>(rid->v));
    return json::Value(json::Array{json::Value(nullptr), json::Value(true)});
  }

  // Unknown commands also pass through here, so one sent without a valid path reports the path
  // error rather than "not found".
  auto path = path_arg(args);
  if (!path) return fail(path.error());
  std::error_code ec;

  if (command == "exists") return json::Value(fs::exists(*path, ec));
  if (command == "mkdir") {
    // create_directories returns false for a directory that already exists, so the recursive form
    // checks only ec. The plain form treats false as failure and reports EEXIST, so mkdir of an
    // existing folder without recursive fails.
    const bool ok =
        option(args, "recursive") ? (fs::create_directories(*path, ec), !ec) : fs::create_directory(*path, ec);
    if (ec || !ok)
      return fail("failed to create directory at path: " + *path +
                  " with error: " + os_error(ec ? ec.value() : EEXIST));
    return json::Value(nullptr);
  }
  if (command == "read_dir") {
    json::Array out;
    for (fs::directory_iterator it(*path, ec), end; !ec && it != end; it.increment(ec)) {
      // Errors for a single entry only leave that flag false; the entry is still listed, while a
      // failed iteration step fails the whole command.
      std::error_code e2;
      json::Object entry;
      entry["name"] = it->path().filename().string();
      entry["isDirectory"] = it->is_directory(e2);
      entry["isFile"] = it->is_regular_file(e2);
      entry["isSymlink"] = it->is_symlink(e2);
      out.emplace_back(std::move(entry));
    }
    if (ec) return fail("failed to read directory at path: " + *path + " with error: " + os_error(ec.value()));
    return json::Value(std::move(out));
  }
  if (command == "read_file") {
    auto data = read_whole(*path);
    if (!data) return fail(data.error());
    json::Array bytes;
    bytes.reserve(data->size());
    // Each byte becomes an integer from 0 to 255: "Hi" gives [72,105].
    for (unsigned char c : *data) bytes.emplace_back(static_cast<std::int64_t>(c));
    return json::Value(std::move(bytes));
  }
  if (command == "read_text_file") {
    auto data = read_whole(*path);
    if (!data) return fail(data.error());
    return json::Value(std::move(*data));
  }
  if (command == "read_text_file_lines") {
    auto in = std::make_shared<std::ifstream>(*path, std::ios::binary);
    if (!*in) return fail("failed to open file at path: " + *path + " with error: " + last_os_error());
    std::lock_guard<std::mutex> lock(readers().mu);
    const auto rid = readers().next++;
    readers().open[rid] = in;
    return json::Value(rid);
  }
  if (command == "write_text_file") {
    const json::Value* data = args.find("data");
    if (data == nullptr || !data->is_string()) return fail("missing required key data");
    const bool append = option(args, "append");
    std::ofstream out(*path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    if (!out) return fail("failed to open file at path: " + *path + " with error: " + last_os_error());
    out << *data->as_string();
    // Closing flushes, so the check afterwards also catches write errors that only appear on
    // flush.
    out.close();
    if (!out) return fail("failed to write file at path: " + *path + " with error: " + last_os_error());
    return json::Value(nullptr);
  }
  return fail("Command plugin:fs|" + command + " not found");
}

}  // namespace norvu::shell
