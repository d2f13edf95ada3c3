#pragma once

namespace zj8 {

// Masks every floating-point exception (invalid, denormal, division by zero, overflow,
// underflow, precision) in the x87 and SSE units, so faulty arithmetic yields infinities
// and NaNs instead of a trap, and clears the pending flags.
void maskFloatingPointExceptions();

} // namespace zj8
