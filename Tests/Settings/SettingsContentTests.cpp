// The settings window's frame: the sections and the ways of choosing one, and when the failure panel
// heads the column.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QWindow>

#include "Tests/Settings/SettingsScene.h"

namespace korvanite::testing {
namespace {

// One row per section: the model's value, the string remembered in preferences and appended to the
// picker's item names, the key of its pane title, and an item only that section's page shows.
struct SectionCase {
  SettingsSection section;
  const char* rawValue;
  const char* titleKey;
  // An item only that section's page shows.
  const char* pageMarker;
};

// The help row's title key is not built from its raw value, so each title is looked up by its own
// key rather than derived.
const SectionCase kSections[] = {
    {SettingsSection::ipad, "ipad", "settings.ipad", "controlsRegion"},
    {SettingsSection::general, "general", "settings.general", "startupCard"},
    {SettingsSection::help, "help", "settings.helpAbout", "helpCard"},
};

class SettingsContentTest : public SettingsScene {};

TEST_F(SettingsContentTest, EveryWayOfChoosingASectionWritesTheRememberedSectionAndShowsItsPage) {
  // True gives the toolbar picker, false the tabs; each pass rebuilds the window, so the two runs
  // share no items.
  for (const bool toolbar : {true, false}) {
    SCOPED_TRACE(toolbar ? "toolbar" : "tabs");
    // Starting on help means the first click, on the iPad row, really changes the section.
    model->setSettingsSection(SettingsSection::help);
    show(toolbar);
    EXPECT_EQ(shows("settingsToolbar"), toolbar);
    EXPECT_EQ(shows("sectionTabs"), !toolbar);
    for (const auto& row : kSections) {
      SCOPED_TRACE(row.rawValue);
      click(QString(toolbar ? "toolbarItem_" : "sectionTab_") + row.rawValue);
      EXPECT_EQ(model->settingsSection(), row.section);
      EXPECT_EQ(model->appPreferences().settingsSection(), row.rawValue);
      for (const auto& other : kSections) {
        // Rows are compared by address, so exactly one marker may show: the clicked row's own.
        EXPECT_EQ(shows(other.pageMarker), &other == &row) << other.pageMarker;
      }
      EXPECT_EQ(root->property("section").toString().toStdString(), row.rawValue);
      EXPECT_EQ(root->property("paneTitle").toString().toStdString(), tr(row.titleKey));
    }
  }
}

TEST_F(SettingsContentTest, TheContentOpensOnTheModelsSectionAndFollowsTheModel) {
  model->setSettingsSection(SettingsSection::general);
  show();
  EXPECT_TRUE(shows("startupCard"));
  EXPECT_FALSE(shows("controlsRegion"));
  EXPECT_EQ(root->property("controlsHeight").toDouble(), 0);

  // A problem presented elsewhere puts the iPad section forward.
  model->setSettingsSection(SettingsSection::ipad);
  // Lets the content react to the model change before its items are read.
  settle();
  EXPECT_TRUE(shows("controlsRegion"));
  EXPECT_FALSE(shows("startupCard"));

  model->setSettingsSection(SettingsSection::help);
  settle();
  EXPECT_TRUE(shows("helpCard"));
  EXPECT_EQ(root->property("controlsHeight").toDouble(), 0);
}

// The request sheet blocks the window it belongs to: the section picker takes no click while it is open,
// and a section chosen meanwhile by a model action (the menu's items) neither drops the sheet nor
// changes the page under it; that section shows once the sheet is closed.
TEST_F(SettingsContentTest, TheRequestSheetBlocksItsWindowAndASectionChosenMeanwhileFollowsItsClosing) {
  // The sheet is a top-level window of its own, not an item of the content, so it is searched
  // among the application's windows; a hidden one counts as absent, which makes a closed sheet
  // read as nullptr.
  const auto sheet = []() -> QWindow* {
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->objectName() == "remoteRequestSheet" && window->isVisible()) {
        return window;
      }
    }
    return nullptr;
  };
  for (const bool toolbar : {true, false}) {
    SCOPED_TRACE(toolbar ? "toolbar" : "tabs");
    model->setSettingsSection(SettingsSection::general);
    show(toolbar);
    // A fixed position gives the centring check below a known window geometry.
    window->setPosition(200, 100);
    settle();
    QMetaObject::invokeMethod(item("remoteSupportCard"), "presentRequest", Q_ARG(QVariant, QVariant("Duet")));
    settle();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->modality(), Qt::WindowModal);
    EXPECT_EQ(sheet()->transientParent(), window.get());
    // A Manhattan distance of at most 1 leaves room for rounding between the two centres.
    EXPECT_LE((sheet()->geometry().center() - window->geometry().center()).manhattanLength(), 1);

    // With the sheet open, the click reaches no picker: the model keeps general and the sheet
    // stays.
    click(QString(toolbar ? "toolbarItem_" : "sectionTab_") + "help");
    EXPECT_EQ(model->settingsSection(), SettingsSection::general);
    EXPECT_TRUE(shows("startupCard"));
    ASSERT_TRUE(sheet());

    // A model action, unlike the click, does change the model while the sheet is open.
    model->setSettingsSection(SettingsSection::ipad);
    settle();
    ASSERT_TRUE(sheet()) << "the sheet was dropped";
    EXPECT_EQ(sheet()->property("name").toString(), "Duet");
    EXPECT_TRUE(shows("startupCard"));
    EXPECT_FALSE(shows("controlsRegion"));
    // The content's own section stays general until the sheet closes.
    EXPECT_EQ(root->property("section").toString(), "general");
    EXPECT_EQ(root->property("paneTitle").toString().toStdString(), tr("settings.general"));

    sheet()->close();
    settle();
    // Closed means hidden, so the lookup returns nullptr here.
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(shows("controlsRegion"));
    EXPECT_FALSE(shows("startupCard"));
    EXPECT_EQ(root->property("section").toString(), "ipad");
    EXPECT_EQ(root->property("paneTitle").toString().toStdString(), tr("settings.ipad"));
    // With the sheet gone, clicks reach the picker again.
    click(QString(toolbar ? "toolbarItem_" : "sectionTab_") + "help");
    EXPECT_EQ(model->settingsSection(), SettingsSection::help);
  }
}

TEST_F(SettingsContentTest, SectionTitlesFollowTheInterfaceLanguage) {
  show();
  for (const auto& row : kSections) {
    EXPECT_TRUE(showsText(tr(row.titleKey))) << row.titleKey;
  }
  // Switching the model's language changes the texts shown, with no new window.
  model->setLanguage(AppLanguage::localized("de"));
  settle();
  ASSERT_EQ(model->copy().locale(), "de");
  EXPECT_TRUE(showsText("Allgemein"));
  EXPECT_TRUE(showsText("Hilfe & Info"));
  // The English title must be gone, not merely joined by the German one.
  EXPECT_FALSE(showsText("General"));
}

}  // namespace
}  // namespace korvanite::testing
