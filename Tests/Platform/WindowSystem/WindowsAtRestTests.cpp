// The windows held still for the end of the program: made, it waits for the last update of every shown
// window, and from then on no window is updated or exposed again, and no widget paints, until it is gone.
// And a window closed, hidden or thrown away only once its last frame was taken: the ending of a shown
// window waits for the window's pending update to be handed out, the window draws nothing meanwhile, and the
// ending then reaches it, unless a show kept the window meanwhile. Both wait through a frame that is late,
// which Qt's Wayland client tells as the window not being exposed, until the window is exposed again. Any
// other ending of a native window (a widget's, one Qt ends itself, a popup's with the window it opened from)
// waits for the window's frames as it reaches the window system.
#include <gtest/gtest.h>
#include <private/qwindow_p.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Platform/WindowSystem/ClosingAtRest.h"
#include "Platform/WindowSystem/WindowsAtRest.h"
#include "Tests/Support/FrameWaits.h"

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

// Counts the update requests the application hands out, per window, and swallows them when asked: all of
// them, or those of some windows (whose frames the compositor then seems never to take). Installed after the
// windows at rest, it sees each event before them, and runs onUpdate as one comes.
class UpdatesHandedOut : public QObject {
 public:
  std::map<QObject*, int> count;
  bool swallow = false;
  std::set<const QObject*> swallowedFor;
  std::function<void(QObject*)> onUpdate;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::UpdateRequest && watched->isWindowType()) {
      ++count[watched];
      if (onUpdate) {
        onUpdate(watched);
      }
      return swallow || swallowedFor.contains(watched);
    }
    return false;
  }
};

// As Qt's Wayland client tells of a window whose frame is late (not exposed, after 100 ms without the frame's
// callback) and of the window once the callback came (exposed again): the exposure Qt keeps for the window,
// and the expose event it hands the window.
void exposeAs(QWindow& window, bool exposed) {
  QWindowPrivate::get(&window)->exposed = exposed;
  QExposeEvent event(exposed ? QRegion(QRect(QPoint(), window.size())) : QRegion());
  QCoreApplication::sendEvent(&window, &event);
}

class HeldWindowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (QCoreApplication::instance() == nullptr) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
      static int argc = 1;
      static char name[] = "krv_platform_windows_at_rest_tests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);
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

// A window whose frame is late when the windows are made to rest, or turns late while they wait, is waited
// for until Qt shows it again (the frame's callback came): Qt marks it not exposed, but the frame may still
// come.
TEST_F(WindowsAtRestTest, AWindowWhoseFrameIsLateIsWaitedForUntilItIsShownAgain) {
  for (const bool lateAlready : {true, false}) {
    SCOPED_TRACE(lateAlready ? "late as the windows are made to rest" : "late while they wait");
    CountingWindow window;
    ASSERT_NO_FATAL_FAILURE(show(window));
    // The compositor takes no frame: no update comes, only the callback that shows the window again.
    UpdatesHandedOut handedOut;
    handedOut.swallowedFor.insert(&window);
    // Ends the timers below with the case.
    QObject scope;
    // Installed while the windows at rest wait, so that it sees what they would take.
    QTimer::singleShot(0, &scope, [&] { QCoreApplication::instance()->installEventFilter(&handedOut); });
    if (lateAlready) {
      exposeAs(window, false);
    } else {
      QTimer::singleShot(0, &scope, [&] { exposeAs(window, false); });
    }
    bool shownAgain = false;
    // After the lateness, and after a turn of the loop in which a wait that ended at it would have ended.
    QTimer::singleShot(20, &scope, [&] {
      QTimer::singleShot(0, &scope, [&] {
        shownAgain = true;
        exposeAs(window, true);
      });
    });
    {
      const WindowsAtRest rest(std::chrono::seconds(5));
      EXPECT_TRUE(shownAgain) << "the rest was made before the window's late frame came";
      EXPECT_TRUE(rest.settled());
    }
    QCoreApplication::instance()->removeEventFilter(&handedOut);
  }
}

