// The delegate's decisions: which window opens first, and one answer per quit attempt.
#include <gtest/gtest.h>

#include <stdexcept>

#include "Sources/Korvanite/App/AppDelegate.h"
#include "Sources/Korvanite/App/FirstWindow.h"
#include "Tests/Shell/ShellTestSupport.h"

namespace korvanite {
namespace {

using testing::settle;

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

class AppDelegateTest : public testing::ModelStage {
 protected:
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
    switchedOn();
    delegate = std::make_unique<AppDelegate>(std::move(model), std::vector<std::string>{"k"},
                                             std::filesystem::path());
  }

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
  const auto callsBefore = backend->takeCalls();
  delegate->applicationShouldTerminate(
      [&](bool approved) { replies.push_back(approved ? "second yes" : "second no"); });
  settle();
  EXPECT_TRUE(backend->takeCalls().empty()) << "the second request started nothing";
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
  for (int round = 0; round < 10 && backend->openCalls() > 0; ++round) {
    backend->fail(backend->oldestOpenCall(), std::make_exception_ptr(std::runtime_error("stuck")));
    settle();
  }
  EXPECT_EQ(replies, std::vector<bool>{false});
  EXPECT_TRUE(delegate->model().quitFailed());
  EXPECT_FALSE(delegate->terminationRunning());

  backend->takeCalls();
  delegate->applicationShouldTerminate([&](bool approved) { replies.push_back(approved); });
  settle();
  EXPECT_FALSE(backend->takeCalls().empty()) << "a fresh attempt";
  while (backend->openCalls() > 0) {
    answer(backend->oldestOpenCall());
  }
}

}  // namespace
}  // namespace korvanite
