// Half-band interpolators and decimators that take the tube rack to four times the base rate and
// back: a long prototype (95 taps) between 1x and 2x, a short one (31 taps) between 2x and 4x.
//
// Internal to the rack (and its tests). Sample type T is double (one channel) or simd2::V2 (both
// channels at once); coefficients are always double. The rings are sized by init, never during
// processing, and each is written twice so that a filter output is one straight run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tube {

// Prototype coefficients: 95 (Kaiser beta 9.6) and 31 (beta 9.0) taps, DC gain exactly 1.
const std::vector<double>& hb_a();
const std::vector<double>& hb_b();

template <class T>
inline void ring_push(std::vector<T>& state, int32_t len, int32_t& pos, T x) {
  pos = pos == 0 ? len - 1 : pos - 1;
  state[pos] = x;
  state[pos + len] = x;
}

// The prototype's even-indexed coefficients (the others are zero or the centre), times scale.
inline void even_taps(const std::vector<double>& proto, double scale, std::vector<double>& taps) {
  taps.clear();
  for (std::size_t i = 0; i < proto.size(); i += 2) taps.push_back(scale * proto[i]);
}

template <class T>
struct HalfbandUp {
  std::vector<double> taps;  // the prototype's even-indexed coefficients, doubled
  std::vector<T> state;
  int32_t n = 0;
  int32_t pos = 0;
  int32_t delay = 0;

  void init(const std::vector<double>& proto, T zero) {
    even_taps(proto, 2.0, taps);
    n = static_cast<int32_t>(taps.size());
    delay = ((static_cast<int32_t>(proto.size()) - 1) / 2 - 1) / 2;
    state.assign(2 * static_cast<std::size_t>(n), zero);
    pos = 0;
  }
  void clear(T zero) {
    state.assign(state.size(), zero);
    pos = 0;
  }
  // One input, two outputs in time order: the filtered sample, then the input delayed.
  void run(T x, T* first, T* second) {
    ring_push(state, n, pos, x);
    const T* s = state.data() + pos;
    T acc = s[0] * taps[0];
    for (int32_t j = 1; j < n; ++j) acc = acc + s[j] * taps[j];
    *first = acc;
    *second = s[delay];
  }
};

template <class T>
struct HalfbandDown {
  std::vector<double> taps;  // the prototype's even-indexed coefficients
  std::vector<T> state;
  int32_t len = 0;
  int32_t pos = 0;
  int32_t half = 0;

  void init(const std::vector<double>& proto, T zero) {
    even_taps(proto, 1.0, taps);
    len = static_cast<int32_t>(proto.size());
    half = (len - 1) / 2;
    state.assign(2 * static_cast<std::size_t>(len), zero);
    pos = 0;
  }
  void clear(T zero) {
    state.assign(state.size(), zero);
    pos = 0;
  }
  // Two inputs in time order, one output.
  T run(T a, T b) {
    ring_push(state, len, pos, a);
    ring_push(state, len, pos, b);
    const T* s = state.data() + pos;
    T acc = s[half] * 0.5;
    const int32_t n = static_cast<int32_t>(taps.size());
    for (int32_t j = 0; j < n; ++j) acc = acc + s[2 * j] * taps[j];
    return acc;
  }
};

}  // namespace tube
