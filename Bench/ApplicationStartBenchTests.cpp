// The start benchmark measures both programs in one round and prints every figure, with the machine's
// fonts or a desktop's and beside busy loops, offscreen with a tray of its own that ends with it, and fails
// with one clear line when either program cannot be measured or the fonts cannot be prepared. The figures
// themselves are never checked here; whether a ratio gets a verdict is. No test downloads fonts: their
// packages are made on the spot (FakeFontPackages.h), and every run of the bench keeps its font set in the
// test's own folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Bench/FakeFontPackages.h"
#include "Bench/RunningProcesses.h"
#include "Bench/SessionBusTray.h"
#include "Tests/DesktopHarness/Programs/ProgramEnvironment.h"
#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/Support/RequiredTools.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kTrayer[] = "/usr/bin/trayer";
constexpr char kXdotool[] = "/usr/bin/xdotool";
const fs::path kTrayHost = fs::path(KRV_BIN_DIR) / "krv-tray-host";

struct BenchResult {
  int status = -1;
  std::string output;
  std::string errors;
};

std::string read(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ApplicationStartBenchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_ = fs::temp_directory_path() / ("krv-bench-test-" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
  }
  void TearDown() override {
    if (tray_ && tray_->isRunning()) {
      tray_->sendTerminate();
      tray_->waitFor(10s);
    }
    if (server_) {
      server_->stop();
    }
    fs::remove_all(scratch_);
  }

  // A tray host on the display, once it has taken the tray. Like every program of the test, it keeps out of
  // the desktop session the test runs in.
  void startTray(const std::string& display) {
    tray_ = korvanite::platform::ChildProcess::launch(
        {kTrayer,
         {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24"},
         korvanite::platform::StreamMode::null,
         korvanite::platform::StreamMode::null,
         korvanite::platform::StreamMode::null,
         korvanite::testsupport::programEnvironment(korvanite::testsupport::unreachableSessionBus(scratch_),
                                                    {"DISPLAY=" + display})});
    const std::string search = "timeout 30 env DISPLAY=" + display + " " + kXdotool +
                               " search --sync --maxdepth 1 --class '^trayer$' >/dev/null 2>&1";
    EXPECT_EQ(std::system(search.c_str()), 0) << "the tray did not show";
  }

  // A private X server; its display name, empty when it did not start.
  std::string startXServer() {
    server_ = std::make_unique<korvanite::testsupport::PrivateXServer>("1280x800x24");
    EXPECT_TRUE(server_->running()) << server_->error();
    return server_->display();
  }

  // Runs the bench with arguments (none holds a quote), DISPLAY set to display or removed, and environment
  // as benchCommand takes it. It is found through PATH, after tools when given, and runs in another folder,
  // as when a person types its name. Its cache is the test's own.
  BenchResult runBench(const std::string& arguments, const std::string& display = {},
                       const fs::path& tools = {}, const std::string& environment = {}) const {
    const int status = std::system(benchCommand(arguments, display, tools, environment).c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(scratch_ / "out"), read(scratch_ / "err")};
  }

  // The shell's command that runs the bench as runBench does, its output in the files out and err of the
  // test's folder; environment, entries NAME='value', comes before the bench's name.
  std::string benchCommand(const std::string& arguments, const std::string& display, const fs::path& tools,
                           const std::string& environment = {}) const {
    const fs::path bench = KRV_APP_START_BENCH;
    const std::string path = (tools.empty() ? "" : tools.string() + ":") + bench.parent_path().string();
    return "cd '" + scratch_.string() + "' && env " +
           (display.empty() ? "-u DISPLAY" : "DISPLAY=" + display) + " XDG_CACHE_HOME='" + cache().string() +
           "' PATH='" + path + "':\"$PATH\" " + environment + " " + bench.filename().string() + " " +
           arguments + " >out 2>err";
  }

  fs::path cache() const { return scratch_ / "cache"; }
  fs::path fontSet() const { return cache() / "korvanite-bench" / "desktop-fonts"; }

  fs::path scratch_;
  std::unique_ptr<korvanite::testsupport::PrivateXServer> server_;
  std::unique_ptr<korvanite::platform::ChildProcess> tray_;
};

TEST_F(ApplicationStartBenchTest, MeasuresEveryFigureOfBothProgramsInOneRound) {
  KRV_REQUIRE_TOOLS(korvanite::testsupport::PrivateXServer::program, kTrayer, kXdotool,
                    korvanite::bench::SessionBusTray::busProgram);
  const std::string display = startXServer();
  startTray(display);
  // The desktop session the bench runs in has a tray host on its bus, as a developer's has: both programs
  // still show their icons in the X tray, where the menu figures are read, since neither reaches that bus.
  const korvanite::bench::SessionBusTray callersTray(scratch_ / "callers-session", kTrayHost, 30s);
  const BenchResult result =
      runBench("1 --idle 0.3", display, {}, "DBUS_SESSION_BUS_ADDRESS='" + callersTray.address() + "'");

  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  const std::string number = R"(\d+\.\d)";
  for (const std::string& figure : {
           "start to the status item: Korvanite " + number + " ms, bare Qt tray program " + number +
               " ms, ratio \\d+\\.\\d\\d \\(goal <= 1\\.3\\): (met|MISSED)",
           // On an X server, where both programs hold the same connection and tray window.
           "idle memory without a window: Korvanite " + number + " MB, bare Qt tray program " + number +
               " MB, ratio \\d+\\.\\d\\d \\(goal <= 1\\.2\\): (met|MISSED)",
           std::string("wake-ups while idle: \\d+ per minute over 0\\.3 s \\(goal 0\\): (met|MISSED)"),
           "settings window painted, first time: " + number +
               " ms \\(goal <= 100 on an idle machine\\): (met|MISSED)",
           "settings window on screen, first time: " + number +
               " ms \\(goal <= 100 on an idle machine\\): (met|MISSED)",
           "settings window painted, second time: " + number + " ms \\(no goal\\)",
           "memory with the settings window open: " + number + " MB",
           "settings window painted after the menu opened: " + number +
               " ms \\(goal <= 100 on an idle machine\\): (met|MISSED)",
           "settings window on screen after the menu opened: " + number +
               " ms \\(goal <= 100 on an idle machine\\): (met|MISSED)",
           "menu drawn after the click on the status icon: " + number +
               " ms \\(goal <= 25 on an idle machine\\): (met|MISSED)",
           "menu drawn after the click, against the bare Qt tray program: Korvanite " + number +
               " ms, bare Qt tray program " + number +
               " ms, ratio \\d+\\.\\d\\d \\(goal <= 1\\.2\\): (met|MISSED)",
           // The pointer moves every 100 ms of the first second, from the moment the menu is drawn.
           "highlight under the pointer in the first second after the click: Korvanite worst " + number +
               " ms, median " + number + " ms of [1-9]\\d* moves \\(goal <= 50\\): (met|MISSED)",
           "highlight under the pointer in the first second after the click: bare Qt tray program worst " +
               number + " ms, median " + number + " ms of [1-9]\\d* moves \\(goal <= 50\\): (met|MISSED)",
           // Whether the windows were still being got ready is the program's to say.
           "(settings window painted when chosen in the menu 150 ms after the click, before the windows were "
           "ready: median " +
               number + " ms, worst " + number + " ms in 1 of 1 rounds; cold: median " + number +
               " ms, worst " + number +
               " ms \\(goal: neither above the cold's\\): (met|MISSED)\n"
               "settings window on screen when chosen in the menu 150 ms after the click, before the windows "
               "were ready: median " +
               number + " ms, worst " + number + " ms in 1 of 1 rounds; cold: median " + number +
               " ms, worst " + number +
               " ms \\(goal: neither above the cold's\\): (met|MISSED)"
               "|settings window chosen in the menu 150 ms after the click, before the windows were ready: "
               "in no "
               "round \\(they were ready before\\))",
           // How soon the windows are ready is a figure like the others: a slow machine (or a sanitizer
           // build) may take longer than the person is given to choose.
           "windows ready after the click on the status icon: (" + number +
               " ms, in [01] of 1 rounds|in no round) within 1\\.0 s",
           "memory after the menu opened, without a window: " + number + " MB",
           std::string("busy loops beside the bench: none"),
           std::string("fonts both programs see: [1-9]\\d*, the machine's own"),
       }) {
    EXPECT_TRUE(std::regex_search(result.output, std::regex("(^|\n)" + figure)))
        << "missing: " << figure << "\nin:\n"
        << result.output;
  }
  // A time or a size that is zero or negative was never measured.
  EXPECT_FALSE(std::regex_search(result.output, std::regex(R"((-\d)|(\b0\.0 m?[sB]))"))) << result.output;
}

TEST_F(ApplicationStartBenchTest, MeasuresOffscreenBesideATrayOfItsOwnThatEndsWithIt) {
  KRV_REQUIRE_TOOLS(korvanite::bench::SessionBusTray::busProgram);
  // The bench's folders, its tray's among them, lie in a temporary folder of the test's, so that the
  // processes that name it are the bench's.
  const fs::path temporary = scratch_ / "tmp";
  fs::create_directories(temporary);
  auto bench = korvanite::platform::ChildProcess::launch(
      {"/bin/sh",
       {"-c", benchCommand("1 --idle 0.3", {}, {}, "TMPDIR='" + temporary.string() + "'")},
       korvanite::platform::StreamMode::null,
       korvanite::platform::StreamMode::null,
       korvanite::platform::StreamMode::null});
  // Every process that named the folder while the bench ran, with its command line then.
  std::map<pid_t, std::string> seen;
  while (bench->isRunning()) {
    seen.merge(korvanite::bench::processesNaming(temporary.string()));
    std::this_thread::sleep_for(10ms);
  }
  const auto status = bench->exitStatus();
  const BenchResult result{status && status->exited ? status->code : -1, read(scratch_ / "out"),
                           read(scratch_ / "err")};

  EXPECT_EQ(result.status, 0) << result.errors;
  // A program that opened a window in place of its status item would have stopped the bench.
  EXPECT_EQ(result.errors.find("opened a window by itself"), std::string::npos) << result.errors;
  EXPECT_EQ(result.errors, "");
  const std::string number = R"(\d+\.\d)";
  // The bare program's tray icon looks for an X tray only, on this platform.
  std::smatch items;
  ASSERT_TRUE(std::regex_search(result.output, items,
                                std::regex("(^|\n)status item on the tray host of the bench's session bus: "
                                           "Korvanite in 1 of 1 rounds, bare Qt tray program in ([01]) of 1 "
                                           "rounds")))
      << result.output;
  // A ratio gets a verdict only where both programs showed their status item, and so did the same work.
  const std::string judged =
      items[2] == "1"
          ? ", ratio \\d+\\.\\d\\d \\(goal <= 1\\.3\\): (met|MISSED)\n"
          : " \\(no verdict: the two did different work, since not both showed their status item on "
            "the tray host in every round; the goal is judged on an X server with a tray\\)\n";
  for (const std::string& figure : {
           std::string("median of 1 round on the offscreen platform; "),
           "start to the status item: Korvanite " + number + " ms, bare Qt tray program " + number + " ms" +
               judged,
           "idle memory without a window: Korvanite " + number + " MB, bare Qt tray program " + number +
               " MB" + judged,
           std::string("wake-ups while idle: \\d+ per minute over 0\\.3 s \\(goal 0\\): (met|MISSED)"),
           "settings window painted, first time: " + number +
               " ms \\(goal <= 100 on an idle machine\\): (met|MISSED)",
           std::string("settings window on screen, first time: not measured \\(the screen needs an X server; "
                       "DISPLAY is not set\\)"),
           std::string("settings window painted, second time: not measured"),
           "memory with the settings window open: " + number + " MB",
           std::string("settings window painted after the menu opened: not measured"),
       }) {
    EXPECT_TRUE(std::regex_search(result.output, std::regex("(^|\n)" + figure)))
        << "missing: " << figure << "\nin:\n"
        << result.output;
  }
  EXPECT_FALSE(std::regex_search(result.output, std::regex(R"((-\d)|(\b0\.0 m?[sB]))"))) << result.output;

  // The bus and the host ran while the bench did, and nothing that named its folders runs after it.
  const auto ran = [&](const std::string& program) {
    return std::any_of(seen.begin(), seen.end(),
                       [&](const auto& process) { return process.second.rfind(program + " ", 0) == 0; });
  };
  EXPECT_TRUE(ran(korvanite::bench::SessionBusTray::busProgram)) << "no session bus was seen";
  EXPECT_TRUE(ran(KRV_BIN_DIR "/krv-tray-host")) << "no tray host was seen";
  for (const auto& [pid, line] : seen) {
    EXPECT_EQ(korvanite::bench::commandLine(pid).find(temporary.string()), std::string::npos)
        << "still runs: " << line;
  }
  EXPECT_TRUE(fs::is_empty(temporary));
}

TEST_F(ApplicationStartBenchTest, MeasuresWithADesktopsFontsBesideBusyLoops) {
  using korvanite::bench::FakeFontPackages;
  KRV_REQUIRE_TOOLS(korvanite::testsupport::PrivateXServer::program, kTrayer, kXdotool,
                    FakeFontPackages::tools[0], FakeFontPackages::tools[1]);
  const FakeFontPackages packages(scratch_ / "packages", korvanite::bench::FontPackagesKind::working);
  ASSERT_FALSE(HasFatalFailure());
  // With a tray, since a program whose status item shows nowhere opens a window in its place.
  const std::string display = startXServer();
  startTray(display);

  const BenchResult result = runBench("1 --idle 0.2 --fonts desktop --busy 1", display, packages.bin());

  EXPECT_EQ(result.status, 0) << result.errors;
  EXPECT_EQ(result.errors, "");
  EXPECT_EQ(packages.downloads(), 1);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(
      result.output, found,
      std::regex(R"((^|\n)fonts both programs see: (\d+), 4 of them the desktop set's in ([^\n]*)\n)")))
      << result.output;
  // The machine's own fonts beside the set's.
  EXPECT_GT(std::stoi(found[2]), 4) << result.output;
  EXPECT_EQ(found[3], fontSet().string());
  ASSERT_TRUE(std::regex_search(
      result.output, found, std::regex(R"((^|\n)busy loops beside the bench: 1, each on (\d+)% of a CPU\n)")))
      << result.output;
  EXPECT_GT(std::stoi(found[2]), 0) << result.output;
  EXPECT_TRUE(std::regex_search(result.output, std::regex("(^|\n)start to the status item: Korvanite ")))
      << result.output;
}

