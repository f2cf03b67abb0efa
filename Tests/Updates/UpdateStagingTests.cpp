// Unpacking an update beside the application and putting it in place: every archive that could plant
// something outside the new application folder, or run as someone else, is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Foundation/UniqueFd.h"
#include "Platform/Updates/Install/UpdateStaging.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Updates/UpdateTestSupport.h"

namespace korvanite::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveEntry;
using testsupport::fakeApplication;
using Kind = ArchiveEntry::Kind;

// The bundle identifier written into the installed Info.plist and into the fake archives; unpack
// is told to expect it.
constexpr const char* identifier = "io.korvanite.test";

using korvanite::testing::readFile;

// Links in Korvanite.app/Contents named prefix0 ... prefix<count - 1>: the first points at first, each
// further one at the one before it followed by step ("" or "/..").
std::vector<ArchiveEntry> linkChain(const std::string& prefix, int count, const std::string& first,
                                    const std::string& step) {
  // Example: linkChain("c", 3, "MacOS", "") gives c0 -> MacOS, c1 -> c0, c2 -> c1; with step "/.."
  // it gives c1 -> c0/.. and c2 -> c1/.. instead.
  std::vector<ArchiveEntry> links;
  for (int index = 0; index < count; ++index) {
    links.push_back({Kind::symlink, "Korvanite.app/Contents/" + prefix + std::to_string(index),
                     index == 0 ? first : prefix + std::to_string(index - 1) + step});
  }
  return links;
}

// Before each test the temporary folder holds a Korvanite.app of build 100 whose program reads
// "old program"; the tests compare against that text to see whether the installed application was
// touched.
class UpdateStagingTest : public ::testing::Test {
 protected:
  UpdateStagingTest() {
    folder_.write("Korvanite.app/Contents/Info.plist", testsupport::infoPlist(identifier, "100"));
    folder_.write("Korvanite.app/Contents/MacOS/Korvanite", "old program");
  }

  fs::path application() const { return folder_ / "Korvanite.app"; }

  // Stages an archive made of entries as a download would; the archive's descriptor is returned open.
  UniqueFd download(const UpdateStaging& staging, const std::string& bytes) {
    // The archive file is made by the staging itself; after the write its offset stands at the end
    // of the bytes, which unpack has to cope with.
    UniqueFd fd = staging.createArchiveFile();
    EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
  }

  // Counts what lies directly in the temporary folder: 1 means only Korvanite.app is there, with
  // no staging folder and no escaped file left beside it.
  std::size_t entriesBesideTheApplication() const {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()));
  }

  testsupport::TemporaryFolder folder_;
};

