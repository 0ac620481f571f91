#pragma once

// Switches the CPU's flush-to-zero and denormals-are-zero modes for a scope, as the audio block does,
// and restores the previous mode afterwards. Offline renders (benchmarks, soak tests) use it to render
// the way the instrument does.

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

namespace sg::dsp
{

class ScopedFlushDenormals
{
public:
    explicit ScopedFlushDenormals(bool flush = true)
    {
#if defined(__SSE__)
        saved = _mm_getcsr();
        _mm_setcsr(flush ? (saved | 0x8040u) : (saved & ~0x8040u));
#else
        (void) flush;
#endif
    }

    ~ScopedFlushDenormals()
    {
#if defined(__SSE__)
        _mm_setcsr(saved);
#endif
    }

    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;

private:
    unsigned saved = 0;
};

} // namespace sg::dsp