TEST_F(ApplicationStartBenchTest, FailsWithOneLineWhenTheFontsCannotBePrepared) {
  using korvanite::bench::FakeFontPackages;
  KRV_REQUIRE_TOOLS(FakeFontPackages::tools[0], FakeFontPackages::tools[1]);
  const FakeFontPackages packages(scratch_ / "packages", korvanite::bench::FontPackagesKind::unknownPackage);
  ASSERT_FALSE(HasFatalFailure());

  const BenchResult result = runBench("1 --idle 0.2 --fonts desktop", {}, packages.bin());

  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  EXPECT_EQ(result.errors,
            "krv_app_start_bench: the desktop font set cannot be prepared in " + fontSet().string() +
                ": apt-get download fonts-noto-core fonts-noto-extra fonts-liberation2 fonts-cantarell "
                "failed with status 100 (E: Unable to locate package fonts-noto-extra)\n");
  EXPECT_EQ(result.output, "");
}

class ApplicationStartBenchUsageTest : public ApplicationStartBenchTest,
                                       public ::testing::WithParamInterface<const char*> {};

TEST_P(ApplicationStartBenchUsageTest, RefusesWhatItCannotMeasureBeforeStartingAnything) {
  const BenchResult result = runBench(GetParam());

  EXPECT_EQ(result.status, 2) << result.output << result.errors;
  EXPECT_EQ(result.errors.rfind("usage: krv_app_start_bench ", 0), 0u) << result.errors;
  EXPECT_EQ(result.output, "");
}

