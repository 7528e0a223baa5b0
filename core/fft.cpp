#include "core/fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace fft {

void transform(float* re, float* im, int n, bool inverse) {
  if (n < 2) return;
  for (int i = 1, j = 0; i < n; ++i) {
    int bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
  }
  for (int len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? 2.0 : -2.0) * std::numbers::pi / len;
    const float step_re = static_cast<float>(std::cos(angle));
    const float step_im = static_cast<float>(std::sin(angle));
    const int half = len >> 1;
    for (int start = 0; start < n; start += len) {
      float w_re = 1.0f, w_im = 0.0f;
      for (int k = 0; k < half; ++k) {
        const int a = start + k, b = a + half;
        const float t_re = re[b] * w_re - im[b] * w_im;
        const float t_im = re[b] * w_im + im[b] * w_re;
        re[b] = re[a] - t_re;
        im[b] = im[a] - t_im;
        re[a] += t_re;
        im[a] += t_im;
        const float next_re = w_re * step_re - w_im * step_im;
        w_im = w_re * step_im + w_im * step_re;
        w_re = next_re;
      }
    }
  }
}

}  // namespace fft
