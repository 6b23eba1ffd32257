#pragma once
// A found on-screen item: the matched box (top-left corner and size, frame pixels) and the match
// score. Screen-reader records, claim taps and browser observations all carry it.

#include "common/geometry.hpp"

namespace corvane::common {

struct Target {
    Bounds bounds;
    double confidence = 0.0;
};

}  // namespace corvane::common
