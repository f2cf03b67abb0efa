// The settings window's frame: the sections and the ways of choosing one, and when the failure panel
// heads the column.
#include <gtest/gtest.h>

#include "Tests/Settings/SettingsScene.h"

namespace korvanite::testing {
namespace {

struct SectionCase {
  SettingsSection section;
  const char* rawValue;
  const char* titleKey;
  // An item only that section's page shows.
  const char* pageMarker;
};

const SectionCase kSections[] = {
    {SettingsSection::ipad, "ipad", "settings.ipad", "controlsRegion"},
    {SettingsSection::general, "general", "settings.general", "startupCard"},
    {SettingsSection::help, "help", "settings.helpAbout", "helpCard"},
};

class SettingsContentTest : public SettingsScene {};

TEST_F(SettingsContentTest, EveryWayOfChoosingASectionWritesTheRememberedSectionAndShowsItsPage) {
  for (const bool toolbar : {true, false}) {
    SCOPED_TRACE(toolbar ? "toolbar" : "tabs");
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
  settle();
  EXPECT_TRUE(shows("controlsRegion"));
  EXPECT_FALSE(shows("startupCard"));

  model->setSettingsSection(SettingsSection::help);
  settle();
  EXPECT_TRUE(shows("helpCard"));
  EXPECT_EQ(root->property("controlsHeight").toDouble(), 0);
}

TEST_F(SettingsContentTest, SectionTitlesFollowTheInterfaceLanguage) {
  show();
  for (const auto& row : kSections) {
    EXPECT_TRUE(showsText(tr(row.titleKey))) << row.titleKey;
  }
  model->setLanguage(AppLanguage::localized("de"));
  settle();
  ASSERT_EQ(model->copy().locale(), "de");
  EXPECT_TRUE(showsText("Allgemein"));
  EXPECT_TRUE(showsText("Hilfe & Info"));
  EXPECT_FALSE(showsText("General"));
}

}  // namespace
}  // namespace korvanite::testing
