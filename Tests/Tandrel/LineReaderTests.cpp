/*
 * Tests LineReader on a pipe: a writer thread feeds an input and then closes its end, while the
 * reader returns lines, marks lines over the limit as overlong, and finally reports the end of
 * input. Cases cover a last line without a line feed, empty lines, raw bytes, and, with the real
 * limit, lines that span chunks and one far larger than the limit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Foundation/UniqueFd.h"
#include "Sources/Tandrel/LineReader.h"

namespace korvanite {
namespace {

using Kind = LineReader::Line::Kind;

// What the reader makes of a whole input: each line's text, "<overlong>" for a skipped line, until
// the end of input.
std::vector<std::string> readAll(const std::string& input, std::size_t maximumLineLength) {
  int ends[2];
  if (::pipe(ends) != 0) {
    throw std::runtime_error("pipe");
  }
  platform::UniqueFd readEnd(ends[0]);
  platform::UniqueFd writeEnd(ends[1]);
  // The writer runs on its own thread because a pipe holds only a limited amount. Writing all of a
  // large input before reading would block.
  std::thread writer([&] {
    std::size_t offset = 0;
    while (offset < input.size()) {
      const ssize_t written = ::write(writeEnd.get(), input.data() + offset, input.size() - offset);
      if (written <= 0) {
        break;
      }
      offset += static_cast<std::size_t>(written);
    }
    // Closing the write end is what lets the reader see the end of input.
    writeEnd.reset();
  });
  LineReader reader(std::move(readEnd), maximumLineLength);
  std::vector<std::string> lines;
  while (true) {
    LineReader::Line line = reader.next();
    if (line.kind == Kind::endOfInput) {
      break;
    }
    // An overlong line carries no text, so a marker stands in for it.
    lines.push_back(line.kind == Kind::overlong ? "<overlong>" : line.text);
  }
  writer.join();
  // After the end of input, a further next() must report the end again rather than block.
  EXPECT_EQ(reader.next().kind, Kind::endOfInput) << "the end of input is reported again";
  return lines;
}

struct Case {
  const char* name;
  std::string input;
  std::vector<std::string> lines;
};

TEST(LineReader, SplitsLinesAndSkipsOverlongOnes) {
  // With a limit of 8, eight bytes is still a line and nine is overlong.
  const std::string limit(8, 'a');
  const std::string tooLong(9, 'b');
  const std::vector<Case> cases{
      {"plain lines", "one\ntwo\n", {"one", "two"}},
      {"last line without line feed", "one\ntwo", {"one", "two"}},
      {"empty lines are lines", "\n\nx\n", {"", "", "x"}},
      {"nothing", "", {}},
      {"line of exactly the limit", limit + "\n", {limit}},
      {"over-long line between others", "a\n" + tooLong + "\nc\n", {"a", "<overlong>", "c"}},
      {"over-long last line without line feed", "a\n" + tooLong, {"a", "<overlong>"}},
      {"bytes are passed on undecoded", std::string("\xff\x00z\n", 4), {std::string("\xff\x00z", 3)}},
  };
  for (const Case& testCase : cases) {
    EXPECT_EQ(readAll(testCase.input, 8), testCase.lines) << testCase.name;
  }
}

TEST(LineReader, LinesAcrossChunksAndAHugeLineWithTheRealLimit) {
  // A line longer than a chunk, one of exactly 1 MiB, and one far over the limit that is never held
  // whole, each followed by an ordinary line.
  const std::string spanning(LineReader::chunkSize + 17, 's');
  // A line of exactly the limit is accepted with the real limit as well.
  const std::string exactlyLimit(LineReader::defaultMaximumLineLength, 'l');
  // Over three times the limit: the reader must skip it without holding it whole and still find
  // "z" after it.
  const std::string huge(3 * LineReader::defaultMaximumLineLength + 5, 'h');
  const std::string input = spanning + "\nx\n" + exactlyLimit + "\ny\n" + huge + "\nz\n";
  const std::vector<std::string> lines = readAll(input, LineReader::defaultMaximumLineLength);
  // Six lines: each of the three long lines followed by its short one.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], spanning);
  EXPECT_EQ(lines[1], "x");
  EXPECT_EQ(lines[2], exactlyLimit);
  EXPECT_EQ(lines[3], "y");
  EXPECT_EQ(lines[4], "<overlong>");
  EXPECT_EQ(lines[5], "z");
}

}  // namespace
}  // namespace korvanite