// One accepted build-200 archive that holds a setuid and setgid file, a plain link, framework
// links made before their targets, and a chain of 16 links.
TEST_F(UpdateStagingTest, UnpacksChecksAndExchangesTheApplication) {
  UpdateStaging staging = UpdateStaging::create(application());
  auto entries = fakeApplication(identifier, "200", "new program");
  // Mode 06755 carries the setuid and setgid bits; the check below expects only 0755 to survive
  // the unpacking.
  entries.push_back({Kind::file, "Korvanite.app/Contents/MacOS/setid", "x", 06755});
  entries.push_back({Kind::symlink, "Korvanite.app/Contents/Current", "MacOS/Korvanite"});
  // Framework-style links, the first one made before what it points at.
  entries.push_back(
      {Kind::symlink, "Korvanite.app/Contents/Frameworks/Kit.framework/Kit", "Versions/Current/Kit"});
  entries.push_back({Kind::file, "Korvanite.app/Contents/Frameworks/Kit.framework/Versions/A/Kit", "kit"});
  entries.push_back({Kind::symlink, "Korvanite.app/Contents/Frameworks/Kit.framework/Versions/Current", "A"});
  // chain15 reaches MacOS through all 16 links, so a chain this long that stays inside must be
  // accepted.
  for (ArchiveEntry& link : linkChain("chain", 16, "MacOS", "")) {
    entries.push_back(std::move(link));
  }
  const UniqueFd archive = download(staging, testsupport::makeArchive(entries));
  // {} asks for the default ArchiveLimits; the identifier and build "200" are what the new
  // Info.plist must hold.
  staging.unpack(linkedUpdateArchiveTools(), archive.get(), identifier, "200", {});
  // Nothing changes before the exchange.
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "old program");

  // After the exchange the new application stands at the old place and the old one sits inside the
  // staging folder, as the next two lines check.
  staging.exchange();
  EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "new program");
  EXPECT_EQ(readFile(staging.path() / "Korvanite.app/Contents/MacOS/Korvanite"), "old program");
  EXPECT_EQ(fs::read_symlink(application() / "Contents/Current"), "MacOS/Korvanite");
  EXPECT_EQ(readFile(application() / "Contents/Frameworks/Kit.framework/Kit"), "kit");
  EXPECT_EQ(readFile(application() / "Contents/chain15/Korvanite"), "new program");
  struct stat status {};
  ASSERT_EQ(::stat((application() / "Contents/MacOS/setid").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);
  ASSERT_EQ(::stat((application() / "Contents/MacOS/Korvanite").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0755u);

  // Removing the staging takes the old application with it, so only the new Korvanite.app remains
  // in the temporary folder.
  staging.remove();
  EXPECT_FALSE(fs::exists(staging.path()));
  EXPECT_EQ(entriesBesideTheApplication(), 1u);
}

// Each case adds entries to an otherwise valid build-200 application, or replaces it, and must be
// refused with an error holding its fragment, leaving the installed program, the temporary folder
// and the rest of the file system as they were.
TEST_F(UpdateStagingTest, RefusesArchivesThatCouldReachOutOrRunAsSomeoneElse) {
  // Appends extra entries after the five of a valid fake application, so each case differs from an
  // accepted archive only by what it adds.
  const auto with = [](std::vector<ArchiveEntry> extra, const std::string& build = "200") {
    auto entries = fakeApplication(identifier, build);
    entries.insert(entries.end(), extra.begin(), extra.end());
    return entries;
  };
  const struct {
    const char* name;
    std::vector<ArchiveEntry> entries;
    ArchiveLimits limits;
    const char* error;
  } cases[] = {
      {"dot-dot path", with({{Kind::file, "Korvanite.app/../escaped", "x"}}), {}, "leads upwards"},
      {"absolute path", with({{Kind::file, "/tmp/korvanite-escaped", "x"}}), {}, "absolute path"},
      {"absolute link", with({{Kind::symlink, "Korvanite.app/Contents/etc", "/etc"}}), {}, "absolute path"},
      {"link leading out", with({{Kind::symlink, "Korvanite.app/Contents/up", "../../.."}}), {}, "leads out"},
      // Each link stays inside by its text; together they reach the root and /etc/passwd.
      {"links that lead out together",
       with([] {
         // By text each target collapses to Contents, but resolved, up is Korvanite.app, l0 its
         // parent and each further link one level higher, so l15 lands 17 levels above Contents,
         // at the root, and passwd names /etc/passwd.
         auto links = linkChain("l", 16, "up/..", "/..");
         links.insert(links.begin(), {Kind::symlink, "Korvanite.app/Contents/up", ".."});
         links.push_back({Kind::symlink, "Korvanite.app/Contents/passwd", "l15/etc/passwd"});
         return links;
       }()),
       {},
       "leads out"},
      {"a chain of 16 links that leads out",
       with([] {
         // c0 is Korvanite.app and c1 to c15 each name the one before, so c15 resolves after 16
         // links to Korvanite.app and out to the folder above it.
         auto links = linkChain("c", 16, "..", "");
         links.push_back({Kind::symlink, "Korvanite.app/Contents/out", "c15/.."});
         return links;
       }()),
       {},
       "leads out"},
      {"a link through a link made after it",
       with({{Kind::symlink, "Korvanite.app/Contents/early", "late/.."},
             {Kind::symlink, "Korvanite.app/Contents/late", ".."}}),
       {},
       "leads out"},
      {"a link to nothing",
       with({{Kind::symlink, "Korvanite.app/Contents/gone", "missing"}}),
       {},
       "leads to nothing"},
      {"links in a loop",
       with({{Kind::symlink, "Korvanite.app/Contents/a", "b"},
             {Kind::symlink, "Korvanite.app/Contents/b", "a"}}),
       {},
       "too many links"},
      {"write through a link",
       with({{Kind::symlink, "Korvanite.app/Contents/Inner", "MacOS"},
             {Kind::file, "Korvanite.app/Contents/Inner/planted", "x"}}),
       {},
       "cannot be unpacked"},
      {"entry beside the application", with({{Kind::file, "Other.app/x", "x"}}), {}, "outside Korvanite.app"},
      {"hard link",
       with({{Kind::hardlink, "Korvanite.app/Contents/hard", "Korvanite.app/Contents/Info.plist"}}),
       {},
       "hard link"},
      {"device file", with({{Kind::device, "Korvanite.app/Contents/tty"}}), {}, "neither a file"},
      {"fifo", with({{Kind::fifo, "Korvanite.app/Contents/pipe"}}), {}, "neither a file"},
      {"unpacked size bound",
       with({{Kind::file, "Korvanite.app/big", std::string(5000, 'b')}}),
       {4096, 100},
       "more than 4096 bytes"},
      {"entry count bound", with({}), {1 << 20, 3}, "more than 3 entries"},
      {"another application", fakeApplication("io.other.app", "200"), {}, "another application"},
      {"other build than announced", fakeApplication(identifier, "199"), {}, "holds build \"199\""},
      {"no Info.plist", {{Kind::folder, "Korvanite.app"}}, {}, "no Info.plist"},
      {"empty archive", {}, {}, "no folder Korvanite.app"},
  };
  // Every case gets a fresh staging, so nothing one case unpacked can help or hinder the next.
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    UpdateStaging staging = UpdateStaging::create(application());
    const UniqueFd archive = download(staging, testsupport::makeArchive(testCase.entries));
    try {
      staging.unpack(linkedUpdateArchiveTools(), archive.get(), identifier, "200", testCase.limits);
      // ADD_FAILURE instead of an ASSERT, so that the cleanup and the checks below still run for
      // an accepted case.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(testCase.error), std::string::npos) << error.what();
    }
    // The staging is removed after the refusal; the checks below require that this removal deletes
    // nothing outside its folder, even with links in place.
    staging.remove();
    EXPECT_EQ(readFile(application() / "Contents/MacOS/Korvanite"), "old program");
    EXPECT_EQ(entriesBesideTheApplication(), 1u);
    // The absolute-path case must not have written anything to /tmp.
    EXPECT_FALSE(fs::exists("/tmp/korvanite-escaped"));
    EXPECT_FALSE(fs::exists(folder_ / "escaped"));
    EXPECT_TRUE(fs::exists("/etc/passwd")) << "the refused update's removal stays inside its folder";
  }
}

