#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Sources/Korvanite/WindowModule/Design/Types/Spring.h"

namespace korvanite {
namespace {

using Seconds = Spring::Seconds;

// The springs the interface animates with, and figures of their step responses worked out apart from
// the code. With ω = 2π/response and ζ the damping fraction, the response turns at kπ/(ω√(1−ζ²)) and
// misses the target there by exp(−ζπ/√(1−ζ²)) to the k-th power: the first turn is the peak, and the
// position leaves the 0.1 % band for the last time just after the last turn that misses by more. A
// numerical integration of the oscillator gives the same figures.
struct SpringFigures {
  const char* use;
  double response;  // seconds
  double dampingFraction;
  double peakTime;     // seconds
  double peak;         // position at the first peak
  double at50ms;       // position 50 ms after the start
  double settledAtMs;  // from here on within 0.1 % of the target
};

const SpringFigures kSprings[] = {
    {"pressed button", 0.2, 0.7, 0.140028008, 1.045987910, 0.561375893, 327.50},
    {"device illustration zoom", 0.45, 0.86, 0.440922263, 1.005018947, 0.163400033, 627.62},
    {"ruler thumb", 0.3, 0.75, 0.226778684, 1.028375442, 0.318993421, 381.91},
    {"setup step indicator", 0.3, 0.8, 0.25, 1.015164620, 0.310858114, 404.58},
};

TEST(Spring, OvershootsAndSettlesAsTheDampedOscillatorOfItsResponseAndFraction) {
  for (const SpringFigures& figures : kSprings) {
    SCOPED_TRACE(figures.use);
    const Spring spring(Seconds(figures.response), figures.dampingFraction);
    EXPECT_EQ(spring.value(Seconds(0)), 0.0);
    EXPECT_NEAR(spring.value(Seconds(0.05)), figures.at50ms, 1e-8);
    EXPECT_NEAR(spring.value(Seconds(figures.peakTime)), figures.peak, 1e-8);
    double highest = 0;
    for (int step = 0; step <= 20000; ++step) {
      highest = std::max(highest, spring.value(Seconds(step * 0.0001)));
    }
    EXPECT_NEAR(highest, figures.peak, 1e-6) << "no higher peak than the first";
    // The duration is the first whole millisecond after the last one outside the band.
    EXPECT_NEAR(double(spring.settlingDuration().count()), figures.settledAtMs, 1.0);
  }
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
