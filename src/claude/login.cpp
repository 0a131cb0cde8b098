// The sign-in page opens in the user's browser; we never wait for it.
#include "app/commands.hpp"

namespace norvu_app_lib {

Status open_login(AppHandle& app, const std::string& url) {
  auto opened = app.open_url(url);
  if (!opened) return norvu::fail("Failed to open login page: " + opened.error());
  return norvu::Ok();
}

}  // namespace norvu_app_lib
