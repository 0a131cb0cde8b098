#include "model/conversation_list.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "common/os_error.hpp"
#include "model/file_io.hpp"
#include "model/records_dom.hpp"

namespace norvu {

namespace {

std::optional<ConversationMeta> read_meta(const std::filesystem::path& path) {
  thread_local ReadBuffer buf;
  if (!read_file_into(path, buf)) return std::nullopt;
  auto meta = read_conversation_meta(buf.text());
  buf.trim(4u << 20);  // keep no huge buffer around
  if (!meta) return std::nullopt;
  return std::move(*meta);
}

}  // namespace

bool has_json_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "json";
}

Result<std::vector<ConversationMeta>> list_conversation_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::vector<ConversationMeta>{};
  DIR* d = ::opendir(dir.c_str());
  if (!d) return fail(last_os_error());
  std::vector<std::filesystem::path> files;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) break;  // the end, or an entry the listing could not report
    std::string_view name = e->d_name;
    if (has_json_extension(name)) files.push_back(dir / std::string(name));
  }
  ::closedir(d);

  // Every file is read and parsed in full on each call; spread the files
  // over the cores so a long history stays quick.
  std::vector<std::optional<ConversationMeta>> metas(files.size());
  std::size_t workers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 8);
  if (files.size() < 8) workers = 1;
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < files.size();) metas[i] = read_meta(files[i]);
  };
  std::vector<std::thread> threads;
  try {
    for (std::size_t t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: this one does the rest.
  }
  work();
  for (auto& t : threads) t.join();

  std::vector<ConversationMeta> list;
  list.reserve(files.size());
  for (auto& m : metas)
    if (m) list.push_back(std::move(*m));
  std::stable_sort(list.begin(), list.end(),
                   [](const ConversationMeta& a, const ConversationMeta& b) { return a.updated_at > b.updated_at; });
  return list;
}

}  // namespace norvu
