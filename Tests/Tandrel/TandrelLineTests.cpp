// The helper's start, its census mode and its answers to lines that are not commands it can carry out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Tests/Tandrel/TandrelTestSupport.h"

namespace korvanite::tandreltest {
namespace {

// The error text the helper puts in each reply to a line it cannot read as a command; the replies
// below are compared byte for byte, so it must match the helper's text exactly.
constexpr const char* unreadableText = "Der Befehl an die Displayverwaltung konnte nicht gelesen werden.";
// The error text for a line longer than the helper accepts; the reply comes while the rest of the
// line is still being sent.
constexpr const char* overlongText = "Der Befehl an die Displayverwaltung ist zu lang.";
// A request identifier in upper case; one case sends it in lower case and expects it echoed back
// in this form.
constexpr const char* requestID = "0D8B2A6E-1C43-4F7A-9D6E-3F2B1A0C9E8D";

// The most memory the process has held resident, from /proc/<pid>/status (unused under sanitizers,
// whose shadow memory says nothing about the helper's own use).
[[maybe_unused]] long peakResidentKiB(pid_t pid) {
  // The status file is read line by line; VmHWM is the kernel's high-water mark of resident
  // memory, given in kB.
  std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      // The value after the six-character "VmHWM:" prefix is parsed; std::stol skips the padding
      // and stops at " kB", so "VmHWM:    5120 kB" yields 5120.
      return std::stol(line.substr(6));
    }
  }
  // A missing field fails the test but still returns 0, so the caller's comparison runs.
  ADD_FAILURE() << "no VmHWM for process " << pid;
  return 0;
}

// Each test builds its own world from the "fixtures" preset, so the tests share no display state.
class TandrelLineTest : public ::testing::Test {
 protected:
  TestWorld world{"fixtures"};
};

TEST_F(TandrelLineTest, EmptyInputEndsAtOnceWithoutOutput) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  // With stdin closed before any line, the helper must exit with status 0 and write nothing.
  helper.closeInput();
  const auto status = helper.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(helper.remainingOutput(), "");
}

