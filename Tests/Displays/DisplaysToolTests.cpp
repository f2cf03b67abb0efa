// krv-displays: its command line, exit statuses, output, and that an error changes nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "Platform/Displays/FileDisplayServices.h"
#include "Platform/Displays/Tool/DisplaysTool.h"
#include "Platform/Json/StrictJson.h"
#include "Platform/Process/ChildProcess.h"
#include "Tests/Support/DisplayWorldTool.h"
#include "Tests/Support/ScopedFileSystem.h"

namespace korvanite::platform::displays {
namespace {

using namespace std::chrono_literals;
using korvanite::testing::permissionsOf;
using korvanite::testing::readFile;
using korvanite::testing::TemporaryDirectory;
using korvanite::testing::writeFile;
using korvanite::testsupport::runWorldToolProgram;
using korvanite::testsupport::WorldToolRun;

// The exit status and both output streams of one in-process run; status starts at -1 until
// runDisplaysTool sets it.
struct ToolResult {
  int status = -1;
  std::string out;
  std::string err;
};

class DisplaysToolTest : public ::testing::Test {
 protected:
  // The world folder lies below the test's temporary folder; the tool makes it on its first run.
  std::filesystem::path world() const { return temporary.path() / "world"; }

  // Runs the tool in this process with --world put first, so every test works on its own world.
  // Whatever the tool writes to standard output and standard error is collected.
  ToolResult run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"--world", world().string()});
    std::ostringstream out;
    std::ostringstream err;
    ToolResult result;
    result.status = runDisplaysTool(arguments, out, err);
    result.out = out.str();
    result.err = err.str();
    return result;
  }

  // The built program on the same world.
  WorldToolRun program(std::vector<std::string> arguments) {
    // Uses the same --world prefix as run, and passes runWorldToolProgram no extra environment
    // plus the test folder.
    arguments.insert(arguments.begin(), {"--world", world().string()});
    return runWorldToolProgram(arguments, {}, temporary.path());
  }

  // Reports a nonzero status, then parses standard output as JSON.
  json::Json show() {
    const auto result = run({"show", "--json"});
    EXPECT_EQ(result.status, 0) << result.err;
    return json::parse(result.out);
  }

  // Returns a reference into shown, so the caller must keep shown alive while using it. A missing
  // id throws, which fails the test instead of reading a wrong entry.
  static const json::Json& display(const json::Json& shown, DisplayID id) {
    for (const auto& entry : shown["displays"]) {
      if (entry["id"] == id) {
        return entry;
      }
    }
    throw std::runtime_error("no display " + std::to_string(id));
  }

  TemporaryDirectory temporary;
};

TEST_F(DisplaysToolTest, ShowJsonHasTheAgreedForm) {
  // The default world holds the panel as display 1 and the monitor as display 2, left of the
  // panel.
  const auto shown = show();
  ASSERT_TRUE(shown["generation"].is_number_unsigned());
  ASSERT_EQ(shown["displays"].size(), 2u);
  const auto& panel = display(shown, 1);
  EXPECT_EQ(panel["kind"], "physical");
  EXPECT_EQ(panel["main"], true);
  EXPECT_EQ(panel["origin"], json::Json::array({0, 0}));
  EXPECT_EQ(panel["mirror"], 0);
  EXPECT_EQ(panel["mode"]["pixelWidth"], 3024);
  EXPECT_EQ(panel["mode"]["width"], 1512);
  EXPECT_TRUE(panel["owner"].is_null());
  EXPECT_TRUE(panel["uuid"].is_string());
  const auto& monitor = display(shown, 2);
  EXPECT_LT(monitor["origin"][0].get<int>(), 0);
  EXPECT_EQ(monitor["mode"]["refreshRate"], 60);
  // Compares the keys as items() yields them, so the check fixes both which keys appear and their
  // order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : panel.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "kind", "vendor", "product", "serial", "uuid", "online",
                                            "origin", "mirror", "main", "mode", "modes", "owner"}));
  // Every mode the monitor offers, by mode number, the current one among them.
  ASSERT_EQ(monitor["modes"].size(), 3u);
  // modes is indexed by mode number. The current mode, 1, appears in it equal to mode, and the
  // first rate keeps its fraction, 59.951.
  EXPECT_EQ(monitor["modes"][0]["refreshRate"], 59.951);
  EXPECT_EQ(monitor["modes"][1], monitor["mode"]);
  EXPECT_EQ(monitor["modes"][2]["pixelWidth"], 3840);

  // Without --json, show prints text that includes the panel's name.
  const auto words = run({"show"});
  EXPECT_EQ(words.status, 0);
  EXPECT_NE(words.out.find("Built-in Retina Display"), std::string::npos) << words.out;
}

