// The desktop that opens addresses and folders: what it refuses before any program runs, how the real
// desktop starts "xdg-open" and judges its answer, and Qt's desktop services where "xdg-open" is missing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QObject>
#include <QTest>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Desktop/XdgDesktopOpener.h"
#include "Tests/Support/RecordingDesktopOpener.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::platform {
namespace {

namespace fs = std::filesystem;
using testsupport::RecordingDesktopOpener;

// What an opener answered, when it has answered.
struct Answer {
  std::optional<bool> opened;
  int count = 0;
  DesktopOpener::Reported reported() {
    return [this](bool value) {
      opened = value;
      ++count;
    };
  }
};

TEST(DesktopOpenerTest, OnlyWebAndMailAddressesAreEverHandedToTheDesktop) {
  struct Case {
    const char* address;
    bool handedOn;
  };
  const Case cases[] = {
      {"https://example.invalid/a", true}, {"HTTPS://example.invalid/b", true},
      {"http://example.invalid/c", true},  {"mailto:a@example.invalid?subject=x", true},
      {"file:///etc/passwd", false},       {"javascript:alert(1)", false},
      {"smb://host/share", false},         {"data:text/html,x", false},
      {"x-scheme-handler:--help", false},  {"httpsx://example.invalid/", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    RecordingDesktopOpener desktop;
    Answer answer;
    desktop.openAddress(URL::parse(c.address).value(), answer.reported());
    // A refusal is answered at once; the recorder answers at once too.
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.opened, c.handedOn);
    EXPECT_EQ(desktop.addresses,
              c.handedOn ? std::vector<std::string>{c.address} : std::vector<std::string>{});
    EXPECT_TRUE(desktop.folders.empty());
  }
}

TEST(DesktopOpenerTest, OnlyAnAbsoluteFolderIsHandedToTheDesktop) {
  struct Case {
    fs::path folder;
    bool handedOn;
  };
  const Case cases[] = {
      {"/home/user/.config/autostart", true},
      {"/tmp/a b/-rf", true},
      {"", false},
      {"autostart", false},
      {"-rf", false},
      {"./--help", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.string());
    RecordingDesktopOpener desktop;
    Answer answer;
    desktop.openFolder(c.folder, answer.reported());
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.opened, c.handedOn);
    EXPECT_EQ(desktop.folders, c.handedOn ? std::vector<fs::path>{c.folder} : std::vector<fs::path>{});
    // Without anyone to tell, the answer is dropped.
    desktop.openFolder(c.folder);
  }
}

// The real desktop on the Qt loop, with this test's own "xdg-open" first on PATH.
class XdgDesktopOpenerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      static int argc = 1;
      static char name[] = "krv_platform_desktop_tests";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }
  void TearDown() override { qputenv("PATH", savedPath); }

  // A folder of its own per opener: a file being written is never the one being started. The script
  // writes the number of its arguments and each argument on a line of its own into "arguments".
  void installOpener(const std::string& name, const std::string& interpreter, const std::string& ending) {
    const fs::path bin = folder.makeFolder("bin-" + name);
    {
      std::ofstream script(bin / "xdg-open");
      script << "#!" << interpreter << "\nprintf '%s\\n' \"$#\" \"$@\" > '" << arguments().string() << "'\n"
             << ending << "\n";
    }
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    fs::remove(arguments());
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + savedPath);
  }
  fs::path arguments() const { return folder / "arguments"; }
  // The lines the opener wrote; empty when it never ran.
  std::vector<std::string> handedArguments() const {
    std::vector<std::string> lines;
    std::ifstream file(arguments());
    for (std::string line; std::getline(file, line);) {
      lines.push_back(line);
    }
    return lines;
  }
  static void waitFor(const Answer& answer) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.opened.has_value(); }, 10000));
    // A second answer would come from the same turn of the loop that brought the first.
    QCoreApplication::processEvents();
    EXPECT_EQ(answer.count, 1);
  }

  QByteArray savedPath = qgetenv("PATH");
  testsupport::TemporaryFolder folder;
  XdgDesktopOpener desktop;
};

