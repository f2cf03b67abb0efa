// The windows held still for the end of the program: made, it waits for the last update of every exposed
// window, and from then on no window is updated or exposed again until it is gone. And a window closed,
// hidden or thrown away only once its last frame was taken: the ending of a shown window waits for the
// window's pending update to be handed out, the window draws nothing meanwhile, and the ending then reaches
// it, unless a show kept the window meanwhile.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/WindowSystem/ClosingAtRest.h"
#include "Platform/WindowSystem/WindowsAtRest.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;

// A window that counts the updates and the closes that reach it, and runs onClose as a close comes.
class CountingWindow : public QWindow {
 public:
  int updates = 0;
  int closes = 0;
  std::function<void()> onClose;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      ++updates;
    }
    return QWindow::event(event);
  }
  void closeEvent(QCloseEvent* event) override {
    ++closes;
    if (onClose) {
      onClose();
    }
    QWindow::closeEvent(event);
  }
};

// Counts the update requests the application hands out, per window, and swallows them when asked.
// Installed after the windows at rest, it sees each event before them, and runs onUpdate as one comes.
class UpdatesHandedOut : public QObject {
 public:
  std::map<QObject*, int> count;
  bool swallow = false;
  std::function<void(QObject*)> onUpdate;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      ++count[watched];
      if (onUpdate) {
        onUpdate(watched);
      }
      return swallow;
    }
    return false;
  }
};

class HeldWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "krv_platform_windows_at_rest_tests";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
  }

  static bool turnUntil(const std::function<bool()>& done) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done() && elapsed.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
  }

  static void show(QWindow& window) {
    window.resize(120, 80);
    window.show();
    ASSERT_TRUE(turnUntil([&] { return window.isExposed(); }));
  }
};

using WindowsAtRestTest = HeldWindowsTest;

TEST_F(WindowsAtRestTest, WaitsForTheLastUpdateOfEachShownWindowThenHoldsThemStill) {
  CountingWindow shown;
  ASSERT_NO_FATAL_FAILURE(show(shown));
  CountingWindow hidden;
  hidden.resize(120, 80);
  const int updatesBefore = shown.updates;

  UpdatesHandedOut handedOut;
  // Installed while the windows at rest wait, so that it sees what they take.
  QTimer::singleShot(0, [&] { QCoreApplication::instance()->installEventFilter(&handedOut); });
  {
    const WindowsAtRest rest(std::chrono::seconds(5));
    EXPECT_TRUE(rest.settled());
    EXPECT_EQ(handedOut.count[&shown], 1) << "made before the shown window's last update arrived";
    EXPECT_EQ(handedOut.count[&hidden], 0) << "a window that shows nothing has no frame to wait for";
    EXPECT_EQ(shown.updates, updatesBefore);

    shown.requestUpdate();
    ASSERT_TRUE(turnUntil([&] { return handedOut.count[&shown] == 2; }));
    EXPECT_EQ(shown.updates, updatesBefore) << "a window at rest drew again";
  }
  shown.requestUpdate();
  EXPECT_TRUE(turnUntil([&] { return shown.updates == updatesBefore + 1; }))
      << "the windows stay held once the hold is gone";
  QCoreApplication::instance()->removeEventFilter(&handedOut);
}

class ClosingAtRestTest : public HeldWindowsTest {
 protected:
  // The closing at rest with the bound given, then the counter, so that the counter sees each event first.
  void hold(std::chrono::milliseconds bound) {
    closing.emplace(bound);
    QCoreApplication::instance()->installEventFilter(&handedOut);
  }
  void TearDown() override { QCoreApplication::instance()->removeEventFilter(&handedOut); }

  UpdatesHandedOut handedOut;
  std::optional<ClosingAtRest> closing;
};

