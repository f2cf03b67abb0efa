// The help page and the diagnostics it exports and copies through the model's diagnostics object.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTest>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Sources/Korvanite/Program/Shell/DiagnosticsSavePanel.h"
#include "Tests/Settings/SettingsScene.h"
#include "Tests/Support/TemporaryFolder.h"

namespace korvanite::testing {
namespace {

namespace fs = std::filesystem;

// Fixture for the help page. It builds the settings scene with the fixture's links, version
// strings and release environment. It replaces the diagnostics save panel and pasteboard with
// recorders, so each test decides when the panel answers and whether a copy succeeds.
class HelpSettingsTest : public SettingsScene {
 protected:
  void SetUp() override {
    // The lambda reads the fields when it is called, not when SetUp runs. So a test that changes
    // helpURL or shortVersion before showHelp gets those values in the next build.
    adjustParts = [this](AppModel::Parts& parts) {
      parts.catalog.metadata.helpURL = helpURL;
      parts.catalog.metadata.supportURL = supportURL;
      parts.shortVersion = shortVersion;
      parts.bundleVersion = bundleVersion;
      parts.environment = environment;
    };
    SettingsScene::SetUp();
  }
  // Rebuilds the scene on each call, so every loop iteration starts from a fresh page. The
  // replacements are installed after build so they attach to the model that build just made.
  void showHelp() {
    build();
    model->setSettingsSection(SettingsSection::help);
    // The save panel answers when the test says so.
    model->diagnostics().setSavePanel([this](const DiagnosticsExport::SavePanelRequest& request, auto done) {
      // The request is recorded and the completion is stored, not called. The export therefore
      // stays in progress until answerPanel runs.
      panelRequests.push_back(request);
      pendingPanel = std::move(done);
    });
    model->diagnostics().setPasteboard([this](const std::string& text) {
      // Each copy is recorded. The returned pasteboardAccepts decides whether the copy counts as
      // done, which lets a test force the failure message.
      pasted.push_back(text);
      return pasteboardAccepts;
    });
    show();
  }
  void answerPanel(std::optional<fs::path> folder) {
    // Fails unless a panel is waiting. std::exchange empties pendingPanel before the completion
    // runs, so answering twice without a new request trips this assertion. Passing nullopt stands
    // for cancelling; settle lets the page show the outcome.
    ASSERT_TRUE(pendingPanel);
    std::exchange(pendingPanel, nullptr)(std::move(folder));
    settle();
  }
  bool enabled(const char* name) { return item(name)->isEnabled(); }
  std::string valueOf(const char* line) {
    // Reads the text of the row's "bundleValue" child, the value shown beside the named line's
    // label.
    return item(line)->findChild<QQuickItem*>("bundleValue")->property("text").toString().toStdString();
  }

