// The windows held still for the end of the program: made, it waits for the last update of every exposed
// window, and from then on no window is updated or exposed again until it is gone. And a window closed
// only once its last frame was taken: the close of a shown window waits for the window's pending update to
// be handed out, the window draws nothing meanwhile, and the close then reaches it.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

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
// Installed after the windows at rest, it sees each event before them.
class UpdatesHandedOut : public QObject {
 public:
  std::map<QObject*, int> count;
  bool swallow = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      ++count[watched];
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
