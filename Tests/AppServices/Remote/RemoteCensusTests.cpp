// The process census runner against stand-in tools written by the test, and the kernel's process
// identities of this test and of a child it starts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Platform/Process/ChildProcess.h"
#include "Platform/Process/KernelProcessIdentity.h"
#include "Sources/AppServices/Remote/Census/RemoteCensus.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

using testsupport::TemporaryFolder;

// Writes an executable shell script named ps into the folder. The runner is given this path, so
// each case controls the tool's output, exit status and lifetime.
std::filesystem::path script(const TemporaryFolder& folder, const std::string& body) {
  const auto path = folder.write("ps", "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

// Gives 0 when the file is missing or holds no number. The ASSERT_GT that follows catches that.
pid_t readPid(const std::filesystem::path& file) {
  std::ifstream stream(file);
  pid_t pid = 0;
  stream >> pid;
  return pid;
}

struct OutputCase {
  const char* name;
  std::string body;
  bool succeeds;
};

// 4194304 bytes is exactly 4 MiB and must come back whole; one byte more is refused. A non-zero
// exit, a death by signal and output that is not UTF-8 are refused too.
TEST(RemoteCensusRunner, AcceptsOutputUpToTheLimitAndRefusesFailures) {
  const OutputCase cases[] = {
      {"exactly 4 MiB", "head -c 4194304 /dev/zero | tr '\\000' a", true},
      {"one byte more", "head -c 4194305 /dev/zero | tr '\\000' a", false},
      {"exit status 1", "echo '1 0 Mon Dec 14 20:00:00 2026 /bin/x'; exit 1", false},
      {"killed by a signal", "kill -9 $$", false},
      {"not UTF-8", "printf '\\377\\n'", false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    TemporaryFolder folder;
    const auto text = RemoteCensus::output(script(folder, testCase.body));
    EXPECT_EQ(text.has_value(), testCase.succeeds);
    if (testCase.succeeds) {
      // The returned size equals outputLimit, so this case holds only while outputLimit is 4 MiB.
      EXPECT_EQ(text->size(), RemoteCensus::outputLimit);
    }
  }
}

// A path with no file behind it gives nullopt rather than an empty output.
TEST(RemoteCensusRunner, MissingToolGivesNothing) {
  TemporaryFolder folder;
  EXPECT_FALSE(RemoteCensus::output(folder / "no-such-tool"));
}

// Both scripts exec sleep 30, so the recorded pid is the sleeping process itself. The elapsed time
// must reach timeLimit but stay under timeLimit + 5 s, which proves the runner neither waits out
// the sleep nor ends early when the output closes before the process exits.
TEST(RemoteCensusRunner, HungToolIsKilledAndReapedAfterTheTimeLimit) {
  struct HangCase {
    const char* name;
    const char* body;
  };
  // A tool that keeps its output open, and one that closes it and lives on.
  const HangCase cases[] = {{"output open", "echo $$ > \"$0.pid\"; exec sleep 30"},
                            {"output closed", "echo $$ > \"$0.pid\"; exec >&-; exec sleep 30"}};
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    TemporaryFolder folder;
    const auto tool = script(folder, testCase.body);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RemoteCensus::output(tool));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, RemoteCensus::timeLimit);
    EXPECT_LT(elapsed, RemoteCensus::timeLimit + std::chrono::seconds(5));
    // The script wrote its pid next to itself, as its own path plus ".pid".
    const pid_t pid = readPid(tool.string() + ".pid");
    ASSERT_GT(pid, 0);
    // Reaped: the number names no process at all, not even a zombie.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

// The test sets PS_FORMAT, PS_PERSONALITY and LC_ALL in its own environment. The expected echo
// shows the fixed arguments, the two ps variables unset, LC_ALL as C and only the fixed PATH.
TEST(RemoteCensusRunner, ToolSeesOnlyTheFixedEnvironment) {
  TemporaryFolder folder;
  const auto tool = script(folder, "echo \"$*|${PS_FORMAT-unset}|${PS_PERSONALITY-unset}|$LC_ALL|$PATH\"");
  const korvanite::testing::ScopedEnvironment format("PS_FORMAT", "pid");
  const korvanite::testing::ScopedEnvironment personality("PS_PERSONALITY", "bsd");
  const korvanite::testing::ScopedEnvironment locale("LC_ALL", "de_DE.UTF-8");
  const auto text = RemoteCensus::output(tool);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "-axo pid=,uid=,lstart=,exe=|unset|unset|C|/usr/bin:/bin\n");
}

// Takes a real census in UTC and finds this test's own row. User, executable and start time,
// floored to whole seconds, must equal the kernel's identity.
TEST(RemoteCensusRunner, LiveCensusListsThisProcessWithItsKernelIdentity) {
  const auto rows = RemoteCensus::take(RemoteTimeZone::utc());
  ASSERT_TRUE(rows);
  const auto identity = platform::kernelProcessIdentity(::getpid());
  ASSERT_TRUE(identity);
  bool found = false;
  for (const auto& row : *rows) {
    if (row.id == ::getpid()) {
      found = true;
      EXPECT_EQ(row.userID, identity->userID);
      EXPECT_EQ(row.executable, identity->executable);
      EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(row.startedAt).time_since_epoch().count(),
                identity->birthSeconds);
    }
  }
  EXPECT_TRUE(found);
}

TEST(KernelProcessIdentity, DescribesThisProcessAndAChild) {
  const auto self = platform::kernelProcessIdentity(::getpid());
  ASSERT_TRUE(self);
  EXPECT_EQ(self->processID, ::getpid());
  EXPECT_EQ(self->userID, ::geteuid());
  EXPECT_EQ(self->executable, std::filesystem::canonical("/proc/self/exe").string());
  // The microsecond part must stay below one second.
  EXPECT_GE(self->birthMicroseconds, 0);
  EXPECT_LT(self->birthMicroseconds, 1'000'000);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  EXPECT_LE(self->birthSeconds, std::chrono::duration_cast<std::chrono::seconds>(now).count());

  platform::LaunchOptions options;
  options.executable = "/bin/sleep";
  options.arguments = {"30"};
  auto child = platform::ChildProcess::launch(options);
  // The child is queried while sleep is still running, so its identity must exist and its birth
  // cannot precede this process's.
  const auto identity = platform::kernelProcessIdentity(child->pid());
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->executable, std::filesystem::canonical("/bin/sleep").string());
  EXPECT_GE(identity->birthSeconds, self->birthSeconds);
  child->sendSignal(SIGKILL);
  // The wait reaps the killed child, after which its pid yields no identity.
  ASSERT_TRUE(child->waitFor(std::chrono::seconds(5)));
  EXPECT_FALSE(platform::kernelProcessIdentity(child->pid()));
}

// 0 and -1 never name a single process.
TEST(KernelProcessIdentity, NoIdentityForImpossibleNumbers) {
  EXPECT_FALSE(platform::kernelProcessIdentity(0));
  EXPECT_FALSE(platform::kernelProcessIdentity(-1));
}

}  // namespace
}  // namespace korvanite
