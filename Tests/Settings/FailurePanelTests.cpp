// The failure panel: which failure it explains, the actions it offers, and when it heads the column.
#include <gtest/gtest.h>

#include "Sources/Korvanite/WindowModule/Settings/Adapters/FailurePanelState.h"
#include "Tests/Settings/SettingsScene.h"

namespace korvanite::testing {
namespace {

class FailurePanelTest : public SettingsScene {
 protected:
  void SetUp() override {
    SettingsScene::SetUp();
    // Set after the base SetUp so that it reaches the model SetUp built. Tests that call build()
    // again must set it again, because the new model starts without it.
    model->setQuitRequester([this] { ++quits; });
  }

  // The display could not be switched off and its arrangement not restored.
  void restoreOwed() {
    // The display has to be on first, so that the failed switch-off leaves an arrangement behind
    // that is owed a restore.
    switchedOn();
    launch("off", model->setDisplayEnabled(false));
    failEveryOpenCall();
    // Stops the test here if the failed switch-off did not leave the controller owing cleanup,
    // because every later check depends on it.
    ASSERT_TRUE(model->controller().requiresCleanup());
  }
  // The start fails: another session holds the display arrangement.
  void startRefused() {
    launch("start", model->startApplication());
    backend->fail("initialize", backendFailure(DisplayFailureReason::otherSession,
                                               DisplayFailureDisposition::observerMayQuit));
    settle();
    // Runs only after settle(), so the refused start has already reached the model. Letting the
    // calls still open succeed then leaves only that one failure on record.
    succeedEveryOpenCall();
  }
  // A switch-on that fails with this failure.
  void activationFails(DisplayFailureReason reason, DisplayFailureDisposition disposition) {
    started();
    launch("on", model->setDisplayEnabled(true));
    backend->fail("activate", backendFailure(reason, disposition));
    settle();
    succeedEveryOpenCall();
  }

  // The five things the panel shows, as one value. A single EXPECT_EQ compares them all, and on a
  // mismatch prints them as "reason / guidance / primary + quit + removal".
  struct Shown {
    std::string reason, guidance, primary;
    bool quit;
    bool removal;
    friend bool operator==(const Shown&, const Shown&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
      return out << s.reason << " / " << s.guidance << " / " << s.primary << (s.quit ? " + quit" : "")
                 << (s.removal ? " + removal" : "");
    }
  };
  // Reads the panel's texts and its two buttons' visibility by object name from the shown window.
  Shown shown() {
    return {text("failureReason"), text("failureGuidance"), text("failurePrimary"), shows("failureQuit"),
            shows("failureRemoval")};
  }
  // Only the reason and the guidance get the "error.display." prefix; the primary key is used
  // whole. For example, ("otherSession", "observerMayQuit", "action.retry", true) expects
  // tr("error.display.otherSession"), tr("error.display.observerMayQuit"), tr("action.retry"), a
  // quit button and no removal.
  Shown expected(const char* reason, const char* guidance, const char* primary, bool quit = false,
                 bool removal = false) {
    return {tr(std::string("error.display.") + reason), tr(std::string("error.display.") + guidance),
            tr(primary), quit, removal};
  }