TEST_F(DisplaysToolTest, ChangesThroughTheCommandLine) {
  // init replaces the world with a named preset: empty leaves no displays, and laptop+external
  // brings the two back.
  ASSERT_EQ(run({"init", "empty"}).status, 0);
  EXPECT_TRUE(show()["displays"].empty());
  ASSERT_EQ(run({"init", "laptop+external"}).status, 0);

  // plug prints the new display's number. 1280 points at scale 2 give a pixelWidth of 2560.
  const auto plugged = run({"plug", "--vendor", "7", "--product", "8", "--serial", "9", "--size", "1280x800",
                            "--scale", "2", "--at", "1512,0", "--kind", "fixture"});
  ASSERT_EQ(plugged.status, 0) << plugged.err;
  EXPECT_EQ(plugged.out, "3\n");
  auto shown = show();
  EXPECT_EQ(display(shown, 3)["kind"], "fixture");
  EXPECT_EQ(display(shown, 3)["mode"]["pixelWidth"], 2560);
  EXPECT_EQ(display(shown, 3)["origin"], json::Json::array({1512, 0}));

  // After move, set-mode and mirror, display 3 takes its master's origin, 0, 0, in place of 1512,
  // 0.
  EXPECT_EQ(run({"move", "2", "-1920", "-200"}).status, 0);
  EXPECT_EQ(run({"set-mode", "2", "2560x1440", "--hz", "59.951"}).status, 0);
  EXPECT_EQ(run({"mirror", "3", "1"}).status, 0);
  shown = show();
  EXPECT_EQ(display(shown, 2)["origin"], json::Json::array({-1920, -200}));
  EXPECT_EQ(display(shown, 2)["mode"]["refreshRate"], 59.951);
  EXPECT_EQ(display(shown, 3)["mirror"], 1);
  EXPECT_EQ(display(shown, 3)["origin"], json::Json::array({0, 0}));

  // Mirroring display 0 ends the mirroring.
  EXPECT_EQ(run({"mirror", "3", "0"}).status, 0);
  // Scale 1 picks the 1352-pixel mode of that size.
  EXPECT_EQ(run({"set-mode", "1", "1352x878", "--scale", "1"}).status, 0);
  EXPECT_EQ(display(show(), 1)["mode"]["pixelWidth"], 1352);
  // An unplugged display stays in the list with online set to false.
  EXPECT_EQ(run({"unplug", "3"}).status, 0);
  EXPECT_EQ(display(show(), 3)["online"], false);

  // The virtual display gets number 4 although display 3 is offline, and without --owner its owner
  // is null.
  const auto added = run({"add-virtual", "--vendor", "19286", "--product", "1", "--serial", "3"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.out, "4\n");
  EXPECT_EQ(display(show(), 4)["kind"], "virtual");
  EXPECT_TRUE(display(show(), 4)["owner"].is_null());
}

TEST_F(DisplaysToolTest, PresetsByName) {
  // In mirrored-pair, display 2 mirrors display 1. fixtures makes every display a fixture with the
  // same vendor and product.
  ASSERT_EQ(run({"init", "mirrored-pair"}).status, 0);
  EXPECT_EQ(display(show(), 2)["mirror"], 1);
  ASSERT_EQ(run({"init", "fixtures"}).status, 0);
  const auto shown = show();
  for (const auto& entry : shown["displays"]) {
    EXPECT_EQ(entry["kind"], "fixture");
    EXPECT_EQ(entry["vendor"], 19286);
    EXPECT_EQ(entry["product"], 2);
  }
}

struct ErrorCase {
  const char* name;
  std::vector<std::string> arguments;
  int status;

  friend void PrintTo(const ErrorCase& value, std::ostream* out) { *out << value.name; }
};

class ToolErrorTest : public DisplaysToolTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ToolErrorTest, OneLineAndNothingChanges) {
  // The first show creates world.json, so the file can be compared before and after the error.
  ASSERT_EQ(run({"show"}).status, 0);  // the world exists
  const std::string before = readFile(world() / "world.json");
  const auto result = run(GetParam().arguments);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_TRUE(result.out.empty()) << result.out;
  ASSERT_FALSE(result.err.empty());
  // The first newline must be the last character, which rules out both a missing newline and a
  // second line.
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("krv-displays: ")) << result.err;
  EXPECT_EQ(readFile(world() / "world.json"), before);
}

