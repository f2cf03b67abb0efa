// The X11 tray over Qt's own connection to a private X server: whether a tray's manager is there, and the
// colours it publishes, which are known as the tray is made; a change of them is followed, they are
// forgotten when the manager's window goes and read from a new manager once it announces itself, and a
// value that cannot be read is not used and says why in the log. The status item's icon that the tray
// embeds: its dock request, its picture over the tray's panel, its place on the screen and the presses on
// it. The managers are the test's own, on a connection of its own. Every wait ends on the change it waits
// for.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRgba64>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/StatusTray/StatusTray.h"
#include "Platform/StatusTray/StatusTrayIcon.h"
#include "Platform/StatusTray/XEmbedStatusTray.h"
#include "Tests/DesktopHarness/PrivateXServer.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/RequiredTools.h"

namespace korvanite::platform {
namespace {

using namespace std::chrono_literals;

template <typename Reply>
std::unique_ptr<Reply, decltype(&std::free)> owned(Reply* reply) {
  return {reply, &std::free};
}

// Runs the event loop until holds() is true (true) or ten seconds have passed (false).
bool eventually(const std::function<bool()>& holds) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

// The colour of the tray's panel, in the pixel value of the server's 24-bit TrueColor visual.
constexpr std::uint32_t kPanelPixel = 0x204060;
const QColor kPanel(0x20, 0x40, 0x60);

// A tray's manager as a tray makes itself one: a window that owns the selection _NET_SYSTEM_TRAY_S0,
// announced to every client with the MANAGER message on the root window. It embeds icons in a panel of
// its own at the screen's top when asked to.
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

  // Takes the first dock request that comes within ten seconds (the event loop runs meanwhile) as a tray
  // does: the icon's window is put into the panel at place, mapped there and told that it is embedded.
  // The icon's window; none when no request came.
  xcb_window_t embedNextIcon(QPoint place) {
    xcb_window_t icon = XCB_WINDOW_NONE;
    const xcb_atom_t opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    eventually([&] {
      while (const auto event = owned(xcb_poll_for_event(connection_))) {
        const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
        // SYSTEM_TRAY_REQUEST_DOCK is the opcode 0.
        if ((event->response_type & ~0x80) == XCB_CLIENT_MESSAGE && message->type == opcode &&
            message->window == window_ && message->data.data32[1] == 0) {
          icon = message->data.data32[2];
        }
      }
      return icon != XCB_WINDOW_NONE;
    });
    if (icon == XCB_WINDOW_NONE) {
      return icon;
    }
    const xcb_window_t panel = makePanel();
    xcb_reparent_window(connection_, icon, panel, static_cast<std::int16_t>(place.x()),
                        static_cast<std::int16_t>(place.y()));
    xcb_map_window(connection_, icon);
    xcb_client_message_event_t embedded{};
    embedded.response_type = XCB_CLIENT_MESSAGE;
    embedded.format = 32;
    embedded.window = icon;
    embedded.type = atom("_XEMBED");
    // XEMBED_EMBEDDED_NOTIFY is the message 0; the embedder and the protocol's version follow.
    embedded.data.data32[0] = XCB_CURRENT_TIME;
    embedded.data.data32[3] = panel;
    xcb_send_event(connection_, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&embedded));
    sync();
    return icon;
  }
  // Where the panel lies on the screen.
  static constexpr QPoint panelPlace{100, 0};

