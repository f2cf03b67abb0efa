// krv-with-render-node: the command sees the machine's /dev with a render node added, the machine and
// every other process see nothing of it, and the command's process, status and signals are its own. The
// tool needs root; run by another user these tests are skipped, and fail under CI.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/DescriptorIO.h"
#include "Platform/Process/ChildProcess.h"
#include "Tests/Support/LoggedProcess.h"
#include "Tests/Support/RequiredTools.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kTool = std::string(KRV_BIN_DIR) + "/krv-with-render-node";
constexpr auto kLimit = 30s;

// What the devices look like to a shell: the names in /dev, the kinds of its mounts, the kind and number of
// some devices, where its links lead, and whether devices can be read and written.
constexpr const char* kDescribeDevices =
    "ls -A /dev; stat -f -c '%n %T' /dev/pts /dev/shm;"
    "stat -c '%n %F %t:%T' /dev/null /dev/zero /dev/urandom /dev/tty /dev/ptmx;"
    "readlink /dev/fd /dev/stdin; head -c 4 /dev/zero | wc -c; echo written > /dev/null && echo wrote";

struct Ended {
  platform::ExitStatus status;
  std::string output;
  std::string errors;
};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// What the descriptor gives until the text has come; less when it closes first.
std::string readUntil(int fd, const std::string& text) {
  std::string said;
  char byte = 0;
  while (said.find(text) == std::string::npos && platform::readSome(fd, &byte, 1) == 1) {
    said += byte;
  }
  return said;
}

std::string mountsOf(const std::string& process) {
  std::ifstream in("/proc/" + process + "/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class WithRenderNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { KRV_REQUIRE_ROOT("krv-with-render-node"); }

  // The command line started with its standard error in the log and pipes on its input and output.
  std::unique_ptr<platform::ChildProcess> launch(const std::vector<std::string>& command) {
    return launchWithErrorLog(command.front(), folder / "errors.log", {command.begin() + 1, command.end()});
  }

  // Runs the command line with nothing on its input; how it ended and what it wrote.
  Ended run(const std::vector<std::string>& command) {
    auto child = launch(command);
    child->takeStandardInput().reset();
    const platform::UniqueFd output = child->takeStandardOutput();
    Ended ended;
    ended.output = platform::readAtMost(output.get(), 1 << 20);
    const auto status = child->waitFor(kLimit);
    EXPECT_TRUE(status) << "did not end";
    if (status) {
      ended.status = *status;
    }
    ended.errors = korvanite::testing::readFile(folder / "errors.log");
    fs::remove(folder / "errors.log");
    return ended;
  }

  TemporaryFolder folder;
};

TEST_F(WithRenderNodeTest, TheCommandSeesTheMachinesDevicesWithARenderNodeAdded) {
  const Ended machine = run({"/bin/sh", "-c", kDescribeDevices});
  ASSERT_TRUE(machine.status.success()) << machine.errors;
  const Ended inside = run({kTool, "/bin/sh", "-c", kDescribeDevices});
  ASSERT_TRUE(inside.status.success()) << inside.errors;
  EXPECT_EQ(inside.errors, "");

  std::vector<std::string> expected = linesOf(machine.output);
  if (std::find(expected.begin(), expected.end(), "dri") == expected.end()) {
    expected.push_back("dri");
  }
  std::vector<std::string> seen = linesOf(inside.output);
  std::sort(expected.begin(), expected.end());
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected) << "inside:\n" << inside.output << "on the machine:\n" << machine.output;

  const Ended node = run({kTool, "/usr/bin/stat", "-c", "%n %F", "/dev/dri/renderD128"});
  EXPECT_TRUE(node.status.success()) << node.errors;
  EXPECT_EQ(node.output, fs::exists("/dev/dri/renderD128") ? "/dev/dri/renderD128 character special file\n"
                                                           : "/dev/dri/renderD128 regular empty file\n");
}

