// What the model picker offers: the matches of a search in catalog order, the pinned choice and the
// arrow-key step, over the application model's catalog and interface language.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>
#include <string>
#include <vector>

#include "Sources/Korvanite/Onboarding/ModelPickerList.h"
#include "Tests/Onboarding/AssistantStage.h"

namespace korvanite::testing {
namespace {

class ModelPickerListTest : public AssistantStage {
 protected:
  void SetUp() override {
    AssistantStage::SetUp();
    picker.setAppModel(model.get());
    QObject::connect(&picker, &ModelPickerList::chosen, &picker, [this](const QString& id) {
      chosen.push_back(id.toStdString());
      picker.setSelectedID(id);
    });
  }

  std::vector<std::string> matchIDs() const {
    std::vector<std::string> ids;
    for (const IPadModel* each : picker.matches()) {
      ids.push_back(each->id);
    }
    return ids;
  }

  ModelPickerList picker;
  std::vector<std::string> chosen;
};

using IDs = std::vector<std::string>;

TEST_F(ModelPickerListTest, MatchesByNameOrGenerationInCatalogOrderAndNeverOffersLegacyModels) {
  struct Case {
    const char* search;
    IDs matches;
  };
  const Case cases[] = {
      {"", {"pro", "air", "cafe", "ghost"}},
      {"ipad", {"pro", "air", "cafe", "ghost"}},
      {"11-INCH", {"air"}},
      {"m2", {"air"}},             // the generation only
      {"premiere", {"cafe"}},      // the generation, without its accent
      {"café édition", {"cafe"}},  // the name, with accents
      {"12.9", {}},                // the legacy-only model is never listed
      {"6th generation", {}},
      {"zzz", {}},
      {" (", {"pro", "air"}},  // white space is not trimmed
  };
  for (const Case& each : cases) {
    picker.setSearch(QString::fromUtf8(each.search));
    EXPECT_EQ(matchIDs(), each.matches) << each.search;
  }
}

TEST_F(ModelPickerListTest, TheChoiceIsPinnedWhileTheListDoesNotShowIt) {
  struct Case {
    const char* selected;
    const char* search;
    const char* pinned;  // nullptr: nothing pinned
  };
  const Case cases[] = {
      {"", "", nullptr},      {"pro", "", nullptr},     {"pro", "air", "pro"},   {"old", "", "old"},
      {"old", "12.9", "old"}, {"unknown", "", nullptr}, {"cafe", "zzz", "cafe"},
  };
  for (const Case& each : cases) {
    picker.setSelectedID(each.selected);
    picker.setSearch(each.search);
    const IPadModel* pinned = picker.hiddenSelection();
    if (each.pinned) {
      ASSERT_NE(pinned, nullptr) << each.selected << " / " << each.search;
      EXPECT_EQ(pinned->id, each.pinned);
    } else {
      EXPECT_EQ(pinned, nullptr) << each.selected << " / " << each.search;
    }
  }
}

TEST_F(ModelPickerListTest, TheArrowKeysStepThroughTheMatchesWithoutWrappingAround) {
  struct Case {
    const char* selected;
    const char* search;
    int delta;
    const char* chosen;  // nullptr: nothing chosen
    int row;
  };
  const Case cases[] = {
      {"", "", +1, "pro", 0},          {"", "", -1, "ghost", 3},        {"pro", "", +1, "air", 1},
      {"pro", "", -1, "pro", 0},       {"ghost", "", +1, "ghost", 3},   {"pro", "m2", +1, "air", 0},
      {"pro", "m2", -1, "air", 0},     {"old", "", +1, "pro", 0},       {"old", "", -1, "ghost", 3},
      {"pro", "zzz", +1, nullptr, -1}, {"pro", "zzz", -1, nullptr, -1},
  };
  for (const Case& each : cases) {
    picker.setSelectedID(each.selected);
    picker.setSearch(each.search);
    chosen.clear();
    EXPECT_EQ(picker.move(each.delta), each.row)
        << each.selected << " / " << each.search << " / " << each.delta;
    EXPECT_EQ(chosen, each.chosen ? IDs{each.chosen} : IDs{}) << each.selected << " / " << each.search;
  }
}

TEST_F(ModelPickerListTest, ANewInterfaceLanguageRelabelsAndRefiltersTheRows) {
  picker.setSearch("13\"");
  EXPECT_EQ(matchIDs(), IDs{}) << "the English name says 13-inch";
  QSignalSpy changes(&picker, &ModelPickerList::matchesChanged);
  model->setLanguage(AppLanguage::localized("de"));
  EXPECT_GE(changes.count(), 1);
  EXPECT_EQ(matchIDs(), IDs{"pro"});
  EXPECT_EQ(picker.property("matches").toList().value(0).toMap().value("name").toString(),
            "iPad Pro 13\" (M4)");
}

TEST_F(ModelPickerListTest, TheIdentifyLinkOffersOnlyAWebAddress) {
  struct Case {
    const char* address;
    bool offered;
  };
  const Case cases[] = {{"https://korvanite.io/help/identify-your-ipad", true},
                        {"http://korvanite.io/identify", true},
                        {"file:///etc/passwd", false},
                        {"mailto:someone@example.invalid", false},
                        {"korvanite-helper://run", false}};
  for (const Case& each : cases) {
    catalog.metadata.identifyIPadURL = *URL::parse(each.address);
    build();
    picker.setAppModel(model.get());
    EXPECT_EQ(picker.identifyAddress().toStdString(), each.offered ? each.address : "") << each.address;
  }
}

}  // namespace
}  // namespace korvanite::testing