  // Both links start empty, so the page shows its unavailable texts unless a test sets them.
  std::optional<URL> helpURL;
  std::optional<URL> supportURL;
  // These defaults are also the version and build the export test expects in the written record.
  std::optional<std::string> shortVersion = "1.4.2";
  std::optional<std::string> bundleVersion = "142";
  ReleaseEnvironment environment = ReleaseEnvironment::production;
  std::vector<DiagnosticsExport::SavePanelRequest> panelRequests;
  // Empty whenever no panel is waiting for an answer.
  std::function<void(std::optional<fs::path>)> pendingPanel;
  std::vector<std::string> pasted;
  bool pasteboardAccepts = true;
  // Every export target lives under this temporary folder, so nothing outside it is touched.
  testsupport::TemporaryFolder folder;
};

TEST_F(HelpSettingsTest, EachLinkOrItsFallbackShowsAndALinkOpensItsAddress) {
  const auto guide = *URL::parse("https://example.invalid/guide");
  const auto support = *URL::parse("mailto:help@example.invalid");
  struct Case {
    std::optional<URL> help;
    std::optional<URL> support;
  };
  // Covers all four combinations of present and absent links.
  for (const auto& c : {Case{std::nullopt, support}, Case{guide, std::nullopt}, Case{guide, support},
                        Case{std::nullopt, std::nullopt}}) {
    helpURL = c.help;
    supportURL = c.support;
    showHelp();
    SCOPED_TRACE(std::string(c.help ? "guide " : "no guide ") + (c.support ? "support" : "no support"));
    EXPECT_EQ(shows("guideLink"), c.help.has_value());
    EXPECT_EQ(shows("guideUnavailable"), !c.help);
    EXPECT_EQ(shows("supportLink"), c.support.has_value());
    EXPECT_EQ(shows("supportUnavailable"), !c.support);
    EXPECT_EQ(showsText(tr("help.guideUnavailable")), !c.help);
    EXPECT_EQ(showsText(tr("help.contactUnavailable")), !c.support);
    // Cleared after showHelp so only this iteration's clicks are compared; clicks are expected in
    // order, guide first, then support.
    desktop->addresses.clear();
    std::vector<std::string> expected;
    if (c.help) {
      EXPECT_EQ(item("guideLink")->property("accessibleName").toString().toStdString(), tr("help.openGuide"));
      EXPECT_EQ(item("guideLink")->property("address").toString().toStdString(), c.help->text());
      click("guideLink");
      expected.push_back(c.help->text());
    }
    if (c.support) {
      EXPECT_EQ(item("supportLink")->property("accessibleName").toString().toStdString(),
                tr("help.openSupport"));
      EXPECT_EQ(item("supportLink")->property("address").toString().toStdString(), c.support->text());
      click("supportLink");
      expected.push_back(c.support->text());
    }
    EXPECT_EQ(desktop->addresses, expected);
  }
}

TEST_F(HelpSettingsTest, TheAboutCardShowsVersionAndBuildOrThatTheyAreUnavailable) {
  struct Case {
    std::optional<std::string> version;
    std::optional<std::string> build;
  };
  // Both values present, then each missing alone. A missing value shows help.versionUnavailable in
  // its place while the other keeps its text.
  for (const auto& c : {Case{"1.4.2", "142"}, Case{std::nullopt, "142"}, Case{"1.4.2", std::nullopt}}) {
    shortVersion = c.version;
    bundleVersion = c.build;
    showHelp();
    EXPECT_EQ(text("productName"), "Korvanite");
    EXPECT_EQ(valueOf("versionLine"), c.version.value_or(tr("help.versionUnavailable")));
    EXPECT_EQ(valueOf("buildLine"), c.build.value_or(tr("help.versionUnavailable")));
  }
}

TEST_F(HelpSettingsTest, OnlyPreviewBuildsShowThePreviewNoticeLastInTheAboutCard) {
  for (const auto build : {ReleaseEnvironment::production, ReleaseEnvironment::preview}) {
    environment = build;
    showHelp();
    const bool preview = build == ReleaseEnvironment::preview;
    EXPECT_EQ(shows("previewNotice"), preview);
    EXPECT_EQ(showsText(tr("preview.notice")), preview);
    if (preview) {
      // The notice must be the last child of its parent, so it follows every other row of the
      // about card.
      const auto about = item("aboutCard")->findChild<QQuickItem*>("previewNotice");
      const auto siblings = about->parentItem()->childItems();
      EXPECT_EQ(siblings.back(), about);
    }
  }
}

TEST_F(HelpSettingsTest, AnExportAsksOnceWritesANewPrivateFolderAndShowsTheResult) {
  showHelp();
  EXPECT_FALSE(shows("diagnosticResult"));
  click("exportDiagnostics");
  ASSERT_EQ(panelRequests.size(), 1u);
  EXPECT_EQ(panelRequests[0].title, tr("help.exportDiagnostics"));
  EXPECT_EQ(panelRequests[0].proposedName, "Korvanite-diagnostics");
  // While the panel is open the export cannot be asked for again; copying still can.
  EXPECT_TRUE(model->diagnostics().exportingDiagnostics());
  EXPECT_FALSE(enabled("exportDiagnostics"));
  EXPECT_TRUE(enabled("copyDiagnostics"));
  // Asking again from the model while a panel is waiting must not add a second request.
  model->diagnostics().exportDiagnostics();
  EXPECT_EQ(panelRequests.size(), 1u);

  // The target does not exist yet; the export has to create it.
  const fs::path target = folder.path() / "Korvanite-diagnostics";
  answerPanel(target);
  EXPECT_FALSE(model->diagnostics().exportingDiagnostics());
  EXPECT_TRUE(enabled("exportDiagnostics"));
  EXPECT_EQ(model->diagnostics().diagnosticMessageKey(), "help.exported");
  EXPECT_EQ(text("diagnosticResult"), tr("help.exported"));
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  // Masking with 0777 keeps only the permission bits. 0700 means the owner alone may read, write
  // and enter the folder.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  std::ifstream record(target / "diagnostics.json");
  const auto json = nlohmann::json::parse(record);
  EXPECT_EQ(json.at("version"), "1.4.2");
  EXPECT_EQ(json.at("build"), "142");
  EXPECT_EQ(json.at("modelID"), "pro");
  EXPECT_EQ(json.at("size"), "roomy");
  // False here because the display was never switched on. The copying test switches on first and
  // expects true.
  EXPECT_EQ(json.at("confirmedActive"), false);
  EXPECT_TRUE(fs::exists(target / "README.txt"));
}

TEST_F(HelpSettingsTest, ACancelledOrRefusedExportChangesNothingOnDisk) {
  showHelp();
  // Cancelled: no result text, nothing kept from before changes.
  click("exportDiagnostics");
  answerPanel(std::nullopt);
  EXPECT_FALSE(model->diagnostics().exportingDiagnostics());
  // A cancel sets no message key at all, neither success nor failure.
  EXPECT_EQ(model->diagnostics().diagnosticMessageKey(), std::nullopt);
  EXPECT_FALSE(shows("diagnosticResult"));

  // Something already has the name, or the place cannot hold a folder: it stays as it was.
  fs::create_directories(folder.path() / "existing");
  std::ofstream(folder.path() / "existing" / "mine.txt") << "keep";
  std::ofstream(folder.path() / "plain-file") << "keep";
  // Two targets that cannot become a new folder: an existing folder, and a path whose parent is a
  // regular file.
  for (const fs::path& target :
       std::vector<fs::path>{folder.path() / "existing", folder.path() / "plain-file" / "inside"}) {
    SCOPED_TRACE(target.string());
    // Reset first, so each failure message comes from this attempt and not the one before.
    model->diagnostics().setDiagnosticMessageKey(std::nullopt);
    click("exportDiagnostics");
    answerPanel(target);
    EXPECT_FALSE(model->diagnostics().exportingDiagnostics());
    EXPECT_EQ(model->diagnostics().diagnosticMessageKey(), "help.exportFailed");
    EXPECT_EQ(text("diagnosticResult"), tr("help.exportFailed"));
  }
  std::vector<fs::path> kept;
  // Only the original file may remain in the existing folder; any written record or readme would
  // show up here.
  for (const auto& entry : fs::directory_iterator(folder.path() / "existing")) {
    kept.push_back(entry.path());
  }
  EXPECT_EQ(kept, std::vector<fs::path>{folder.path() / "existing" / "mine.txt"});
  EXPECT_TRUE(fs::is_regular_file(folder.path() / "plain-file"));
}

TEST_F(HelpSettingsTest, CopyingPutsTheRecordOnTheClipboardOrSaysItFailed) {
  showHelp();
  // Switching on moves the page to another section, so the help section is selected again below.
  switchedOn();
  // Switching on put the iPad section forward.
  model->setSettingsSection(SettingsSection::help);
  settle();
  click("copyDiagnostics");
  ASSERT_EQ(pasted.size(), 1u);
  // The copied text is exactly the snapshot's JSON, not a reformatted copy.
  EXPECT_EQ(pasted[0], model->diagnostics().diagnosticsSnapshot().json());
  EXPECT_EQ(nlohmann::json::parse(pasted[0]).at("confirmedActive"), true);
  EXPECT_EQ(text("diagnosticResult"), tr("help.copied"));

  // A refused pasteboard reuses the export-failure message rather than a copy-specific one.
  pasteboardAccepts = false;
  click("copyDiagnostics");
  EXPECT_EQ(text("diagnosticResult"), tr("help.exportFailed"));
}

TEST_F(HelpSettingsTest, TheDesktopClipboardIsReadBackAfterTheWrite) {
  // Uses the real desktop clipboard, not the fixture's recorder, and checks that the written text
  // can be read back.
  ASSERT_TRUE(DiagnosticsSavePanel::copyToClipboard("{\"build\": \"142\"}"));
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "{\"build\": \"142\"}");
}

// Each link that the desktop cannot open says so under itself and offers its address to copy; the
// other link stays as it was. A mail link names its recipient, without the link's scheme. The copy button
// reads "Copied" while the clipboard holds the address, and its title again once another program put
// other text there.
TEST_F(HelpSettingsTest, ALinkThatCannotOpenSaysSoWhereItWasClicked) {
  helpURL = *URL::parse("https://example.invalid/guide");
  supportURL = *URL::parse("mailto:help@example.invalid");
  // link is the control to click and notice its failure note. other is the note of the other link,
  // which must stay hidden. saying is the note's text key, and shown the item holding the address.
  // copy is the button, and copied the key its label switches to. address is the expected text.
  struct Case {
    const char* link;
    const char* notice;
    const char* other;
    const char* saying;
    const char* shown;
    const char* copy;
    const char* copied;
    std::string address;
  };
  const std::vector<Case> cases = {
      {"guideLink", "guideLinkFailed", "supportLinkFailed", "link.openFailed", "linkFailedAddress",
       "copyLinkAddress", "link.copied", helpURL->text()},
      {"supportLink", "supportLinkFailed", "guideLinkFailed", "link.mail.openFailed", "mail_recipient",
       "copyMail_recipient", "link.mail.copied", "help@example.invalid"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    showHelp();
    // Makes every attempt to open an address fail on the desktop.
    desktop->opens = false;
    EXPECT_FALSE(shows(c.notice));
    click(c.link);
    ASSERT_TRUE(shows(c.notice));
    EXPECT_FALSE(shows(c.other));
    auto* notice = item(c.notice);
    EXPECT_EQ(notice->findChild<QQuickItem*>("linkFailedText")->property("text").toString().toStdString(),
              tr(c.saying));
    auto* shown = notice->findChild<QQuickItem*>(c.shown);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->property("text").toString().toStdString(), c.address);
    auto* copy = notice->findChild<QQuickItem*>(c.copy);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->property("text").toString().toStdString(), tr("link.copyAddress"));
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), c.address);
    EXPECT_EQ(copy->property("text").toString().toStdString(), tr(c.copied));
    // Stands in for another program replacing the clipboard text. After settle the button must
    // return to its copy title.
    QGuiApplication::clipboard()->setText("another program's text");
    settle();
    EXPECT_EQ(copy->property("text").toString().toStdString(), tr("link.copyAddress"));
  }
}

