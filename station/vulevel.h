#pragma once

#include <algorithm>
#include <cmath>

namespace zj8 {

// A live level in dB as the position of a 0..255 level bar (−60 dB and below give 0).
inline int nivelVu(double db) {
    const double level = db > -60 ? db : -60; // also a level that is no number
    // No upper bound here (the bar stops at its end); only what an int can hold.
    const double position = std::min((level + 60) * 255 / 60, 1e9);
    const double below = std::floor(position);
    const double fraction = position - below;
    // Halves go to the even neighbour.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2) != 0))
        return static_cast<int>(below) + 1;
    return static_cast<int>(below);
}

} // namespace zj8
