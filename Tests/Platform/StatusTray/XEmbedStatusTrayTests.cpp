// The X11 tray over Qt's own connection to a private X server: whether a tray's manager is there, and the
// colours it publishes, which are known as the tray is made; a change of them is followed, they are
// forgotten when the manager's window goes and read from a new manager once it announces itself, and a
// value that cannot be read is not used and says why in the log. The managers are the test's own, on a
// connection of its own. Every wait ends on the change it waits for.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QRgba64>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/StatusTray/StatusTray.h"
#include "Platform/StatusTray/XEmbedStatusTray.h"
#include "Tests/DesktopHarness/PrivateXServer.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RequiredTools.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;

// A tray's manager as a tray makes itself one: a window that owns the selection _NET_SYSTEM_TRAY_S0,
// announced to every client with the MANAGER message on the root window.
class TrayManager {
 public:
  explicit TrayManager(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    EXPECT_EQ(xcb_connection_has_error(connection_), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    root_ = screen->root;
    selection_ = atom("_NET_SYSTEM_TRAY_S0");
    colours_ = atom("_NET_SYSTEM_TRAY_COLORS");
    window_ = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  }
  ~TrayManager() {
    if (window_ != XCB_WINDOW_NONE) {
      go();
    }
    xcb_disconnect(connection_);
  }

  // Takes the selection and tells every client.
  void announce() {
    xcb_set_selection_owner(connection_, window_, selection_, XCB_CURRENT_TIME);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = root_;
    message.type = atom("MANAGER");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = selection_;
    message.data.data32[2] = window_;
    xcb_send_event(connection_, 0, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    sync();
  }
  void publish(QColor foreground) {
    const QRgba64 ink = foreground.rgba64();
    publishValues({ink.red(), ink.green(), ink.blue(), 0xffff, 0, 0, 0xffff, 0xcccc, 0, 0, 0xcccc, 0});
  }
  void publishValues(const std::vector<std::uint32_t>& values) {
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, colours_, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
    sync();
  }
  void withdraw() {
    xcb_delete_property(connection_, window_, colours_);
    sync();
  }
  // The manager's window goes, and with it the selection.
  void go() {
    xcb_destroy_window(connection_, window_);
    window_ = XCB_WINDOW_NONE;
    sync();
  }

 private:
  xcb_atom_t atom(const std::string& name) {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
        nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return value;
  }
  // Returns once the server has taken every request before it.
  void sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  xcb_atom_t colours_ = XCB_ATOM_NONE;
};

class XEmbedStatusTrayTest : public ::testing::Test {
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
    // No tray host on a session bus takes the status item instead.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    static int argc = 1;
    static char name[] = "krv_platform_statustray_tests";
    static char* argv[] = {name, nullptr};
    application_ = new QGuiApplication(argc, argv);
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
  }

  std::unique_ptr<StatusTray> makeTray() {
    auto tray = StatusTray::ofApplication(log);
    EXPECT_NE(dynamic_cast<XEmbedStatusTray*>(tray.get()), nullptr) << "not the X11 tray";
    return tray;
  }

  // Runs the event loop until the tray's foreground is the one given, at most ten seconds.
  static ::testing::AssertionResult becomes(const StatusTray& tray, std::optional<QColor> expected) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (tray.foreground() != expected) {
      if (std::chrono::steady_clock::now() > deadline) {
        return ::testing::AssertionFailure()
               << "the foreground is "
               << (tray.foreground() ? tray.foreground()->name().toStdString() : "none");
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return ::testing::AssertionSuccess();
  }

  // Runs the event loop until the tray is there or gone as given, at most ten seconds.
  static bool presence(const StatusTray& tray, bool present) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (tray.isPresent() != present) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return true;
  }

  static std::string display() { return server_->display(); }

  testsupport::LogCapture log;
  static inline testsupport::PrivateXServer* server_ = nullptr;
  static inline QGuiApplication* application_ = nullptr;
};

TEST_F(XEmbedStatusTrayTest, TheColoursOfATrayThatIsThereAreKnownAsTheTrayIsMade) {
  TrayManager manager(display());
  manager.announce();
  manager.publish(QColor(0xe0, 0xd0, 0xa0));
  const auto tray = makeTray();
  EXPECT_EQ(tray->foreground(), QColor(0xe0, 0xd0, 0xa0));
  EXPECT_TRUE(tray->isPresent());
}

TEST_F(XEmbedStatusTrayTest, AChangeOfTheColoursIsFollowedAndAWithdrawnValueIsNoLongerKnown) {
  TrayManager manager(display());
  manager.announce();
  manager.publish(QColor(0xe0, 0xe0, 0xe0));
  const auto tray = makeTray();
  ASSERT_EQ(tray->foreground(), QColor(0xe0, 0xe0, 0xe0));
  // After Qt's own turn of the loop, in which a status item would be shown.
  QCoreApplication::processEvents();
  manager.publish(QColor(0x10, 0x40, 0xa0));
  EXPECT_TRUE(becomes(*tray, QColor(0x10, 0x40, 0xa0)));
  manager.withdraw();
  EXPECT_TRUE(becomes(*tray, std::nullopt));
  manager.publish(QColor(0xf0, 0xc0, 0x60));
  EXPECT_TRUE(becomes(*tray, QColor(0xf0, 0xc0, 0x60)));
}

TEST_F(XEmbedStatusTrayTest, TheColoursGoWithTheManagerAndANewManagersAreReadOnceItAnnouncesItself) {
  auto first = std::make_unique<TrayManager>(display());
  first->announce();
  first->publish(QColor(0xe0, 0xe0, 0xe0));
  const auto tray = makeTray();
  ASSERT_EQ(tray->foreground(), QColor(0xe0, 0xe0, 0xe0));
  first->go();
  EXPECT_TRUE(becomes(*tray, std::nullopt));

  TrayManager second(display());
  second.publish(QColor(0x30, 0x30, 0x38));
  second.announce();
  EXPECT_TRUE(becomes(*tray, QColor(0x30, 0x30, 0x38)));
  // The new manager's window is followed too.
  second.publish(QColor(0x50, 0x20, 0x20));
  EXPECT_TRUE(becomes(*tray, QColor(0x50, 0x20, 0x20)));
}

TEST_F(XEmbedStatusTrayTest, ATrayThatComesLaterIsReadOnceItAnnouncesItself) {
  const auto tray = makeTray();
  EXPECT_EQ(tray->foreground(), std::nullopt);
  TrayManager manager(display());
  manager.publish(QColor(0xd0, 0xe0, 0xff));
  manager.announce();
  EXPECT_TRUE(becomes(*tray, QColor(0xd0, 0xe0, 0xff)));
}

// The tray is there while a manager owns its selection, whether or not it publishes colours: the status
// item can be embedded then.
TEST_F(XEmbedStatusTrayTest, TheTrayIsThereWhileAManagerOwnsItsSelection) {
  const auto tray = makeTray();
  EXPECT_FALSE(tray->isPresent());
  auto manager = std::make_unique<TrayManager>(display());
  manager->announce();
  EXPECT_TRUE(presence(*tray, true));
  EXPECT_EQ(tray->foreground(), std::nullopt);
  manager->go();
  EXPECT_TRUE(presence(*tray, false));
  TrayManager next(display());
  next.publish(QColor(0x30, 0x30, 0x30));
  next.announce();
  EXPECT_TRUE(presence(*tray, true));
  EXPECT_TRUE(becomes(*tray, QColor(0x30, 0x30, 0x30)));
}

TEST_F(XEmbedStatusTrayTest, AValueThatCannotBeReadIsNotUsedAndTheLogSaysWhy) {
  TrayManager manager(display());
  manager.announce();
  manager.publish(QColor(0xe0, 0xe0, 0xe0));
  const auto tray = makeTray();
  ASSERT_EQ(tray->foreground(), QColor(0xe0, 0xe0, 0xe0));
  QCoreApplication::processEvents();
  manager.publishValues({0xffff, 0xffff, 0xffff});
  EXPECT_TRUE(becomes(*tray, std::nullopt));
  EXPECT_EQ(log.messages("StatusTray"),
            std::vector<std::string>{
                "the tray's colours hold 3 values, not 12; the status icon is drawn for any panel"});
  manager.publish(QColor(0x20, 0x20, 0x20));
  EXPECT_TRUE(becomes(*tray, QColor(0x20, 0x20, 0x20)));
}

}  // namespace
}  // namespace korvanite::platform
