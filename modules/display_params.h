#pragma once

// What the rack's live displays read of the oscillator and the envelope, whose classes stay private to the
// library: their parameters by position (the kinds take these enums as their own) and the envelope's level
// light.

namespace sg
{

namespace vco
{
enum Param { octaveParam, tuneParam, formParam, pulseWidthParam, fmDepthParam, fineParam, numParams };
} // namespace vco

namespace adsr
{
enum Param { attackParam, decayParam, sustainParam, releaseParam, numParams };
// The loudest voice's level, 0..1.
enum Light { levelLight, numLights };
} // namespace adsr

} // namespace sg
