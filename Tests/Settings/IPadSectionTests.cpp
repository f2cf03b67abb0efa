// The iPad section over the application model and a scripted display backend, rendered offscreen: the
// display controls (switch or restore button, status line, notices) and the page (model menu, size
// ruler, preview, setup button) follow the controller through its operations, and a refused choice
// snaps back.
#include <gtest/gtest.h>

#include <QQmlContext>
#include <QQmlExpression>
#include <QtTest/QTest>
#include <stdexcept>

#include "Sources/DisplayCore/Control/DisplayBackendFailure.h"
#include "Tests/Settings/IPadSettingsScene.h"
#include "Tests/Shell/ShellTestSupport.h"
#include "Tests/Support/TestCatalog.h"

namespace korvanite {
namespace {

using testing::backendFailure;
using testing::ModelStage;
using testing::SettingsScene;
using testing::settle;
using Reason = DisplayFailureReason;
using Disposition = DisplayFailureDisposition;

constexpr int kPrimary = 0;
constexpr int kSecondary = 1;
constexpr int kTintOn = 0;
constexpr int kTintProblem = 2;
constexpr int kTintOff = 3;

// A model named "iPad <id>".
IPadModel catalogModel(const std::string& id, std::string geometryID, bool legacyOnly = false) {
  // Only an English name is given, so the menu label for id "pro" reads "iPad pro"; legacyOnly
  // passes through unchanged and keeps a model out of the menu unless it is the saved one, as the
  // legacy test shows.
  return testsupport::catalogModel(id, std::move(geometryID), {{"en", "iPad " + id}}, {}, legacyOnly);
}

// Shows the display controls and the iPad page together in one window over the stage's model, with
// helpers that act on and read the rendered items by object name.
class IPadSectionTest : public ModelStage {
 protected:
  void TearDown() override {
    // The scene goes first because it was built over the stage's model and must not outlive it.
    scene.reset();
    ModelStage::TearDown();
  }

  // The window's arrangement: the controls above the page.
  void show() {
    // Each call builds a new scene over the current model and replaces any earlier one; a column
    // 580 wide inside a 600 by 900 window leaves room for the controls above the page.
    scene = std::make_unique<SettingsScene>(ui, *model, R"(
      Column { width: 580; spacing: 20
        IPadDisplayControls { width: parent.width }
        IPadSection { width: parent.width } })",
                                            QSize(600, 900));
    settle();
  }

  // Expected strings come from the model's copy, so the tests hold the page to the copy's keys
  // rather than to literal text.
  QString text(const char* key) const { return QString::fromStdString(model->copy().text(key)); }
  bool shows(const char* name) { return scene->shows(name); }
  // find throws for an unknown name, so this helper, shows and enabled fail the test on a renamed
  // item instead of reading a default.
  QVariant value(const char* name, const char* property) { return scene->find(name)->property(property); }
  bool enabled(const char* name) { return scene->find(name)->isEnabled(); }
  void click(const QString& name) {
    QQuickItem* item = scene->find(name);
    // The item's centre is mapped into scene coordinates and clicked through the window, so the
    // press is delivered as a real pointer's would be rather than invoked on the item directly.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, centre.toPoint());
    settle();
  }
  void chooseModel(const QString& id) {
    click("modelMenu");
    // ASSERT in a void helper only returns from the helper, so when the overlay is missing the
    // entry click is skipped and the failure is reported.
    ASSERT_TRUE(shows("menuOverlay"));
    click("menuEntry_" + id);
  }
  // Through a failed switch-off: the controller ends in recoveryRequired with the given failure.
  void failedSwitchOff(DisplayFailure failure) {
    // Every failure during this switch-off is classified as the given one, whatever exception the
    // backend raises.
    backend->classify = [failure](const std::exception_ptr&) { return failure; };
    launch("off", model->setDisplayEnabled(false));
    // Fails open calls oldest first until none is left, since a failure can lead the controller to
    // start another call.
    while (backend->openCalls() > 0) {
      backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
      settle();
    }
    // Takes the outcome of the launched switch-off, as each test does once its operations have
    // ended.
    returns.take();
  }

