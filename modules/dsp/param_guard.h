#pragma once

// Parameter values arrive through atomics that anything may write (a host, a patch file, a test); the audio
// thread takes them through here so that a stray NaN or out-of-range value never reaches a filter or a loop.

#include "engine/module.h"

#include <cmath>

namespace sg::dsp
{

// The parameter inside its declared range; NaN becomes the default.
inline float paramInRange(const Module& module, int index)
{
    const ParamSpec& spec = module.moduleSpec->paramSpecs[static_cast<size_t>(index)];
    const float value = module.param(index);
    if (std::isnan(value))
        return spec.defaultValue;
    // Plain comparisons: NaN is gone already, and std::fmin/fmax would be library calls on every chunk.
    if (value < spec.min)
        return spec.min;
    return value > spec.max ? spec.max : value;
}

} // namespace sg::dsp
