// The delegate's own steps: which window opens first, one answer per quit attempt, reopening, becoming
// active, and sleep and wake.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Sources/AppServices/LoginItem/PreviewLoginItemService.h"
#include "Sources/Korvanite/Program/Shell/AppDelegate.h"
#include "Sources/Korvanite/Program/Shell/FirstWindow.h"
#include "Tests/Design/SceneUi.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite {
namespace {

using testing::settle;

// Each row pairs a FirstWindowChoice of five flags and an argument list with the window that
// choose must return, and the row's name is printed on a mismatch; rows that differ in one input
// show which input decides, e.g. the two native-control rows differ only in the second flag and
// give nativeControl against none.
TEST(FirstWindowTest, TheFirstRuleThatHoldsChoosesTheWindow) {
  struct Case {
    const char* name;
    FirstWindowChoice choice;
    std::vector<std::string> arguments;
    FirstWindow expected;
  };
  const Case cases[] = {
      {"preview: settings wins over setup",
       {true, true, false, false, false},
       {"k", "--preview-window=setup", "--preview-window=settings"},
       FirstWindow::settings},
      {"preview: setup",
       {true, true, false, true, false},
       {"k", "--preview-window=setup"},
       FirstWindow::setup},
      {"preview: else the preview", {true, true, false, true, false}, {"k"}, FirstWindow::preview},
      {"native control",
       {false, true, true, false, true},
       {"k", "--native-control-window"},
       FirstWindow::nativeControl},
      {"native control without a menu",
       {false, false, true, false, true},
       {"k", "--native-control-window"},
       FirstWindow::none},
      {"a problem before an unfinished setup",
       {false, true, true, false, true},
       {"k"},
       FirstWindow::displayProblem},
      {"unfinished setup", {false, true, false, false, true}, {"k"}, FirstWindow::setup},
      {"read-only location", {false, true, false, true, true}, {"k"}, FirstWindow::settings},
      {"nothing to show", {false, true, false, true, false}, {"k", "--unknown-argument"}, FirstWindow::none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.choice.choose(c.arguments), c.expected) << c.name;
  }
}

// The stage's model is moved into the delegate, so after launch tests reach it only through
// delegate->model().
class AppDelegateTest : public testing::ModelStage {
 protected:
  // The delegate goes before the backend because it owns the model; settling between the steps
  // lets queued work finish, and calls a test left open are abandoned before the backend itself is
  // released.
  void TearDown() override {
    if (delegate) {
      // The model belongs to the delegate.
      delegate.reset();
      settle();
      backend->abandonOpenCalls();
      backend.reset();
      settle();
    }
  }

  // A delegate over the stage's model, launched, the display on.
  void launchedWithTheDisplayOn() {
    // Switching on happens on the stage's model while it is still here, before std::move hands it
    // to the delegate.
    switchedOn();
    delegate =
        std::make_unique<AppDelegate>(std::move(model), std::vector<std::string>{"k"},
                                      std::filesystem::path(), ui.engineUi(), nullptr, testing::presentTray);
  }

