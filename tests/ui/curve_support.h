#pragma once

#include "ui/rack/RackGeometry.h"

#include <algorithm>

namespace curvetest
{

// The lowest point of a cable's curve (the largest y), sampled finely along it.
inline float lowestY(const rack::geometry::CableCurve& curve)
{
    constexpr int samples = 1000;
    float lowest = std::max(curve.start.y, curve.end.y);
    for (int i = 1; i < samples; ++i)
        lowest = std::max(lowest, rack::geometry::pointOnCurve(curve, static_cast<float>(i) / samples).y);
    return lowest;
}

} // namespace curvetest