INSTANTIATE_TEST_SUITE_P(Arguments, ApplicationStartBenchUsageTest,
                         ::testing::Values("1 --busy -1", "1 --busy 2x", "1 --busy 100000", "1 --fonts",
                                           "1 --fonts everything", "0"));

struct Unmeasurable {
  const char* name;
  const char* arguments;  // after the round count; "SCRIPT" stands for a program that never answers
  const char* message;    // what the one line on standard error says, after the bench's name
};

void PrintTo(const Unmeasurable& unmeasurable, std::ostream* out) {
  *out << unmeasurable.name;
}

class ApplicationStartBenchFailureTest : public ApplicationStartBenchTest,
                                         public ::testing::WithParamInterface<Unmeasurable> {};

TEST_P(ApplicationStartBenchFailureTest, FailsWithOneLineNamingTheProgram) {
  const fs::path script = scratch_ / "silent";
  std::ofstream(script) << "#!/bin/sh\nexec sleep 60\n";
  fs::permissions(script, fs::perms::owner_all);
  std::string arguments = GetParam().arguments;
  if (const auto at = arguments.find("SCRIPT"); at != std::string::npos) {
    arguments.replace(at, 6, script.string());
  }
  std::string message = GetParam().message;
  if (const auto at = message.find("SCRIPT"); at != std::string::npos) {
    message.replace(at, 6, script.string());
  }

  const auto begin = std::chrono::steady_clock::now();
  const BenchResult result = runBench("1 --idle 0.2 " + arguments);

  EXPECT_EQ(result.status, 1) << result.output << result.errors;
  EXPECT_EQ(result.errors.rfind("krv_app_start_bench: " + message, 0), 0u) << result.errors;
  EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
  EXPECT_EQ(result.output.find(" ms"), std::string::npos) << "a figure was printed:\n" << result.output;
  // It gives up once it knows, not after the default wait.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 25s);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, ApplicationStartBenchFailureTest,
    ::testing::Values(
        Unmeasurable{"BareExitsAtOnce", "--bare /bin/true",
                     "the bare Qt tray program (/bin/true) exited with status 0 before it answered"},
        Unmeasurable{"ProgramExitsWithAnError", "--program /bin/false",
                     "Korvanite (/bin/false) exited with status 1 before it answered"},
        Unmeasurable{"ProgramMissing", "--program /nonexistent/Korvanite",
                     "Korvanite (/nonexistent/Korvanite) did not start: No such file or directory"},
        // The bare program runs first, so that no real program has to start within the short wait.
        Unmeasurable{"BareNeverAnswers", "--wait 1 --bare SCRIPT",
                     "the bare Qt tray program (SCRIPT) did not answer within 1 s"}),
    [](const ::testing::TestParamInfo<Unmeasurable>& info) { return std::string(info.param.name); });

}  // namespace