  // The colour the screen shows at the point.
  QColor shownAt(QPoint point) {
    const auto image = owned(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(point.x()),
                      static_cast<std::int16_t>(point.y()), 1, 1, ~0U),
        nullptr));
    if (!image || xcb_get_image_data_length(image.get()) < 4) {
      return {};
    }
    // 32 bits a pixel for a depth of 24, in this client's byte order: blue, green, red.
    const std::uint8_t* pixel = xcb_get_image_data(image.get());
    return QColor(pixel[2], pixel[1], pixel[0]);
  }

  // A press and release of the button at the point, as the pointer gives them.
  void press(QPoint point, std::uint8_t button) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(point.x()), static_cast<std::int16_t>(point.y()), 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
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

  xcb_window_t makePanel() {
    if (panel_ == XCB_WINDOW_NONE) {
      panel_ = xcb_generate_id(connection_);
      const std::uint32_t values[] = {kPanelPixel, 1};
      xcb_create_window(connection_, XCB_COPY_FROM_PARENT, panel_, root_,
                        static_cast<std::int16_t>(panelPlace.x()), static_cast<std::int16_t>(panelPlace.y()),
                        120, 30, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
      xcb_map_window(connection_, panel_);
    }
    return panel_;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_window_t panel_ = XCB_WINDOW_NONE;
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
    application_ = new QApplication(argc, argv);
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
  static inline QApplication* application_ = nullptr;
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

// A new manager that takes the selection while the old one's window stays holds none of its icons: the
// tray, there all the while, says that it was replaced, so that the status item's icon is docked anew.
TEST_F(XEmbedStatusTrayTest, ANewManagerThatTakesTheSelectionFromOneStillThereReplacesTheTray) {
  TrayManager first(display());
  first.announce();
  const auto tray = makeTray();
  ASSERT_TRUE(tray->isPresent());
  int presenceChanges = 0;
  int replacements = 0;
  QObject::connect(tray.get(), &StatusTray::presenceChanged, [&] { ++presenceChanges; });
  QObject::connect(tray.get(), &StatusTray::replaced, [&] { ++replacements; });
  TrayManager second(display());
  second.announce();
  EXPECT_TRUE(eventually([&] { return replacements > 0; }));
  // The colours are read from the new manager.
  second.publish(QColor(0x40, 0x30, 0x20));
  EXPECT_TRUE(becomes(*tray, QColor(0x40, 0x30, 0x20)));
  EXPECT_EQ(replacements, 1);
  EXPECT_EQ(presenceChanges, 0);
  EXPECT_TRUE(tray->isPresent());
}

// A picture with a transparent edge: a square of the colour in the middle of the icon's 22 pixels.
QIcon squareIcon(QColor colour) {
  QPixmap picture(22, 22);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.fillRect(QRect(6, 6, 10, 10), colour);
  painter.end();
  return QIcon(picture);
}

class StatusTrayIconTest : public XEmbedStatusTrayTest {
 protected:
  // The icon docked in the manager's panel at place, once the tray shows it.
  void dock(TrayManager& manager, StatusTrayIcon& icon, QPoint place) {
    icon.dock();
    ASSERT_NE(manager.embedNextIcon(place), XCB_WINDOW_NONE) << "no dock request came";
    ASSERT_TRUE(eventually([&] { return !icon.placeOnScreen().isEmpty(); })) << "the icon was not shown";
  }
};

// The icon asks the tray to dock it, is drawn over the tray's panel (its transparent edge shows the panel)
// and says where it stands; a new picture is drawn at once.
TEST_F(StatusTrayIconTest, DocksInTheTrayAndIsDrawnOverItsPanelWhereItSaysItIs) {
  TrayManager manager(display());
  manager.announce();
  StatusTrayIcon icon;
  icon.setIcon(squareIcon(Qt::red));
  EXPECT_TRUE(icon.placeOnScreen().isEmpty()) << "a place before the tray embedded it";
  ASSERT_NO_FATAL_FAILURE(dock(manager, icon, QPoint(10, 4)));
  const QRect place = icon.placeOnScreen();
  EXPECT_EQ(place, QRect(TrayManager::panelPlace + QPoint(10, 4), QSize(22, 22)));
  const QPoint middle = place.topLeft() + QPoint(11, 11);
  const QPoint edge = place.topLeft() + QPoint(1, 1);
  EXPECT_TRUE(eventually([&] { return manager.shownAt(middle) == QColor(Qt::red); }))
      << manager.shownAt(middle).name().toStdString();
  EXPECT_EQ(manager.shownAt(edge), kPanel) << manager.shownAt(edge).name().toStdString();
  icon.setIcon(squareIcon(Qt::green));
  EXPECT_TRUE(eventually([&] { return manager.shownAt(middle) == QColor(Qt::green); }))
      << manager.shownAt(middle).name().toStdString();
  EXPECT_EQ(manager.shownAt(edge), kPanel) << manager.shownAt(edge).name().toStdString();
}

// Records the presses that reach a widget, double clicks among them.
class PressLog : public QObject {
 public:
  std::vector<Qt::MouseButton> presses;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
      presses.push_back(static_cast<QMouseEvent*>(event)->button());
    }
    return false;
  }
};

// The buttons that open the status menu from Qt's own tray icon do from this one; the others (the wheel,
// back and forward) do not. Each press is followed by one of the primary button, which activates: once it
// has arrived, so has the press before it.
TEST_F(StatusTrayIconTest, ThePrimarySecondaryAndMiddleButtonsActivateTheIconAndNoOther) {
  struct Case {
    std::uint8_t button;
    bool activates;
  };
  const Case cases[] = {{1, true}, {2, true}, {3, true}, {4, false}, {5, false}, {8, false}, {9, false}};
  TrayManager manager(display());
  manager.announce();
  StatusTrayIcon icon;
  icon.setIcon(squareIcon(Qt::red));
  ASSERT_NO_FATAL_FAILURE(dock(manager, icon, QPoint(10, 4)));
  int activations = 0;
  QObject::connect(&icon, &StatusTrayIcon::activated, [&] { ++activations; });
  PressLog log;
  icon.installEventFilter(&log);
  const QRect place = icon.placeOnScreen();
  for (const Case& c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.button));
    const int before = activations;
    log.presses.clear();
    // Far enough apart that no two presses of the primary button make a double click.
    manager.press(place.topLeft() + QPoint(3, 11), c.button);
    manager.press(place.topLeft() + QPoint(18, 11), 1);
    const auto primaries = [&] { return std::count(log.presses.begin(), log.presses.end(), Qt::LeftButton); };
    ASSERT_TRUE(eventually([&] { return primaries() == (c.button == 1 ? 2 : 1); }));
    EXPECT_EQ(activations - before, (c.activates ? 1 : 0) + 1);
  }
}

}  // namespace
}  // namespace korvanite::platform
