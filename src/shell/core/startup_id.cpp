#include "shell/core/startup_id.hpp"

#include <charconv>

namespace norvu::shell {

std::uint32_t startup_id_time(std::string_view id) {
  // The time follows the last "_TIME", as the launcher appended it.
  const auto at = id.rfind("_TIME");
  if (at == std::string_view::npos) return 0;
  const std::string_view digits = id.substr(at + 5);
  std::uint32_t time = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (ec != std::errc() || end == digits.data()) return 0;
  return time;
}

}  // namespace norvu::shell
