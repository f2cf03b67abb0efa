/*
 * Computes the closed-form step response of a damped spring and finds its settling time by testing
 * every millisecond. It then exposes the response as a QEasingCurve through a fixed table of 16
 * process-wide slots. Each slot is bound at compile time to its own function template instance,
 * which reads that slot's spring. Slots are claimed in order, reused for an exactly equal response
 * and damping, and never released.
 */
#include "Sources/Korvanite/WindowModule/Design/Types/Spring.h"

#include <QPointF>
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>

namespace korvanite {

namespace {

constexpr double settledWithin = 0.001;
constexpr double longestSettling = 10.0;  // seconds; a spring that rings longer is cut off there

}  // namespace

// A non-finite response becomes 0, an instant spring whose value is always 1. Damping is floored
// at 0.01, and a non-finite one becomes 1, critical damping.
Spring::Spring(Seconds response, double dampingFraction)
    : response_(std::isfinite(response.count()) ? response.count() : 0.0),
      dampingFraction_(std::isfinite(dampingFraction) ? std::max(dampingFraction, 0.01) : 1.0) {}

double Spring::value(Seconds time) const {
  const double t = time.count();
  if (response_ <= 0 || t <= 0) {
    return response_ <= 0 ? 1.0 : 0.0;
  }
  // The angular frequency comes from the response. For example, a response of 0.5 s gives omega ≈
  // 12.57 rad/s.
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
  // Overdamped case with two real negative roots, r1 the slower one. For zeta = 2, root = √3 and
  // r1 = −omega·(2 − √3).
  const double root = std::sqrt(zeta * zeta - 1);
  const double r1 = -omega * (zeta - root);
  const double r2 = -omega * (zeta + root);
  return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

std::chrono::milliseconds Spring::settlingDuration() const {
  if (response_ <= 0) {
    return std::chrono::milliseconds(0);
  }
  // Every millisecond up to the limit is tested and the last unsettled one kept, because an
  // underdamped spring can leave the band again. value(0) is 0, so the result is at least 1 ms.
  int lastUnsettled = 0;
  const int lastMillisecond = static_cast<int>(longestSettling * 1000);
  for (int ms = 0; ms <= lastMillisecond; ++ms) {
    if (std::abs(1 - value(Seconds(ms / 1000.0))) >= settledWithin) {
      lastUnsettled = ms;
    }
  }
  return std::chrono::milliseconds(lastUnsettled + 1);
}

// QEasingCurve takes a custom curve only as a plain function, so each distinct spring gets one of a few
// slots whose function reads that spring. (Sampled Bézier splines come out wrong from its solver.)
namespace {

struct EasingSlot {
  double response = 0;
  double dampingFraction = 0;
  double duration = 0;
  bool used = false;
};

constexpr int slotCount = 16;
std::array<EasingSlot, slotCount> easingSlots;

template <int Index>
qreal slotEase(qreal progress) {
  const EasingSlot& slot = easingSlots[Index];
  // The end of the curve is exactly 1, whatever the sampled response gives.
  if (progress >= 1 || slot.duration <= 0) {
    return 1;
  }
  return Spring(Spring::Seconds(slot.response), slot.dampingFraction)
      .value(Spring::Seconds(progress * slot.duration));
}

template <int... Indices>
constexpr std::array<QEasingCurve::EasingFunction, slotCount> slotFunctions(
    std::integer_sequence<int, Indices...>) {
  return {&slotEase<Indices>...};
}

}  // namespace

QEasingCurve Spring::easingCurve() const {
  static const auto functions = slotFunctions(std::make_integer_sequence<int, slotCount>());
  const double duration = settlingDuration().count() / 1000.0;
  if (duration <= 0) {
    return QEasingCurve(QEasingCurve::Linear);
  }
  for (int index = 0; index < slotCount; ++index) {
    EasingSlot& slot = easingSlots[static_cast<size_t>(index)];
    // The first unused slot is claimed for this spring, so the equality test just below matches it
    // at once.
    if (!slot.used) {
      slot = EasingSlot{response_, dampingFraction_, duration, true};
    }
    if (slot.response == response_ && slot.dampingFraction == dampingFraction_) {
      QEasingCurve curve;
      curve.setCustomType(functions[static_cast<size_t>(index)]);
      return curve;
    }
  }
  // More distinct springs than slots: the closest standard curve.
  return QEasingCurve(dampingFraction_ < 1 ? QEasingCurve::OutBack : QEasingCurve::OutCubic);
}

}  // namespace korvanite
