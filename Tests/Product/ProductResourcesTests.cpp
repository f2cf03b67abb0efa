/*
 * Tests how the product data bundle is searched for. The first candidate folder in an ordered list
 * that holds a Korvanite_ProductCore.bundle folder wins. The shared productResources() result is
 * built once, even when several threads ask for it first at the same time. A failed search ends
 * the process with code 1 and one line naming the folders. The later tests copy the locator probe
 * into a temporary application folder and run it in a child process with a chosen argv[0] and
 * working directory. They then compare its captured output lines: the found bundle first, then
 * each candidate.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Bundle/Bundle.h"
#include "Product/ProductResources.h"
#include "Tests/Product/ShippedBundle.h"
#include "Tests/Support/DeathTestFolder.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite {
namespace {

namespace fs = std::filesystem;
using platform::Bundle;

// Four empty candidate folders and an empty list both yield nothing. Each later step adds a bundle
// folder and checks that the earliest candidate holding one is chosen, even when a later candidate
// also has one.
TEST(ProductBundleSearch, TheFirstCandidateHoldingTheBundleWins) {
  testsupport::TemporaryFolder folder;
  const std::vector<fs::path> candidates = {folder / "one", folder / "two", folder / "three",
                                            folder / "four"};
  for (const auto& candidate : candidates) {
    folder.makeFolder(candidate);
  }
  EXPECT_FALSE(findProductBundle(candidates));
  EXPECT_FALSE(findProductBundle({}));

  folder.makeFolder("four/Korvanite_ProductCore.bundle");
  EXPECT_EQ(findProductBundle(candidates)->path(), folder / "four/Korvanite_ProductCore.bundle");

  folder.makeFolder("two/Korvanite_ProductCore.bundle");
  EXPECT_EQ(findProductBundle(candidates)->path(), folder / "two/Korvanite_ProductCore.bundle");

  // A file of that name is no bundle; neither is a candidate that does not exist.
  folder.write("one/Korvanite_ProductCore.bundle", "not a folder");
  // The missing path and the regular file in one are both passed over, so the search reaches two.
  EXPECT_EQ(findProductBundle({folder / "missing", candidates[0], candidates[1]})->path(),
            folder / "two/Korvanite_ProductCore.bundle");
  // locateProductBundle returns the bundle itself rather than an optional, and picks the same one.
  EXPECT_EQ(locateProductBundle(candidates).path(), folder / "two/Korvanite_ProductCore.bundle");
}

// The four candidates follow the same order as in the application-folder tests below. Outside an
// application, three of them come out as the program's folder, and the second is its parent.
TEST(ProductBundleSearch, CandidatesOfThisProcessComeFromItsOwnFile) {
  const fs::path programFolder = platform::executablePath()->parent_path();
  // The product-data code is linked into this test program, which lies in a plain folder: that folder
  // is its bundle and its resource folder.
  EXPECT_EQ(productResourceCandidates(), (std::vector<fs::path>{programFolder, programFolder.parent_path(),
                                                                programFolder, programFolder}));
}

// Eight threads race on the first call, and every returned address must match the first, so one
// Bundle is built and shared. The vector is sized beforehand, so each thread writes only its own
// slot and nothing reallocates while they run.
TEST(ProductBundleSearch, ConcurrentFirstUseFindsOneBundle) {
  std::vector<const Bundle*> found(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t index = 0; index < found.size(); ++index) {
    threads.emplace_back([&found, index] { found[index] = &productResources(); });
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const Bundle* bundle : found) {
    EXPECT_EQ(bundle, found.front());
  }
  // Test programs find the copy beside the folder of their area.
  EXPECT_EQ(found.front()->path(), fs::path(KRV_BUILD_DIR) / "Tests/Korvanite_ProductCore.bundle");
}

// The threadsafe style re-executes the test program for the child that must die, instead of
// forking the running process. The regex needs both candidate folders, in order, after the bundle
// name.
TEST(ProductBundleSearchDeathTest, NoBundleEndsTheProcessNamingTheFolders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const testsupport::DeathTestFolder childFolders;
  testsupport::TemporaryFolder folder;
  const std::vector<fs::path> candidates = {folder.makeFolder("first"), folder.makeFolder("second")};
  EXPECT_EXIT(locateProductBundle(candidates), ::testing::ExitedWithCode(1),
              "product data missing: Korvanite_ProductCore\\.bundle .*first.*second");
}

// --- The search as a program sees it --------------------------------------------------------------

struct ProgramRun {
  // Stays -1 unless the child was waited for and exited normally, so a failed fork or a signal
  // shows as -1.
  int exitCode = -1;
  std::string output;
  std::string errors;
};

std::string contentsOf(const fs::path& file) {
  std::ifstream stream(file, std::ios::binary);
  std::stringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

// Runs program with the given argv[0] in the given working directory.
ProgramRun run(const fs::path& program, const std::string& argumentZero, const fs::path& workingDirectory) {
  // The capture files live in a temporary folder owned by this call, so they are read before the
  // function returns and the folder goes away.
  const testsupport::TemporaryFolder capture;
  const std::string outputFile = (capture / "out").string();
  const std::string errorFile = (capture / "err").string();
  // Every string the child needs is built before fork, so after fork the child only opens files,
  // duplicates descriptors, changes directory and execs.
  const std::string programPath = program.string();
  const std::string directory = workingDirectory.string();
  // argv holds only argv[0] and the closing null. execv takes non-const pointers, hence the cast.
  // The program file is named by programPath whatever argv[0] says.
  std::vector<char*> arguments = {const_cast<char*>(argumentZero.c_str()), nullptr};

  const pid_t child = ::fork();
  if (child == 0) {
    const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errors = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Any setup failure exits with 126 and a failed execv with 127, apart from the locator's own 0
    // and 1. _exit skips the atexit handlers and stdio buffers copied from the parent.
    if (output < 0 || errors < 0 || ::dup2(output, 1) < 0 || ::dup2(errors, 2) < 0 ||
        ::chdir(directory.c_str()) != 0) {
      ::_exit(126);
    }
    ::execv(programPath.c_str(), arguments.data());
    ::_exit(127);
  }
  ProgramRun result;
  int status = 0;
  // A failed fork gives a negative child and skips the wait; only a normal exit sets exitCode.
  if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  result.output = contentsOf(outputFile);
  result.errors = contentsOf(errorFile);
  return result;
}

// Splits on newlines; a final newline adds no empty element, so one printed line gives one
// element.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// An application folder in a temporary place with the locator program as its main program.
class ProgramInApplicationFolder : public ::testing::Test {
 protected:
  // Builds Korvanite.app with MacOS, Helpers and Resources under Contents, and copies the locator
  // probe in as the main program. No bundle is placed, so each test chooses where one goes.
  void SetUp() override {
    folder_.makeFolder("Korvanite.app/Contents/MacOS");
    folder_.makeFolder("Korvanite.app/Contents/Helpers");
    folder_.makeFolder("Korvanite.app/Contents/Resources");
    fs::copy_file(KRV_LOCATOR_PROBE, program());
  }
  fs::path application() const { return folder_ / "Korvanite.app"; }
  fs::path program() const { return application() / "Contents/MacOS/Korvanite"; }
  fs::path resources() const { return application() / "Contents/Resources"; }
  // Copies the shipped bundle folder recursively, under the product bundle name, into the given
  // folder.
  void placeBundle(const fs::path& folder) const {
    fs::copy(kShippedBundle, folder / kProductBundleName, fs::copy_options::recursive);
  }
  // Runs with argv[0] Korvanite and with the folder that contains the application as the working
  // directory.
  ProgramRun runProgram() const { return run(program(), "Korvanite", folder_.path()); }

  testsupport::TemporaryFolder folder_;
};

// The first line is the bundle in Resources. The candidates follow in order: Resources, the folder
// containing the application, Resources again, then Contents/MacOS.
TEST_F(ProgramInApplicationFolder, CandidatesFollowTheApplicationLayout) {
  placeBundle(resources());
  const ProgramRun result = runProgram();
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(linesOf(result.output),
            (std::vector<std::string>{(resources() / kProductBundleName).string(), resources().string(),
                                      folder_.path().string(), resources().string(),
                                      (application() / "Contents/MacOS").string()}));
}

TEST_F(ProgramInApplicationFolder, EachCandidateIsFoundAndTheEarlierOneWins) {
  // Only beside the application: the folder that contains the code's bundle.
  placeBundle(folder_.path());
  ProgramRun result = runProgram();
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(linesOf(result.output).front(), (folder_ / kProductBundleName).string());

  // Only next to the program's own file: the fourth candidate.
  fs::remove_all(folder_ / kProductBundleName);
  placeBundle(application() / "Contents/MacOS");
  result = runProgram();
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(linesOf(result.output).front(), (application() / "Contents/MacOS" / kProductBundleName).string());

  // With one in the resource folder too, the earlier candidate's is used.
  placeBundle(resources());
  // Contents/MacOS still holds its copy, so this checks the order of candidates, not just their
  // presence.
  result = runProgram();
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(linesOf(result.output).front(), (resources() / kProductBundleName).string());
}

// A copy of the probe in Contents/Helpers, run as Tandrel, still finds the bundle in the
// application's Resources folder.
TEST_F(ProgramInApplicationFolder, AHelperProgramUsesTheApplicationsResources) {
  placeBundle(resources());
  const fs::path helper = application() / "Contents/Helpers/Tandrel";
  fs::copy_file(program(), helper);
  const ProgramRun result = run(helper, "Tandrel", folder_.path());
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(linesOf(result.output).front(), (resources() / kProductBundleName).string());
}

// With no bundle anywhere, nothing reaches standard output. Standard error holds exactly one line
// naming the bundle and at least the Resources and Contents/MacOS candidates.
TEST_F(ProgramInApplicationFolder, WithoutABundleTheProgramEndsWithOneLine) {
  const ProgramRun result = runProgram();
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.output, "");
  const auto lines = linesOf(result.errors);
  ASSERT_EQ(lines.size(), 1u) << result.errors;
  EXPECT_NE(lines[0].find("Korvanite_ProductCore.bundle"), std::string::npos);
  EXPECT_NE(lines[0].find(resources().string()), std::string::npos);
  EXPECT_NE(lines[0].find((application() / "Contents/MacOS").string()), std::string::npos);
}

TEST_F(ProgramInApplicationFolder, TheCallerCannotPointTheSearchElsewhereThroughArgumentZero) {
  // A decoy bundle where argv[0], taken from the working directory, would lead.
  const testsupport::TemporaryFolder elsewhere;
  elsewhere.makeFolder("decoy");
  placeBundle(elsewhere / "decoy");
  // Relative to elsewhere, argv[0] would resolve to elsewhere/decoy/Korvanite, beside the decoy
  // bundle. The search still fails and the error line names no decoy path, so the candidates come
  // from the program's real file.
  ProgramRun result = run(program(), "decoy/Korvanite", elsewhere.path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(linesOf(result.errors).size(), 1u);
  EXPECT_EQ(result.errors.find("decoy"), std::string::npos) << result.errors;

  // Once the application has its own bundle, the same argv[0] still leads to Resources.
  placeBundle(resources());
  result = run(program(), "decoy/Korvanite", elsewhere.path());
  ASSERT_EQ(result.exitCode, 0) << result.errors;
  EXPECT_EQ(linesOf(result.output).front(), (resources() / kProductBundleName).string());
}

}  // namespace
}  // namespace korvanite