TEST_F(ClosingAtRestTest, TheCloseOfAShownWindowWaitsForItsLastUpdateAndTheWindowDrawsNothingMeanwhile) {
  hold(5s);
  CountingWindow window;
  ASSERT_NO_FATAL_FAILURE(show(window));
  ASSERT_TRUE(turnUntil([&] { return window.updates == 0 || handedOut.count[&window] > 0; }));
  const int updatesBefore = window.updates;
  const int handedBefore = handedOut.count[&window];
  int handedWhenClosed = -1;
  window.onClose = [&] { handedWhenClosed = handedOut.count[&window]; };

  EXPECT_TRUE(window.close()) << "a close asked for in code is taken";
  EXPECT_EQ(window.closes, 0) << "the close reached the window before its last frame was taken";
  EXPECT_TRUE(window.isVisible());
  // Asked again while it waits: taken, and the window still closes once.
  EXPECT_TRUE(window.close());
  window.requestUpdate();

  ASSERT_TRUE(turnUntil([&] { return window.closes > 0; })) << "the close never reached the window";
  EXPECT_EQ(handedWhenClosed, handedBefore + 1)
      << "the close went on before the window's update was handed out";
  EXPECT_EQ(window.updates, updatesBefore) << "the window drew while its close waited";
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.handle(), nullptr)
      << "the close destroys the window's native window, as it does otherwise";
  ASSERT_TRUE(turnUntil([&] { return handedOut.count[&window] == handedWhenClosed; }));
  EXPECT_EQ(window.closes, 1);
}

TEST_F(ClosingAtRestTest, AWindowThatShowsNothingClosesAtOnce) {
  hold(5s);
  CountingWindow never;
  EXPECT_TRUE(never.close());
  CountingWindow hidden;
  ASSERT_NO_FATAL_FAILURE(show(hidden));
  hidden.hide();
  ASSERT_TRUE(turnUntil([&] { return !hidden.isExposed(); }));
  EXPECT_TRUE(hidden.close());
  EXPECT_EQ(hidden.closes, 1);
}

// An update that never comes (the compositor never takes the frame) holds the close for the bound only.
TEST_F(ClosingAtRestTest, AnUpdateThatNeverComesHoldsTheCloseForTheBoundOnly) {
  hold(100ms);
  CountingWindow window;
  ASSERT_NO_FATAL_FAILURE(show(window));
  handedOut.swallow = true;
  QElapsedTimer elapsed;
  elapsed.start();
  window.close();
  EXPECT_EQ(window.closes, 0);
  ASSERT_TRUE(turnUntil([&] { return window.closes > 0; })) << "the close waited for good";
  EXPECT_GE(elapsed.elapsed(), 100);
  EXPECT_FALSE(window.isVisible());
}

// A window deleted while its close waits is gone: nothing reaches it later.
TEST_F(ClosingAtRestTest, AWindowDeletedWhileItsCloseWaitsIsLeftAlone) {
  hold(50ms);
  handedOut.swallow = true;
  auto window = std::make_unique<CountingWindow>();
  ASSERT_NO_FATAL_FAILURE(show(*window));
  window->close();
  EXPECT_EQ(window->closes, 0);
  window.reset();
  // A later window's close, held as long, ends after the first one's would have.
  CountingWindow later;
  ASSERT_NO_FATAL_FAILURE(show(later));
  later.close();
  EXPECT_TRUE(turnUntil([&] { return later.closes > 0; }));
}

}  // namespace
}  // namespace korvanite::platform

