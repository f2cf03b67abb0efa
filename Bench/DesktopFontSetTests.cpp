// The desktop font set is prepared from its packages once, seen by fontconfig beside the machine's own
// fonts with its caches built, reused afterwards, and a failed preparation says why and leaves nothing
// that a later run would take for a set.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Bench/DesktopFontSet.h"
#include "Bench/FakeFontPackages.h"
#include "Tests/Support/RequiredTools.h"

namespace korvanite::bench {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for the test's time, or removes it when the value is none, and gives back
// its former value.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class DesktopFontSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KRV_REQUIRE_TOOLS(FakeFontPackages::tools[0], FakeFontPackages::tools[1]);
    scratch_ = fs::temp_directory_path() / ("krv-font-set-test-" + std::to_string(::getpid()));
    fs::remove_all(scratch_);
    fs::create_directories(scratch_);
    folder_ = scratch_ / "cache" / "desktop-fonts";
  }
  void TearDown() override { fs::remove_all(scratch_); }

  // Packages of the kind, found first on PATH while the test runs.
  FakeFontPackages& packages(FontPackagesKind kind) {
    packages_.emplace(scratch_ / "packages", kind);
    path_.emplace("PATH", packages_->bin().string() + ":" + std::getenv("PATH"));
    return *packages_;
  }

  fs::path scratch_;
  fs::path folder_;
  std::optional<FakeFontPackages> packages_;
  std::optional<ScopedVariable> path_;
};

TEST_F(DesktopFontSetTest, PreparesTheSetOnceAndReusesIt) {
  const FakeFontPackages& made = packages(FontPackagesKind::working);
  ASSERT_FALSE(HasFatalFailure());

  const DesktopFontSet set = DesktopFontSet::prepare(folder_);
  const DesktopFontSet again = DesktopFontSet::prepare(folder_);

  EXPECT_EQ(made.downloads(), 1);
  EXPECT_EQ(again.configuration(), set.configuration());
  // Each package's font, unpacked below the set's folder.
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(set.fonts())) {
    files += entry.is_regular_file();
  }
  EXPECT_EQ(files, 4);
  // fc-cache wrote the set's caches into the set's own folder, not the system's.
  bool cached = false;
  for (const auto& entry : fs::directory_iterator(folder_ / "cache")) {
    cached = cached || entry.path().filename().string().find(".cache-") != std::string::npos;
  }
  EXPECT_TRUE(cached);
  // A program given the configuration sees the set beside the machine's own fonts: those of the system's
  // configuration, whatever configuration the tests were given.
  std::optional<ScopedVariable> systemConfiguration(std::in_place, "FONTCONFIG_FILE", std::nullopt);
  const FontCount machine = countFonts(set.fonts());
  systemConfiguration.reset();
  const ScopedVariable configuration("FONTCONFIG_FILE", set.configuration().string());
  const FontCount seen = countFonts(set.fonts());
  EXPECT_EQ(machine.inSet, 0);
  EXPECT_EQ(seen.inSet, 4);
  EXPECT_EQ(seen.total, machine.total + 4);
}

TEST_F(DesktopFontSetTest, AnUnfinishedSetIsPreparedAgain) {
  const FakeFontPackages& made = packages(FontPackagesKind::working);
  ASSERT_FALSE(HasFatalFailure());
  // What a preparation that was killed half-way leaves.
  fs::create_directories(folder_ / "fonts");
  std::ofstream(folder_ / "fonts" / "half.ttf") << "half";

  const DesktopFontSet set = DesktopFontSet::prepare(folder_);

  EXPECT_EQ(made.downloads(), 1);
  EXPECT_FALSE(fs::exists(set.fonts() / "half.ttf"));
  EXPECT_TRUE(fs::exists(set.configuration()));
}

TEST_F(DesktopFontSetTest, PreparationsAtTheSameTimeDownloadOnce) {
  const FakeFontPackages& made = packages(FontPackagesKind::working);
  ASSERT_FALSE(HasFatalFailure());

  std::optional<std::string> failure;
  std::thread other([&] {
    try {
      DesktopFontSet::prepare(folder_);
    } catch (const FontSetError& error) {
      failure = error.what();
    }
  });
  const DesktopFontSet set = DesktopFontSet::prepare(folder_);
  other.join();

  EXPECT_EQ(failure, std::nullopt);
  EXPECT_EQ(made.downloads(), 1);
  EXPECT_TRUE(fs::exists(set.configuration()));
}

struct BrokenPreparation {
  const char* name;
  FontPackagesKind kind;
  // What the error says after "... cannot be prepared in FOLDER: "; FOLDER stands for the set's folder.
  const char* reason;
};

void PrintTo(const BrokenPreparation& broken, std::ostream* out) {
  *out << broken.name;
}

class DesktopFontSetFailureTest : public DesktopFontSetTest,
                                  public ::testing::WithParamInterface<BrokenPreparation> {};

TEST_P(DesktopFontSetFailureTest, SaysWhyInOneLineAndLeavesNothingToReuse) {
  const FakeFontPackages& made = packages(GetParam().kind);
  ASSERT_FALSE(HasFatalFailure());
  std::string reason = GetParam().reason;
  for (std::size_t at; (at = reason.find("FOLDER")) != std::string::npos;) {
    reason.replace(at, 6, folder_.string());
  }

  std::string message;
  try {
    DesktopFontSet::prepare(folder_);
    ADD_FAILURE() << "the set was prepared";
  } catch (const FontSetError& error) {
    message = error.what();
  }

  EXPECT_EQ(
      message.rfind("the desktop font set cannot be prepared in " + folder_.string() + ": " + reason, 0), 0u)
      << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(folder_));
  // The next run tries again.
  EXPECT_THROW(DesktopFontSet::prepare(folder_), FontSetError);
  EXPECT_EQ(made.downloads(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, DesktopFontSetFailureTest,
    ::testing::Values(
        BrokenPreparation{
            "UnknownPackage", FontPackagesKind::unknownPackage,
            "apt-get download fonts-noto-core fonts-noto-extra fonts-liberation2 fonts-cantarell "
            "failed with status 100 (E: Unable to locate package fonts-noto-extra)"},
        BrokenPreparation{
            "PackageMissing", FontPackagesKind::packageMissing,
            "apt-get download fonts-noto-core fonts-noto-extra fonts-liberation2 fonts-cantarell "
            "gave 3 of 4 packages"},
        BrokenPreparation{"WithoutFonts", FontPackagesKind::withoutFonts,
                          "the packages hold no folder usr/share/fonts"},
        BrokenPreparation{"Damaged", FontPackagesKind::damaged,
                          "dpkg-deb -x FOLDER/packages/fonts-cantarell_1_all.deb FOLDER/unpacked failed with "
                          "status 2 (dpkg-deb: error: "}),
    [](const ::testing::TestParamInfo<BrokenPreparation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvanite::bench
