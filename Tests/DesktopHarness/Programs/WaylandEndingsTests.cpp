// The reader of a program's Wayland protocol log: each ending of a top-level window or a popup, and whether a
// frame of the window could still come as it ended; on lines as libwayland writes them, on the log of a real
// run of the program, and on lines that are no such lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tests/DesktopHarness/Programs/WaylandEndings.h"
#include "Tests/Support/Fixtures.h"

namespace korvanite::testsupport {
namespace {

using Ending = WaylandEndings::Ending;
using Kind = WaylandEndings::Kind;

// A toplevel on surface 10 and a popup on surface 20, as Qt's Wayland client makes them.
const std::string kWindows =
    "[1000.000]  -> xdg_wm_base@5.get_xdg_surface(new id xdg_surface@11, wl_surface@10)\n"
    "[1000.001]  -> xdg_surface@11.get_toplevel(new id xdg_toplevel@12)\n"
    "[1000.002]  -> xdg_wm_base@5.get_xdg_surface(new id xdg_surface@21, wl_surface@20)\n"
    "[1000.003]  -> xdg_surface@21.get_popup(new id xdg_popup@22, xdg_surface@11, xdg_positioner@23)\n";

std::vector<Ending> endingsOf(const std::string& log) {
  WaylandEndings endings;
  endings.read(log);
  return endings.endings();
}

TEST(WaylandEndingsTest, EachEndingAndWhetherAFrameOfTheWindowCouldStillCome) {
  struct Case {
    const char* name;
    std::string log;
    std::vector<Ending> endings;
  };
  const std::vector<Case> cases{
      {"ended once its frame's done was handed out",
       kWindows + "[1001.000]  -> wl_surface@10.frame(new id wl_callback@30)\n"
                  "[1001.500] wl_callback@30.done(77)\n"
                  "[1002.000]  -> xdg_toplevel@12.destroy()\n",
       {{Kind::toplevel, 10, false, 7}}},
      {"ended while its frame waited",
       kWindows + "[1001.000]  -> wl_surface@20.frame(new id wl_callback@31)\n"
                  "[1002.000]  -> xdg_popup@22.destroy()\n"
                  "[1002.500] wl_callback@31.done(77)\n",
       {{Kind::popup, 20, true, 6}}},
      // The deletion comes on the main queue and may be handed out before the done, on the queue of frames.
      {"ended after the callback's deletion, before its done",
       kWindows + "[1001.000]  -> wl_surface@10.frame(new id wl_callback@30)\n"
                  "[1001.500] wl_display@1.delete_id(30)\n"
                  "[1002.000]  -> xdg_toplevel@12.destroy()\n"
                  "[1002.100] wl_callback@30.done(77)\n",
       {{Kind::toplevel, 10, true, 7}}},
      {"its role, its xdg_surface and its surface destroyed in turn: one ending, at the first",
       kWindows + "[1001.000]  -> wl_surface@10.frame(new id wl_callback@30)\n"
                  "[1002.000]  -> xdg_toplevel@12.destroy()\n"
                  "[1002.001]  -> xdg_surface@11.destroy()\n"
                  "[1002.002] wl_callback@30.done(77)\n"
                  "[1002.003]  -> wl_surface@10.destroy()\n"
                  "[1002.100] discarded wl_callback@30.done(77)\n",
       {{Kind::toplevel, 10, true, 6}}},
      {"a surface destroyed first",
       kWindows + "[1001.000]  -> wl_surface@20.frame(new id wl_callback@31)\n"
                  "[1001.500] wl_callback@31.done(77)\n"
                  "[1002.000]  -> wl_surface@20.destroy()\n"
                  "[1002.001]  -> xdg_popup@22.destroy()\n",
       {{Kind::popup, 20, false, 7}}},
      {"a frame of another window does not hold this one",
       kWindows + "[1001.000]  -> wl_surface@20.frame(new id wl_callback@31)\n"
                  "[1002.000]  -> xdg_toplevel@12.destroy()\n",
       {{Kind::toplevel, 10, false, 6}}},
      {"the ids made again for the next window: each ending judged by its own frames",
       kWindows +
           "[1001.000]  -> wl_surface@20.frame(new id wl_callback@31)\n"
           "[1002.000]  -> xdg_popup@22.destroy()\n"
           "[1002.001]  -> wl_surface@20.destroy()\n"
           "[1002.500] wl_display@1.delete_id(31)\n"
           "[1003.000]  -> wl_compositor@4.create_surface(new id wl_surface@20)\n"
           "[1003.001]  -> xdg_wm_base@5.get_xdg_surface(new id xdg_surface@21, wl_surface@20)\n"
           "[1003.002]  -> xdg_surface@21.get_popup(new id xdg_popup@31, xdg_surface@11, xdg_positioner@23)\n"
           "[1003.003]  -> wl_surface@20.frame(new id wl_callback@22)\n"
           "[1003.004] wl_callback@22.done(78)\n"
           "[1004.000]  -> xdg_popup@31.destroy()\n",
       {{Kind::popup, 20, true, 6}, {Kind::popup, 20, false, 14}}},
      {"a surface without a role, such as the pointer's, ends uncounted",
       "[1000.000]  -> wl_surface@40.frame(new id wl_callback@41)\n"
       "[1001.000]  -> wl_surface@40.destroy()\n",
       {}},
      {"lines that are no protocol lines, or cut, or with ids out of range, are passed over",
       kWindows + "io.korvanite.Korvanite [windows] debug: Window painted: settings\n"
                  "[1001.000]  -> wl_surface@10.frame(new id wl_callback@99999999999)\n"
                  "[1001.001]  -> wl_surface@.frame(new id wl_callback@32)\n"
                  "[1001.002]  -> wl_surface@10.frame(new id wl_callback@33\n"
                  "[1001.003]  -> wl_surface@10x.frame(new id wl_callback@34)\n"
                  "  -> wl_surface@10.frame(new id wl_callback@35)\n"
                  "[1001.004]  -> wl-surface@10.frame(new id wl_callback@36)\n"
                  "[1001.005]  -> xdg_toplevel@12.destroy(\n"
                  "[1002.000]  -> xdg_toplevel@12.destroy()",
       {{Kind::toplevel, 10, false, 13}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(endingsOf(c.log), c.endings);
  }
}

// What a harness follows while the program runs: the newest window of a kind and whether a frame of it waits.
TEST(WaylandEndingsTest, TellsTheNewestWindowOfAKindAndWhetherAFrameOfItWaits) {
  WaylandEndings endings;
  EXPECT_EQ(endings.newest(Kind::popup), std::nullopt);
  endings.read(kWindows);
  ASSERT_EQ(endings.newest(Kind::toplevel), 10u);
  ASSERT_EQ(endings.newest(Kind::popup), 20u);
  EXPECT_FALSE(endings.framePending(20));
  endings.readLine("[1001.000]  -> wl_surface@20.frame(new id wl_callback@31)");
  EXPECT_TRUE(endings.framePending(20));
  EXPECT_FALSE(endings.framePending(10));
  endings.readLine("[1001.500] wl_callback@31.done(77)");
  EXPECT_FALSE(endings.framePending(20));
  endings.readLine("[1002.000]  -> xdg_popup@22.destroy()");
  EXPECT_EQ(endings.newest(Kind::popup), std::nullopt) << "an ended window is no longer the newest";
  EXPECT_EQ(endings.newest(Kind::toplevel), 10u);
}

// A real run of the program before frames were waited for, on Weston stopped around each ending: the status
// menu opened and closed with Escape four times, the settings shown and closed with Ctrl+W four times, then
// the quit, which ends the native-control window. Read by hand, the first, third and fourth menu and the
// first and fourth settings window went while their last frame waited for its done.
TEST(WaylandEndingsTest, ReadsTheEndingsOfARealRun) {
  WaylandEndings endings;
  endings.read(fixtureText("logs/wayland-menu-and-settings-endings.log"));
  std::vector<std::pair<Kind, bool>> seen;
  for (const Ending& ending : endings.endings()) {
    seen.emplace_back(ending.kind, ending.framePending);
  }
  EXPECT_EQ(seen, (std::vector<std::pair<Kind, bool>>{{Kind::popup, true},
                                                      {Kind::popup, false},
                                                      {Kind::popup, true},
                                                      {Kind::popup, true},
                                                      {Kind::toplevel, true},
                                                      {Kind::toplevel, false},
                                                      {Kind::toplevel, false},
                                                      {Kind::toplevel, true},
                                                      {Kind::toplevel, false}}));
  EXPECT_EQ(endings.tally(Kind::popup).endings, 4u);
  EXPECT_EQ(endings.tally(Kind::popup).framePending, 3u);
  EXPECT_EQ(endings.tally(Kind::toplevel).endings, 5u);
  EXPECT_EQ(endings.tally(Kind::toplevel).framePending, 2u);
}

}  // namespace
}  // namespace korvanite::testsupport
