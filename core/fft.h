// fft: the one in-place iterative radix-2 complex FFT of the program, shared by tempo detection and
// the noise reducer. Single precision with twiddles advanced by multiplication (no table), so that
// both users see the same transform. Pure; any thread.
#pragma once

namespace fft {

// Transforms re/im (length n, a power of two) in place; the inverse is unscaled. n < 2: nothing.
void transform(float* re, float* im, int n, bool inverse);

}  // namespace fft
