// The setup assistant driven like a person drives it: clicks on rows, the ruler and the buttons, Return
// and the arrow keys, over the real display controller with a scripted backend.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSignalSpy>

#include "Sources/DisplayCore/Model/DisplayConfiguration.h"
#include "Sources/Korvanite/Program/Palette/Palette.h"
#include "Sources/Korvanite/WindowModule/App/AppWindows.h"
#include "Tests/Analytics/RecordingTelemetryClient.h"
#include "Tests/Onboarding/AssistantStage.h"

namespace korvanite::testing {
namespace {

// Looks up the English copy for a key, so expectations follow the product texts instead of
// repeating literal strings.
QString english(const char* key) {
  return QString::fromStdString(englishCopy().text(key));
}

class SetupAssistantTest : public AssistantStage {
 protected:
  // Reduce Motion, so that the step indicator shows its end state at once.
  SetupAssistantTest() {
    ui.setTraits({platform::ColorScheme::light, {}, platform::MotionPreference::reduced});
  }

  // Counts only visible items whose text property equals the whole string; a hidden item or a
  // partial match does not count.
  bool showsText(const QString& text) {
    for (auto* found : items()) {
      if (found->isVisible() && found->property("text").toString() == text) {
        return true;
      }
    }
    return false;
  }
  bool primaryEnabled() { return need("primaryButton")->isEnabled(); }
};

TEST_F(SetupAssistantTest, LeadsFromTheFirstPageToASavedSelectionThroughTheController) {
  // No completed setup and no saved selection, so the assistant starts with no model chosen and
  // the primary button disabled.
  build(/*setupComplete=*/false, /*withSelection=*/false);
  openAssistant();
  EXPECT_EQ(flow().step(), 0);
  EXPECT_EQ(textOf("heading"), english("onboarding.chooseIPad"));
  EXPECT_FALSE(primaryEnabled()) << "nothing chosen yet";
  EXPECT_EQ(item("backButton"), nullptr);
  // Return acts as the primary button, and does nothing while that button is disabled.
  press(Qt::Key_Return);
  EXPECT_EQ(flow().step(), 0) << "Return without a model";

  click(row("air"));
  EXPECT_EQ(flow().selectedID(), "air");
  EXPECT_TRUE(primaryEnabled());
  click(need("primaryButton"));
  ASSERT_EQ(flow().step(), 1);
  EXPECT_EQ(textOf("heading"), english("onboarding.chooseSize"));
  // The summary line joins the "selected iPad" text and the model's name with one space.
  EXPECT_TRUE(showsText(english("onboarding.selectedIPad") + " iPad Air 11-inch (M2)"));
  // The captions are the modes switching to each size produces.
  for (const DisplaySize size : allCases<DisplaySize>()) {
    // Each caption is compared with the mode that DisplayConfiguration::make computes for that
    // geometry and size, not with fixed numbers.
    const auto mode = DisplayConfiguration::make(catalog.geometries[1], size, "Korvanite").selectedMode();
    EXPECT_TRUE(showsText(QString("%1 × %2").arg(mode.width()).arg(mode.height()))) << rawValue(size);
  }
  // The ruler's "lots of space" name stands for DisplaySize::dense.
  click(rulerName(english("size.lotsOfSpace")));
  EXPECT_EQ(flow().size(), DisplaySize::dense);

  click(need("primaryButton"));
  ASSERT_EQ(flow().step(), 2);
  EXPECT_EQ(textOf("heading"), english("onboarding.remoteTitle"));
  EXPECT_EQ(textOf("primaryButton"), english("action.finish"));
  click(need("backButton"));
  EXPECT_EQ(flow().step(), 1);
  EXPECT_EQ(flow().size(), DisplaySize::dense) << "going back keeps the choice";
  press(Qt::Key_Return);
  ASSERT_EQ(flow().step(), 2);

  click(need("primaryButton"));
  // Finishing goes through the controller first. Nothing counts as finished until the scripted
  // backend answers "initialize", after which the selection, setupComplete and the stored
  // onboarding flag are all set.
  EXPECT_EQ(finishedCount(), 0) << "the lifecycle starts first";
  answer("initialize");
  EXPECT_EQ(finishedCount(), 1);
  EXPECT_EQ(model->controller().selectedSelection(), (DisplaySelection{"air", DisplaySize::dense}));
  EXPECT_TRUE(model->setupComplete());
  EXPECT_TRUE(model->preferences().isOnboardingComplete());
  EXPECT_FALSE(model->setupError());
}

TEST_F(SetupAssistantTest, StartsFromTheSavedSelectionAndEachModelBringsItsOwnSize) {
  struct Case {
    const char* name;
    std::optional<DisplaySelection> saved;
    QString startID;
    DisplaySize startSize;
  };
  // A saved selection decides where the assistant starts. A legacy-only model is not offered, so
  // no row is chosen, but its stored size (dense) is still the starting size. Clicking air
  // afterwards gives native because no size is stored for air. Clicking pro brings back its stored
  // roomy.
  const Case cases[] = {
      {"nothing saved", std::nullopt, "", DisplaySize::native},
      {"an offered model", DisplaySelection{"pro", DisplaySize::roomy}, "pro", DisplaySize::roomy},
      {"a legacy-only model", DisplaySelection{"old", DisplaySize::dense}, "", DisplaySize::dense},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    build(false, false);
    if (each.saved) {
      // Selects through the controller before the assistant opens, so the assistant has to read
      // the choice from the controller.
      launch("select", model->controller().select(*each.saved));
      ASSERT_EQ(model->controller().selectedSelection(), each.saved);
    }
    openAssistant();
    EXPECT_EQ(flow().selectedID(), each.startID);
    EXPECT_EQ(flow().size(), each.startSize);
    EXPECT_EQ(primaryEnabled(), !each.startID.isEmpty());
    click(row("air"));
    EXPECT_EQ(flow().size(), DisplaySize::native) << "a model without a stored size";
    if (each.saved && each.saved->modelID == "pro") {
      click(row("pro"));
      EXPECT_EQ(flow().size(), DisplaySize::roomy) << "the size stored for it";
    }
  }
}

TEST_F(SetupAssistantTest, GivesWayWhileTheControllerWorksAndComesBackUnchanged) {
  openAssistant();
  click(row("air"));
  click(need("primaryButton"));
  click(rulerName(english("size.maximumSpace")));
  ASSERT_EQ(flow().step(), 1);

  // While the controller is busy starting, the unavailable card takes the place of the footer and
  // the ruler, and Return is ignored. Once the backend answers, the same step comes back with the
  // same model and size.
  launch("start", model->startApplication());
  ASSERT_TRUE(model->controller().isBusy());
  EXPECT_NE(item("unavailableCard"), nullptr);
  EXPECT_EQ(item("footer"), nullptr);
  EXPECT_EQ(item("sizeRuler"), nullptr);
  press(Qt::Key_Return);
  EXPECT_EQ(flow().step(), 1) << "Return does nothing while the setup is not available";

  answer("initialize");
  EXPECT_EQ(item("unavailableCard"), nullptr);
  EXPECT_NE(item("footer"), nullptr);
  EXPECT_NE(item("sizeRuler"), nullptr);
  EXPECT_EQ(flow().step(), 1);
  EXPECT_EQ(flow().selectedID(), "air");
  EXPECT_EQ(flow().size(), DisplaySize::maximum);
}

TEST_F(SetupAssistantTest, AFailedFinishShowsTheErrorAndALaterOneFinishesOnce) {
  started();
  openAssistant();
  click(row("air"));
  // Two presses of Return move from step 0 to step 2, because a model is already chosen.
  press(Qt::Key_Return);
  press(Qt::Key_Return);
  ASSERT_EQ(flow().step(), 2);

  // An update being installed holds every change of the selection back.
  const auto lease = model->controller().acquireMaintenanceLease();
  click(need("primaryButton"));
  EXPECT_EQ(finishedCount(), 0);
  EXPECT_EQ(flow().step(), 2);
  // The finish was held back, so the step stays at 2 and shows the setup error. Once the lease is
  // released, a second click finishes exactly once, clears the error and stores air with the
  // default native size.
  EXPECT_EQ(textOf("setupError"), english("error.setup"));

  model->controller().releaseMaintenanceLease(lease);
  click(need("primaryButton"));
  EXPECT_EQ(finishedCount(), 1);
  EXPECT_EQ(item("setupError"), nullptr);
  EXPECT_EQ(model->controller().selectedSelection(), (DisplaySelection{"air", DisplaySize::native}));
}

TEST_F(SetupAssistantTest, AFinishAskedForAgainWhileItRunsFinishesOnce) {
  build(false, false);
  openAssistant();
  flow().setSelectedID("pro");
  // Two finishes before the backend answers still produce one finish and no error.
  flow().next();
  flow().next();
  flow().finish();
  flow().finish();
  answer("initialize");
  EXPECT_EQ(finishedCount(), 1);
  EXPECT_FALSE(model->setupError());
}

TEST_F(SetupAssistantTest, TheStepIndicatorAndTheButtonsFollowTheStep) {
  const Palette palette =
      Palette::current(platform::ColorScheme::light, platform::ColorSchemeContrast::standard);
  openAssistant();
  // The default build comes with pro selected, so Return can advance from the first step without a
  // choice being made.
  ASSERT_EQ(flow().selectedID(), "pro");
  const char* primaryKeys[] = {"action.next", "action.next", "action.finish"};
  for (int step = 0; step <= OnboardingFlow::lastStep; ++step) {
    SCOPED_TRACE(step);
    ASSERT_EQ(flow().step(), step);
    for (int capsule = 0; capsule < 3; ++capsule) {
      auto* shape = need(("stepCapsule" + std::to_string(capsule)).c_str());
      // The capsule of the current step is 26 wide and the others 12. Capsules up to and including
      // the current step take the accent colour, later ones the well colour.
      EXPECT_EQ(shape->width(), capsule == step ? 26 : 12) << capsule;
      EXPECT_EQ(shape->property("color").value<QColor>(), capsule <= step ? palette.accent : palette.well)
          << capsule;
    }
    EXPECT_EQ(item("backButton") != nullptr, step >= 1);
    EXPECT_EQ(textOf("primaryButton"), english(primaryKeys[step]));
    // Return on the last step finishes, so the loop leaves the assistant after checking step 2.
    press(Qt::Key_Return);
  }
}

TEST_F(SetupAssistantTest, UsageDataIsOfferedOnlyWithAnalyticsAndTheChoiceReachesTheModel) {
  struct Case {
    const char* name;
    bool configured;
    bool withClient;
    bool offered;
  };
  // The usage toggle appears only when there is both a telemetry configuration and a client.
  // Either one alone offers nothing.
  const Case cases[] = {{"no analytics configuration", false, true, false},
                        {"a configuration without a client", true, false, false},
                        {"configured analytics", true, true, true}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Each case closes the assistant and rebuilds, so that the parts hook applies to a fresh
    // model.
    closeAssistant();
    auto client = std::make_shared<RecordingTelemetryClient>();
    adjustParts = [&](AppModel::Parts& parts) {
      if (each.configured) {
        parts.telemetryConfiguration = TelemetryConfiguration{"6F1C2B3A-4D5E-4F60-8A7B-9C0D1E2F3A4B", true};
      }
      if (each.withClient) {
        parts.telemetryClient = client;
      }
    };
    build();
    openAssistant();
    press(Qt::Key_Return);
    press(Qt::Key_Return);
    ASSERT_EQ(flow().step(), 2);
    EXPECT_EQ(item("usageToggle") != nullptr, each.offered);
    // With the toggle shown, the mirror illustration shrinks to 0.4 to make room for it.
    EXPECT_DOUBLE_EQ(need("mirrorIllustration")->scale(), each.offered ? 0.4 : 1.0);
    if (each.offered) {
      EXPECT_FALSE(need("usageToggle")->property("checked").toBool());
      click(need("usageToggle"));
      EXPECT_TRUE(model->sharesAnonymousUsageData()) << "the toggle writes through the model";
      // The choice is written through to the defaults under shareAnonymousUsageData.
      EXPECT_EQ(defaults->boolean("shareAnonymousUsageData"), true);
      EXPECT_TRUE(need("usageToggle")->property("checked").toBool());
      // A change made elsewhere (the settings window) shows here too.
      model->setSharesAnonymousUsageData(false);
      // Drawn again so the toggle's binding picks up the change made on the model.
      draw();
      EXPECT_FALSE(need("usageToggle")->property("checked").toBool());
    }
  }
  // Cleared because the hook captures this loop's locals by reference, and they no longer exist
  // after the loop.
  adjustParts = {};
}

TEST_F(SetupAssistantTest, TheSearchFiltersThePinnedChoiceStaysAndTheArrowKeysStepThroughTheMatches) {
  openAssistant();
  ASSERT_EQ(flow().selectedID(), "pro");
  EXPECT_EQ(item("pinnedSelection"), nullptr);
  click(need("modelSearch"));
  type("zzz");
  EXPECT_EQ(textOf("noResults"), english("onboarding.noResults"));
  EXPECT_NE(item("pinnedSelection"), nullptr) << "the chosen model stays in sight";
  need("modelList")->forceActiveFocus();
  settle();
  // The list's border is 2 wide while the list holds the keyboard focus.
  EXPECT_EQ(need("modelListBorder")->property("border").value<QObject*>()->property("width").toInt(), 2);
  press(Qt::Key_Down);
  EXPECT_EQ(flow().selectedID(), "pro") << "nothing to move to";

  click(need("modelSearch"));
  // Three Backspaces remove "zzz", leaving the search empty before "CAFE" is typed.
  for (int i = 0; i < 3; ++i) {
    press(Qt::Key_Backspace);
  }
  type("CAFE");
  // "CAFE" finds the café row because case does not count; air has no match and has no row.
  ASSERT_NE(row("cafe"), nullptr) << need("modelSearch")->property("text").toString().toStdString();
  EXPECT_EQ(row("air"), nullptr);
  need("modelList")->forceActiveFocus();
  press(Qt::Key_Down);
  EXPECT_EQ(flow().selectedID(), "cafe") << "Down from a hidden choice takes the first match";
  // The choice is now a listed row, so nothing is pinned.
  EXPECT_EQ(item("pinnedSelection"), nullptr);
}

// "Which iPad do I have?" with no browser says so under the link and offers the address to copy.
TEST_F(SetupAssistantTest, TheIdentifyLinkThatCannotOpenSaysSoUnderIt) {
  catalog.metadata.identifyIPadURL = *platform::URL::parse("https://example.invalid/identify-your-ipad");
  build();
  openAssistant();
  // From here opening fails. The address is still recorded, so the notice can be checked against
  // exactly what was tried.
  desktop->opens = false;
  EXPECT_EQ(item("identifyLinkFailed"), nullptr);
  click(need("identifyLink"));
  ASSERT_EQ(desktop->addresses.size(), 1u);
  ASSERT_NE(item("identifyLinkFailed"), nullptr);
  EXPECT_EQ(textOf("linkFailedText"), english("link.openFailed"));
  EXPECT_EQ(textOf("linkFailedAddress").toStdString(), desktop->addresses.front());
  // The list makes room: the link and its notice stay inside the window, under the list.
  const QRectF notice =
      need("identifyLinkFailed")->mapRectToScene(need("identifyLinkFailed")->boundingRect());
  const QRectF list = need("modelListFrame")->mapRectToScene(need("modelListFrame")->boundingRect());
  EXPECT_LE(list.bottom(), notice.top());
}

TEST_F(SetupAssistantTest, ACatalogWithoutOfferedModelsSaysSoAndCannotGoOn) {
  for (auto& each : catalog.models) {
    each.legacyOnly = true;
  }
  build(false, false);
  openAssistant();
  // With every model legacy-only, the empty search already shows no results, and the disabled
  // primary button keeps Return on step 0.
  EXPECT_EQ(textOf("noResults"), english("onboarding.noResults"));
  EXPECT_FALSE(primaryEnabled());
  press(Qt::Key_Return);
  EXPECT_EQ(flow().step(), 0);
}

// A new interface language renames the picker's rows where they stand: the same rows, the choice still
// marked, and the list keeps the keyboard focus and goes on from the choice.
TEST_F(SetupAssistantTest, ANewInterfaceLanguageRenamesThePickerRowsInPlace) {
  openAssistant();
  click(row("pro"));
  need("modelList")->forceActiveFocus();
  draw();
  // QPointer becomes null if a row item is destroyed. Checking that it stays set, and that row()
  // returns the same objects, proves that the rows were renamed and not rebuilt.
  const QPointer<QQuickItem> pro = row("pro");
  const QPointer<QQuickItem> cafe = row("cafe");
  ASSERT_EQ(pro->property("name").toString().toStdString(), "iPad Pro 13-inch (M4)");

  model->setLanguage(AppLanguage::localized("de"));
  draw();
  ASSERT_FALSE(pro.isNull());
  ASSERT_FALSE(cafe.isNull());
  EXPECT_EQ(row("pro"), pro.data());
  EXPECT_EQ(row("cafe"), cafe.data());
  EXPECT_EQ(pro->property("name").toString().toStdString(), "iPad Pro 13\" (M4)");
  EXPECT_EQ(row("ghost")->property("name").toString().toStdString(), "iPad Gespenst");
  EXPECT_TRUE(pro->property("selected").toBool());
  EXPECT_TRUE(need("modelList")->hasActiveFocus());
  press(Qt::Key_Down);
  // Down moves on from the kept choice, pro, to the next row, air.
  EXPECT_EQ(flow().selectedID(), "air");
}

TEST_F(SetupAssistantTest, ANewInterfaceLanguageRelabelsTheStepAndKeepsTheChoice) {
  openAssistant();
  click(row("air"));
  press(Qt::Key_Return);
  ASSERT_EQ(flow().step(), 1);
  model->setLanguage(AppLanguage::localized("de"));
  draw();
  // German copy built from the same product texts, so the expected strings come from the
  // translation and not from literals.
  const ProductCopy german("de", productTexts(), AppCopyMetadata::load(productTexts()));
  EXPECT_EQ(textOf("heading").toStdString(), german.text("onboarding.chooseSize"));
  EXPECT_EQ(textOf("primaryButton").toStdString(), german.text("action.next"));
  EXPECT_TRUE(showsText(QString::fromStdString(german.text("size.lotsOfSpace"))));
  EXPECT_EQ(flow().step(), 1);
  EXPECT_EQ(flow().selectedID(), "air");
  // The selected model's name is also given in German, where "11-inch" becomes 11".
  EXPECT_EQ(flow().selectedName(), "iPad Air 11\" (M2)");
}

TEST_F(SetupAssistantTest, TheSetupWindowIsSizedTitledAndAFinishClosesOnlyTheWindowItStartedIn) {
  build(false, false);
  AppWindows windows(*model, {}, ui.engineUi());
  const auto finishIn = [&](QQuickWindow& window) {
    // Drives the window's own flow straight to a finish, then settles so that the controller call
    // and any window change can run.
    auto* flow = window.findChild<OnboardingFlow*>("onboardingFlow");
    ASSERT_NE(flow, nullptr);
    flow->setSelectedID("air");
    flow->next();
    flow->next();
    flow->finish();
    settle();
  };

  windows.openSetup();
  QPointer<QQuickWindow> first = windows.setupWindow();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), QSize(640, 720));
  EXPECT_EQ(first->title(), "Korvanite");
  finishIn(*first);
  // The assistant opens again while the first finish waits for the controller.
  windows.openSetup();
  QPointer<QQuickWindow> second = windows.setupWindow();
  EXPECT_TRUE(first.isNull());
  answer("initialize");
  EXPECT_TRUE(model->setupComplete());
  ASSERT_FALSE(second.isNull());
  EXPECT_TRUE(second->isVisible()) << "the finish of a window that is gone closed another one";

  finishIn(*second);
  // In the second window the setup is already complete, and its finish closes its own window
  // without another backend answer.
  EXPECT_FALSE(second->isVisible()) << "a finish closes its own window";
}

}  // namespace
}  // namespace korvanite::testing
