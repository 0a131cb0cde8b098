// quicklook_preview: hands a file to the previewer from a short-lived thread.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/commands.hpp"
#include "platform/previewer.hpp"
#include "vault/fs_util.hpp"

namespace norvu_app_lib {

namespace {
void quicklook_worker(std::string path) { norvu::platform::show_preview(path); }
}  // namespace

Status quicklook_preview(const std::string& path) {
  if (!norvu::vault::stat_path(path)) return norvu::fail("File does not exist");
  try {
    std::thread(quicklook_worker, path).detach();
  } catch (const std::system_error&) {
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }
  return norvu::Ok();
}

}  // namespace norvu_app_lib
