// A window's picture read from the X server is what a person sees of it: the part on the screen, in the
// colours it shows, wherever it lies.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "Tests/DesktopHarness/Pictures/PictureProbe.h"
#include "Tests/DesktopHarness/Pictures/WindowPixels.h"
#include "Tests/DesktopHarness/Servers/PrivateXServer.h"
#include "Tests/Support/RequiredTools.h"

namespace korvanite::testsupport {
namespace {

TEST(WindowPixelsTest, APictureIsThePartOfTheWindowOnTheScreen) {
  KRV_REQUIRE_TOOLS(PrivateXServer::program);
  PrivateXServer server("200x100x24");
  ASSERT_TRUE(server.running()) << server.error();
  xcb_connection_t* connection = xcb_connect(server.display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(connection), 0);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const QColor colour(0x33, 0x66, 0xcc);

  struct Case {
    const char* name;
    QRect frame;  // on the screen
    bool mapped;
    std::optional<QSize> seen;  // none: no picture
  };
  const Case cases[] = {
      {"inside", {10, 10, 50, 40}, true, QSize(50, 40)},
      {"past the top left corner", {-20, -10, 60, 50}, true, QSize(40, 40)},
      {"past the bottom right corner", {180, 80, 50, 40}, true, QSize(20, 20)},
      {"taller than the screen", {20, -40, 60, 180}, true, QSize(60, 100)},
      {"off the screen", {300, 10, 20, 20}, true, std::nullopt},
      {"not mapped", {10, 10, 50, 40}, false, std::nullopt},
  };
  for (const Case& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const xcb_window_t window = xcb_generate_id(connection);
    // Filled by the server with its background, no window manager in between.
    const uint32_t values[] = {static_cast<uint32_t>(colour.rgb() & 0xffffff), 1};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<int16_t>(testCase.frame.x()), static_cast<int16_t>(testCase.frame.y()),
                      static_cast<uint16_t>(testCase.frame.width()),
                      static_cast<uint16_t>(testCase.frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    if (testCase.mapped) {
      xcb_map_window(connection, window);
    }
    // A round trip: the server has taken every request before it answers.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const QImage picture = windowPicture(connection, window);
    if (!testCase.seen) {
      EXPECT_TRUE(picture.isNull());
    } else {
      ASSERT_FALSE(picture.isNull());
      EXPECT_EQ(picture.size(), *testCase.seen);
      for (const QPoint point : {QPoint(0, 0), picture.rect().center(), picture.rect().bottomRight()}) {
        EXPECT_TRUE(colourAt(picture, point, colour, 0));
      }
    }
    xcb_destroy_window(connection, window);
  }
  xcb_disconnect(connection);
}

}  // namespace
}  // namespace korvanite::testsupport