TEST_F(TandrelLineTest, LinesThatAreNoCommandsGetAnErrorReplyEach) {
  struct Case {
    const char* name;
    std::string line;
    std::string reply;  // the whole reply line
  };
  // The second case sends this lower-case form and expects the reply to carry requestID in upper
  // case.
  const std::string lowerCaseID = "0d8b2a6e-1c43-4f7a-9d6e-3f2b1a0c9e8d";
  // Without observedDisplays a stop is readable but not valid, so its reply keeps the identifier
  // and uses invalidText instead of unreadableText.
  const std::string stopWithoutCensus =
      std::string(R"({"protocolVersion":2,"requestID":")") + requestID + R"(","operation":"stop"})";
  const std::string stop = std::string(R"({"protocolVersion":2,"requestID":")") + requestID +
                           R"(","operation":"stop","observedDisplays":[]})";
  // Deep enough to overflow the stack of a reader that builds or destroys it recursively.
  const std::string deeplyNested = std::string(R"({"requestID":")") + requestID + R"(","a":)" +
                                   std::string(70'000, '[') + std::string(70'000, ']') + R"(,"b":0})";
  // A reply without requestID is expected wherever the line gives no identifier to echo, or is not
  // read as valid JSON at all: not JSON, invalid UTF-8, an empty line, a NUL byte after the
  // object, or the deep nesting.
  const std::vector<Case> cases{
      {"empty object", "{}",
       std::string(R"({"protocolVersion":2,"success":false,"error":")") + unreadableText + "\"}"},
      {"only a request identifier, echoed in upper case", R"({"requestID":")" + lowerCaseID + "\"}",
       std::string(R"({"protocolVersion":2,"requestID":")") + requestID + R"(","success":false,"error":")" +
           unreadableText + "\"}"},
      {"not JSON", "stop please",
       std::string(R"({"protocolVersion":2,"success":false,"error":")") + unreadableText + "\"}"},
      {"invalid UTF-8", "{\"requestID\":\"\xff\"}",
       std::string(R"({"protocolVersion":2,"success":false,"error":")") + unreadableText + "\"}"},
      {"empty line", "",
       std::string(R"({"protocolVersion":2,"success":false,"error":")") + unreadableText + "\"}"},
      {"unknown operation",
       std::string(R"({"protocolVersion":2,"requestID":")") + requestID +
           R"(","operation":"explode","observedDisplays":[]})",
       std::string(R"({"protocolVersion":2,"requestID":")") + requestID + R"(","success":false,"error":")" +
           unreadableText + "\"}"},
      {"stop without census", stopWithoutCensus,
       std::string(R"({"protocolVersion":2,"requestID":")") + requestID + R"(","success":false,"error":")" +
           invalidText + "\"}"},
      {"a stop followed by a NUL byte and more", stop + std::string(1, '\0') + " trailing garbage }}}",
       std::string(R"({"protocolVersion":2,"success":false,"error":")") + unreadableText + "\"}"},
      {"70,000 nested arrays", deeplyNested,
       std::string(R"({"protocolVersion":2,"success":false,"error":")") + unreadableText + "\"}"},
      {"protocol version 3",
       std::string(R"({"protocolVersion":3,"requestID":")") + requestID +
           R"(","operation":"stop","observedDisplays":[]})",
       std::string(R"({"protocolVersion":2,"requestID":")") + requestID + R"(","success":false,"error":")" +
           invalidText + "\"}"},
  };
  // One helper serves every case in turn, so each case also checks that the earlier lines left it
  // able to read the next one.
  HelperRun helper(world.folder(), {"--test-fixtures"});
  for (const Case& testCase : cases) {
    // ASSERT ends the loop once a line cannot be sent, since later reads would have no helper to
    // answer.
    ASSERT_TRUE(helper.sendLine(testCase.line)) << testCase.name;
    EXPECT_EQ(helper.readLine(), testCase.reply) << testCase.name;
  }
  // The helper is still in its first phase and keeps serving.
  EXPECT_TRUE(helper.isRunning());
  // The logged failure names ownedDisplayID=0, because no session has created a display yet.
  EXPECT_NE(
      helper.log().find(std::string("Display command failed: ") + unreadableText + ", ownedDisplayID=0"),
      std::string::npos);
}

TEST_F(TandrelLineTest, AnOverlongLineIsAnsweredAndSkippedWithoutHoldingIt) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  // 24 MiB whose start is a readable request identifier: nothing of it may be echoed.
  std::string huge = std::string(R"({"requestID":")") + requestID + R"(","padding":")";
  // 24u << 20 is 24 × 1,048,576 = 25,165,824 bytes.
  huge.append(24u << 20, 'x');
  // Writing runs on its own thread so the replies can be read while the 24 MiB are still being
  // written.
  std::thread writer([&] {
    helper.send(huge);
    // This closes the string and the object and ends the overlong line; the helper skips
    // everything up to this line feed.
    helper.sendLine("\"}");
    // The following empty object shows by its reply that the helper starts reading afresh after
    // the skipped line.
    helper.sendLine("{}");
  });
  // Although the overlong line starts with a readable requestID, the reply carries none.
  EXPECT_EQ(helper.readLine(),
            std::string(R"({"protocolVersion":2,"success":false,"error":")") + overlongText + "\"}");
  EXPECT_EQ(helper.readLine(),
            std::string(R"({"protocolVersion":2,"success":false,"error":")") + unreadableText + "\"}");
  // Joined before the memory check and before stdin is closed, so that every write has finished.
  writer.join();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The line was never held whole: the helper's peak memory stays far below its length.
  EXPECT_LT(peakResidentKiB(helper.pid()), 12 * 1024);
#endif
  helper.closeInput();
  const auto status = helper.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
}

