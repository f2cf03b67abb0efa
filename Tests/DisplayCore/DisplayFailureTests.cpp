/*
 * Tests that a DisplayFailure turns its reason and disposition into interface text keys, that the
 * enumeration helpers list cases in a fixed order and convert to and from raw text exactly, and
 * that DisplayEvent equality checks both the event case and every payload field. Each test builds
 * its own values and shares no state.
 */
#include <gtest/gtest.h>

#include "Sources/DisplayCore/Control/DisplayEvent.h"
#include "Sources/DisplayCore/Model/DisplayFailure.h"

namespace korvanite {
namespace {

using Reason = DisplayFailureReason;
using Disposition = DisplayFailureDisposition;
using Source = DisplayEvent::RestorationSource;

// The action key follows only the disposition: restorationRequired gives "action.restore", while
// retryAllowed and observerMayQuit both give "action.retry". The reason and guidance keys are
// "error.display." plus the case name.
TEST(DisplayFailureKeys, FormTheInterfaceKeysOfEveryCombination) {
  struct Case {
    DisplayFailure failure;
    const char* reasonKey;
    const char* guidanceKey;
    const char* actionKey;
  };
  const Case cases[] = {
      {{Reason::operationFailed, Disposition::retryAllowed},
       "error.display.operationFailed",
       "error.display.retryAllowed",
       "action.retry"},
      {{Reason::otherSession, Disposition::restorationRequired},
       "error.display.otherSession",
       "error.display.restorationRequired",
       "action.restore"},
      {{Reason::otherSession, Disposition::observerMayQuit},
       "error.display.otherSession",
       "error.display.observerMayQuit",
       "action.retry"},
      {{Reason::noAttachedDisplay, Disposition::retryAllowed},
       "error.display.noAttachedDisplay",
       "error.display.retryAllowed",
       "action.retry"},
      {{Reason::configurationChanged, Disposition::restorationRequired},
       "error.display.configurationChanged",
       "error.display.restorationRequired",
       "action.restore"},
  };
  for (const auto& c : cases) {
    // Labels any failure with the case's reason key. The two otherSession rows share that label,
    // so their guidance key tells them apart.
    SCOPED_TRACE(c.reasonKey);
    EXPECT_EQ(c.failure.reasonKey(), c.reasonKey);
    EXPECT_EQ(c.failure.guidanceKey(), c.guidanceKey);
    EXPECT_EQ(c.failure.actionKey(), c.actionKey);
  }
}

TEST(DisplayFailureText, ValuesRoundTripExactlyAndInTableOrder) {
  // The expected arrays fix the declaration order, so reordering the cases breaks this check even
  // if every value still round-trips.
  EXPECT_EQ(allCases<Reason>(), (std::array{Reason::otherSession, Reason::noAttachedDisplay,
                                            Reason::operationFailed, Reason::configurationChanged}));
  EXPECT_EQ(allCases<Disposition>(),
            (std::array{Disposition::observerMayQuit, Disposition::restorationRequired,
                        Disposition::retryAllowed}));
  // Each case must come back unchanged from its own raw text, for all three enumerations.
  for (const Reason reason : allCases<Reason>()) {
    EXPECT_EQ(fromRawValue<Reason>(rawValue(reason)), reason);
  }
  for (const Disposition disposition : allCases<Disposition>()) {
    EXPECT_EQ(fromRawValue<Disposition>(rawValue(disposition)), disposition);
  }
  for (const Source source : allCases<Source>()) {
    EXPECT_EQ(fromRawValue<Source>(rawValue(source)), source);
  }
  // The raw value is the case name spelled exactly as declared.
  EXPECT_EQ(rawValue(Source::removeOwnedDisplay), "removeOwnedDisplay");
  // Matching is exact and case-sensitive. A capitalised first letter, an all-lower-case spelling
  // or a hyphenated form all give nullopt rather than a nearby case.
  EXPECT_EQ(fromRawValue<Reason>("OperationFailed"), std::nullopt);
  EXPECT_EQ(fromRawValue<Disposition>("retryallowed"), std::nullopt);
  EXPECT_EQ(fromRawValue<Source>("switch-off"), std::nullopt);
}

// Each NE pair below changes exactly one thing: the failure, the Boolean, the event case, the
// restoration source, or the selection's size.
TEST(DisplayEventEquality, ComparesTheCaseAndEveryPayloadField) {
  const DisplaySelection selection{.modelID = "ipad-air-11-m2", .size = DisplaySize::roomy};
  const DisplayFailure failure{Reason::operationFailed, Disposition::retryAllowed};
  EXPECT_EQ(DisplayEvent::activationFinished(selection, false, failure),
            DisplayEvent::activationFinished(selection, false, failure));
  EXPECT_NE(DisplayEvent::activationFinished(selection, false, failure),
            DisplayEvent::activationFinished(selection, false, std::nullopt));
  EXPECT_NE(DisplayEvent::activationFinished(selection, false, std::nullopt),
            DisplayEvent::activationFinished(selection, true, std::nullopt));
  // Same selection payload but different event cases must still compare unequal.
  EXPECT_NE(DisplayEvent::selectionSaved(selection), DisplayEvent::selectionFailed(selection, std::nullopt));
  EXPECT_NE(DisplayEvent::restorationFinished(true, Source::recovery, std::nullopt),
            DisplayEvent::restorationFinished(true, Source::termination, std::nullopt));
  // Selections with the same modelID but different sizes make the events differ.
  EXPECT_NE(DisplayEvent::selectionSaved(selection),
            DisplayEvent::selectionSaved({.modelID = "ipad-air-11-m2", .size = DisplaySize::dense}));
}

}  // namespace
}  // namespace korvanite
