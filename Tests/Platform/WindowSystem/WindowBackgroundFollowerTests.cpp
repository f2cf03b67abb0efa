// The follower on a private X server: a Qt Quick window's native window has its colour as background the
// instant the server maps it, however the window and its colour came about, and a colour set while the
// window has no native window makes none. The test maps each window itself over Qt's own connection and
// reads it at once, before Qt's loop could draw anything, so that the picture is the server's background.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/WindowSystem/WindowBackgroundFollower.h"
#include "Tests/DesktopHarness/Pictures/WindowPixels.h"
#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/Support/RequiredTools.h"

namespace korvanite::platform {
namespace {

class WindowBackgroundFollowerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (testsupport::missingTools({testsupport::PrivateXServer::program})) {
      return;
    }
    server_ = new testsupport::PrivateXServer("320x240x24");
    if (!server_->running()) {
      return;
    }
    ::setenv("DISPLAY", server_->display().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "krv_platform_window_background_desktop_tests";
    static char* argv[] = {name, nullptr};
    application_ = new QGuiApplication(argc, argv);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  }
  static void TearDownTestSuite() {
    delete application_;
    application_ = nullptr;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    KRV_REQUIRE_TOOLS(testsupport::PrivateXServer::program);
    ASSERT_TRUE(server_ && server_->running()) << (server_ ? server_->error() : "no server");
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    removeFollowers();
  }
  void TearDown() override { removeFollowers(); }

  // Each case installs the follower when it needs it.
  static void removeFollowers() {
    if (qGuiApp) {
      qDeleteAll(qGuiApp->findChildren<WindowBackgroundFollower*>(QString(), Qt::FindDirectChildrenOnly));
    }
  }

  static std::unique_ptr<QQuickWindow> makeWindow() {
    auto window = std::make_unique<QQuickWindow>();
    window->setGeometry(20, 20, 80, 60);
    return window;
  }

  // The window as the server shows it the instant it is mapped; Qt is never given a turn to draw.
  static QImage atMap(QQuickWindow& window) {
    xcb_connection_t* connection =
        qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    xcb_map_window(connection, id);
    QImage picture = testsupport::windowPicture(connection, id);
    xcb_unmap_window(connection, id);
    xcb_flush(connection);
    return picture;
  }

  static inline testsupport::PrivateXServer* server_ = nullptr;
  static inline QGuiApplication* application_ = nullptr;
};

TEST_F(WindowBackgroundFollowerTest, TheNativeWindowShowsTheWindowsColourTheInstantItIsMapped) {
  struct Case {
    const char* name;
    // What happens to the window before it is mapped; its colour then is the expected one.
    std::function<void(QQuickWindow&)> arrange;
  };
  const Case cases[] = {
      {"made after the follower",
       [](QQuickWindow& window) {
         WindowBackgroundFollower::install();
         window.setColor(QColor(0xe4, 0x30, 0x20));
         window.create();
       }},
      {"made before the follower",
       [](QQuickWindow& window) {
         window.setColor(QColor(0x20, 0xb0, 0x40));
         window.create();
         WindowBackgroundFollower::install();
       }},
      {"colour changed after it was made",
       [](QQuickWindow& window) {
         WindowBackgroundFollower::install();
         window.setColor(QColor(0x10, 0x10, 0x10));
         window.create();
         window.setColor(QColor(0x30, 0x60, 0xd0));
       }},
      {"colour changed before it was made",
       [](QQuickWindow& window) {
         WindowBackgroundFollower::install();
         window.setColor(QColor(0x10, 0x10, 0x10));
         window.setColor(QColor(0xf0, 0xd0, 0x10));
         EXPECT_EQ(window.handle(), nullptr) << "the colour made the native window";
         window.create();
       }},
      {"made again",
       [](QQuickWindow& window) {
         WindowBackgroundFollower::install();
         window.setColor(QColor(0x10, 0x10, 0x10));
         window.create();
         window.destroy();
         window.setColor(QColor(0x90, 0x30, 0xa0));
         EXPECT_EQ(window.handle(), nullptr) << "the colour made the native window";
         window.create();
         // Still followed once it is made again.
         window.setColor(QColor(0x40, 0xc0, 0xc0));
       }},
      {"follower installed twice",
       [](QQuickWindow& window) {
         WindowBackgroundFollower::install();
         WindowBackgroundFollower::install();
         EXPECT_EQ(qGuiApp->findChildren<WindowBackgroundFollower*>().size(), 1);
         window.setColor(QColor(0xc0, 0x80, 0x50));
         window.create();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    removeFollowers();
    const auto window = makeWindow();
    c.arrange(*window);
    const QImage picture = atMap(*window);
    ASSERT_FALSE(picture.isNull()) << "the window cannot be read";
    const QColor expected = window->color();
    for (const QPoint point : {QPoint(0, 0), QPoint(40, 30), QPoint(79, 59)}) {
      EXPECT_EQ(picture.pixelColor(point).name().toStdString(), expected.name().toStdString())
          << "at (" << point.x() << ", " << point.y() << ")";
    }
  }
}

// Without the follower the server knows no colour for the window and shows what lay beneath it, so the
// pictures above tell the follower's work from Qt's.
TEST_F(WindowBackgroundFollowerTest, WithoutTheFollowerTheWindowShowsNoColourOfItsOwn) {
  const auto window = makeWindow();
  window->setColor(QColor(0xe4, 0x30, 0x20));
  window->create();
  const QImage picture = atMap(*window);
  ASSERT_FALSE(picture.isNull());
  EXPECT_NE(picture.pixelColor(40, 30), window->color());
}

}  // namespace
}  // namespace korvanite::platform