TEST_F(TandrelLineTest, SelectFirstIsRefusedAndStopFirstEndsTheHelper) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  // A select needs a mode and a preparationID; a random identifier names no preparation of this
  // helper.
  TandrelCommand select = command(Operation::select, DisplayCensus{});
  select.mode = testConfiguration().selectedMode();
  select.preparationID = platform::UUID::random();
  const TandrelReply refused = helper.exchange(select);
  EXPECT_FALSE(refused.success);
  EXPECT_EQ(refused.error, invalidText);
  // No errorCode: this refusal is not reported as a topology change.
  EXPECT_FALSE(refused.errorCode);

  // A stop with an empty census is accepted as the first command, after which the helper exits
  // with status 0 and writes nothing more.
  const TandrelReply stopped = helper.exchange(command(Operation::stop, DisplayCensus{}));
  EXPECT_TRUE(stopped.success);
  EXPECT_FALSE(stopped.error);
  EXPECT_FALSE(stopped.status);
  const auto status = helper.waitForExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->success());
  EXPECT_EQ(helper.remainingOutput(), "");
}

TEST_F(TandrelLineTest, RepliesFollowTheOrderOfTheCommandsAfterTheFirstPreparation) {
  HelperRun helper(world.folder(), {"--test-fixtures"});
  const DisplayCensus observed = census(world.folder());
  const TandrelCommand prepare = prepareCommand(observed);
  const TandrelCommand second = prepareCommand(observed);
  // All lines at once: the preparation starts the session, the rest is queued behind it.
  ASSERT_TRUE(helper.send(json::encodeText(prepare) + "\n{}\n" + json::encodeText(second) + "\n"));
  const auto first = json::decodeText<TandrelReply>(*helper.readLine());
  EXPECT_EQ(first.requestID, prepare.requestID);
  EXPECT_TRUE(first.success);
  const auto broken = json::decodeText<TandrelReply>(*helper.readLine());
  // The reply to "{}" is the one without requestID, which is how the test tells it apart.
  EXPECT_FALSE(broken.requestID);
  const auto last = json::decodeText<TandrelReply>(*helper.readLine());
  EXPECT_EQ(last.requestID, second.requestID);
  EXPECT_TRUE(last.success);
  // The second preparation gets a new preparationID of its own.
  EXPECT_NE(first.preparationID, last.preparationID);
  // A failure in the session also lists the online displays.
  EXPECT_NE(helper.log().find("online=1 vendor=19286 product=2 serial=1 mirror=0"), std::string::npos);
}

// --- Census mode

TEST_F(TandrelLineTest, CensusHasTheExactFormWithoutLineFeed) {
  // runProbe runs the helper in census mode; out holds its stdout and err its stderr.
  const ProbeRun plain = runProbe(world.folder());
  EXPECT_TRUE(plain.status.success());
  // The census is one flat JSON array that alternates display ID and attribute object, with keys
  // sorted by name and no trailing line feed.
  EXPECT_EQ(plain.out,
            R"([1,{"height":1080,"main":1,"mirror":0,"pixelHeight":1080,"pixelWidth":1920,"product":2,)"
            R"("refreshRate":60,"serial":1,"vendor":19286,"width":1920,"x":0,"y":0},)"
            R"(2,{"height":800,"main":0,"mirror":0,"pixelHeight":800,"pixelWidth":1280,"product":2,)"
            R"("refreshRate":60,"serial":2,"vendor":19286,"width":1280,"x":1920,"y":0}])");
  EXPECT_EQ(plain.err, "");

  // The second argument asks for physical sizes; only the two size keys may differ from the plain
  // census.
  const ProbeRun sized = runProbe(world.folder(), true);
  const auto sizedCensus = json::decodeText<DisplayCensus>(sized.out);
  const auto plainCensus = json::decodeText<DisplayCensus>(plain.out);
  ASSERT_EQ(sizedCensus.size(), 2u);
  // The fixtures measure 0.2745 mm per point: 527.04 x 296.46 mm and 351.36 x 219.6 mm.
  EXPECT_EQ(sizedCensus.at(1).at("widthMicrometers"), 527040);
  EXPECT_EQ(sizedCensus.at(1).at("heightMicrometers"), 296460);
  EXPECT_EQ(sizedCensus.at(2).at("widthMicrometers"), 351360);
  EXPECT_EQ(sizedCensus.at(2).at("heightMicrometers"), 219600);
  // Without the two size keys each entry must equal the plain census entry for the same display.
  for (const auto& [displayID, attributes] : sizedCensus) {
    auto withoutSize = attributes;
    withoutSize.erase("widthMicrometers");
    withoutSize.erase("heightMicrometers");
    EXPECT_EQ(withoutSize, plainCensus.at(displayID));
  }
}

