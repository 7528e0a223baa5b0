// dn: the spectral noise reducer. A short-time Fourier gate (Hann window, hop of a quarter of the
// FFT size, overlap-add) attenuates the bins that stay below a noise profile raised by a
// sensitivity; without a profile it is the identity delayed by exactly one FFT size.
//
// - make_profile and render are plain computation on the calling thread (render runs as the
//   background job). Running out of memory passes to the caller.
// - Profiles are immutable once made and shared by reference count between any threads.
// - Denoiser is used by one thread at a time and allocates only in its constructor.
// - Unit is the live preview: set_dn runs on the UI thread, process on the playback thread, which
//   never waits for a lock, never allocates and never frees. A profile the playback thread takes
//   out of service is parked in the unit and released by the next set_dn (UI thread) or with the
//   unit itself.
// - Levels are in dB, times in ms, the noise power per bin as the unscaled FFT of a Hann-windowed
//   frame gives it. The floating-point mode of the thread is left alone. A block whose output is
//   not finite is replaced by silence and the denoiser restarts from rest.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/codec.h"
#include "effects/fxchain_unit.h"

namespace dn {

struct Params {
  float reduction = 18;    // largest attenuation, dB (0: none)
  float sensitivity = 6;   // threshold above the noise profile, dB
  float smoothing = 3;     // across frequency, bins on each side (0..16, rounded)
  float release = 120;     // ms for a fall through the whole reduction
  bool residual = false;   // output what the gate removes instead of the cleaned signal
};

struct Profile {
  int fft_size = 0;          // fft_size(rate) of the measured audio
  int rate = 0;              // Hz
  std::vector<float> noise;  // fft_size / 2 + 1 powers, each at least 1e-20
  double seconds = 0;        // length of the measured audio
  bool automatic = false;    // estimated from the quiet parts, not taken from a selection
};

// 2048 up to 50000 Hz, 4096 above.
int fft_size(int rate);

class Denoiser {
 public:
  // channels clamped to 1..2: the interleave of the blocks given to process.
  Denoiser(int rate, int channels);
  Denoiser(const Denoiser&) = delete;
  Denoiser& operator=(const Denoiser&) = delete;

  // Both act from the next frame on.
  void set(const Params& params);
  // Takes the profile when its FFT size and rate are the denoiser's, else runs without one.
  // Returns the previous profile so that the caller decides on which thread it is released.
  std::shared_ptr<const Profile> set_profile(const std::shared_ptr<const Profile>& profile);

  // frames interleaved frames of channels() samples in place; output lags input by size().
  void process(float* data, int frames);
  // Signal state to silence and the gains to 1; parameters and profile stay.
  void reset();

  int size() const { return size_; }
  int channels() const { return channels_; }
  bool has_profile() const { return profile_ != nullptr; }
  // The released gain per bin (size() / 2 + 1 values) of the last frame.
  const std::vector<float>& gain() const { return held_; }

 private:
  void frame();

  int rate_, channels_, size_, hop_, bins_;
  std::shared_ptr<const Profile> profile_;
  Params params_;
  std::vector<float> window_;
  std::vector<float> in_[2], out_[2], acc_[2], re_[2], im_[2];
  std::vector<float> target_, smoothed_, held_, power_;
  std::vector<double> log_target_;
  int pos_ = 0;
};

// The noise power per bin of the audio, averaged over its channels: the mean over every frame
// (a selection that holds only noise) or, automatic, the 20th percentile of the quiet frames of a
// longer passage scaled to a mean. Empty for no audio, fewer than rate / 10 frames, channels of
// unequal length or a rate below 1.
std::shared_ptr<const Profile> make_profile(const Channels& channels, int rate, bool automatic);

// Removes the noise from the first one or two channels in place, time-aligned. True when done or
// nothing to do; false when cancelled (channels processed up to the last completed block: work on
// a copy) or refused because the channels are of unequal length (untouched).
bool render(Channels& channels, int rate, const Params& params,
            std::shared_ptr<const Profile> profile, const Progress& progress = {});

// The denoiser as a live effect unit (stereo), for an fxchain::Live of kind -1.
class Unit : public fxchain::Unit {
 public:
  explicit Unit(float rate);

  // UI thread: hands over the whole parameter set and the profile (may be null); waits for the
  // lock. Releases what the playback thread retired since the last call.
  void set_dn(const Params& params, std::shared_ptr<const Profile> profile);

  void set(const fxchain::Params&) override {}
  void process(float* data, int frames) override;
  int latency() const override { return den_.size(); }
  void reset() override { den_.reset(); }

 private:
  Denoiser den_;
  std::mutex mu_;  // guards the fields below
  Params pending_;
  bool dirty_ = false;
  std::shared_ptr<const Profile> pending_profile_;
  std::shared_ptr<const Profile> retired_;  // taken out of service by process, freed by set_dn
};

}  // namespace dn
