// The size the window system allows a window: what it gave instead of what the program asked for, told
// apart from late answers to the program's own requests, and kept until the screen's room changes; and a
// window whose flags leave out the maximise button that does not stay maximised. On Qt's offscreen
// platform, the window system's own answers sent as the resize events it would send.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Sources/AppServices/Windows/WindowSizeLimit.h"

namespace korvanite {
namespace {

class WindowSizeLimitTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "krv_appservices_windows_tests";
      static char* argv[] = {name, nullptr};
      new QGuiApplication(argc, argv);
    }
  }

  // Shown at 640 x 640, its resize delivered.
  static std::unique_ptr<QWindow> shownWindow() {
    auto window = std::make_unique<QWindow>();
    window->setGeometry(100, 50, 640, 640);
    window->show();
    QCoreApplication::processEvents();
    return window;
  }

  // Runs the loop until done() holds, within a bound; whether it did.
  static bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer bound;
    bound.start();
    while (!done() && bound.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
  }
};

TEST_F(WindowSizeLimitTest, ASmallerSizeThanAskedIsTheLimitUntilTheRoomChanges) {
  // One step: the program asks ('a'), the window system gives ('g'), or the screen's room changes ('r').
  struct Step {
    char what;
    QSize size;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::optional<QSize> limit;
  };
  const int most = WindowSizeLimit::unlimited;
  const Case cases[] = {
      {"given what was asked", {{'a', {640, 800}}, {'g', {640, 800}}}, std::nullopt},
      {"given less height: the compositor's title bar",
       {{'a', {640, 800}}, {'g', {640, 786}}},
       QSize(most, 786)},
      {"given less width and height", {{'a', {640, 800}}, {'g', {600, 700}}}, QSize(600, 700)},
      {"answers to earlier requests arrive late",
       {{'a', {640, 700}}, {'a', {640, 800}}, {'g', {640, 700}}, {'g', {640, 800}}},
       std::nullopt},
      {"given more: maximised", {{'a', {640, 800}}, {'g', {1280, 1000}}}, std::nullopt},
      {"asked for more than the limit, given the limit",
       {{'a', {640, 800}}, {'g', {640, 786}}, {'a', {640, 900}}, {'g', {640, 786}}},
       QSize(most, 786)},
      {"given more than the limit later: the window may have it",
       {{'a', {640, 800}}, {'g', {640, 786}}, {'g', {640, 790}}},
       QSize(most, 790)},
      {"the room changed", {{'a', {640, 800}}, {'g', {640, 786}}, {'r', {}}}, std::nullopt},
      {"the room changed, then given less again",
       {{'a', {640, 800}}, {'g', {640, 786}}, {'r', {}}, {'a', {640, 800}}, {'g', {640, 760}}},
       QSize(most, 760)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto window = shownWindow();
    WindowSizeLimit& limit = WindowSizeLimit::of(*window);
    for (const Step& step : c.steps) {
      if (step.what == 'a') {
        limit.asked(step.size);
      } else if (step.what == 'g') {
        limit.given(step.size);
      } else {
        limit.roomChanged();
      }
    }
    EXPECT_EQ(limit.limit(), c.limit);
  }
}

// The limit the window system set holds for the program's own requests and for the room it measures, the
// room keeps a frame the window system does not tell of free, and one window has one limit.
TEST_F(WindowSizeLimitTest, TheProgramsRequestsAndItsRoomKeepToTheLimit) {
  const auto window = shownWindow();
  WindowSizeLimit& limit = WindowSizeLimit::of(*window);
  EXPECT_EQ(&WindowSizeLimit::of(*window), &limit);
  const QRect screen = window->screen()->availableGeometry();
  ASSERT_GT(screen.height(), 700);

  limit.setGeometry(QRect(100, 50, 640, 700));
  ASSERT_TRUE(waitFor([&] { return window->size() == QSize(640, 700); }));
  EXPECT_EQ(limit.limit(), std::nullopt) << "its own resize taken for the window system's";
  EXPECT_EQ(limit.room(), screen);
  // A title bar the window system draws without telling Qt keeps its room.
  WindowSizeLimit::setUnmeasuredFrame(QMargins(0, 48, 0, 0));
  EXPECT_EQ(limit.room(), screen.adjusted(0, 48, 0, 0));
  WindowSizeLimit::setUnmeasuredFrame(QMargins());

  // The window system makes it smaller, as a compositor's configure does.
  QResizeEvent configured(QSize(640, 600), window->size());
  QCoreApplication::sendEvent(window.get(), &configured);
  ASSERT_EQ(limit.limit(), QSize(WindowSizeLimit::unlimited, 600));
  const QMargins frame = window->frameMargins();
  EXPECT_EQ(limit.room(), QRect(screen.topLeft(), QSize(screen.width(), 600 + frame.top() + frame.bottom())));

  limit.setGeometry(QRect(100, 50, 640, 900));
  EXPECT_TRUE(waitFor([&] { return window->size() == QSize(640, 600); }))
      << "made " << window->height() << " high, larger than the window system allows";
}

// Qt's own title bar offers its maximise button whatever the flags say: a window whose flags leave it out
// comes back from maximised at once, one with the usual buttons stays.
TEST_F(WindowSizeLimitTest, AWindowWhoseFlagsLeaveOutMaximiseDoesNotStayMaximised) {
  const auto plain = shownWindow();
  const auto fixed = shownWindow();
  fixed->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  WindowSizeLimit::of(*plain);
  WindowSizeLimit::of(*fixed);
  bool wasMaximised = false;
  QObject::connect(fixed.get(), &QWindow::windowStateChanged, [&](Qt::WindowState state) {
    wasMaximised = wasMaximised || state == Qt::WindowMaximized;
  });

  plain->setWindowStates(Qt::WindowMaximized);
  fixed->setWindowStates(Qt::WindowMaximized);
  EXPECT_TRUE(wasMaximised);
  ASSERT_TRUE(waitFor([&] { return fixed->windowStates() == Qt::WindowNoState; }))
      << "the window stayed maximised";
  // Both answers were queued in the same turn of the loop: the plain window's has run as well.
  EXPECT_EQ(plain->windowStates(), Qt::WindowMaximized);
}

}  // namespace
}  // namespace korvanite