TEST_F(UpdateStagingTest, RefusesAnArchiveThatIsNoTarXz) {
  UpdateStaging staging = UpdateStaging::create(application());
  // A few bytes that are no xz stream at all must be refused as an ArchiveError before any entry
  // is looked at.
  const UniqueFd archive = download(staging, "PK\x03\x04 not a tar");
  EXPECT_THROW(staging.unpack(linkedUpdateArchiveTools(), archive.get(), identifier, "200", {}),
               ArchiveError);
  staging.remove();
}

// Two stagings are made and never removed, one empty and one holding a partial download, beside an
// unrelated file.
TEST_F(UpdateStagingTest, RemovesWhatAnEarlierRunLeftBehind) {
  UpdateStaging::create(application());  // left behind with its folder
  const UpdateStaging withContent = UpdateStaging::create(application());
  download(withContent, "partial download");
  folder_.write(".krv-unrelated", "kept");
  // The count of 2 is the two abandoned staging folders; the unrelated file and the application
  // must stay.
  EXPECT_EQ(UpdateStaging::removeLeftovers(application()), 2u);
  EXPECT_TRUE(fs::exists(folder_ / ".krv-unrelated"));
  EXPECT_TRUE(fs::exists(application() / "Contents/Info.plist"));
}

}  // namespace
}  // namespace korvanite::platform
