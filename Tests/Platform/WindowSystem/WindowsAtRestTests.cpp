// The windows held still for the end of the program: made, it waits for the last update of every exposed
// window, and from then on no window is updated or exposed again until it is gone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <functional>
#include <map>

#include "Platform/WindowSystem/WindowsAtRest.h"

namespace korvanite::platform {
namespace {

// A window that counts the updates that reach it.
class CountingWindow : public QWindow {
 public:
  int updates = 0;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      ++updates;
    }
    return QWindow::event(event);
  }
};

// Counts the update requests the application hands out, per window. Installed after the windows at rest,
// it sees each event before them.
class UpdatesHandedOut : public QObject {
 public:
  std::map<QObject*, int> count;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest) {
      ++count[watched];
    }
    return false;
  }
};

class WindowsAtRestTest : public ::testing::Test {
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
};

TEST_F(WindowsAtRestTest, WaitsForTheLastUpdateOfEachShownWindowThenHoldsThemStill) {
  CountingWindow shown;
  shown.resize(120, 80);
  shown.show();
  ASSERT_TRUE(turnUntil([&] { return shown.isExposed(); }));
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

}  // namespace
}  // namespace korvanite::platform
