// Line splitting at the edges of the 8192-byte read blocks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "claude/chat_readers.hpp"
#include "platform/process.hpp"

using norvu_app_lib::LineReader;

namespace {

std::vector<std::string> split(const std::string& bytes, std::size_t max_line = norvu_app_lib::kMaxToolLine) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    // Odd-sized writes, so block edges fall anywhere.
    for (std::size_t at = 0; at < bytes.size(); at += 5000)
      (void)norvu::platform::write_all(fds[1], std::string_view(bytes).substr(at, 5000));
    close(fds[1]);
  });
  LineReader reader(fds[0], max_line);
  std::vector<std::string> lines;
  std::string line, error;
  for (LineReader::Got got;
       (got = reader.next(line, error)) == LineReader::Got::Line || got == LineReader::Got::TooLong;)
    lines.push_back(got == LineReader::Got::Line ? line : "too long: " + std::to_string(reader.line_bytes()));
  writer.join();
  close(fds[0]);
  return lines;
}

}  // namespace

TEST(LineReader, SplitsAcrossBlockEdges) {
  const std::string a(8191, 'a'), b(20000, 'b');
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"x", {"x"}},
      {"x\r", {"x\r"}},                      // no newline: the "\r" stays
      {"x\r\r\n", {"x\r"}},                  // only one "\r" goes
      {a + "\r\n" + "next\n", {a, "next"}},  // "\r" last in a block, "\n" first in the next
      {b + "\n" + b, {b, b}},
      {"one\n\ntwo\r\n", {"one", "", "two"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.input), c.lines) << c.input.substr(0, 20);
}

TEST(LineReader, LinesOverTheLimitAreDroppedAndCounted) {
  const std::string big(30000, 'b');  // spans several blocks
  struct Case {
    std::string input;
    std::size_t max;
    std::vector<std::string> lines;
  } cases[] = {
      {"0123456789\n", 10, {"0123456789"}},
      {"0123456789x\nok\n", 10, {"too long: 11", "ok"}},
      {"ok\n0123456789x", 10, {"ok", "too long: 11"}},  // the last line has no newline
      {big + "\n" + big + "\nafter\n", 10000, {"too long: 30000", "too long: 30000", "after"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.input, c.max), c.lines) << c.input.substr(0, 20);
  EXPECT_EQ(norvu_app_lib::too_long_line_text(1'200'000'000),
            "A line of the tool's output is too large to show here (1200 MB, limit 64 MB)");
}
