#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Sources/Korvanite/Design/Spring.h"

namespace korvanite {
namespace {

using Seconds = Spring::Seconds;

TEST(Spring, FollowsTheDampedOscillatorAndSettlesOnTheTarget) {
  const Spring button(Seconds(0.2), 0.7);
  // Closed form of the underdamped step response at a few instants.
  const double omega = 2 * std::numbers::pi / 0.2;
  const double damped = omega * std::sqrt(1 - 0.49);
  for (const double t : {0.01, 0.05, 0.1, 0.2}) {
    const double expected =
        1 - std::exp(-0.7 * omega * t) * (std::cos(damped * t) + 0.7 * omega / damped * std::sin(damped * t));
    EXPECT_NEAR(button.value(Seconds(t)), expected, 1e-12) << t;
  }
  EXPECT_EQ(button.value(Seconds(0)), 0.0);
  // An underdamped spring overshoots a little before it settles.
  double peak = 0;
  for (int ms = 0; ms < 400; ++ms) {
    peak = std::max(peak, button.value(Seconds(ms / 1000.0)));
  }
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(peak, 1.1);
  const auto settled = button.settlingDuration();
  EXPECT_GT(settled.count(), 100);
  EXPECT_LT(settled.count(), 400);
  EXPECT_NEAR(button.value(Seconds(settled.count() / 1000.0)), 1.0, 0.001);
}

TEST(Spring, EasingCurveRunsFromStartToTargetAlongTheResponse) {
  for (const auto& [response, fraction] :
       {std::pair{0.2, 0.7}, {0.3, 0.75}, {0.45, 0.86}, {0.3, 1.0}, {0.3, 1.5}}) {
    const Spring spring(Seconds(response), fraction);
    const QEasingCurve curve = spring.easingCurve();
    const double duration = spring.settlingDuration().count() / 1000.0;
    EXPECT_NEAR(curve.valueForProgress(0), 0.0, 1e-9);
    EXPECT_NEAR(curve.valueForProgress(1), 1.0, 1e-9);
    for (const double progress : {0.1, 0.25, 0.5, 0.75}) {
      EXPECT_NEAR(curve.valueForProgress(progress), spring.value(Seconds(progress * duration)), 0.01)
          << response << " " << fraction << " at " << progress;
    }
  }
}

TEST(Spring, WithoutAPositiveResponseIsAlreadyThere) {
  for (const double response : {0.0, -1.0, std::nan("")}) {
    const Spring spring(Seconds(response), 0.7);
    EXPECT_EQ(spring.value(Seconds(0)), 1.0);
    EXPECT_EQ(spring.settlingDuration().count(), 0);
    EXPECT_NEAR(spring.easingCurve().valueForProgress(0.5), 0.5, 1e-9);
  }
}

}  // namespace
}  // namespace korvanite