// While the command runs and after it ended, the machine's /dev and this process's mounts are as before.
TEST_F(WithRenderNodeTest, TheMachineAndOtherProcessesSeeNothingOfTheCommandsDevices) {
  const bool hadRenderNode = fs::exists("/dev/dri/renderD128");
  const std::string mounts = mountsOf("self");
  auto command = launch({kTool, "/bin/sh", "-c", "ls /dev/dri && echo ready && exec cat"});
  platform::UniqueFd input = command->takeStandardInput();
  const platform::UniqueFd output = command->takeStandardOutput();
  const std::string said = readUntil(output.get(), "ready\n");
  ASSERT_NE(said.find("ready\n"), std::string::npos)
      << "the command ended before it was ready: " << korvanite::testing::readFile(folder / "errors.log");
  EXPECT_NE(said.find("renderD128"), std::string::npos) << said;

  const std::string pid = std::to_string(command->pid());
  EXPECT_NE(fs::read_symlink("/proc/" + pid + "/ns/mnt"), fs::read_symlink("/proc/self/ns/mnt"))
      << "the command shares the machine's mount namespace";
  EXPECT_NE(mountsOf(pid), mounts);
  EXPECT_EQ(fs::exists("/dev/dri/renderD128"), hadRenderNode) << "a render node appeared on the machine";
  EXPECT_EQ(mountsOf("self"), mounts);

  input.reset();
  const auto status = command->waitFor(kLimit);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(fs::exists("/dev/dri/renderD128"), hadRenderNode);
  EXPECT_EQ(mountsOf("self"), mounts);
}

// The command takes the tool's place: its process number is the one started, and how it ends is how the
// tool ends.
TEST_F(WithRenderNodeTest, TheCommandsProcessStatusAndSignalsAreItsOwn) {
  struct Case {
    const char* script;
    bool exited;
    int value;  // the exit code or the signal
  };
  const Case cases[] = {
      {"exit 0", true, 0},
      {"exit 7", true, 7},
      {"kill -TERM $$", false, SIGTERM},
      {"kill -KILL $$", false, SIGKILL},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.script);
    const Ended ended = run({kTool, "/bin/sh", "-c", testCase.script});
    EXPECT_EQ(ended.status.exited, testCase.exited) << ended.errors;
    EXPECT_EQ(testCase.exited ? ended.status.code : ended.status.signalNumber, testCase.value);
  }

  auto command = launch({kTool, "/bin/sh", "-c", "echo $$ && exec cat"});
  const platform::UniqueFd output = command->takeStandardOutput();
  const std::string said = readUntil(output.get(), "\n");
  EXPECT_EQ(said, std::to_string(command->pid()) + "\n");
  // A signal sent to the process started reaches the command.
  command->sendSignal(SIGTERM);
  const auto status = command->waitFor(kLimit);
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->exited);
  EXPECT_EQ(status->signalNumber, SIGTERM);
}

// When the tool cannot run the command it says why in one line and ends with the status env would.
TEST_F(WithRenderNodeTest, ACommandThatCannotRunEndsWithOneLineAndEnvsStatus) {
  KRV_REQUIRE_TOOLS("/usr/bin/setpriv");
  struct Case {
    std::vector<std::string> command;
    int code;
    std::string error;
  };
  const std::string text = folder.write("text", "not a program\n").string();
  const Case cases[] = {
      {{kTool}, 125, "usage: krv-with-render-node COMMAND [ARGUMENT...]\n"},
      {{kTool, "/nonexistent/krv-command"},
       127,
       "krv-with-render-node: /nonexistent/krv-command: No such file or directory\n"},
      {{kTool, text}, 126, "krv-with-render-node: " + text + ": Permission denied\n"},
      // Another user than root.
      {{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kTool, "/bin/true"},
       125,
       "krv-with-render-node: a mount namespace of its own needs root (CAP_SYS_ADMIN): Operation not "
       "permitted\n"},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.command.back());
    const Ended ended = run(testCase.command);
    EXPECT_TRUE(ended.status.exited);
    EXPECT_EQ(ended.status.code, testCase.code);
    EXPECT_EQ(ended.errors, testCase.error);
    EXPECT_EQ(ended.output, "");
  }
}

}  // namespace
}  // namespace korvanite::testsupport
