#include "effects/tube_halfband.h"

#include <cmath>
#include <numbers>

#include "core/dsp.h"

namespace tube {
namespace {

double bessel_i0(double x) { return dsp::bessel_i0(x, 59, dsp::I0Series::squared_powers); }

std::vector<double> design(int length, double beta) {
  const int m = (length - 1) / 2;
  std::vector<double> h(length, 0.0);
  const double norm = bessel_i0(beta);
  double sum = 0.0;
  for (int i = 0; i < length; ++i) {
    int n = i - m;
    if (n == 0 || n % 2 == 0) continue;
    double r = static_cast<double>(n) / m;
    double arg = 1.0 - r * r;
    double window = bessel_i0(beta * (arg > 0 ? std::sqrt(arg) : 0.0)) / norm;
    h[i] = std::sin(std::numbers::pi * n / 2.0) / (std::numbers::pi * n) * window;
    sum += h[i];
  }
  for (int i = 0; i < length; ++i) h[i] *= 0.5 / sum;
  h[m] = 0.5;
  return h;
}

}  // namespace

const std::vector<double>& hb_a() {
  static const std::vector<double> kA = design(95, 9.6);
  return kA;
}

const std::vector<double>& hb_b() {
  static const std::vector<double> kB = design(31, 9.0);
  return kB;
}

}  // namespace tube
