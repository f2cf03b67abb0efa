// The login item on the desktop's autostart folder: the Desktop Entry rules it writes and reads, every
// status row, a program path with blanks and "%", links that must not be followed, and a folder that
// cannot be written.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Platform/LoginItem/AutostartEntry.h"
#include "Platform/LoginItem/DesktopEntry.h"
#include "Sources/AppServices/LoginItem/LoginItemService.h"
#include "Tests/Support/RecordingDesktopOpener.h"
#include "Tests/Support/ScopedFileSystem.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/WithoutPermissionOverride.h"

namespace korvanite {
namespace {

using platform::AutostartEntry;
using platform::DesktopEntry;
using platform::DesktopEntryError;
using testsupport::WithoutPermissionOverride;

// --- Desktop Entry rules -----------------------------------------------------------------------------

TEST(DesktopEntryTest, ProgramPathsSurviveQuotingAndSplitting) {
  // Each path holds characters that Exec quoting must escape: a blank, a percent, double quotes, a
  // backtick, a dollar, a backslash, shell punctuation and a non-ASCII letter.
  const std::vector<std::string> paths = {
      "/opt/Korvanite Dev.app/Contents/MacOS/Korvanite",
      "/home/u/100% sure/Korvanite",
      "/home/u/a\"quote\"/b`tick`/$HOME/back\\slash/Korvanite",
      "/home/u/'single' & <angle> | ; * ? # ( ) ~/Korvanite",
      "/home/u/ümlaut/Korvanite",
  };
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    // Round trip: quote the path, put it in a minimal main group, parse that, and split Exec. The
    // result must be the path as one single argument.
    const std::string line = "[Desktop Entry]\nExec=" + DesktopEntry::quotedExecValue(path) + "\n";
    const auto entry = DesktopEntry::parse(line);
    EXPECT_EQ(DesktopEntry::execArguments(entry.value("Exec").value()), std::vector<std::string>{path});
  }
}

TEST(DesktopEntryTest, PathsThatCannotBeOneLineAreRefused) {
  // None of these fits on one Exec line. The newline would start a new key, the NUL is kept by
  // building the string with an explicit length of 4, then a tab, and a lone 0xff byte, which is
  // not valid UTF-8.
  for (const std::string& path :
       std::vector<std::string>{"/a\nExec=/bin/evil", std::string("/a\0b", 4), "/a\tb", "/\xff/x"}) {
    EXPECT_THROW(DesktopEntry::quotedExecValue(path), DesktopEntryError);
  }
}

TEST(DesktopEntryTest, ExecArgumentsFollowTheQuotingRules) {
  struct Case {
    std::string exec;
    std::vector<std::string> expect;
  };
  // Field codes such as %U and %f are dropped, %% becomes a literal percent, a quoted argument
  // keeps its blank, and a backslash-escaped quote inside quotes gives a quote.
  const std::vector<Case> cases = {
      {"/usr/bin/app", {"/usr/bin/app"}}, {"/usr/bin/app --flag %U", {"/usr/bin/app", "--flag"}},
      {"\"/a b/app\" %f", {"/a b/app"}},  {"/usr/bin/app 100%%", {"/usr/bin/app", "100%"}},
      {"\"/x\\\"y\"", {"/x\"y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exec);
    EXPECT_EQ(DesktopEntry::execArguments(c.exec), c.expect);
  }
  // These are refused: an unclosed quote, shell punctuation or a dollar outside quotes, the
  // unknown field code %z, and a percent at the very end.
  for (const std::string bad : {"\"/unterminated", "/a;rm", "/a $HOME", "/a %z", "/a %"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(DesktopEntry::execArguments(bad), DesktopEntryError);
  }
}

TEST(DesktopEntryTest, ParsingTakesTheMainGroupOnly) {
  // Comments and blank lines are skipped, \s in a value becomes a blank, blanks around = are
  // trimmed, and keys of other groups, such as the action's Exec, are ignored.
  const auto entry = DesktopEntry::parse(
      "# comment\n[Desktop Entry]\nName=K\\sV\nHidden = true\n\n[Desktop Action x]\nExec=/other\n");
  EXPECT_EQ(entry.value("Name"), "K V");
  EXPECT_EQ(entry.boolean("Hidden"), true);
  EXPECT_EQ(entry.value("Exec"), std::nullopt);
  // These are refused: a key before any group, a line with no =, a repeated key, an unclosed group
  // header, and a value that is not valid UTF-8.
  for (const std::string bad : {"Exec=/x\n", "[Desktop Entry]\nnot a key\n", "[Desktop Entry]\nA=1\nA=2\n",
                                "[Desktop Entry\n", "[Desktop Entry]\nName=\xc3\x28\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(DesktopEntry::parse(bad), DesktopEntryError);
  }
  // Parsing this file succeeds; only reading a boolean that is neither true nor false throws.
  EXPECT_THROW(DesktopEntry::parse("[Desktop Entry]\nHidden=yes\n").boolean("Hidden"), DesktopEntryError);
}

// --- The autostart folder ----------------------------------------------------------------------------

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's folders hold a blank and a percent, so every entry written for it must quote
    // them.
    program = folder.makeFolder("Apps 100%/Korvanite Dev.app/Contents/MacOS") / "Korvanite";
    testing::writeFile(program, "#!/bin/sh\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  AutostartEntry entry() const {
    return AutostartEntry(autostart, "io.korvanite.Korvanite", program, "Korvanite");
  }
  LoginItemService service() const { return LoginItemService(entry(), desktop); }
  std::filesystem::path file() const { return autostart / "io.korvanite.Korvanite.desktop"; }
  void plant(const std::string& contents) const {
    std::filesystem::create_directories(autostart);
    testing::writeFile(file(), contents);
  }
  // Builds an entry whose Exec starts target, with any extra lines added after Exec.
  std::string entryFor(const std::filesystem::path& target, const std::string& extra = "") const {
    return "[Desktop Entry]\nType=Application\nName=Korvanite\nExec=" +
           DesktopEntry::quotedExecValue(target.string()) + "\n" + extra;
  }

  testsupport::TemporaryFolder folder;
  std::filesystem::path autostart = folder / "config/autostart";
  std::filesystem::path program;
  std::shared_ptr<testsupport::RecordingDesktopOpener> desktop =
      std::make_shared<testsupport::RecordingDesktopOpener>();
};

TEST_F(AutostartTest, EveryStatusRow) {
  struct Case {
    std::string what;
    std::optional<std::string> contents;
    LoginItemStatus expect;
  };
  // The field-code row swaps the closing quote and newline after the quoted path for a quote, "
  // %U" and a newline. Hidden=true or autostart disabled read as requiresApproval. An Exec for
  // another path, no Exec, an unparsable file or an unreadable boolean read as notFound.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, LoginItemStatus::notRegistered},
      {"starts this program", entryFor(program), LoginItemStatus::enabled},
      {"with a field code", entryFor(program, "").replace(entryFor(program).find("\"\n"), 2, "\" %U\n"),
       LoginItemStatus::enabled},
      {"hidden by the desktop", entryFor(program, "Hidden=true\n"), LoginItemStatus::requiresApproval},
      {"switched off in the session settings", entryFor(program, "X-GNOME-Autostart-enabled=false\n"),
       LoginItemStatus::requiresApproval},
      {"explicitly on", entryFor(program, "X-GNOME-Autostart-enabled=true\nHidden=false\n"),
       LoginItemStatus::enabled},
      {"an older copy that was moved", entryFor(folder / "gone/Korvanite"), LoginItemStatus::notFound},
      {"another program", entryFor("/bin/sh"), LoginItemStatus::notFound},
      {"no Exec", "[Desktop Entry]\nType=Application\nName=K\n", LoginItemStatus::notFound},
      {"not an entry", "garbage\n", LoginItemStatus::notFound},
      {"a broken switch", entryFor(program, "Hidden=maybe\n"), LoginItemStatus::notFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row starts with no folder, so no file from an earlier row carries over.
    std::filesystem::remove_all(autostart);
    if (c.contents) {
      plant(*c.contents);
    }
    EXPECT_EQ(service().status(), c.expect);
    // isEnabled must agree with status in every row.
    EXPECT_EQ(service().isEnabled(), c.expect == LoginItemStatus::enabled);
  }
}

TEST_F(AutostartTest, EnablingWritesAValidEntryForThisProgramAndDisablingRemovesIt) {
  auto login = service();
  login.setEnabled(true);
  EXPECT_EQ(login.status(), LoginItemStatus::enabled);
  // The written file must have mode 0644 and be the only entry in the folder.
  EXPECT_EQ(testing::permissionsOf(file()), 0644u);
  EXPECT_EQ(testing::entriesOf(autostart), std::vector<std::string>{"io.korvanite.Korvanite.desktop"});
  // desktop-file-validate checks the written file. Its output goes to a log, which is printed if
  // the exit status is not 0.
  const std::string validate =
      "desktop-file-validate '" + file().string() + "' > '" + (folder / "validate.log").string() + "' 2>&1";
  EXPECT_EQ(std::system(validate.c_str()), 0) << testing::readFile(folder / "validate.log");

  // A switched-off or foreign file of our name is replaced by one for this program.
  plant(entryFor("/bin/sh", "Hidden=true\n"));
  // Enabling again replaces the planted hidden entry for /bin/sh with one for this program.
  login.setEnabled(true);
  EXPECT_EQ(login.status(), LoginItemStatus::enabled);

  login.setEnabled(false);
  EXPECT_EQ(login.status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(std::filesystem::exists(file()));
  // Disabling when no file exists still succeeds.
  EXPECT_NO_THROW(login.setEnabled(false)) << "removing what is not there succeeds";
}

TEST_F(AutostartTest, TheFolderComesFromTheConfigurationHome) {
  // With XDG_CONFIG_HOME set, the entry goes in its autostart subfolder. The file name is the
  // identifier macro joined by literal concatenation with ".desktop".
  testing::ScopedEnvironment config("XDG_CONFIG_HOME", (folder / "xdg").string());
  const auto running = AutostartEntry::forRunningProgram("Korvanite");
  ASSERT_TRUE(running.has_value());
  EXPECT_EQ(running->file(), folder / "xdg/autostart/" KRV_APP_IDENTIFIER ".desktop");
}

TEST_F(AutostartTest, ALinkOrNonRegularFileAtTheNameIsRefusedAndNeverFollowed) {
  const auto victim = folder.write("victim.txt", "keep me");
  std::filesystem::create_directories(autostart);
  // The entry's name is a symbolic link to an outside file. Status reads notFound, and both
  // enabling and disabling throw. The target's text and the link itself are left unchanged.
  std::filesystem::create_symlink(victim, file());
  auto login = service();
  EXPECT_EQ(login.status(), LoginItemStatus::notFound);
  EXPECT_THROW(login.setEnabled(true), platform::AutostartError);
  EXPECT_THROW(login.setEnabled(false), platform::AutostartError);
  EXPECT_EQ(testing::readFile(victim), "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(file()));

  std::filesystem::remove(file());
  // A directory at the entry's name is refused the same way and left in place.
  std::filesystem::create_directory(file());
  EXPECT_THROW(login.setEnabled(true), platform::AutostartError);
  EXPECT_TRUE(std::filesystem::is_directory(file()));
}

TEST_F(AutostartTest, AFolderOthersMayWriteToIsNotTrusted) {
  plant(entryFor(program));
  // perms::all gives mode 0777, which lets group and others write. Status then reads notFound, and
  // disabling throws without removing the file.
  std::filesystem::permissions(autostart, std::filesystem::perms::all);
  auto login = service();
  EXPECT_EQ(login.status(), LoginItemStatus::notFound);
  EXPECT_THROW(login.setEnabled(false), platform::AutostartError);
  EXPECT_TRUE(std::filesystem::exists(file()));
  // The desktop's usual mode is accepted.
  std::filesystem::permissions(autostart,
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec);
  // With mode 0755 the same service now reports enabled, so the status is read again on each call.
  EXPECT_EQ(login.status(), LoginItemStatus::enabled);
}

TEST_F(AutostartTest, AReadOnlyFolderKeepsTheSystemTextAndWhatWasThere) {
  plant(entryFor(program, "Hidden=true\n"));
  // Mode 0500: the owner may read and enter the folder but not write in it.
  std::filesystem::permissions(autostart,
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  auto login = service();
  {
    WithoutPermissionOverride unprivileged;
    try {
      // Inside this scope the write must fail, and the error must carry the system's "Permission
      // denied" text.
      login.setEnabled(true);
      ADD_FAILURE() << "writing into a read-only folder succeeded";
    } catch (const platform::AutostartError& error) {
      EXPECT_NE(std::string(error.what()).find("Permission denied"), std::string::npos) << error.what();
    }
    EXPECT_THROW(login.setEnabled(false), platform::AutostartError);
  }
  // The failed calls left the hidden entry as it was: status still reads requiresApproval, and no
  // other file appeared.
  EXPECT_EQ(login.status(), LoginItemStatus::requiresApproval);
  EXPECT_EQ(testing::entriesOf(autostart), std::vector<std::string>{"io.korvanite.Korvanite.desktop"});
  std::filesystem::permissions(autostart, std::filesystem::perms::owner_all);
}

TEST_F(AutostartTest, WithoutAnAutostartFolderEveryChangeFails) {
  // With no entry at all, status reads notFound, enabling throws, and opening settings opens
  // nothing.
  LoginItemService login(std::nullopt, desktop);
  EXPECT_EQ(login.status(), LoginItemStatus::notFound);
  EXPECT_THROW(login.setEnabled(true), platform::AutostartError);
  login.openSystemSettings();
  EXPECT_TRUE(desktop->folders.empty()) << "nothing to open";
}

TEST_F(AutostartTest, OpeningTheSettingsShowsTheAutostartFolder) {
  LoginItemService login(entry(), desktop);
  login.openSystemSettings();
  // Opening settings opens the autostart folder itself and no address.
  EXPECT_EQ(desktop->folders, std::vector<std::filesystem::path>{autostart});
  EXPECT_TRUE(desktop->addresses.empty());
}

}  // namespace
}  // namespace korvanite
