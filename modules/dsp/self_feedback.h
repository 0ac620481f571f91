#pragma once

// A cable from a module's output back into one of its own inputs carries the previous chunk, like every
// feedback cable. A kind that writes its outputs while it still reads its inputs would otherwise read its
// half-written current chunk (or, after clearing, silence), so it reads such an input from a copy taken
// before it writes anything.

#include "engine/module.h"

#include <cstddef>
#include <vector>

namespace sg::dsp
{

// The signal to read for `input` this chunk: the input itself, or a copy of the own output it points at.
// `copies` has one slot per output; call this for every input before writing the first output sample.
template <size_t numOutputs>
const Signal* detachFromOwnOutputs(const Signal* input, const std::vector<Signal>& outputs,
                                   Signal (&copies)[numOutputs])
{
    if (input == nullptr)
        return nullptr;
    for (size_t o = 0; o < outputs.size() && o < numOutputs; ++o)
        if (input == &outputs[o])
        {
            copies[o] = outputs[o];
            return &copies[o];
        }
    return input;
}

} // namespace sg::dsp
