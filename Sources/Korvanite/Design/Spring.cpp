/*
 * Models a unit step through a damped spring. value() gives the position at a time,
 * settlingDuration() finds when the position stays within 0.001 of 1, and easingCurve() samples
 * that span into Bezier segments.
 */
#include "Sources/Korvanite/Design/Spring.h"

#include <QPointF>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace korvanite {

namespace {

constexpr double settledWithin = 0.001;
constexpr double longestSettling = 10.0;  // seconds; a spring that rings longer is cut off there
constexpr int curveSegments = 64;

}  // namespace

// A non-finite or zero response makes the spring jump straight to 1; damping is kept at 0.01 or
// more, and a non-finite damping becomes critical damping.
Spring::Spring(Seconds response, double dampingFraction)
    : response_(std::isfinite(response.count()) ? response.count() : 0.0),
      dampingFraction_(std::isfinite(dampingFraction) ? std::max(dampingFraction, 0.01) : 1.0) {}

double Spring::value(Seconds time) const {
  const double t = time.count();
  if (response_ <= 0 || t <= 0) {
    return response_ <= 0 ? 1.0 : 0.0;
  }
  // The response is the period of the undamped oscillation, so omega = 2π / response; the three
  // branches are the under-, critically and over-damped solutions, each starting at 0 with zero
  // speed.
  const double omega = 2 * std::numbers::pi / response_;
  const double zeta = dampingFraction_;
  if (zeta < 1) {
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) *
                   (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
  }
  if (zeta == 1) {
    return 1 - std::exp(-omega * t) * (1 + omega * t);
  }
  const double root = std::sqrt(zeta * zeta - 1);
  const double r1 = -omega * (zeta - root);
  const double r2 = -omega * (zeta + root);
  return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

std::chrono::milliseconds Spring::settlingDuration() const {
  if (response_ <= 0) {
    return std::chrono::milliseconds(0);
  }
  int lastUnsettled = 0;
  const int lastMillisecond = static_cast<int>(longestSettling * 1000);
  // Scans every millisecond up to 10 s. With response 1 and damping 1 the last unsettled
  // millisecond is about 1470, and the +1 gives the first settled one. At least 1 ms is returned,
  // since value is 0 at time 0.
  for (int ms = 0; ms <= lastMillisecond; ++ms) {
    if (std::abs(1 - value(Seconds(ms / 1000.0))) >= settledWithin) {
      lastUnsettled = ms;
    }
  }
  return std::chrono::milliseconds(lastUnsettled + 1);
}

QEasingCurve Spring::easingCurve() const {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  const double duration = settlingDuration().count() / 1000.0;
  if (duration <= 0) {
    curve.addCubicBezierSegment(QPointF(1.0 / 3, 1.0 / 3), QPointF(2.0 / 3, 2.0 / 3), QPointF(1, 1));
    return curve;
  }
  // Cubic Hermite pieces: each segment's control points follow the curve's slope at its ends.
  const double step = 1.0 / curveSegments;
  // Progress 1 maps to exactly 1 so the curve ends where the animation does, although the spring
  // at its settling time is only within 0.001 of 1.
  auto position = [&](double progress) { return progress >= 1 ? 1.0 : value(Seconds(progress * duration)); };
  auto slope = [&](double progress) {
    const double h = step / 8;
    const double before = std::max(progress - h, 0.0);
    const double after = std::min(progress + h, 1.0);
    return (position(after) - position(before)) / (after - before);
  };
  for (int index = 0; index < curveSegments; ++index) {
    const double x0 = index * step;
    const double x1 = (index + 1) * step;
    const double y0 = position(x0);
    const double y1 = position(x1);
    curve.addCubicBezierSegment(QPointF(x0 + step / 3, y0 + slope(x0) * step / 3),
                                QPointF(x1 - step / 3, y1 - slope(x1) * step / 3), QPointF(x1, y1));
  }
  return curve;
}

}  // namespace korvanite