// The opener's exit status is the answer: a browser or mail program that is missing makes it fail after
// it started. An opener that cannot start or is killed fails too.
TEST_F(XdgDesktopOpenerTest, TheOpenerIsJudgedByHowItEnds) {
  struct Case {
    const char* what;
    const char* interpreter;
    const char* ending;
    bool opened;
    bool ran;
  };
  const Case cases[] = {
      {"exit 0", "/bin/sh", "exit 0", true, true},
      {"exit 3", "/bin/sh", "exit 3", false, true},
      {"exit 4", "/bin/sh", "exit 4", false, true},
      {"killed", "/bin/sh", "kill -KILL $$", false, true},
      {"cannot start", "/nonexistent/interpreter", "exit 0", false, false},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    installOpener(std::to_string(index++), c.interpreter, c.ending);
    Answer answer;
    desktop.openAddress(*URL::parse("https://example.invalid/guide?a=1&b=2"), answer.reported());
    waitFor(answer);
    EXPECT_EQ(answer.opened, c.opened);
    const std::vector<std::string> handed = {"1", "https://example.invalid/guide?a=1&b=2"};
    EXPECT_EQ(handedArguments(), c.ran ? handed : std::vector<std::string>{});
  }
}

// Each target is the opener's one argument, as it was given: a mail link with its encoded fields, and a
// folder as a local file URL whose blanks and "%" are encoded and which never starts with "-".
TEST_F(XdgDesktopOpenerTest, EachTargetIsTheOpenersOneArgument) {
  installOpener("targets", "/bin/sh", "exit 0");
  const std::string mail = "mailto:help@example.invalid?subject=A%20b&body=x%26cc%3Devil%40example.invalid";
  Answer mailAnswer;
  desktop.openAddress(*URL::parse(mail), mailAnswer.reported());
  waitFor(mailAnswer);
  EXPECT_EQ(mailAnswer.opened, true);
  EXPECT_EQ(handedArguments(), (std::vector<std::string>{"1", mail}));

  const fs::path shown = folder.makeFolder("-rf 100%/autostart");
  Answer folderAnswer;
  desktop.openFolder(shown, folderAnswer.reported());
  waitFor(folderAnswer);
  EXPECT_EQ(folderAnswer.opened, true);
  const auto lines = handedArguments();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], "file://" + folder.path().string() + "/-rf%20100%25/autostart");
  EXPECT_EQ(QUrl(QString::fromStdString(lines[1])).toLocalFile().toStdString(), shown.string());
}

// Takes what Qt's desktop services are asked to open.
class UrlTaker : public QObject {
  Q_OBJECT

 public:
  std::vector<QUrl> taken;

 public slots:
  void take(const QUrl& url) { taken.push_back(url); }
};

// Without "xdg-open" on PATH, Qt's desktop services get the target; what the rules refuse never reaches
// them.
TEST_F(XdgDesktopOpenerTest, WithoutTheOpenerQtsDesktopServicesGetTheTarget) {
  qputenv("PATH", QByteArray::fromStdString(folder.makeFolder("empty-bin").string()));
  UrlTaker taker;
  for (const char* scheme : {"https", "file", "javascript"}) {
    QDesktopServices::setUrlHandler(scheme, &taker, "take");
  }
  Answer web;
  desktop.openAddress(*URL::parse("https://example.invalid/guide?a=1&b=2"), web.reported());
  Answer shown;
  desktop.openFolder(folder / "a b", shown.reported());
  Answer refused;
  desktop.openAddress(*URL::parse("javascript:alert(1)"), refused.reported());
  for (const char* scheme : {"https", "file", "javascript"}) {
    QDesktopServices::unsetUrlHandler(scheme);
  }
  EXPECT_EQ(web.opened, true);
  EXPECT_EQ(shown.opened, true);
  EXPECT_EQ(refused.opened, false);
  ASSERT_EQ(taker.taken.size(), 2u);
  EXPECT_EQ(taker.taken[0].toString(QUrl::FullyEncoded).toStdString(),
            "https://example.invalid/guide?a=1&b=2");
  EXPECT_EQ(taker.taken[1].toLocalFile().toStdString(), (folder / "a b").string());
}

}  // namespace
}  // namespace korvanite::platform

#include "DesktopOpenerTests.moc"