namespace korvanite::platform {
namespace {

// How a window's ending is asked for: a close as anything asks for it, or a hide or a throwing away as the
// program asks the hold for them.
enum class Ending { close, hide, dispose };

std::string nameOf(Ending ending) {
  switch (ending) {
    case Ending::close:
      return "close";
    case Ending::hide:
      return "hide";
    case Ending::dispose:
      return "dispose";
  }
  return {};
}

// The window's ending, asked for; for a hide, hidden runs once it is over.
void ask(Ending ending, std::unique_ptr<CountingWindow>& window, std::function<void()> hidden = {}) {
  switch (ending) {
    case Ending::close:
      window->close();
      break;
    case Ending::hide:
      ClosingAtRest::hide(*window, std::move(hidden));
      break;
    case Ending::dispose:
      ClosingAtRest::dispose(std::move(window));
      break;
  }
}

// What the window's ending did so far: closes that reached it, times it went out of sight (with the updates
// handed out by then), and whether it is gone.
struct Seen {
  int closes = 0;
  std::vector<int> hiddenAfterUpdates;
  int followUps = 0;
  // Ends the following of the window with what was seen.
  QObject scope;
};

void watch(CountingWindow& window, Seen& seen, const UpdatesHandedOut& handedOut) {
  window.onClose = [&seen] { ++seen.closes; };
  QObject::connect(
      &window, &QWindow::visibleChanged, &seen.scope, [&seen, &handedOut, &window](bool visible) {
        if (!visible) {
          seen.hiddenAfterUpdates.push_back(handedOut.count.count(&window) ? handedOut.count.at(&window) : 0);
        }
      });
}

TEST_F(ClosingAtRestTest, EachEndingOfAShownWindowWaitsForItsLastUpdate) {
  hold(5s);
  for (const Ending ending : {Ending::close, Ending::hide, Ending::dispose}) {
    SCOPED_TRACE(nameOf(ending));
    Seen seen;
    auto window = std::make_unique<CountingWindow>();
    ASSERT_NO_FATAL_FAILURE(show(*window));
    const QPointer<QWindow> guarded(window.get());
    watch(*window, seen, handedOut);
    const int handedBefore = handedOut.count[window.get()];
    int hiddenWhenFollowedUp = -1;

    ask(ending, window, [&] {
      ++seen.followUps;
      hiddenWhenFollowedUp = static_cast<int>(seen.hiddenAfterUpdates.size());
    });
    EXPECT_TRUE(guarded) << "thrown away before its last frame was taken";
    EXPECT_TRUE(guarded && guarded->isVisible()) << "went out of sight before its last frame was taken";
    EXPECT_EQ(seen.closes, 0);

    ASSERT_TRUE(turnUntil([&] { return !seen.hiddenAfterUpdates.empty(); })) << "the ending never came";
    EXPECT_EQ(seen.hiddenAfterUpdates, std::vector<int>{handedBefore + 1})
        << "went before the window's update was handed out";
    EXPECT_EQ(seen.closes, ending == Ending::hide ? 0 : 1);
    EXPECT_EQ(!guarded, ending == Ending::dispose) << "only a window thrown away is deleted";
    if (ending == Ending::hide) {
      ASSERT_TRUE(turnUntil([&] { return seen.followUps > 0; }));
      EXPECT_EQ(hiddenWhenFollowedUp, 1) << "what follows the hide ran before it";
    }
  }
}

// Without a hold (off Wayland), and for a window that shows nothing, every ending comes at once.
TEST_F(ClosingAtRestTest, WithoutAHoldOrAFrameToWaitForEveryEndingComesAtOnce) {
  for (const bool withHold : {false, true}) {
    if (withHold) {
      hold(5s);
    }
    for (const Ending ending : {Ending::close, Ending::hide, Ending::dispose}) {
      SCOPED_TRACE(nameOf(ending) + (withHold ? " of a window not shown" : " without a hold"));
      Seen seen;
      auto window = std::make_unique<CountingWindow>();
      ASSERT_NO_FATAL_FAILURE(show(*window));
      if (withHold) {
        window->hide();
        ASSERT_TRUE(turnUntil([&] { return !window->isExposed(); }));
      }
      const QPointer<QWindow> guarded(window.get());
      watch(*window, seen, handedOut);
      ask(ending, window, [&] { ++seen.followUps; });
      EXPECT_FALSE(guarded && guarded->isVisible());
      EXPECT_EQ(seen.closes, ending == Ending::hide ? 0 : 1);
      EXPECT_EQ(!guarded, ending == Ending::dispose);
      EXPECT_EQ(seen.followUps, ending == Ending::hide ? 1 : 0);
    }
  }
}

// A show while a close or a hide waits calls it off: the window stays, draws again, and a later close waits
// for its last frame as every close does.
TEST_F(ClosingAtRestTest, AShowWhileAnEndingWaitsKeepsTheWindow) {
  hold(100ms);
  for (const Ending ending : {Ending::close, Ending::hide}) {
    SCOPED_TRACE(nameOf(ending));
    Seen seen;
    auto window = std::make_unique<CountingWindow>();
    ASSERT_NO_FATAL_FAILURE(show(*window));
    watch(*window, seen, handedOut);
    // The compositor takes no frame: only the bound ends the wait.
    handedOut.swallow = true;
    ask(ending, window, [&] { ++seen.followUps; });
    ClosingAtRest::show(*window);
    // Held as long and asked for later, its close ends after the first window's ending would have.
    CountingWindow later;
    ASSERT_NO_FATAL_FAILURE(show(later));
    later.close();
    ASSERT_TRUE(turnUntil([&] { return later.closes > 0; }));
    EXPECT_TRUE(window->isVisible()) << "the ending went on after the show";
    EXPECT_TRUE(seen.hiddenAfterUpdates.empty());
    EXPECT_EQ(seen.closes, 0);
    EXPECT_EQ(seen.followUps, ending == Ending::hide ? 1 : 0) << "what follows a hide runs once it is over";

    handedOut.swallow = false;
    const int updatesBefore = window->updates;
    window->requestUpdate();
    EXPECT_TRUE(turnUntil([&] { return window->updates > updatesBefore; }))
        << "the window kept draws no more";

    const int handedBefore = handedOut.count[window.get()];
    window->close();
    EXPECT_EQ(seen.closes, 0) << "a later close went through at once";
    ASSERT_TRUE(turnUntil([&] { return seen.closes > 0; }));
    EXPECT_EQ(seen.hiddenAfterUpdates, std::vector<int>{handedBefore + 1});
  }
}

// Kept just as its last frame was taken, and closed again at once: the new close waits for the window's
// next frame, not for the one taken before.
TEST_F(ClosingAtRestTest, AWindowKeptAndClosedAgainWaitsForItsNextFrame) {
  hold(5s);
  CountingWindow window;
  ASSERT_NO_FATAL_FAILURE(show(window));
  int handedWhenClosed = -1;
  window.onClose = [&] { handedWhenClosed = handedOut.count[&window]; };
  int handedWhenClosedAgain = -1;
  handedOut.onUpdate = [&](QObject* watched) {
    if (watched == &window && handedWhenClosedAgain < 0) {
      // On the next turn, before the frame thread is out of the callback that handed the update out.
      QTimer::singleShot(0, [&] {
        ClosingAtRest::show(window);
        handedWhenClosedAgain = handedOut.count[&window];
        window.close();
      });
      handedWhenClosedAgain = 0;
    }
  };
  window.close();
  ASSERT_TRUE(turnUntil([&] { return window.closes > 0; }));
  ASSERT_GT(handedWhenClosedAgain, 0);
  EXPECT_EQ(handedWhenClosed, handedWhenClosedAgain + 1) << "closed on the frame taken before it was kept";
  handedOut.onUpdate = nullptr;
}

// A window thrown away while its close waits is deleted with the hold at the latest, as the program ends.
TEST_F(ClosingAtRestTest, AWindowThrownAwayGoesWithTheHold) {
  hold(5s);
  handedOut.swallow = true;
  auto window = std::make_unique<CountingWindow>();
  ASSERT_NO_FATAL_FAILURE(show(*window));
  const QPointer<QWindow> guarded(window.get());
  ClosingAtRest::dispose(std::move(window));
  ASSERT_TRUE(guarded);
  closing.reset();
  EXPECT_FALSE(guarded);
}

}  // namespace
}  // namespace korvanite::platform