// The dialog opens in the home folder, not in whatever folder the program was started from, and later
// in the folder the last export of this run went into while that folder exists.
TEST_F(HelpSettingsTest, TheSaveDialogStartsAtHomeThenWhereTheLastExportWent) {
  const fs::path home = folder.path() / "home";
  const fs::path elsewhere = folder.path() / "elsewhere";
  fs::create_directories(home);
  fs::create_directories(elsewhere);
  struct HomeFolder {
    // Saves HOME and restores it in the destructor. The environment is put back even when an
    // assertion ends the test early.
    QByteArray saved = qgetenv("HOME");
    ~HomeFolder() { qputenv("HOME", saved); }
  } restoresHome;
  qputenv("HOME", QByteArray::fromStdString(home.string()));
  // The start folder must differ from home, otherwise the test could not tell the two apart.
  ASSERT_NE(QDir::currentPath().toStdString(), home.string());

  std::vector<std::optional<fs::path>> answers;
  // Opens the panel and returns the first visible file dialog among the top-level widgets, or null
  // if none shows. The answer arrives later through the callback.
  const auto openDialog = [&]() -> QFileDialog* {
    DiagnosticsSavePanel::open({"Export", "Korvanite-diagnostics"},
                               [&answers](std::optional<fs::path> chosen) { answers.push_back(chosen); });
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
        return dialog;
      }
    }
    return nullptr;
  };
  const auto startsIn = [](QFileDialog* dialog) {
    return fs::path(dialog->directory().absolutePath().toStdString());
  };

  QFileDialog* first = openDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(startsIn(first), home);
  // The proposed name is preselected inside home.
  EXPECT_EQ(first->selectedFiles().value(0).toStdString(), (home / "Korvanite-diagnostics").string());
  first->selectFile(QString::fromStdString((elsewhere / "Korvanite-diagnostics").string()));
  static_cast<QDialog*>(first)->accept();
  // Runs pending deferred deletions, so a dialog scheduled for deletion on close is gone before
  // the next search for a visible dialog.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], elsewhere / "Korvanite-diagnostics");

  QFileDialog* second = openDialog();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(startsIn(second), elsewhere);
  second->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Rejecting still calls the callback once, making the second answer.
  EXPECT_EQ(answers.size(), 2u);

  // A folder that went away since is not offered.
  fs::remove_all(elsewhere);
  // With the last export's folder removed, the dialog falls back to home.
  QFileDialog* third = openDialog();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(startsIn(third), home);
  third->reject();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace korvanite::testing