  // Declared before scene, so members are destroyed in reverse order and the scene goes before the
  // ui it was given.
  testing::SceneUi ui;
  std::unique_ptr<SettingsScene> scene;
};

TEST_F(IPadSectionTest, ControlsAndPageFollowTheDisplayThroughOnAndOff) {
  started();
  show();
  EXPECT_TRUE(shows("displaySwitch"));
  EXPECT_FALSE(shows("recoveryButton"));
  EXPECT_TRUE(enabled("displaySwitch"));
  EXPECT_FALSE(value("displaySwitch", "checked").toBool());
  EXPECT_EQ(scene->text("statusText"), text("state.off"));
  EXPECT_EQ(value("statusDot", "tint").toInt(), kTintOff);
  EXPECT_FALSE(shows("escapeNotice"));
  EXPECT_FALSE(shows("blockMessage"));
  EXPECT_TRUE(enabled("setupButton"));
  EXPECT_FALSE(shows("setupLocked"));

  // The click starts an activate call, and the test leaves it open so that the busy state can be
  // read.
  click("displaySwitch");
  ASSERT_EQ(backend->oldestOpenCall(), "activate");
  // While the controller works: the spinner, the starting text, everything that changes it disabled.
  EXPECT_TRUE(shows("statusSpinner"));
  EXPECT_FALSE(shows("statusDot"));
  EXPECT_EQ(scene->text("statusText"), text("state.starting"));
  // The switch follows the controller, not the click: it stays unchecked until the activate call
  // is answered.
  EXPECT_FALSE(value("displaySwitch", "checked").toBool());
  EXPECT_FALSE(enabled("displaySwitch"));
  EXPECT_FALSE(enabled("modelMenu"));
  EXPECT_FALSE(enabled("sizeRuler"));
  EXPECT_TRUE(shows("setupLocked"));

  // Completing the activate call is what turns the switch on and brings up the active notices.
  backend->answerVerified("activate");
  settle();
  EXPECT_TRUE(value("displaySwitch", "checked").toBool());
  EXPECT_EQ(scene->text("statusText"), text("state.active"));
  EXPECT_EQ(value("statusDot", "tint").toInt(), kTintOn);
  EXPECT_TRUE(shows("escapeNotice"));
  EXPECT_TRUE(shows("activeSelectionNotice"));
  // Active but idle: the setup stays locked.
  EXPECT_FALSE(enabled("setupButton"));
  EXPECT_TRUE(shows("setupLocked"));

  click("displaySwitch");
  // Switching off sends stop; answering it leaves the display off and removes both notices.
  answer("stop");
  EXPECT_FALSE(value("displaySwitch", "checked").toBool());
  EXPECT_EQ(scene->text("statusText"), text("state.off"));
  EXPECT_FALSE(shows("escapeNotice"));
  EXPECT_FALSE(shows("activeSelectionNotice"));
  returns.take();
}

TEST_F(IPadSectionTest, RecoveryButtonTakesTheSwitchesPlaceWithTheFailuresAction) {
  struct Case {
    DisplayFailure failure;
    const char* title;
  };
  const std::vector<Case> cases = {
      {{Reason::operationFailed, Disposition::restorationRequired}, "action.restore"},
      {{Reason::operationFailed, Disposition::retryAllowed}, "action.retry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case builds a fresh model, switches it on and shows a new scene, so nothing carries
    // over from the previous case.
    build();
    switchedOn();
    show();
    failedSwitchOff(c.failure);
    ASSERT_TRUE(model->controller().requiresCleanup());
    EXPECT_TRUE(shows("recoveryButton"));
    EXPECT_FALSE(shows("displaySwitch"));
    EXPECT_EQ(scene->text("recoveryButton"), text(c.title));
    EXPECT_TRUE(enabled("recoveryButton"));
    EXPECT_EQ(value("statusDot", "tint").toInt(), kTintProblem);
    EXPECT_EQ(scene->text("statusText"), text("state.recoveryRequired"));
    EXPECT_FALSE(shows("escapeNotice"));

    click("recoveryButton");
    // The recovery click starts a recover call; while it is open the button is disabled and the
    // spinner takes the dot's place.
    ASSERT_EQ(backend->oldestOpenCall(), "recover");
    EXPECT_FALSE(enabled("recoveryButton"));
    EXPECT_TRUE(shows("statusSpinner"));
    // Once every open call succeeds, the switch returns in place of the recovery button.
    succeedEveryOpenCall();
    EXPECT_TRUE(shows("displaySwitch"));
    EXPECT_FALSE(shows("recoveryButton"));
    returns.take();
    // The scene goes before the next case's build replaces the model it reads.
    scene.reset();
  }
}

TEST_F(IPadSectionTest, ADisplaySwitchedOffFromOutsideShowsTheReleaseNoticesAndAQuietDot) {
  switchedOn();
  show();
  // A change of screen parameters makes the controller reconcile after a delay; advancing the test
  // clock by 350 ms lets that reconcile start.
  model->controller().screenParametersChanged();
  clock->advance(std::chrono::milliseconds(350));
  settle();
  // The reconcile fails as configurationChanged requiring restoration, after which the controller
  // stops the display itself; answering the stop leaves control released with the error kept as
  // its reason.
  backend->fail("reconcile", backendFailure(Reason::configurationChanged, Disposition::restorationRequired));
  settle();
  answer("stop");
  ASSERT_TRUE(model->displayControlReleased());
  ASSERT_TRUE(model->controller().errorMessage());
  EXPECT_TRUE(shows("displaySwitch"));
  EXPECT_TRUE(enabled("displaySwitch"));
  // The dot shows off, not problem, because the display ended switched off rather than needing
  // recovery.
  EXPECT_EQ(value("statusDot", "tint").toInt(), kTintOff);
  EXPECT_TRUE(shows("releasedReason"));
  EXPECT_EQ(scene->text("releasedReason"), text("error.display.configurationChanged"));
  EXPECT_EQ(scene->text("releasedNotice"), text("notice.displayControlReleased"));
  EXPECT_TRUE(shows("releasedNotice"));
}

TEST_F(IPadSectionTest, MaintenanceBlocksSwitchingOnButNotOff) {
  switchedOn();
  show();
  // While the lease is held, switching off stays possible but the model menu and size ruler are
  // disabled.
  const auto lease = model->controller().acquireMaintenanceLease();
  settle();
  EXPECT_TRUE(enabled("displaySwitch"));
  EXPECT_FALSE(enabled("modelMenu"));
  EXPECT_FALSE(enabled("sizeRuler"));
  click("displaySwitch");
  answer("stop");
  // Once off, the held lease keeps the switch disabled and the block message names maintenance.
  EXPECT_FALSE(enabled("displaySwitch"));
  EXPECT_TRUE(shows("blockMessage"));
  EXPECT_EQ(scene->text("blockMessage"), text("menu.blockedMaintenance"));
  // Releasing the lease enables the switch again and clears the message.
  model->controller().releaseMaintenanceLease(lease);
  settle();
  EXPECT_TRUE(enabled("displaySwitch"));
  EXPECT_FALSE(shows("blockMessage"));
  returns.take();
}

// A closed list costs nothing: its entries are made when it opens and go when it closes.
TEST_F(IPadSectionTest, TheModelMenuHasEntriesOnlyWhileItsListIsOpen) {
  started();
  show();
  const auto entries = [&] {
    // Searches the whole window because the open list's entries are moved into the window's top
    // item rather than kept under the menu.
    return testing::findItem(scene->window().contentItem(), "menuEntry_air") != nullptr;
  };
  EXPECT_FALSE(entries());
  click("modelMenu");
  ASSERT_TRUE(shows("menuOverlay"));
  EXPECT_TRUE(entries());
  // Escape closes the list, and its entries go with it.
  QTest::keyClick(&scene->window(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(shows("menuOverlay"));
  EXPECT_FALSE(entries());
}

TEST_F(IPadSectionTest, WithoutASelectionThePageOffersTheSetupAndChoosingNothingDoesNothing) {
  // The model built here has no saved selection, so the switch is blocked with the profile message
  // and the page hides preview and size.
  build(false, false);
  started();
  show();
  EXPECT_FALSE(enabled("displaySwitch"));
  EXPECT_EQ(scene->text("blockMessage"), text("menu.blockedProfile"));
  EXPECT_FALSE(shows("preview"));
  EXPECT_FALSE(shows("sizeBlock"));
  EXPECT_EQ(scene->text("menuLabel"), text("settings.noSelection"));
  EXPECT_EQ(scene->text("setupButton"), text("settings.openSetup"));
  EXPECT_EQ(value("setupButton", "kind").toInt(), kPrimary);

  // The empty id is the menu's no-selection entry; choosing it keeps nothing selected and sends no
  // backend call.
  chooseModel("");
  EXPECT_FALSE(model->controller().selectedSelection());
  EXPECT_TRUE(backend->takeCalls().empty());

  click("setupButton");
  // The setup button opens the setup window, recorded by the stage in windows.
  EXPECT_EQ(windows, std::vector<std::string>{"setup"});

  chooseModel("air");
  // With nothing saved, choosing a model selects it at native size.
  EXPECT_EQ(model->controller().selectedSelection(), (DisplaySelection{"air", DisplaySize::native}));
  EXPECT_TRUE(shows("preview"));
  EXPECT_TRUE(shows("sizeBlock"));
  EXPECT_EQ(scene->text("menuLabel"), "air");
  EXPECT_EQ(scene->text("setupButton"), text("settings.openSetupAgain"));
  // Once a model is chosen the setup button steps down to the secondary kind and offers the setup
  // again.
  EXPECT_EQ(value("setupButton", "kind").toInt(), kSecondary);
}

TEST_F(IPadSectionTest, TheMenuListsOfferedModelsInCatalogOrderPlusTheChosenLegacyOne) {
  // A copy of the first geometry under a new id gives the legacy model old a geometry of its own.
  catalog.geometries.push_back(catalog.geometries.front());
  catalog.geometries.back().id = "g-old";
  catalog.models = {catalogModel("old", "g-old", true), catalogModel("pro", "g-pro", true),
                    catalogModel("air", "g-air")};
  build();
  started();
  show();
  const auto ids = [&] {
    QStringList result;
    for (const auto& entry : value("modelMenu", "entries").toList()) {
      result.append(entry.toMap().value("id").toString());
    }
    return result;
  };
  // old is legacy and not saved, so it is left out; pro is legacy but saved, so it stays, ahead of
  // air in catalog order.
  EXPECT_EQ(ids(), (QStringList{"pro", "air"}));
  EXPECT_EQ(scene->text("menuLabel"), "iPad pro");
  EXPECT_TRUE(shows("legacyNotice"));

  chooseModel("air");
  // Once air is chosen, pro is no longer the saved model and drops out together with the legacy
  // notice.
  EXPECT_EQ(ids(), QStringList{"air"});
  EXPECT_FALSE(shows("legacyNotice"));
}

TEST_F(IPadSectionTest, CatalogsThePageCannotOfferFromShowNoChoiceWithoutFailing) {
  struct Case {
    const char* what;
    std::vector<IPadModel> models;
    QStringList entries;
  };
  const std::vector<Case> cases = {
      {"the saved model left the catalog", {catalogModel("air", "g-air")}, {"", "air"}},
      {"no model is offered", {catalogModel("air", "g-air", true)}, {""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    catalog.models = c.models;
    build();
    started();
    show();
    QStringList entries;
    for (const auto& entry : value("modelMenu", "entries").toList()) {
      entries.append(entry.toMap().value("id").toString());
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(scene->text("menuLabel"), text("settings.noSelection"));
    EXPECT_FALSE(shows("preview"));
    EXPECT_FALSE(shows("sizeBlock"));
    EXPECT_EQ(scene->text("setupButton"), text("settings.openSetup"));
    EXPECT_EQ(scene->text("blockMessage"), text("menu.blockedProfile"));
    // The scene goes before the next case rebuilds the model.
    scene.reset();
  }
}

TEST_F(IPadSectionTest, SizeCaptionsAreTheModesTheConfigurationSelects) {
  catalog.geometries.push_back(catalog.geometries.front());
  catalog.geometries.back().id = "g-flat";
  // flat gets a geometry with no native height and lost names a geometry the catalog lacks, so
  // neither can yield display modes.
  catalog.geometries.back().nativeHeight = 0;
  catalog.models.push_back(catalogModel("flat", "g-flat"));
  catalog.models.push_back(catalogModel("lost", "g-none"));
  build();
  show();
  QQuickItem* ruler = scene->find("sizeRuler");
  // The ruler's label and caption as the page gave them, called the way the ruler calls them.
  const auto texts = [&](const char* function) {
    QStringList result;
    for (const char* size : {"native", "roomy", "dense", "maximum"}) {
      // Evaluated in the ruler's own context, so caption and label resolve exactly as the ruler's
      // bindings resolve them.
      QQmlExpression expression(scene->engine().contextForObject(ruler), ruler,
                                QString(function) + "(\"" + size + "\")");
      result.append(expression.evaluate().toString());
    }
    return result;
  };
  // Pro's four sizes in the order native, roomy, dense, maximum.
  EXPECT_EQ(texts("caption"), (QStringList{"1376 × 1032", "1600 × 1200", "1920 × 1440", "2048 × 1536"}));
  EXPECT_EQ(texts("label"), (QStringList{text("size.largerControls"), text("size.moreSpace"),
                                         text("size.lotsOfSpace"), text("size.maximumSpace")}));
  for (const auto size : allCases<DisplaySize>()) {
    const auto mode = model->mode("pro", size);
    ASSERT_TRUE(mode);
    // The caption index is the DisplaySize cast to int, so the enum order must match the order of
    // the size names above.
    EXPECT_EQ(texts("caption")[static_cast<int>(size)],
              QString::number(mode->width()) + " × " + QString::number(mode->height()));
  }

  struct Case {
    const char* id;
    double aspectRatio;
    bool hasModes;
  };
  const std::vector<Case> cases = {
      {"pro", 2752.0 / 2064.0, true}, {"air", 2360.0 / 1640.0, true}, {"flat", 4.0 / 3.0, false},
      {"lost", 4.0 / 3.0, false},     {"unknown", 4.0 / 3.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_DOUBLE_EQ(model->catalog().aspectRatio(std::string(c.id)), c.aspectRatio);
    EXPECT_EQ(model->mode(c.id, DisplaySize::dense).has_value(), c.hasModes);
  }
  EXPECT_DOUBLE_EQ(model->catalog().aspectRatio(std::nullopt), 4.0 / 3.0);

  // No display can be built for it: the controller refuses, and menu and captions stay with the saved
  // model.
  chooseModel("flat");
  // kProRoomy is the saved selection the stage starts from.
  EXPECT_EQ(model->controller().selectedSelection(), testing::kProRoomy);
  EXPECT_EQ(scene->text("menuLabel"), "pro");
  EXPECT_EQ(texts("caption")[0], "1376 × 1032");
  EXPECT_DOUBLE_EQ(scene->find("illustration")->property("aspectRatio").toDouble(), 2752.0 / 2064.0);
}

TEST_F(IPadSectionTest, AChoiceFailsOnlyWhenItsOwnOperationEndsWithAnError) {
  switchedOn();
  show();
  QQuickItem* ruler = scene->find("sizeRuler");
  // Setting selection as a drag on the ruler would starts a select call for dense.
  ruler->setProperty("selection", "dense");
  settle();
  ASSERT_EQ(backend->oldestOpenCall(), "select");
  // Until the controller has saved it, the ruler shows the saved size.
  EXPECT_EQ(ruler->property("selection").toString(), "roomy");
  EXPECT_TRUE(shows("activeSelectionNotice"));
  // The select fails with a retry allowed, carrying the controller's current status; the ruler
  // stays on roomy and the notice names this choice as failed.
  backend->fail("select", backendFailure(Reason::configurationChanged, Disposition::retryAllowed,
                                         *model->controller().status()));
  settle();
  ASSERT_TRUE(model->controller().errorMessage());
  EXPECT_TRUE(shows("selectionFailedNotice"));
  EXPECT_EQ(ruler->property("selection").toString(), "roomy");

  // The saved model again: the controller ignores the choice, and the message it still holds belongs
  // to the earlier operation, not to this choice.
  chooseModel("pro");
  EXPECT_EQ(backend->openCalls(), 0u);
  ASSERT_TRUE(model->controller().errorMessage());
  EXPECT_FALSE(shows("selectionFailedNotice"));

  // A fresh choice that succeeds clears the failed notice, and the ruler moves to the new size
  // once the controller has saved it.
  ruler->setProperty("selection", "maximum");
  settle();
  backend->answerVerified("select");
  settle();
  EXPECT_EQ(model->controller().selectedSelection(), (DisplaySelection{"pro", DisplaySize::maximum}));
  EXPECT_EQ(ruler->property("selection").toString(), "maximum");
  EXPECT_FALSE(shows("selectionFailedNotice"));
  EXPECT_TRUE(shows("activeSelectionNotice"));
}

}  // namespace
}  // namespace korvanite
