// Deep links: sign-in callbacks opened as norvu://auth… reach the page as
// `auth:callback`. These URLs carry sign-in tokens, so nothing here logs.
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/url.hpp"
#include "json/value.hpp"

namespace norvu_app_lib {

void handle_open_url(AppHandle& app, const std::string& payload_json) {
  auto payload = norvu::json::parse(payload_json);
  if (!payload) return;
  const norvu::json::Array* items = payload->as_array();
  if (!items) return;

  // All or nothing: one unreadable element drops the whole announcement.
  std::vector<std::string> hrefs;
  hrefs.reserve(items->size());
  for (const auto& item : *items) {
    const std::string* text = item.as_string();
    if (!text) return;
    auto url = norvu::url::parse(*text);
    if (!url) return;
    hrefs.push_back(url->href());
  }

  static constexpr std::string_view kPrefix = "norvu://auth";
  for (const auto& href : hrefs) {
    if (std::string_view(href).substr(0, kPrefix.size()) != kPrefix) continue;
    std::string event_payload;
    norvu::json::write_string(event_payload, href);
    (void)app.emit("auth:callback", std::move(event_payload));
  }
}

}  // namespace norvu_app_lib
