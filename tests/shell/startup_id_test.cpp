#include <gtest/gtest.h>

#include "shell/core/startup_id.hpp"

namespace norvu::shell {
namespace {

TEST(StartupId, TimeIsTheNumberAfterTheLastTimeMark) {
  const struct {
    const char* id;
    std::uint32_t time;
  } cases[] = {
      {"launcher-1234-host-norvu_app-0_TIME98765", 98765},
      {"_TIME42", 42},
      {"a_TIME1_TIME7", 7},
      {"x_TIME4294967295", 4294967295u},
      // not a time the X server can have: the current time instead
      {"x_TIME4294967296", 0},
      {"x_TIME", 0},
      {"x_TIMEabc", 0},
      {"no-time-here", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(startup_id_time(c.id), c.time) << c.id;
}

}  // namespace
}  // namespace norvu::shell
