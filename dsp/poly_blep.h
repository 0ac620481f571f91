#pragma once

#include "dsp/lanes.h"

namespace sg::dsp
{

// Polynomial band-limited step residual around a discontinuity at phase 0 (phase in cycles, dt in cycles
// per sample): removes most of the aliasing of the saw and square edges for two samples of work. Written
// with selects rather than branches so that a chunk of samples is computed side by side.
template <typename T>
inline T polyBlep(T phase, T dt, T inverseDt)
{
    const T rising = phase * inverseDt;
    const T falling = (phase - 1.0f) * inverseDt;
    const T afterEdge = 2.0f * rising - rising * rising - 1.0f;
    const T beforeEdge = falling * falling + 2.0f * falling + 1.0f;
    return select(phase < dt, afterEdge, select(phase > 1.0f - dt, beforeEdge, T{}));
}

} // namespace sg::dsp
