// A spring given as response and damping fraction: the step response of a damped oscillator of mass
// 1, stiffness (2π/response)² and damping 4π·fraction/response, from 0 to 1. Every spring animation of
// the design system runs on it as an easing curve over the spring's settling duration.
#pragma once

#include <QEasingCurve>
#include <chrono>

namespace korvanite {

class Spring {
 public:
  using Seconds = std::chrono::duration<double>;

  Spring(Seconds response, double dampingFraction);

  // Position at time t after the start; 1 for a spring without a positive response.
  double value(Seconds t) const;
  // The time after which the position stays within 0.1 % of the target.
  std::chrono::milliseconds settlingDuration() const;
  // The step response over settlingDuration() as a curve from (0, 0) to (1, 1), overshoot included.
  QEasingCurve easingCurve() const;

 private:
  double response_;
  double dampingFraction_;
};

}  // namespace korvanite