// A widget paints, and hands the compositor a frame, on an update request of its own, not its window's:
// while the windows rest, none paints, whether asked to now or later.
TEST_F(WindowsAtRestTest, NoWidgetPaintsWhileTheWindowsRest) {
  class CountingWidget : public QWidget {
   public:
    int paints = 0;

   protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
  };
  CountingWidget widget;
  widget.resize(120, 80);
  widget.show();
  ASSERT_TRUE(turnUntil([&] { return widget.windowHandle() && widget.windowHandle()->isExposed(); }));
  ASSERT_TRUE(turnUntil([&] { return widget.paints > 0; }));
  widget.repaint();
  const int painted = widget.paints;
  ASSERT_GT(painted, 1) << "a repaint paints at once";

  const WindowsAtRest rest(std::chrono::seconds(5));
  widget.repaint();
  widget.update();
  QCoreApplication::sendPostedEvents(&widget, QEvent::UpdateRequest);
  EXPECT_EQ(widget.paints, painted) << "a widget painted while the windows rest";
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

namespace korvanite::platform {
namespace {

// A frame that is late (Qt's Wayland client marks the window not exposed after 100 ms without the frame's
// callback) holds each ending as long as the frame may come: until the window is shown again, whether the
// window was late already as its ending was asked for or turned late while it waited.
TEST_F(ClosingAtRestTest, AnEndingWaitsThroughALateFrameUntilTheWindowIsShownAgain) {
  hold(5s);
  for (const Ending ending : {Ending::close, Ending::hide, Ending::dispose}) {
    for (const bool lateAlready : {true, false}) {
      SCOPED_TRACE(nameOf(ending) +
                   (lateAlready ? " of a window late already" : " of a window turning late"));
      Seen seen;
      auto window = std::make_unique<CountingWindow>();
      ASSERT_NO_FATAL_FAILURE(show(*window));
      const QPointer<QWindow> guarded(window.get());
      watch(*window, seen, handedOut);
      // The compositor takes no frame: no update comes, only the callback that shows the window again.
      handedOut.swallowedFor = {window.get()};
      if (lateAlready) {
        exposeAs(*window, false);
      }
      ask(ending, window, [&] { ++seen.followUps; });
      ASSERT_TRUE(guarded) << "thrown away at once";
      if (!lateAlready) {
        exposeAs(*guarded, false);
      }
      // Held as long and asked for later, its close ends after the first window's would have ended at the
      // lateness.
      CountingWindow later;
      ASSERT_NO_FATAL_FAILURE(show(later));
      later.close();
      ASSERT_TRUE(turnUntil([&] { return later.closes > 0; }));
      ASSERT_TRUE(guarded && guarded->isVisible()) << "went while its late frame might still come";
      EXPECT_EQ(seen.closes, 0);

      exposeAs(*guarded, true);
      ASSERT_TRUE(turnUntil([&] { return !seen.hiddenAfterUpdates.empty(); })) << "the ending never came";
      EXPECT_EQ(seen.closes, ending == Ending::hide ? 0 : 1);
      EXPECT_EQ(!guarded, ending == Ending::dispose);
      if (ending == Ending::hide) {
        EXPECT_TRUE(turnUntil([&] { return seen.followUps == 1; }));
      }
      handedOut.swallowedFor.clear();
    }
  }
}

// The hold with the waits for frames it asks for as a window's native window goes.
class NativeEndingTest : public ClosingAtRestTest {
 protected:
  void hold(std::chrono::milliseconds bound) {
    closing.emplace(bound, [this](QWindow& window, std::chrono::milliseconds limit) {
      return waits.wait(window, limit);
    });
    QCoreApplication::instance()->installEventFilter(&handedOut);
  }

  testsupport::FrameWaits waits;
};

// However a shown window's native window goes without the hold having held it (a widget's window as the
// widget hides, closes or goes; a window hidden or deleted directly), the frames of the window are waited
// for first, within the hold's bound, while the window system still shows it; and those of the popups open
// on it, whose surfaces go with its own.
TEST_F(NativeEndingTest, EveryNativeEndingWaitsForTheFramesOfTheWindowAndItsPopupsFirst) {
  hold(500ms);
  struct Case {
    const char* name;
    bool widget;
    std::function<void(std::unique_ptr<QWidget>&, std::unique_ptr<QWindow>&)> end;
  };
  const std::vector<Case> cases{
      {"a window hidden", false, [](auto&, auto& window) { window->hide(); }},
      {"a window deleted", false, [](auto&, auto& window) { window.reset(); }},
      {"a widget hidden", true, [](auto& widget, auto&) { widget->hide(); }},
      {"a widget closed", true, [](auto& widget, auto&) { widget->close(); }},
      {"a widget deleted", true, [](auto& widget, auto&) { widget.reset(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<QWidget> widget;
    std::unique_ptr<QWindow> plain;
    QWindow* window = nullptr;
    if (c.widget) {
      widget = std::make_unique<QWidget>();
      widget->resize(120, 80);
      widget->show();
      window = widget->windowHandle();
    } else {
      plain = std::make_unique<CountingWindow>();
      ASSERT_NO_FATAL_FAILURE(show(*plain));
      window = plain.get();
    }
    ASSERT_TRUE(window);
    ASSERT_TRUE(turnUntil([&] { return window->isExposed(); }));
    CountingWindow popup;
    popup.setFlags(Qt::ToolTip);
    popup.setTransientParent(window);
    ASSERT_NO_FATAL_FAILURE(show(popup));
    CountingWindow other;
    ASSERT_NO_FATAL_FAILURE(show(other));
    waits.waits.clear();

    c.end(widget, plain);
    const auto forWindow = waits.of(window);
    ASSERT_EQ(forWindow.size(), 1u) << "the frames were not waited for";
    EXPECT_FALSE(forWindow.front().hiddenAlready) << "waited for once the window system had hidden it";
    EXPECT_GT(forWindow.front().limit, 400ms);
    EXPECT_LE(forWindow.front().limit, 500ms);
    const auto forPopup = waits.of(&popup);
    ASSERT_EQ(forPopup.size(), 1u) << "the popup's frames were not waited for";
    EXPECT_FALSE(forPopup.front().hiddenAlready);
    EXPECT_LE(forPopup.front().limit, 500ms);
    EXPECT_TRUE(waits.of(&other).empty()) << "a window that stays was waited for";
  }
}

// A window that shows nothing has no frame to wait for. A window whose held ending goes on waits, as its
// native window goes, for what is left of its hold's bound; a popup open on it too.
TEST_F(NativeEndingTest, OnlyAShownWindowWaitsAndAHeldEndingWaitsWithinItsHoldsBound) {
  hold(500ms);
  CountingWindow never;
  never.close();
  CountingWindow hidden;
  ASSERT_NO_FATAL_FAILURE(show(hidden));
  hidden.hide();
  hidden.close();
  EXPECT_TRUE(waits.of(&never).empty());
  EXPECT_EQ(waits.of(&hidden).size(), 1u) << "only as it was hidden";

  CountingWindow window;
  ASSERT_NO_FATAL_FAILURE(show(window));
  CountingWindow popup;
  popup.setFlags(Qt::Popup);
  popup.setTransientParent(&window);
  ASSERT_NO_FATAL_FAILURE(show(popup));
  waits.waits.clear();
  QElapsedTimer held;
  held.start();
  window.close();
  EXPECT_TRUE(waits.waits.empty()) << "waited for before the hold let the close through";
  ASSERT_TRUE(turnUntil([&] { return window.closes > 0; }));
  const auto forWindow = waits.of(&window);
  ASSERT_EQ(forWindow.size(), 2u) << "asked as the update came, and as the native window went";
  EXPECT_EQ(forWindow.front().limit, 0ms);
  EXPECT_GT(forWindow.back().limit, 0ms);
  EXPECT_LE(forWindow.back().limit.count(), 500 - held.elapsed() + 1) << "more than its hold's bound";
  EXPECT_FALSE(forWindow.back().hiddenAlready);
  const auto forPopup = waits.of(&popup);
  ASSERT_EQ(forPopup.size(), 1u);
  EXPECT_GT(forPopup.front().limit, 0ms);
}

// Qt hands a window's update out as a frame's callback came, even where the window has asked for a later
// frame since: the ending waits on while Qt's Wayland client still has a frame of the window in flight, and
// goes at the next update.
TEST_F(NativeEndingTest, AnUpdateHandedOutWhileALaterFrameIsInFlightDoesNotEndTheWait) {
  hold(5s);
  CountingWindow window;
  ASSERT_NO_FATAL_FAILURE(show(window));
  waits.inFlight[&window] = 1;
  const int handedBefore = handedOut.count[&window];
  int handedWhenClosed = -1;
  window.onClose = [&] { handedWhenClosed = handedOut.count[&window]; };
  window.close();
  ASSERT_TRUE(turnUntil([&] { return window.closes > 0; })) << "the close never came";
  EXPECT_EQ(handedWhenClosed, handedBefore + 2) << "went at the update handed out with a frame in flight";
}

// Made, the windows at rest ask Qt's Wayland client last whether a frame of each shown window is in flight,
// within what is left of their bound.
TEST_F(NativeEndingTest, TheWindowsAtRestAskWhetherAFrameIsInFlightLast) {
  CountingWindow window;
  ASSERT_NO_FATAL_FAILURE(show(window));
  CountingWindow hidden;
  ASSERT_NO_FATAL_FAILURE(show(hidden));
  hidden.hide();
  waits.inFlight[&window] = 1;
  const WindowsAtRest rest(
      5s, [this](QWindow& each, std::chrono::milliseconds limit) { return waits.wait(each, limit); });
  const auto forWindow = waits.of(&window);
  ASSERT_EQ(forWindow.size(), 1u);
  EXPECT_GT(forWindow.front().limit, 0ms);
  EXPECT_LE(forWindow.front().limit, 5000ms);
  EXPECT_TRUE(waits.of(&hidden).empty());
  EXPECT_FALSE(rest.settled()) << "a frame was still in flight";
}

}  // namespace
}  // namespace korvanite::platform
