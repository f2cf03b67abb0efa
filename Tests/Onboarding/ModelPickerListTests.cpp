// What the model picker offers: the matches of a search in catalog order, the pinned choice and the
// arrow-key step, over the application model's catalog and interface language.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QUrl>
#include <functional>
#include <string>
#include <vector>

#include "Sources/Korvanite/WindowModule/Onboarding/ModelPickerList.h"
#include "Sources/Korvanite/WindowModule/Settings/Adapters/RowListModel.h"
#include "Tests/Onboarding/AssistantStage.h"
#include "Tests/Settings/ListChanges.h"

namespace korvanite::testing {
namespace {

// Fixture that points the picker at the stage's application model and plays the view's part:
// whatever the picker announces through chosen is recorded and written straight back as its
// selection, so a step made by move() becomes the choice that the next case starts from.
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

  // Lists the ids of the current matches in the order matches() returns them, so the tests check
  // catalog order as well as which models match.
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
  // The catalog offers pro, air, cafe and ghost, and also holds the legacy-only "old", which no
  // search ever lists. "m2" finds air only through its generation. " (" finds only the two names
  // that contain a space before a parenthesis, "iPad Pro 13-inch (M4)" and "iPad Air 11-inch
  // (M2)", because the search is not trimmed.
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
  // A choice is pinned only when it names a catalog model that the matches do not show. "pro"
  // under an empty search is listed, so nothing is pinned. Under "air" it is hidden, so it is
  // pinned. "old" is never listed, so it is always pinned. An unknown id or an empty one pins
  // nothing.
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
  // move() returns the row of the new choice within the matches, or -1 when there are none. From
  // no choice or a hidden one, +1 takes the first match and -1 the last. At either end the step
  // stays put but still announces the choice, as in pro with -1, which gives pro at row 0. Under
  // "m2" the hidden pro goes to air, row 0, in both directions.
  const Case cases[] = {
      {"", "", +1, "pro", 0},          {"", "", -1, "ghost", 3},        {"pro", "", +1, "air", 1},
      {"pro", "", -1, "pro", 0},       {"ghost", "", +1, "ghost", 3},   {"pro", "m2", +1, "air", 0},
      {"pro", "m2", -1, "air", 0},     {"old", "", +1, "pro", 0},       {"old", "", -1, "ghost", 3},
      {"pro", "zzz", +1, nullptr, -1}, {"pro", "zzz", -1, nullptr, -1},
  };
  for (const Case& each : cases) {
    picker.setSelectedID(each.selected);
    picker.setSearch(each.search);
    // Emptied before each step so that the comparison sees only what this one move announced.
    chosen.clear();
    EXPECT_EQ(picker.move(each.delta), each.row)
        << each.selected << " / " << each.search << " / " << each.delta;
    EXPECT_EQ(chosen, each.chosen ? IDs{each.chosen} : IDs{}) << each.selected << " / " << each.search;
  }
}

TEST_F(ModelPickerListTest, ANewInterfaceLanguageRelabelsAndRefiltersTheRows) {
  // Under English copy no name contains 13"; the German name of pro does, so the new language must
  // refilter and not only relabel.
  picker.setSearch("13\"");
  EXPECT_EQ(matchIDs(), IDs{}) << "the English name says 13-inch";
  auto* matches = qobject_cast<RowListModel*>(picker.property("matches").value<QObject*>());
  ASSERT_NE(matches, nullptr);
  QSignalSpy resets(matches, &QAbstractItemModel::modelReset);
  QSignalSpy edits(matches, &QAbstractItemModel::dataChanged);
  model->setLanguage(AppLanguage::localized("de"));
  // The set of matches goes from none to pro, so the list is reset once and no row is edited.
  EXPECT_EQ(resets.count(), 1) << "other matches";
  EXPECT_EQ(edits.count(), 0);
  EXPECT_EQ(matchIDs(), IDs{"pro"});
  EXPECT_EQ(matches->rows().value(0).toMap().value("name").toString(), "iPad Pro 13\" (M4)");
}

// What the list tells its view: a new language renames just the rows whose names changed, other
// matches reset the list, and the same matches again tell it nothing.
TEST_F(ModelPickerListTest, ANewLanguageRenamesRowsInPlaceAndOtherMatchesResetTheList) {
  auto* list = qobject_cast<QAbstractItemModel*>(picker.property("matches").value<QObject*>());
  ASSERT_NE(list, nullptr) << "the matches are a list model";
  // Each take() returns what the list model reported since the previous take, as the strings used
  // in reported: a "reset", or an "id: role" for a row edited in place.
  ListChanges changes(*list);
  struct Step {
    const char* what;
    std::function<void()> take;
    std::vector<std::string> reported;
  };
  const auto language = [this](const char* code) {
    return [this, code] { model->setLanguage(AppLanguage::localized(code)); };
  };
  const auto search = [this](const char* text) { return [this, text] { picker.setSearch(text); }; };
  // German renames pro, air and ghost but not the café, so three name edits are reported.
  // Announcing unchanged texts reports nothing. "M2" finds the same air as "m2" because case does
  // not count, so nothing is reported. "m4" finds one model like "m2" did, but a different one, so
  // an equal count still resets. Under "m4" only pro is listed, so English renames just pro.
  const Step steps[] = {
      {"German names (the café's stays)", language("de"), {"pro: name", "air: name", "ghost: name"}},
      {"the texts announced again", [this] { emit model->copyChanged(); }, {}},
      {"a search with other matches", search("m2"), {"reset"}},
      {"a search with the same match", search("M2"), {}},
      {"another match, as many as before", search("m4"), {"reset"}},
      {"a choice", [this] { picker.setSelectedID("air"); }, {}},
      {"English names", language("en"), {"pro: name"}},
      {"no search", search(""), {"reset"}},
  };
  for (const Step& step : steps) {
    step.take();
    EXPECT_EQ(changes.take(), step.reported) << step.what;
  }
  // After the last step the empty search lists all four offered models again, named in English.
  EXPECT_EQ(list->rowCount(), 4);
  EXPECT_EQ(list->data(list->index(0, 0), list->roleNames().key("name")).toString(), "iPad Pro 13-inch (M4)");
}

TEST_F(ModelPickerListTest, TheIdentifyLinkOffersOnlyAWebAddress) {
  struct Case {
    const char* address;
    bool offered;
  };
  // Only http and https addresses are offered. Any other scheme yields an empty address, even
  // though it parses as a URL.
  const Case cases[] = {{"https://korvanite.io/help/identify-your-ipad", true},
                        {"http://korvanite.io/identify", true},
                        {"file:///etc/passwd", false},
                        {"mailto:someone@example.invalid", false},
                        {"korvanite-helper://run", false}};
  for (const Case& each : cases) {
    catalog.metadata.identifyIPadURL = *URL::parse(each.address);
    // build() makes a new application model from the edited catalog, so the picker has to be
    // pointed at it again before it is read.
    build();
    picker.setAppModel(model.get());
    EXPECT_EQ(picker.identifyAddress().toStdString(), each.offered ? each.address : "") << each.address;
  }
}

}  // namespace
}  // namespace korvanite::testing