TEST_F(TandrelLineTest, CensusShowsMirrorsOriginsAndDisplaysWithoutReadableMode) {
  // Display 2 is set to mirror display 1, and reading display 1's mode record is made to fail.
  world.tool({"mirror", "2", "1"});
  world.tool({"fault", "add", "mode-record", "--display", "1"});
  const DisplayCensus observed = census(world.folder());
  ASSERT_EQ(observed.size(), 2u);
  const auto& first = observed.at(1);
  EXPECT_FALSE(first.contains("width")) << "no mode attributes when the mode cannot be read";
  EXPECT_FALSE(first.contains("refreshRate"));
  // Attributes that do not come from the mode, such as main, stay for a display whose mode cannot
  // be read.
  EXPECT_EQ(first.at("main"), 1);
  const auto& second = observed.at(2);
  EXPECT_EQ(second.at("mirror"), 1);
  EXPECT_EQ(second.at("x"), 0) << "a mirror takes its master's origin";
  EXPECT_EQ(second.at("width"), 1280);
}

TEST_F(TandrelLineTest, CensusOfAnUnreadableListFailsWithItsText) {
  // A world with no displays gives "[]", not a failure; only the injected fault with code 1001
  // makes the census fail.
  world.tool({"init", "empty"});
  EXPECT_EQ(runProbe(world.folder()).out, "[]");
  world.tool({"fault", "add", "private-list", "--code", "1001"});
  const ProbeRun failed = runProbe(world.folder());
  EXPECT_TRUE(failed.status.exited);
  EXPECT_EQ(failed.status.code, 1);
  EXPECT_EQ(failed.out, "");
  // The fault's code appears in parentheses, and the stderr text ends with a line feed, unlike the
  // census on stdout.
  EXPECT_EQ(failed.err, "Die Online-Displays konnten nicht gelesen werden (macOS 1001).\n");
}

TEST_F(TandrelLineTest, ACensusOnAFifoInPlaceOfTheWorldFailsInsteadOfHanging) {
  std::filesystem::remove(world.directory() / "world.json");
  // Opening a FIFO for reading blocks until a writer appears, and this one never gets a writer;
  // the census must not wait on it.
  ASSERT_EQ(::mkfifo((world.directory() / "world.json").c_str(), 0600), 0);
  auto probe = platform::ChildProcess::launch({tandrelPath,
                                               {"--probe"},
                                               platform::StreamMode::null,
                                               platform::StreamMode::null,
                                               platform::StreamMode::null});
  // At most ten seconds; on timeout the child is killed and reaped so that no process outlives the
  // test.
  const auto status = probe->waitFor(10s);
  if (!status) {
    ::kill(probe->pid(), SIGKILL);
    probe->waitFor(10s);
  }
  ASSERT_TRUE(status) << "the census helper hangs on a FIFO";
  EXPECT_FALSE(status->success());
  // A death by signal would also fail success(); exited tells an error exit apart from a crash.
  EXPECT_TRUE(status->exited) << "killed by signal " << status->signalNumber;
}

}  // namespace
}  // namespace korvanite::tandreltest