  int quits = 0;
};

TEST_F(FailurePanelTest, EachProblemShowsItsReasonGuidanceAndActions) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* reason;
    const char* guidance;
    const char* primary;
    bool quit;
  };
  const Case cases[] = {
      {"a refused quit with the controller idle", [this] { model->setQuitFailed(true); }, "operationFailed",
       "retryAllowed", "action.retry", false},
      {"another session holds the displays", [this] { startRefused(); }, "otherSession", "observerMayQuit",
       "action.retry", true},
      {"no attached display",
       [this] {
         activationFails(DisplayFailureReason::noAttachedDisplay, DisplayFailureDisposition::retryAllowed);
       },
       "noAttachedDisplay", "retryAllowed", "action.retry", false},
      {"the arrangement is owed a restore", [this] { restoreOwed(); }, "operationFailed",
       "restorationRequired", "action.restore", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model for each case, so that a failure arranged by an earlier case cannot carry over
    // into this one.
    build();
    model->setQuitRequester([this] { ++quits; });
    c.arrange();
    show();
    ASSERT_TRUE(shows("failurePanel"));
    EXPECT_EQ(text("failureHeadline"), tr("state.error"));
    // The removal argument is left at false, so none of these cases may show the removal button.
    EXPECT_EQ(shown(), expected(c.reason, c.guidance, c.primary, c.quit));
    returns.take();
  }
}

TEST_F(FailurePanelTest, ThePanelHeadsTheColumnOnEverySectionUnlessTheControlWasReleased) {
  model->setQuitFailed(true);
  show();
  for (const char* section : {"toolbarItem_ipad", "toolbarItem_general", "toolbarItem_help"}) {
    click(section);
    ASSERT_TRUE(shows("failurePanel")) << section;
    // The panel is the column's first child on every section, not only on the section where the
    // failure arose.
    EXPECT_EQ(item("settingsColumn")->childItems().front(), item("failurePanel"));
  }
  model->setQuitFailed(false);
  // settle() lets the cleared flag reach the window before visibility is checked.
  settle();
  EXPECT_FALSE(shows("failurePanel"));

  // The arrangement was changed from outside: the controller let go, and there is nothing to do.
  activationFails(DisplayFailureReason::configurationChanged, DisplayFailureDisposition::retryAllowed);
  // A configurationChanged failure makes the model release display control. The error message
  // below stays set, yet the panel is hidden, so the panel follows the release and not merely the
  // presence of an error.
  ASSERT_TRUE(model->displayControlReleased());
  ASSERT_TRUE(model->controller().errorMessage().has_value());
  EXPECT_FALSE(shows("failurePanel"));
  returns.take();
}

TEST_F(FailurePanelTest, QuitGoesThroughTheModelsQuitRequest) {
  startRefused();
  show();
  // Counted by the requester installed in SetUp, so exactly one request reaches it.
  click("failureQuit");
  EXPECT_EQ(quits, 1);
  returns.take();
}

TEST_F(FailurePanelTest, RestoreRunsTheModelsRestoreAndThePanelLeavesWhenItSucceeds) {
  restoreOwed();
  // A refused quit on top of the owed restore, so that success must clear both before the panel
  // can go.
  model->setQuitFailed(true);
  show();
  backend->takeCalls();
  click("failurePrimary");
  // Between the click and the backend's answer the controller is busy and the primary button is
  // disabled.
  ASSERT_TRUE(model->controller().isBusy());
  EXPECT_FALSE(item("failurePrimary")->isEnabled());
  succeedEveryOpenCall();
  EXPECT_FALSE(model->controller().requiresCleanup());
  EXPECT_FALSE(model->quitFailed());
  EXPECT_FALSE(shows("failurePanel"));
  returns.take();
}

TEST_F(FailurePanelTest, RemovalIsTheLastResortAndQuitsOnlyAfterARefusedQuit) {
  for (const bool quitRefused : {true, false}) {
    for (const bool removalSucceeds : {true, false}) {
      SCOPED_TRACE(std::string(quitRefused ? "quit refused" : "no quit") +
                   (removalSucceeds ? ", removal works" : ", removal fails"));
      build();
      // Each combination builds a new model, so the counter is reset and the requester installed
      // again on that model.
      quits = 0;
      model->setQuitRequester([this] { ++quits; });
      restoreOwed();
      // One more restore that fails: now the controller offers the removal.
      launch("restore", model->restoreFromMenu());
      failEveryOpenCall();
      ASSERT_TRUE(model->controller().canRemoveOwnedDisplay());
      model->setQuitFailed(quitRefused);
      show();
      ASSERT_TRUE(shows("failureRemoval"));
      // The removal button's label says "and quit" only when a quit was refused.
      EXPECT_EQ(text("failureRemoval"),
                tr(quitRefused ? "action.removeDisplayAndQuit" : "action.removeDisplay"));
      EXPECT_EQ(text("failureReason"), tr("error.display.operationFailed"));
      click("failureRemoval");
      if (removalSucceeds) {
        succeedEveryOpenCall();
      } else {
        failEveryOpenCall();
      }
      settle();
      // Worked through: if a quit was refused and the removal works, quitFailed clears and one
      // quit is requested. If the removal fails, quitFailed stays true and no quit is requested.
      // If no quit was refused, neither happens.
      EXPECT_EQ(model->quitFailed(), quitRefused && !removalSucceeds);
      EXPECT_EQ(quits, quitRefused && removalSucceeds ? 1 : 0);
      if (!removalSucceeds) {
        // The panel says that the removal failed and offers it again; the program goes on.
        ASSERT_TRUE(shows("failurePanel"));
        // After a failed removal the reason becomes removalFailed, while guidance and primary
        // return to the restore. Removal is offered again and quit is not.
        EXPECT_EQ(shown(), (Shown{tr("error.display.removalFailed"), tr("error.display.restorationRequired"),
                                  tr("action.restore"), false, true}));
      }
      returns.take();
    }
  }
}

TEST_F(FailurePanelTest, TheAmberFillIsStrongerInTheDarkAndTheBorderTheSameInBoth) {
  model->setQuitFailed(true);
  for (const auto scheme : {platform::ColorScheme::light, platform::ColorScheme::dark}) {
    // Forces each scheme at standard contrast, so the fill's alpha depends on the scheme alone.
    ui.environment().setOverrides({scheme, platform::ColorSchemeContrast::standard, std::nullopt});
    show();
    const auto fill = item("failureFill");
    const QColor colour = fill->property("color").value<QColor>();
    const QColor border = fill->property("border").value<QObject*>()->property("color").value<QColor>();
    EXPECT_NEAR(colour.alphaF(), scheme == platform::ColorScheme::dark ? 0.16 : 0.10, 0.005);
    EXPECT_NEAR(border.alphaF(), 0.35, 0.005);
    // The mask drops the alpha bits, so only the colour itself is compared, and it must be the
    // same in both schemes.
    EXPECT_EQ(colour.rgb() & 0xffffff, 0xd9921eu);
  }
}

// What the diagnostics record says about the problem the panel shows.
TEST_F(FailurePanelTest, TheDiagnosticsRecordNamesTheKindOfProblem) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::optional<DiagnosticErrorCode> error;
    bool confirmedActive;
  };
  const Case cases[] = {
      {"nothing wrong, display off", [] {}, std::nullopt, false},
      {"display on", [this] { switchedOn(); }, std::nullopt, true},
      {"a switch-on failed",
       [this] {
         activationFails(DisplayFailureReason::noAttachedDisplay, DisplayFailureDisposition::retryAllowed);
       },
       DiagnosticErrorCode::displayOperationFailed, false},
      {"the arrangement is owed a restore", [this] { restoreOwed(); }, DiagnosticErrorCode::restoreFailed,
       false},
  };
  // Each case builds its own model, so the record reflects only the state that case arranged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    build();
    c.arrange();
    const auto record = model->diagnostics().diagnosticsSnapshot();
    EXPECT_EQ(record.error(), c.error);
    EXPECT_EQ(record.confirmedActive(), c.confirmedActive);
    // Model and size come from the scene's setup and stay the same in every case.
    EXPECT_EQ(record.modelID(), "pro");
    EXPECT_EQ(record.size(), "roomy");
    returns.take();
  }
}

}  // namespace
}  // namespace korvanite::testing
