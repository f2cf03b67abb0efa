// The colour of the status dot beside the display switch, in the order of the design system's
// StatusDot.Tint, so that a value passes to the dot unchanged.
#pragma once

namespace korvanite {

enum class StatusTint { on, busy, problem, off };

}  // namespace korvanite
