// simd2: two doubles handled as one value, lane 0 the left channel and lane 1 the right.
//
// SSE2 registers where available, a plain pair otherwise; both give the same results. exp and log
// are computed here without per-lane library calls (accurate to a few units in the last place),
// so that the triode kernel can run both channels in one pass. V2x2 is two V2 values taken
// through the same operations together (two independent computations, each with exactly its V2
// results). Header only, no state.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace simd2 {

#if defined(__SSE2__)

struct V2 {
  __m128d v;
};
struct Mask {
  __m128d m;
};

inline V2 set(double lane0, double lane1) { return {_mm_set_pd(lane1, lane0)}; }
inline V2 broadcast(double x) { return {_mm_set1_pd(x)}; }
inline double lane0(V2 a) { return _mm_cvtsd_f64(a.v); }
inline double lane1(V2 a) { return _mm_cvtsd_f64(_mm_unpackhi_pd(a.v, a.v)); }

inline V2 operator+(V2 a, V2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline V2 operator-(V2 a, V2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline V2 operator*(V2 a, V2 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline V2 operator/(V2 a, V2 b) { return {_mm_div_pd(a.v, b.v)}; }
inline V2 min(V2 a, V2 b) { return {_mm_min_pd(a.v, b.v)}; }
inline V2 max(V2 a, V2 b) { return {_mm_max_pd(a.v, b.v)}; }
inline V2 sqrt(V2 a) { return {_mm_sqrt_pd(a.v)}; }
inline V2 abs(V2 a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }

inline Mask operator<(V2 a, V2 b) { return {_mm_cmplt_pd(a.v, b.v)}; }
inline Mask operator>(V2 a, V2 b) { return {_mm_cmpgt_pd(a.v, b.v)}; }
inline Mask operator>=(V2 a, V2 b) { return {_mm_cmpge_pd(a.v, b.v)}; }
inline Mask operator&(Mask a, Mask b) { return {_mm_and_pd(a.m, b.m)}; }
inline Mask and_not(Mask a, Mask b) { return {_mm_andnot_pd(b.m, a.m)}; }  // a and not b
inline Mask all_lanes() { return {_mm_castsi128_pd(_mm_set1_epi32(-1))}; }
inline bool any(Mask a) { return _mm_movemask_pd(a.m) != 0; }
// Lane by lane: a where the mask is set, else b.
inline V2 select(Mask k, V2 a, V2 b) {
  return {_mm_or_pd(_mm_and_pd(k.m, a.v), _mm_andnot_pd(k.m, b.v))};
}

// Nearest integer (ties to even, the default rounding mode) as double and as 2^n.
inline void round_pow2(V2 x, V2* n, V2* pow2n) {
  __m128i i = _mm_cvtpd_epi32(x.v);
  n->v = _mm_cvtepi32_pd(i);
  __m128i e = _mm_add_epi32(i, _mm_set1_epi32(1023));
  __m128i e64 = _mm_unpacklo_epi32(e, _mm_setzero_si128());
  pow2n->v = _mm_castsi128_pd(_mm_slli_epi64(e64, 52));
}

// For positive normal z: z = m 2^e with m in [1, 2).
inline void split(V2 z, V2* m, V2* e) {
  __m128i bits = _mm_castpd_si128(z.v);
  __m128i ex = _mm_sub_epi32(_mm_srli_epi64(bits, 52), _mm_set1_epi32(1023));
  e->v = _mm_cvtepi32_pd(_mm_shuffle_epi32(ex, _MM_SHUFFLE(3, 3, 2, 0)));
  __m128i mant = _mm_and_si128(bits, _mm_set1_epi64x(0x000FFFFFFFFFFFFFLL));
  m->v = _mm_castsi128_pd(_mm_or_si128(mant, _mm_set1_epi64x(0x3FF0000000000000LL)));
}

#else

struct V2 {
  double v[2];
};
struct Mask {
  bool m[2];
};

inline V2 set(double lane0, double lane1) { return {{lane0, lane1}}; }
inline V2 broadcast(double x) { return {{x, x}}; }
inline double lane0(V2 a) { return a.v[0]; }
inline double lane1(V2 a) { return a.v[1]; }

inline V2 operator+(V2 a, V2 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline V2 operator-(V2 a, V2 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline V2 operator*(V2 a, V2 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline V2 operator/(V2 a, V2 b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
// Same operand rule as the SSE2 instructions: the second operand when either is not a number.
inline V2 min(V2 a, V2 b) { return {{a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1]}}; }
inline V2 max(V2 a, V2 b) { return {{a.v[0] > b.v[0] ? a.v[0] : b.v[0], a.v[1] > b.v[1] ? a.v[1] : b.v[1]}}; }
inline V2 sqrt(V2 a) { return {{std::sqrt(a.v[0]), std::sqrt(a.v[1])}}; }
inline V2 abs(V2 a) { return {{std::fabs(a.v[0]), std::fabs(a.v[1])}}; }

inline Mask operator<(V2 a, V2 b) { return {{a.v[0] < b.v[0], a.v[1] < b.v[1]}}; }
inline Mask operator>(V2 a, V2 b) { return {{a.v[0] > b.v[0], a.v[1] > b.v[1]}}; }
inline Mask operator>=(V2 a, V2 b) { return {{a.v[0] >= b.v[0], a.v[1] >= b.v[1]}}; }
inline Mask operator&(Mask a, Mask b) { return {{a.m[0] && b.m[0], a.m[1] && b.m[1]}}; }
inline Mask and_not(Mask a, Mask b) { return {{a.m[0] && !b.m[0], a.m[1] && !b.m[1]}}; }
inline Mask all_lanes() { return {{true, true}}; }
inline bool any(Mask a) { return a.m[0] || a.m[1]; }
inline V2 select(Mask k, V2 a, V2 b) { return {{k.m[0] ? a.v[0] : b.v[0], k.m[1] ? a.v[1] : b.v[1]}}; }

inline void round_pow2(V2 x, V2* n, V2* pow2n) {
  for (int i = 0; i < 2; ++i) {
    double r = std::nearbyint(x.v[i]);
    n->v[i] = r;
    uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(r) + 1023) << 52;
    std::memcpy(&pow2n->v[i], &bits, sizeof(double));
  }
}

inline void split(V2 z, V2* m, V2* e) {
  for (int i = 0; i < 2; ++i) {
    uint64_t bits;
    std::memcpy(&bits, &z.v[i], sizeof bits);
    e->v[i] = static_cast<double>(static_cast<int64_t>(bits >> 52) - 1023);
    bits = (bits & 0x000FFFFFFFFFFFFFULL) | 0x3FF0000000000000ULL;
    std::memcpy(&m->v[i], &bits, sizeof(double));
  }
}

#endif

inline V2 operator+(V2 a, double b) { return a + broadcast(b); }
inline V2 operator-(V2 a, double b) { return a - broadcast(b); }
inline V2 operator*(V2 a, double b) { return a * broadcast(b); }
inline V2 operator/(V2 a, double b) { return a / broadcast(b); }
inline V2 operator+(double a, V2 b) { return broadcast(a) + b; }
inline V2 operator-(double a, V2 b) { return broadcast(a) - b; }
inline V2 operator*(double a, V2 b) { return broadcast(a) * b; }
inline V2 operator/(double a, V2 b) { return broadcast(a) / b; }
inline Mask operator<(V2 a, double b) { return a < broadcast(b); }
inline Mask operator>(V2 a, double b) { return a > broadcast(b); }
inline Mask operator>=(V2 a, double b) { return a >= broadcast(b); }
inline V2& operator+=(V2& a, V2 b) { return a = a + b; }
inline V2& operator-=(V2& a, V2 b) { return a = a - b; }
// Lane 0 or 1.
inline double lane(V2 a, int i) { return i == 0 ? lane0(a) : lane1(a); }

// ln 2 in two parts, the first exact in few bits, so that n ln 2 is subtracted without rounding.
inline constexpr double kLn2Hi = 0.693145751953125;
inline constexpr double kLn2Lo = 1.4286068203094173e-6;

// 1 / k! for k = 0..13.
inline constexpr double kInvFact[14] = {1.0,           1.0,           1.0 / 2.0,        1.0 / 6.0,
                                        1.0 / 24.0,    1.0 / 120.0,   1.0 / 720.0,      1.0 / 5040.0,
                                        1.0 / 40320.0, 1.0 / 362880.0, 1.0 / 3628800.0, 1.0 / 39916800.0,
                                        1.0 / 479001600.0, 1.0 / 6227020800.0};

inline V2 min(V2 a, double b) { return min(a, broadcast(b)); }
inline V2 max(V2 a, double b) { return max(a, broadcast(b)); }

// Two two-lane values handled as one: two independent computations interleaved instruction by
// instruction, so that each one's latency hides the other's. Every operation is the V2 operation
// on each half, so each half's results are exactly those of V2.
struct V2x2 {
  V2 a, b;
};
struct Mask2 {
  Mask a, b;
};

inline V2x2 operator+(V2x2 x, V2x2 y) { return {x.a + y.a, x.b + y.b}; }
inline V2x2 operator-(V2x2 x, V2x2 y) { return {x.a - y.a, x.b - y.b}; }
inline V2x2 operator*(V2x2 x, V2x2 y) { return {x.a * y.a, x.b * y.b}; }
inline V2x2 operator/(V2x2 x, V2x2 y) { return {x.a / y.a, x.b / y.b}; }
inline V2x2 operator+(V2x2 x, double y) { return {x.a + y, x.b + y}; }
inline V2x2 operator-(V2x2 x, double y) { return {x.a - y, x.b - y}; }
inline V2x2 operator*(V2x2 x, double y) { return {x.a * y, x.b * y}; }
inline V2x2 operator/(V2x2 x, double y) { return {x.a / y, x.b / y}; }
inline V2x2 operator+(double x, V2x2 y) { return {x + y.a, x + y.b}; }
inline V2x2 operator-(double x, V2x2 y) { return {x - y.a, x - y.b}; }
inline V2x2 operator*(double x, V2x2 y) { return {x * y.a, x * y.b}; }
inline V2x2 operator/(double x, V2x2 y) { return {x / y.a, x / y.b}; }
inline V2x2 min(V2x2 x, V2x2 y) { return {min(x.a, y.a), min(x.b, y.b)}; }
inline V2x2 max(V2x2 x, V2x2 y) { return {max(x.a, y.a), max(x.b, y.b)}; }
inline V2x2 min(V2x2 x, double y) { return {min(x.a, y), min(x.b, y)}; }
inline V2x2 max(V2x2 x, double y) { return {max(x.a, y), max(x.b, y)}; }
inline V2x2 sqrt(V2x2 x) { return {sqrt(x.a), sqrt(x.b)}; }
inline V2x2 abs(V2x2 x) { return {abs(x.a), abs(x.b)}; }
inline Mask2 operator<(V2x2 x, double y) { return {x.a < y, x.b < y}; }
inline Mask2 operator>(V2x2 x, double y) { return {x.a > y, x.b > y}; }
inline Mask2 operator>=(V2x2 x, double y) { return {x.a >= y, x.b >= y}; }
inline Mask2 and_not(Mask2 x, Mask2 y) { return {and_not(x.a, y.a), and_not(x.b, y.b)}; }
inline bool any(Mask2 x) { return any(x.a) || any(x.b); }
inline V2x2 select(Mask2 k, V2x2 x, V2x2 y) { return {select(k.a, x.a, y.a), select(k.b, x.b, y.b)}; }
// x in every lane of a V2 or a V2x2.
template <class V>
inline V splat(double x) {
  if constexpr (sizeof(V) == sizeof(V2)) {
    return broadcast(x);
  } else {
    return V{broadcast(x), broadcast(x)};
  }
}

inline void round_pow2(V2x2 x, V2x2* n, V2x2* pow2n) {
  round_pow2(x.a, &n->a, &pow2n->a);
  round_pow2(x.b, &n->b, &pow2n->b);
}
inline void split(V2x2 z, V2x2* m, V2x2* e) {
  split(z.a, &m->a, &e->a);
  split(z.b, &m->b, &e->b);
}

// e^p for p clamped to -708..708: 2^n times the Taylor series of the remainder up to r^13 / 13!.
// V is V2 or V2x2.
template <class V>
inline V exp(V p) {
  p = min(max(p, -708.0), 708.0);
  V n, scale;
  round_pow2(p * 1.4426950408889634, &n, &scale);
  V r = p - n * kLn2Hi - n * kLn2Lo;
  // Estrin's scheme: the same polynomial with a short dependency chain.
  const double* c = kInvFact;
  V r2 = r * r, r4 = r2 * r2, r8 = r4 * r4;
  V p01 = c[0] + c[1] * r, p23 = c[2] + c[3] * r, p45 = c[4] + c[5] * r, p67 = c[6] + c[7] * r;
  V p89 = c[8] + c[9] * r, p1011 = c[10] + c[11] * r, p1213 = c[12] + c[13] * r;
  V s03 = p01 + p23 * r2, s47 = p45 + p67 * r2, s811 = p89 + p1011 * r2;
  V s = (s03 + s47 * r4) + (s811 + p1213 * r4) * r8;
  return s * scale;
}

// Natural logarithm; z below 1e-300 (or not a number) is taken as 1e-300.
template <class V>
inline V log(V z) {
  z = max(z, 1e-300);
  V m, e;
  split(z, &m, &e);
  auto big = m > 1.4142135623730951;
  m = select(big, m * 0.5, m);
  e = select(big, e + 1.0, e);
  V t = (m - 1.0) / (m + 1.0);
  // 1 + t^2 / 3 + ... + t^20 / 21 by Estrin's scheme in u = t^2.
  V u = t * t, u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
  V p0 = 1.0 + u * (1.0 / 3.0), p1 = 1.0 / 5.0 + u * (1.0 / 7.0), p2 = 1.0 / 9.0 + u * (1.0 / 11.0);
  V p3 = 1.0 / 13.0 + u * (1.0 / 15.0), p4 = 1.0 / 17.0 + u * (1.0 / 19.0);
  V s = ((p0 + p1 * u2) + (p2 + p3 * u2) * u4) + (p4 + u2 * (1.0 / 21.0)) * u8;
  return e * kLn2Hi + e * kLn2Lo + 2.0 * (t * s);
}

}  // namespace simd2
