/*
 * Tests of small foundation pieces: UUIDs parsed from text, written upper-case, drawn at random
 * and carried as JSON strings; URLs checked for an absolute scheme and no blanks; writeAll, which
 * returns 0 or an errno value; and standardStream, which gives a close-on-exec copy of a standard
 * stream. The descriptor tests swap in pipes and restore standard input afterwards.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <string>
#include <thread>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/UniqueFd.h"

namespace korvanite::platform {
namespace {

// Only the hyphenated 8-4-4-4-12 hex form passes: no braces, no missing or wrong separator, no
// short or non-hex group. Writing and parsing again gives an equal value.
TEST(UUIDText, ParsesAnyCaseAndWritesUpperCase) {
  const auto lower = UUID::parse("0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7");
  ASSERT_TRUE(lower);
  EXPECT_EQ(lower->text(), "0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7");
  EXPECT_EQ(UUID::parse(lower->text()), lower);
  for (const char* bad : {"", "0E1F2A3B4C5D6E7F8091A2B3C4D5E6F7", "0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F",
                          "0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6FG", "{0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7}",
                          "0E1F2A3B_4C5D-6E7F-8091-A2B3C4D5E6F7"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(UUID::parse(bad));
  }
}

TEST(UUIDText, RandomIdentifiersAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int index = 0; index < 100; ++index) {
    const UUID uuid = UUID::random();
    // Index 14 is the first character of the third group, where the version digit sits; all 100
    // draws must also differ.
    EXPECT_EQ(uuid.text()[14], '4');
    EXPECT_TRUE(seen.insert(uuid.text()).second);
  }
}

TEST(UUIDText, TravelsAsUpperCaseJsonString) {
  const auto uuid = json::decodeText<UUID>("\"0e1f2a3b-4c5d-6e7f-8091-a2b3c4d5e6f7\"");
  EXPECT_EQ(json::encodeText(uuid), "\"0E1F2A3B-4C5D-6E7F-8091-A2B3C4D5E6F7\"");
  // Text that is not a UUID and a JSON number both fail decoding with DecodingError.
  EXPECT_THROW(json::decodeText<UUID>("\"nope\""), json::DecodingError);
  EXPECT_THROW(json::decodeText<UUID>("7"), json::DecodingError);
}

// A scheme must start with a letter and may go on with letters, digits, "+", "-" or ".", then ":";
// a space or newline anywhere fails. The scheme comes back lower-case.
TEST(URLCheck, AcceptsOnlyAbsoluteURLsWithoutSpaces) {
  const std::pair<const char*, bool> cases[] = {
      {"https://korvanite.io/help", true},
      {"mailto:support@korvanite.io", true},
      {"x-custom+scheme.v1:rest", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"", false},
      {"korvanite.io/help", false},
      {"/relative/path", false},
      {"://missing", false},
      {"1http://x", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"ht tp://x", false},
  };
  for (const auto& [text, valid] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(URL::parse(text).has_value(), valid);
  }
  EXPECT_EQ(URL::parse("HTTPS://EXAMPLE.ORG")->scheme(), "https");
  EXPECT_THROW(json::decodeText<URL>("\"not a url\""), json::DecodingError);
}

}  // namespace
}  // namespace korvanite::platform

namespace korvanite::platform {
namespace {

TEST(WriteAll, WritesEverythingOrNamesTheFailure) {
  int fds[2];
  // Both ends are non-blocking, so writeAll meets a full pipe it cannot block on and must still
  // deliver all 256 KiB.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);

  // Four times a pipe's capacity on a non-blocking end: the writer waits while a reader drains.
  const std::string data(4 * 65536, 'k');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    // The reader polls with a one-second limit and tries again, since its non-blocking read may
    // find nothing yet.
    while (received.size() < data.size()) {
      pollfd readable{readEnd.get(), POLLIN, 0};
      ::poll(&readable, 1, 1000);
      const ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
      if (count > 0) {
        received.append(buffer, static_cast<std::size_t>(count));
      }
    }
  });
  EXPECT_EQ(writeAll(writeEnd.get(), data), 0);
  reader.join();
  EXPECT_EQ(received, data);

  // A reader that has gone is an error value, never a signal (SIGPIPE is held back for this call).
  readEnd.reset();
  // Ignoring SIGPIPE keeps the test process alive whatever writeAll does with the signal; previous
  // puts the old handler back afterwards.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous {};
  ::sigaction(SIGPIPE, &ignore, &previous);
  EXPECT_EQ(writeAll(writeEnd.get(), "x"), EPIPE);
  ::sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(writeAll(-1, "x"), EBADF);
  // An empty write reports success even on a bad descriptor.
  EXPECT_EQ(writeAll(-1, ""), 0);
}

TEST(StandardStream, ACopyReadsTheSameStreamAndClosesOnlyItself) {
  // Standard input becomes a pipe for this test and is put back after it.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  UniqueFd readEnd(fds[0]);
  UniqueFd writeEnd(fds[1]);
  // The real standard input is parked on a close-on-exec descriptor numbered 3 or higher, so it
  // can be restored at the end.
  const UniqueFd saved(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3));
  ASSERT_EQ(::dup2(readEnd.get(), STDIN_FILENO), STDIN_FILENO);
  {
    const UniqueFd copy = standardStream(StandardStream::input);
    ASSERT_TRUE(copy);
    // The copy is a new descriptor above the three standard ones, so closing it cannot close a
    // standard stream.
    EXPECT_GT(copy.get(), STDERR_FILENO);
    EXPECT_NE(::fcntl(copy.get(), F_GETFD) & FD_CLOEXEC, 0) << "a started program does not inherit it";
    ASSERT_EQ(writeAll(writeEnd.get(), "line\n"), 0);
    char buffer[16];
    const std::ptrdiff_t count = readSome(copy.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<std::size_t>(count) : 0), "line\n");
  }
  // F_GETFD fails only on a closed descriptor, so -1 here would mean that closing the copy took
  // standard input with it.
  EXPECT_NE(::fcntl(STDIN_FILENO, F_GETFD), -1) << "closing the copy leaves the stream open";
  writeEnd.reset();
  char buffer[4];
  EXPECT_EQ(readSome(STDIN_FILENO, buffer, sizeof buffer), 0) << "the end of input, seen through the stream";

  // A stream that is not open has no copy.
  ASSERT_EQ(::close(STDIN_FILENO), 0);
  EXPECT_FALSE(standardStream(StandardStream::input));
  errno = 0;
  EXPECT_EQ(readSome(STDIN_FILENO, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EBADF);
  // saved is empty when standard input was already closed as the test began; then it stays closed.
  if (saved) {
    ::dup2(saved.get(), STDIN_FILENO);
  }
}

}  // namespace
}  // namespace korvanite::platform