// Status 2 marks a command line the tool will not accept: unknown words, missing or repeated
// options, malformed numbers, sizes, scales or conditions. Status 1 marks a well-formed request
// the world refuses: an unknown display, a mode the display lacks, a mirror of itself, or an owner
// process that is not running. vendorTooLarge passes 4294967296, one past the largest 32-bit
// value.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ToolErrorTest,
    ::testing::Values(
        ErrorCase{"noCommand", {}, 2}, ErrorCase{"unknownCommand", {"explode"}, 2},
        ErrorCase{"unknownPreset", {"init", "laptop"}, 2}, ErrorCase{"initWithoutPreset", {"init"}, 2},
        ErrorCase{"showExtra", {"show", "now"}, 2}, ErrorCase{"unknownOption", {"show", "--yaml"}, 2},
        ErrorCase{"plugWithoutSize", {"plug", "--vendor", "1", "--product", "2", "--serial", "3"}, 2},
        ErrorCase{
            "plugBadSize", {"plug", "--vendor", "1", "--product", "2", "--serial", "3", "--size", "0x5"}, 2},
        ErrorCase{
            "plugBadScale",
            {"plug", "--vendor", "1", "--product", "2", "--serial", "3", "--size", "5x5", "--scale", "3"},
            2},
        ErrorCase{"plugVirtualKind",
                  {"plug", "--vendor", "1", "--product", "2", "--serial", "3", "--size", "5x5", "--kind",
                   "virtual"},
                  2},
        ErrorCase{"vendorTooLarge",
                  {"plug", "--vendor", "4294967296", "--product", "2", "--serial", "3", "--size", "5x5"},
                  2},
        ErrorCase{"moveNotANumber", {"move", "2", "left", "0"}, 2},
        ErrorCase{"moveMissingY", {"move", "2", "0"}, 2},
        ErrorCase{"setModeBadSize", {"set-mode", "1", "big"}, 2},
        ErrorCase{"faultUnknown", {"fault", "add", "explode"}, 2},
        ErrorCase{"faultUnknownCapability", {"fault", "add", "missing:teleporter"}, 2},
        ErrorCase{"faultScopeOnBegin", {"fault", "add", "begin", "--scope", "app"}, 2},
        ErrorCase{"faultBadScope", {"fault", "add", "complete", "--scope", "forever"}, 2},
        ErrorCase{"faultUnplugWithoutDisplay", {"fault", "add", "unplug"}, 2},
        ErrorCase{"faultNegativeDelay", {"fault", "add", "latency", "--delay", "-1"}, 2},
        ErrorCase{"timingBadDelay", {"timing", "--removal-delay", "soon"}, 2},
        ErrorCase{"waitBadCondition", {"wait", "--until", "tomorrow"}, 2},
        ErrorCase{"duplicateOption",
                  {"add-virtual", "--vendor", "1", "--vendor", "2", "--product", "1", "--serial", "1"},
                  2},
        ErrorCase{"unplugUnknown", {"unplug", "9"}, 1}, ErrorCase{"moveUnknown", {"move", "9", "0", "0"}, 1},
        ErrorCase{"modeNotOffered", {"set-mode", "2", "800x600"}, 1},
        ErrorCase{"mirrorItself", {"mirror", "1", "1"}, 1},
        ErrorCase{"mirrorUnknown", {"mirror", "1", "9"}, 1},
        ErrorCase{"mirrorUnknownOption", {"mirror", "1", "2", "--no"}, 2},
        ErrorCase{"ownerNotRunning",
                  {"add-virtual", "--vendor", "1", "--product", "1", "--serial", "1", "--owner", "999999999"},
                  1}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds an empty world with two plugged displays. 1280x800 at scale 1 offers one mode, and
// 640x400 at scale 2 offers three. set-mode then makes the second display's 1280x800 mode current.
TEST_F(DisplaysToolTest, ShowCountsAndListsModesByNumber) {
  ASSERT_EQ(run({"init", "empty"}).status, 0);
  ASSERT_EQ(run({"plug", "--vendor", "1", "--product", "2", "--serial", "3", "--size", "1280x800"}).status,
            0);
  ASSERT_EQ(
      run({"plug", "--vendor", "1", "--product", "2", "--serial", "4", "--size", "640x400", "--scale", "2"})
          .status,
      0);
  ASSERT_EQ(run({"set-mode", "2", "1280x800", "--scale", "1"}).status, 0);

  // Plain show gives each display's origin and mode count, with "mode" singular for one, and lists
  // no modes. The second display sits right of the first, at 1280, 0.
  const auto plain = program({"show"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("origin (0, 0), 1 mode\n"), std::string::npos) << plain.out;
  EXPECT_NE(plain.out.find("origin (1280, 0), 3 modes\n"), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("mode 0:"), std::string::npos) << "modes only on request: " << plain.out;

  const auto listed = program({"show", "--modes"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // With --modes, each mode follows its display's line, numbered, in points and pixels, with the
  // current one marked.
  EXPECT_NE(listed.out.find("1 mode\n"
                            "     mode 0: 1280 x 800 points (1280 x 800 pixels) at 60 Hz, current\n"),
            std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("3 modes\n"
                            "     mode 0: 640 x 400 points (1280 x 800 pixels) at 60 Hz\n"
                            "     mode 1: 640 x 400 points (640 x 400 pixels) at 60 Hz\n"
                            "     mode 2: 1280 x 800 points (1280 x 800 pixels) at 60 Hz, current\n"),
            std::string::npos)
      << listed.out;
}

// set-mode picks among the modes of one size: the rate asked for, else the current rate when the size
// offers it, else the size's first mode.
struct ModeChoiceCase {
  const char* name;
  // Commands run in this process before the request, to set up the current mode.
  std::vector<std::vector<std::string>> before;
  // The request is run through the built program.
  std::vector<std::string> request;
  // The rate and pixel width the current mode must have afterwards.
  double refreshRate;
  std::uint32_t pixelWidth;

  friend void PrintTo(const ModeChoiceCase& value, std::ostream* out) { *out << value.name; }
};

class ModeChoiceTest : public DisplaysToolTest, public ::testing::WithParamInterface<ModeChoiceCase> {};

TEST_P(ModeChoiceTest, ChoosesTheModeAPersonMeans) {
  for (const auto& step : GetParam().before) {
    ASSERT_EQ(run(step).status, 0);
  }
  const auto result = program(GetParam().request);
  ASSERT_EQ(result.status, 0) << result.err;
  // Copies display 2's mode from a fresh show, then compares its rate and pixel width.
  const auto mode = display(show(), 2)["mode"];
  EXPECT_EQ(mode["refreshRate"].get<double>(), GetParam().refreshRate);
  EXPECT_EQ(mode["pixelWidth"].get<std::uint32_t>(), GetParam().pixelWidth);
}

// The monitor offers 2560x1440 at 59.951 and 60 Hz, and a scaled 1920x1080 at 60 Hz with 3840
// pixels. Asking 59.95 still picks the 59.951 mode. Asking 1920x1080 while at 59.951 finds no such
// rate for that size, so set-mode takes that size's first mode.
INSTANTIATE_TEST_SUITE_P(
    SetMode, ModeChoiceTest,
    ::testing::Values(
        ModeChoiceCase{"sizeAloneKeepsTheCurrentRate", {}, {"set-mode", "2", "2560x1440"}, 60, 2560},
        ModeChoiceCase{"sizeAloneKeepsAnEarlierChosenRate",
                       {{"set-mode", "2", "2560x1440", "--hz", "59.951"}},
                       {"set-mode", "2", "2560x1440", "--scale", "1"},
                       59.951,
                       2560},
        ModeChoiceCase{"sizeWithoutTheCurrentRateTakesItsFirstMode",
                       {{"set-mode", "2", "2560x1440", "--hz", "59.951"}},
                       {"set-mode", "2", "1920x1080"},
                       60,
                       3840},
        ModeChoiceCase{"rateGivenWins", {}, {"set-mode", "2", "2560x1440", "--hz", "59.95"}, 59.951, 2560}),
    [](const auto& info) { return std::string(info.param.name); });

// A refusal says what was refused and why, with the code of the display services where they refused;
// the world stays as it was.
struct RefusalCase {
  const char* name;
  std::vector<std::vector<std::string>> before;
  std::vector<std::string> arguments;
  int status;
  std::string message;

  friend void PrintTo(const RefusalCase& value, std::ostream* out) { *out << value.name; }
};

class RefusalTest : public DisplaysToolTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, SaysWhatWasRefused) {
  // The first show creates the world, so world.json exists to compare.
  ASSERT_EQ(run({"show"}).status, 0);
  for (const auto& step : GetParam().before) {
    ASSERT_EQ(run(step).status, 0);
  }
  const std::string before = readFile(world() / "world.json");
  // Each refusal goes through the built program; its standard error must equal the whole expected
  // message.
  const auto result = program(GetParam().arguments);
  EXPECT_EQ(result.status, GetParam().status);
  EXPECT_EQ(result.err, "krv-displays: " + GetParam().message + "\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(readFile(world() / "world.json"), before);
}

// Plugs a third display so the offline cases can unplug it.
const std::vector<std::string> kPlugThird = {"plug",     "--vendor", "1",      "--product", "2",
                                             "--serial", "3",        "--size", "800x600"};

// The parenthesised numbers are the codes the display services returned. In mirrorCycle, display 2
// already mirrors 1, so 1 may not mirror 2. The wait cases are usage errors with status 2, and the
// rest are refusals with status 1.
INSTANTIATE_TEST_SUITE_P(
    Refusals, RefusalTest,
    ::testing::Values(
        RefusalCase{
            "mirrorItself", {}, {"mirror", "1", "1"}, 1, "cannot make display 1 mirror itself (error 1001)"},
        RefusalCase{
            "mirrorCycle",
            {{"mirror", "2", "1"}},
            {"mirror", "1", "2"},
            1,
            "cannot make display 1 mirror display 2: display 2 mirrors display 1 already, and mirrors "
            "cannot form a cycle (error 1010)"},
        RefusalCase{"mirrorUnknownMaster",
                    {},
                    {"mirror", "1", "9"},
                    1,
                    "cannot make display 1 mirror display 9: display 9 does not exist (error 1001)"},
        RefusalCase{"mirrorOfflineDisplay",
                    {kPlugThird, {"unplug", "3"}},
                    {"mirror", "3", "1"},
                    1,
                    "cannot make display 3 mirror display 1: display 3 is offline (error 1001)"},
        RefusalCase{"mirrorOfflineMaster",
                    {kPlugThird, {"unplug", "3"}},
                    {"mirror", "1", "3"},
                    1,
                    "cannot make display 1 mirror display 3: display 3 is offline (error 1001)"},
        RefusalCase{"endMirrorOfUnknown",
                    {},
                    {"mirror", "9", "0"},
                    1,
                    "cannot end the mirroring of display 9: display 9 does not exist (error 1001)"},
        RefusalCase{"sizeNotOffered",
                    {},
                    {"set-mode", "2", "800x600"},
                    1,
                    "display 2 offers no mode 800x600; it offers 2560x1440 (1x) at 59.951 Hz, 2560x1440 (1x) "
                    "at 60 Hz, 1920x1080 (2x) at 60 Hz"},
        RefusalCase{
            "rateNotOffered",
            {},
            {"set-mode", "2", "1920x1080", "--scale", "2", "--hz", "75"},
            1,
            "display 2 offers no mode 1920x1080 (2x) at 75 Hz; it offers 2560x1440 (1x) at 59.951 Hz, "
            "2560x1440 (1x) at 60 Hz, 1920x1080 (2x) at 60 Hz"},
        RefusalCase{"unquotedGenerationCondition",
                    {},
                    {"wait", "--until", "generation"},
                    2,
                    "invalid condition \"generation\" (no-virtual, generation-above N or 'generation>N', "
                    "quoted)"},
        RefusalCase{
            "generationAboveWithoutNumber",
            {},
            {"wait", "--until", "generation-above"},
            2,
            "usage: krv-displays wait --until no-virtual|generation-above N|'generation>N' [--timeout S]"},
        RefusalCase{"generationAboveNotANumber",
                    {},
                    {"wait", "--until", "generation-above", "five"},
                    2,
                    "invalid generation \"five\""},
        RefusalCase{
            "noVirtualWithANumber",
            {},
            {"wait", "--until", "no-virtual", "5"},
            2,
            "usage: krv-displays wait --until no-virtual|generation-above N|'generation>N' [--timeout S]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplaysToolTest, WaitsForAGenerationWithoutShellQuoting) {
  // The move raises the generation above zero, which the generation - 1 below needs so it cannot
  // wrap.
  ASSERT_EQ(run({"move", "2", "-1920", "0"}).status, 0);
  const auto generation = show()["generation"].get<std::uint64_t>();
  ASSERT_GT(generation, 0u);
  // generation-above N exits 0 when the generation is above N, and 1 when the timeout runs out;
  // timeout 0 gives a single check. So generation - 1 passes, and generation fails until the next
  // move raises it.
  const auto above = [&](std::uint64_t number) {
    return program({"wait", "--until", "generation-above", std::to_string(number), "--timeout", "0"}).status;
  };
  EXPECT_EQ(above(generation - 1), 0);
  EXPECT_EQ(above(generation), 1);
  ASSERT_EQ(run({"move", "2", "-2560", "0"}).status, 0);
  EXPECT_EQ(above(generation), 0);

  // help shows the wait usage with both generation-above and the quoted generation>N form.
  const auto help = program({"--help"});
  EXPECT_NE(help.out.find("wait --until no-virtual|generation-above N|'generation>N'"), std::string::npos)
      << help.out;
}

// Where the world lives, from the environment or --world, may lie below folders that do not exist yet:
// the tool makes them (0700, whatever the umask) and leaves folders that exist as they are. When it
// fails, it leaves nothing behind.
struct WorldFolderCase {
  const char* name;
  std::vector<std::string> environment;  // for env(1); "@" stands for the test's folder
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, mode_t>> existing;  // folders made first, with their modes
  std::vector<std::string> files;                        // files made first
  // The umask the program runs under.
  mode_t umask;
  std::string world;                 // the world folder expected, below the test's folder; "" for a failure
  std::vector<std::string> created;  // folders expected with mode 0700
  // The expected exit status.
  int status;
  std::string message;  // standard error of a failure, after "krv-displays: "

  friend void PrintTo(const WorldFolderCase& value, std::ostream* out) { *out << value.name; }
};

class WorldFolderTest : public DisplaysToolTest, public ::testing::WithParamInterface<WorldFolderCase> {
 protected:
  std::vector<std::string> resolved(const std::vector<std::string>& texts) const {
    std::vector<std::string> result;
    for (const auto& text : texts) {
      // Applies the single-text form to each element.
      result.push_back(resolved(text));
    }
    return result;
  }
  // Replaces every '@' with the test folder's path.
  std::string resolved(std::string text) const {
    const std::string folder = temporary.path().string();
    // The next search starts after the inserted path, so an '@' inside the folder path itself is
    // not replaced again and the loop cannot run forever.
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + folder.size())) {
      text.replace(at, 1, folder);
    }
    return text;
  }
};

TEST_P(WorldFolderTest, CreatesTheFoldersAboveTheWorld) {
  const auto& param = GetParam();
  for (const auto& [folder, mode] : param.existing) {
    // mkdir's mode is cut down by this process's umask, so chmod afterwards sets the exact mode
    // the case asks for.
    ASSERT_EQ(::mkdir((temporary.path() / folder).c_str(), mode), 0);
    ASSERT_EQ(::chmod((temporary.path() / folder).c_str(), mode), 0);
  }
  for (const auto& file : param.files) {
    testing::writeFile(temporary.path() / file, "mine");
  }
  // A snapshot of the folder's entries, compared after a failed run to show the tool left nothing
  // behind.
  const auto before = testing::entriesOf(temporary.path());

  // The program inherits this process's umask. Setting it here and restoring it right after the
  // run keeps the case's umask away from other tests.
  const mode_t previous = ::umask(param.umask);
  const auto result =
      runWorldToolProgram(resolved(param.arguments), resolved(param.environment), temporary.path());
  ::umask(previous);

  EXPECT_EQ(result.status, param.status) << result.err;
  if (param.status == 0) {
    // A successful run leaves world.json in a 0700 world folder.
    EXPECT_TRUE(std::filesystem::is_regular_file(temporary.path() / param.world / "world.json"));
    EXPECT_EQ(permissionsOf(temporary.path() / param.world), 0700u);
  } else {
    EXPECT_EQ(result.err, "krv-displays: " + resolved(param.message) + "\n");
    auto after = testing::entriesOf(temporary.path());
    // krv-displays.err is left out of the comparison; any other new entry fails the test.
    std::erase(after, "krv-displays.err");
    EXPECT_EQ(after, before);
  }
  for (const auto& folder : param.created) {
    EXPECT_EQ(permissionsOf(temporary.path() / folder), 0700u) << folder;
  }
  for (const auto& [folder, mode] : param.existing) {
    EXPECT_EQ(permissionsOf(temporary.path() / folder), mode) << folder << " is not the tool's to change";
  }
  for (const auto& file : param.files) {
    EXPECT_EQ(readFile(temporary.path() / file), "mine");
  }
}

// The cases take the world from the environment variable, from below a folder that exists already
// and keeps 0755, and from XDG_RUNTIME_DIR when the variable is unset. Others give it with a
// trailing slash, or run under umask 0277 where created folders are still 0700. belowAFile fails
// with status 1, naming the file that is not a folder. A bad command line fails with status 2 and
// makes no folder.
INSTANTIATE_TEST_SUITE_P(WorldPath, WorldFolderTest,
                         ::testing::Values(WorldFolderCase{"fromTheEnvironment",
                                                           {"KRV_DISPLAY_WORLD=@/a/b/world"},
                                                           {"show"},
                                                           {},
                                                           {},
                                                           022,
                                                           "a/b/world",
                                                           {"a", "a/b"},
                                                           0,
                                                           ""},
                                           WorldFolderCase{"belowAFolderThatExists",
                                                           {"KRV_DISPLAY_WORLD=@/a/b/world"},
                                                           {"show", "--json"},
                                                           {{"a", 0755}},
                                                           {},
                                                           022,
                                                           "a/b/world",
                                                           {"a/b"},
                                                           0,
                                                           ""},
                                           WorldFolderCase{
                                               "fromTheRuntimeFolder",
                                               {"-u", "KRV_DISPLAY_WORLD", "XDG_RUNTIME_DIR=@/run/user"},
                                               {"show"},
                                               {},
                                               {},
                                               022,
                                               "run/user/korvanite-displays",
                                               {"run", "run/user"},
                                               0,
                                               ""},
                                           WorldFolderCase{"givenWithATrailingSlash",
                                                           {},
                                                           {"--world", "@/a/b/world/", "init", "empty"},
                                                           {},
                                                           {},
                                                           022,
                                                           "a/b/world",
                                                           {"a", "a/b"},
                                                           0,
                                                           ""},
                                           WorldFolderCase{"underAUmaskThatTakesTheOwnersRights",
                                                           {"KRV_DISPLAY_WORLD=@/a/b/world"},
                                                           {"show"},
                                                           {},
                                                           {},
                                                           0277,
                                                           "a/b/world",
                                                           {"a", "a/b"},
                                                           0,
                                                           ""},
                                           WorldFolderCase{"belowAFile",
                                                           {"KRV_DISPLAY_WORLD=@/file/b/world"},
                                                           {"show"},
                                                           {},
                                                           {"file"},
                                                           022,
                                                           "",
                                                           {},
                                                           1,
                                                           "cannot open the folder @/file: Not a directory"},
                                           WorldFolderCase{"notForABadCommandLine",
                                                           {"KRV_DISPLAY_WORLD=@/a/b/world"},
                                                           {"show", "--yaml"},
                                                           {},
                                                           {},
                                                           022,
                                                           "",
                                                           {},
                                                           2,
                                                           "unknown option --yaml"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplaysToolTest, RefusedMirrorCycleChangesNothing) {
  ASSERT_EQ(run({"mirror", "2", "1"}).status, 0);
  const std::string before = readFile(world() / "world.json");
  // A refused mirror cycle leaves world.json byte for byte as it was.
  const auto result = run({"mirror", "1", "2"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(readFile(world() / "world.json"), before);
}

TEST_F(DisplaysToolTest, FaultsReachTheDisplayServices) {
  ASSERT_EQ(run({"fault", "add", "complete", "--scope", "app", "--code", "1004", "--once"}).status, 0);
  ASSERT_EQ(run({"fault", "add", "missing:display-uuid"}).status, 0);
  // Fault rules added through the tool reach a services object opened on the same world.
  FileDisplayServices services(world());
  EXPECT_FALSE(services.hasCapability(Capability::displayUUID));
  DisplayConfiguration configuration;
  ASSERT_EQ(services.beginConfiguration(configuration), errors::success);
  ASSERT_EQ(services.configureOrigin(configuration, 2, -100, 0), errors::success);
  // The once-only complete rule scoped to app commits fails this app-only commit with 1004 and is
  // then used up, so show lists only the missing rule.
  EXPECT_EQ(services.completeConfiguration(configuration, CommitScope::appOnly), 1004);
  const auto shown = run({"show"});
  EXPECT_NE(shown.out.find("fault missing:display-uuid"), std::string::npos) << shown.out;
  EXPECT_EQ(shown.out.find("fault complete"), std::string::npos) << "used up: " << shown.out;
  ASSERT_EQ(run({"fault", "clear"}).status, 0);
  // After fault clear the same services object reports the capability again, so capabilities are
  // read from the world at call time.
  EXPECT_TRUE(services.hasCapability(Capability::displayUUID));
}

TEST_F(DisplaysToolTest, TimingAndWait) {
  const auto timing = run({"timing"});
  EXPECT_EQ(timing.out, "mode delay 0.2 s, removal delay 0.3 s\n");
  // never is accepted as a removal delay and printed back as is.
  ASSERT_EQ(run({"timing", "--mode-delay", "0", "--removal-delay", "never"}).status, 0);
  EXPECT_EQ(run({"timing"}).out, "mode delay 0 s, removal delay never\n");

  // With no virtual displays, no-virtual holds at once even with timeout 0. A wait for a
  // generation above the current one times out with status 1.
  EXPECT_EQ(run({"wait", "--until", "no-virtual", "--timeout", "0"}).status, 0);
  const auto generation = show()["generation"].get<std::uint64_t>();
  EXPECT_EQ(run({"wait", "--until", "generation>" + std::to_string(generation), "--timeout", "0.05"}).status,
            1);

  // A virtual display owned by a short-lived child: removed 0.1 s after the child ends.
  ASSERT_EQ(run({"timing", "--removal-delay", "0.1"}).status, 0);
  // A forked child that pauses until killed serves as the virtual display's owner. _exit keeps the
  // child out of the test framework's exit handling.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto added = run({"add-virtual", "--vendor", "19286", "--product", "1", "--serial", "5", "--owner",
                          std::to_string(child)});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(display(show(), 3)["owner"]["pid"], child);
  // While the owner lives the display stays, so a short wait fails.
  EXPECT_EQ(run({"wait", "--until", "no-virtual", "--timeout", "0.05"}).status, 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Once the child is killed and reaped, the display is removed after 0.1 s and the wait succeeds
  // well inside 5 s. The removal also moves the generation past the recorded one.
  EXPECT_EQ(run({"wait", "--until", "no-virtual", "--timeout", "5"}).status, 0);
  EXPECT_EQ(run({"wait", "--until", "generation>" + std::to_string(generation), "--timeout", "0"}).status, 0);
}

TEST_F(DisplaysToolTest, HelpNamesEveryFaultOperation) {
  const auto help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // help must name each fault operation in this list.
  for (const char* op : {"private-list",
                         "online-list",
                         "list-overflow",
                         "current-mode",
                         "mode-record",
                         "uuid",
                         "create-virtual",
                         "apply-settings",
                         "begin",
                         "configure-mirror",
                         "configure-origin",
                         "configure-mode",
                         "complete",
                         "complete-noop",
                         "latency",
                         "missing:NAME",
                         "modes-never",
                         "plug",
                         "unplug",
                         "replug",
                         "foreign-mode",
                         "foreign-origin",
                         "foreign-mirror",
                         "remove-mode",
                         "duplicate-identity",
                         "foreign-virtual",
                         "display-uuid",
                         "virtual-display-settings"}) {
    EXPECT_NE(help.out.find(op), std::string::npos) << op;
  }
}

// The real program: exit statuses and streams as a shell sees them.
TEST_F(DisplaysToolTest, ProgramExitStatuses) {
  // The built program, run through the shell so the exit status is the one a shell sees.
  const std::string tool = std::string(KRV_BIN_DIR) + "/krv-displays";
  // Quotes the program and world paths for the shell, discards standard output and sends standard
  // error to a file. A run ended by a signal gives -1.
  const auto status = [&](const std::string& arguments) {
    const std::string command = "'" + tool + "' --world '" + world().string() + "' " + arguments +
                                " >/dev/null 2>" + (temporary.path() / "err").string();
    const int result = std::system(command.c_str());
    return WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  };
  EXPECT_EQ(status("show --json"), 0);
  // Unplugging an unknown display exits 1 with one exact line on standard error.
  EXPECT_EQ(status("unplug 77"), 1);
  EXPECT_EQ(readFile(temporary.path() / "err"), "krv-displays: display 77 is not plugged in\n");
  EXPECT_EQ(status("frobnicate"), 2);
  EXPECT_EQ(status("--help"), 0);
}

// The real program, so that a crash shows as a signal instead of ending the test run.
TEST_F(DisplaysToolTest, AHostileWorldFileIsReportedAsDamagedAndLeftAlone) {
  using namespace std::string_literals;
  ASSERT_EQ(run({"show"}).status, 0);  // the world exists
  const std::string valid = readFile(world() / "world.json");
  // Two damaged world files. The first nests 70,000 arrays under an unknown key, followed by the
  // rest of the valid world. The second is the valid world followed by a NUL byte and trailing
  // text. The s suffix makes a std::string whose length includes the NUL; a plain literal would
  // end at it.
  const std::pair<const char*, std::string> cases[] = {
      {"deep nesting",
       R"({"unknown":)" + std::string(70'000, '[') + std::string(70'000, ']') + "," + valid.substr(1)},
      {"a NUL byte after the world", valid + "\0 trailing garbage }}}"s},
  };
  const std::string tool = std::string(KRV_BIN_DIR) + "/krv-displays";
  const std::filesystem::path errors = temporary.path() / "err";
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    writeFile(world() / "world.json", text);
    const std::string command =
        "'" + tool + "' --world '" + world().string() + "' show >/dev/null 2>'" + errors.string() + "'";
    const int result = std::system(command.c_str());
    // A signal means the program did not exit on its own; WTERMSIG names the signal.
    ASSERT_TRUE(WIFEXITED(result)) << "ended by signal " << WTERMSIG(result);
    EXPECT_EQ(WEXITSTATUS(result), 1);
    const std::string message = readFile(errors);
    EXPECT_TRUE(message.starts_with("krv-displays: ")) << message;
    EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
    // The damaged file is reported, and the program does not rewrite it.
    EXPECT_EQ(readFile(world() / "world.json"), text);
  }
}

TEST_F(DisplaysToolTest, AFifoInPlaceOfTheWorldIsReportedInsteadOfHanging) {
  EXPECT_EQ(run({"show"}).status, 0);
  std::filesystem::remove(world() / "world.json");
  // A FIFO in place of world.json would make a plain open wait for a writer, so the built program
  // runs with null streams and at most 10 s.
  ASSERT_EQ(::mkfifo((world() / "world.json").c_str(), 0600), 0);
  auto tool = ChildProcess::launch({std::string(KRV_BIN_DIR) + "/krv-displays",
                                    {"--world", world().string(), "show"},
                                    StreamMode::null,
                                    StreamMode::null,
                                    StreamMode::null});
  const auto status = tool->waitFor(10s);
  // A program still running is killed and reaped, so no process outlives the test.
  if (!status) {
    ::kill(tool->pid(), SIGKILL);
    tool->waitFor(10s);
  }
  ASSERT_TRUE(status) << "krv-displays show hangs on a FIFO";
  EXPECT_TRUE(status->exited && status->code == 1) << status->code;
  // The in-process tool then names the problem on standard error.
  const ToolResult shown = run({"show"});
  EXPECT_NE(shown.err.find("world.json is not a regular file"), std::string::npos) << shown.err;
}

}  // namespace
}  // namespace korvanite::platform::displays
