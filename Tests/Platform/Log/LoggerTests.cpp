/*
 * Checks logging from both sides. Logger and appLogger write entries carrying subsystem, category,
 * level and message to the sink they are given, and never to standard output.
 * JournalSocket::encode builds journal datagrams: a plain field is "KEY=value\n", and a value
 * containing a line feed is written as the key, a line feed, the length as eight little-endian
 * bytes, the value and a line feed. SystemLogSink sends such datagrams to a socket path, and when
 * nothing listens there it writes one line to standard error instead.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <vector>

#include "Platform/Bundle/ApplicationIdentity.h"
#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Log/JournalSocket.h"
#include "Platform/Log/Logger.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {
namespace {

TEST(Logger, EntriesCarrySubsystemCategoryAndLevel) {
  testsupport::LogCapture log;
  // appLogger uses applicationIdentifier() as the subsystem, while the three-argument Logger names
  // its own subsystem and category.
  appLogger("DisplayBackend", log).info("restoreResult stage=final success=1");
  Logger("other", "Tandrel", log).error("failed");

  const std::vector<LogEntry> entries = log.entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].subsystem, applicationIdentifier());
  EXPECT_EQ(entries[0].category, "DisplayBackend");
  EXPECT_EQ(entries[0].level, LogLevel::info);
  EXPECT_EQ(entries[0].message, "restoreResult stage=final success=1");
  EXPECT_EQ(entries[1].subsystem, "other");
  EXPECT_EQ(entries[1].level, LogLevel::error);
}

TEST(Logger, EachLoggerWritesToTheSinkItWasGiven) {
  testsupport::LogCapture first;
  testsupport::LogCapture second;
  appLogger("Tandrel", first).error("one");
  appLogger("Tandrel", second).notice("two");
  EXPECT_EQ(first.messages(), std::vector<std::string>{"one"});
  EXPECT_EQ(second.messages(), std::vector<std::string>{"two"});
}

TEST(Logger, NeverWritesToStandardOutput) {
  ::testing::internal::CaptureStdout();
  // With no sink given, the default sink is used. The test only checks that nothing reaches
  // standard output.
  appLogger("Tandrel").notice("to the journal or standard error only");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(JournalSocket, EncodesPlainValuesAsLinesAndValuesWithLineFeedsWithTheirLength) {
  struct Case {
    const char* name;
    std::string value;
    std::string datagram;
  };
  const std::vector<Case> cases{
      {"plain", "restore done", "MESSAGE=restore done\n"},
      {"empty", "", "MESSAGE=\n"},
      {"equals sign inside", "a=b", "MESSAGE=a=b\n"},
      {"line feed", "one\ntwo", std::string("MESSAGE\n\x07\0\0\0\0\0\0\0one\ntwo\n", 24)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JournalSocket::encode({{"MESSAGE", c.value}}), c.datagram) << c.name;
  }
}

// A journal socket of the test's own: what the logger sends arrives here.
class JournalLoggerTest : public ::testing::Test {
 protected:
  // The socket is non-blocking, so received() returns at once instead of hanging when the logger
  // sent nothing.
  JournalLoggerTest() : socket_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socketPath();
    // sun_path was zero-filled by the initializer, so copying only the path's characters still
    // leaves it terminated.
    std::memcpy(address.sun_path, path.c_str(), path.size());
    EXPECT_EQ(::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }

  std::string socketPath() const { return (folder_.path() / "journal").string(); }

  // The next datagram; empty when none is waiting.
  std::string received() {
    char buffer[65536];
    const ssize_t count = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    // recv returns -1 when nothing is waiting, and that maps to an empty string.
    return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
  }

  testsupport::TemporaryFolder folder_;
  UniqueFd socket_;
};

TEST_F(JournalLoggerTest, AnEntryCarriesMessagePrioritySubsystemAndCategory) {
  const SystemLogSink journal(socketPath());
  appLogger("Tandrel", journal).error("Display command failed");
  const std::string subsystem(applicationIdentifier());
  // Fields arrive in this order: MESSAGE, PRIORITY (3 is syslog's error level), SYSLOG_IDENTIFIER
  // taken from the category, then KRV_SUBSYSTEM and KRV_CATEGORY.
  EXPECT_EQ(received(),
            "MESSAGE=Display command failed\nPRIORITY=3\nSYSLOG_IDENTIFIER=Tandrel\nKRV_SUBSYSTEM=" +
                subsystem + "\nKRV_CATEGORY=Tandrel\n");
  appLogger("DisplayRecovery", journal).notice("two\nlines");
  const std::string datagram = received();
  // "two\nlines" is 9 bytes, so the length-prefixed MESSAGE field takes 8 + 8 + 9 + 1 = 26 bytes.
  EXPECT_EQ(datagram.substr(0, 26), std::string("MESSAGE\n\x09\0\0\0\0\0\0\0two\nlines\n", 26));
  // Notice maps to syslog priority 5.
  EXPECT_NE(datagram.find("\nPRIORITY=5\n"), std::string::npos);
}

TEST_F(JournalLoggerTest, WithoutAJournalTheLineGoesToStandardErrorWithItsSubsystem) {
  socket_.reset();
  const SystemLogSink missing((folder_.path() / "missing").string());
  ::testing::internal::CaptureStderr();
  appLogger("default", missing).error("Korvanite Retina mode missing");
  // The fallback line has the form "<subsystem> [<category>] <level>: <message>" followed by a
  // line feed.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            std::string(applicationIdentifier()) + " [default] error: Korvanite Retina mode missing\n");
}

}  // namespace
}  // namespace korvanite::platform