  // The interface environment of the delegate's status menu and windows; it outlives them.
  testing::SceneUi ui;
  // Null until a test makes one; TearDown cleans up only when it is set.
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, ASecondQuitWhileTheFirstRestoresGetsNoAnswerOfItsOwn) {
  launchedWithTheDisplayOn();
  std::vector<std::string> replies;
  int finished = 0;
  QObject::connect(delegate.get(), &AppDelegate::terminationFinished, [&] { ++finished; });
  delegate->applicationShouldTerminate(
      [&](bool approved) { replies.push_back(approved ? "first yes" : "first no"); });
  settle();
  ASSERT_TRUE(delegate->terminationRunning());
  // Kept to show at the end that the first request did reach the backend, unlike the second.
  const auto callsBefore = backend->takeCalls();
  delegate->applicationShouldTerminate(
      [&](bool approved) { replies.push_back(approved ? "second yes" : "second no"); });
  settle();
  EXPECT_TRUE(backend->takeCalls().empty()) << "the second request started nothing";
  // Answering every open call, oldest first, lets the first attempt finish; only then is its reply
  // recorded.
  while (backend->openCalls() > 0) {
    answer(backend->oldestOpenCall());
  }
  EXPECT_EQ(replies, std::vector<std::string>{"first yes"});
  EXPECT_EQ(finished, 1);
  EXPECT_FALSE(delegate->terminationRunning());
  EXPECT_FALSE(callsBefore.empty());
}

TEST_F(AppDelegateTest, ARefusedQuitKeepsRunningMarksTheFailureAndTheNextQuitTriesAgain) {
  launchedWithTheDisplayOn();
  std::vector<bool> replies;
  delegate->applicationShouldTerminate([&](bool approved) { replies.push_back(approved); });
  settle();
  // At most ten rounds, so the loop ends even if each failure opens another call.
  for (int round = 0; round < 10 && backend->openCalls() > 0; ++round) {
    backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
    settle();
  }
  EXPECT_EQ(replies, std::vector<bool>{false});
  EXPECT_TRUE(delegate->model().quitFailed());
  EXPECT_FALSE(delegate->terminationRunning());

  // Clears the recorded calls so the check below sees only what the second request started.
  backend->takeCalls();
  delegate->applicationShouldTerminate([&](bool approved) { replies.push_back(approved); });
  settle();
  EXPECT_FALSE(backend->takeCalls().empty()) << "a fresh attempt";
  // Lets the fresh attempt finish so nothing is left pending for TearDown.
  while (backend->openCalls() > 0) {
    answer(backend->oldestOpenCall());
  }
}

TEST_F(AppDelegateTest, ReopeningShowsTheWindowTheStateCallsForOutsideThePreviewOnly) {
  struct Case {
    const char* name;
    bool uiPreview;
    bool setupComplete;
    bool displayOn;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"display on", false, true, true, {"settings ipad"}},
      {"setup completed", false, true, false, {"settings ipad"}},
      {"setup not completed", false, false, false, {"setup"}},
      {"interface preview", true, false, false, {}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The previous row's delegate, with its model, goes before the next model is built.
    delegate.reset();
    settle();
    uiPreview = row.uiPreview;
    build(row.setupComplete);
    if (row.displayOn) {
      switchedOn();
    }
    delegate =
        std::make_unique<AppDelegate>(std::move(model), std::vector<std::string>{"k"},
                                      std::filesystem::path(), ui.engineUi(), nullptr, testing::presentTray);
    // Emptied after construction so only the openers called by the reopen itself are compared.
    windows.clear();
    delegate->applicationShouldHandleReopen();
    settle();
    EXPECT_EQ(windows, row.expected);
  }
}

TEST_F(AppDelegateTest, BecomingActiveReadsTheLoginItemAgain) {
  auto service = std::make_shared<PreviewLoginItemService>();
  adjustParts = [service](AppModel::Parts& parts) { parts.loginItemService = service; };
  build();
  launchedWithTheDisplayOn();
  ASSERT_EQ(delegate->model().loginItem().status(), LoginItemStatus::notRegistered);
  // Changed in the desktop's own settings while the application was in the background.
  service->setEnabled(true);
  // A change in the service alone is not seen; the model keeps its earlier status until it reads
  // again.
  EXPECT_EQ(delegate->model().loginItem().status(), LoginItemStatus::notRegistered);
  delegate->applicationDidBecomeActive();
  EXPECT_EQ(delegate->model().loginItem().status(), LoginItemStatus::enabled);
}

TEST_F(AppDelegateTest, SleepPreparationSwitchesTheDisplayOffAndWakeLooksAtTheScreensAgain) {
  launchedWithTheDisplayOn();
  AppModel& app = delegate->model();
  // Observation is suspended while the step is still running, before the backend answers.
  launch("sleep", delegate->prepareForSleep());
  EXPECT_TRUE(app.remoteObservation().suspended());
  // Answering the backend's stop lets the sleep step finish and report done.
  answer("stop");
  EXPECT_EQ(returns.take(), std::vector<std::string>{"sleep \u2192 done"});
  EXPECT_FALSE(app.displayIsOn());

  // Wake resumes the observation that sleep preparation suspended.
  delegate->wake();
  EXPECT_FALSE(app.remoteObservation().suspended());
}

}  // namespace
}  // namespace korvanite
