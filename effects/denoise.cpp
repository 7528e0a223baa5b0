/*
 * Cuts audio into overlapping windowed frames, scales each frequency bin by a gain derived from
 * measured noise, and adds the frames back together. make_profile measures the noise;
 * Denoiser::process collects samples and runs frame whenever another quarter of the window has
 * arrived. render drives a Denoiser over whole channels and has its delay trimmed, while Unit
 * wraps one for playback and picks up new settings between blocks. Profile and Denoiser must agree
 * on rate and FFT size, because powers are compared bin by bin.
 */
#include "effects/denoise.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/dsp.h"
#include "core/fft.h"

namespace dn {

namespace {

constexpr int kRenderBlock = 8192;
// Lower bound for profile powers, which frame divides by; digital silence would otherwise give
// zero.
constexpr float kNoiseFloor = 1e-20f;
// The 20 % point of an exponential distribution of mean 1: turns the percentile into a mean.
constexpr float kPercentileToMean = 0.223f;

// The periodic window of the overlapped analysis frames.
std::vector<float> hann(int n) { return dsp::hann(n, n); }

}  // namespace

// Doubling the size at high rates keeps the bins about equally wide: 48000 / 2048 and 96000 / 4096
// are both 23.4 Hz.
int fft_size(int rate) { return rate <= 50000 ? 2048 : 4096; }

Denoiser::Denoiser(int rate, int channels)
    : rate_(rate),
      channels_(std::clamp(channels, 1, 2)),
      size_(fft_size(rate)),
      hop_(size_ / 4),
      bins_(size_ / 2 + 1),
      window_(hann(size_)) {
  for (int c = 0; c < channels_; ++c) {
    in_[c].resize(size_);
    out_[c].resize(size_);
    acc_[c].resize(2 * size_);
    re_[c].resize(size_);
    im_[c].resize(size_);
  }
  target_.resize(bins_);
  smoothed_.resize(bins_);
  held_.resize(bins_);
  power_.resize(bins_);
  log_target_.resize(bins_);
  reset();
}

void Denoiser::set(const Params& params) { params_ = params; }

std::shared_ptr<const Profile> Denoiser::set_profile(const std::shared_ptr<const Profile>& profile) {
  // Moved out and handed back, so this call does not free the old profile itself.
  std::shared_ptr<const Profile> previous = std::move(profile_);
  profile_.reset();
  // A profile of another rate would gate the wrong frequencies although its size fits.
  if (profile && profile->fft_size == size_ && profile->rate == rate_ &&
      profile->noise.size() == static_cast<size_t>(bins_))
    profile_ = profile;
  return previous;
}

void Denoiser::reset() {
  for (int c = 0; c < channels_; ++c) {
    std::fill(in_[c].begin(), in_[c].end(), 0.0f);
    std::fill(out_[c].begin(), out_[c].end(), 0.0f);
    std::fill(acc_[c].begin(), acc_[c].end(), 0.0f);
    std::fill(re_[c].begin(), re_[c].end(), 0.0f);
    std::fill(im_[c].begin(), im_[c].end(), 0.0f);
  }
  std::fill(target_.begin(), target_.end(), 1.0f);
  std::fill(smoothed_.begin(), smoothed_.end(), 1.0f);
  std::fill(held_.begin(), held_.end(), 1.0f);
  std::fill(power_.begin(), power_.end(), 0.0f);
  // Writing starts in the last quarter, with silence as the older three, so the first frame runs
  // after one hop instead of a full window.
  pos_ = size_ - hop_;
}

// Each input sample goes into the newest quarter of in_ while the output at the same offset is
// taken from out_. A sample is covered by four frames and leaves in the hop after the fourth,
// which makes the delay four hops: 4 * 512 = 2048 samples at 48000 Hz. Block sizes need no
// relation to the hop.
void Denoiser::process(float* data, int frames) {
  const int first_out = size_ - hop_;
  for (int f = 0; f < frames; ++f) {
    float* s = data + static_cast<size_t>(f) * channels_;
    for (int c = 0; c < channels_; ++c) {
      // The input must be stored first, since the next line overwrites it in place.
      in_[c][pos_] = s[c];
      s[c] = out_[c][pos_ - first_out];
    }
    if (++pos_ == size_) {
      pos_ = first_out;
      frame();
    }
  }
  // A non-finite sample would stay in the overlap-add and the gains for good.
  if (dsp::silence_if_not_finite(data,
                                 static_cast<size_t>(frames) * static_cast<size_t>(channels_)))
    reset();
}

// Works in four stages: average power, gain per bin, smoothing across frequency and time, then
// resynthesis. The spectra left in re_ and im_ by the first stage are the ones the last stage
// scales. The channels share one set of gains, so the reduction does not shift the stereo balance.
void Denoiser::frame() {
  const int n = size_, hop = hop_, bins = bins_;
  std::fill(power_.begin(), power_.end(), 0.0f);
  for (int c = 0; c < channels_; ++c) {
    float* re = re_[c].data();
    float* im = im_[c].data();
    for (int i = 0; i < n; ++i) {
      re[i] = in_[c][i] * window_[i];
      im[i] = 0.0f;
    }
    fft::transform(re, im, n, false);
    for (int k = 0; k < bins; ++k)
      power_[k] += (re[k] * re[k] + im[k] * im[k]) / static_cast<float>(channels_);
  }

  // Lowest gain a bin can get; 18 dB gives 0.126.
  const float floor = params_.reduction > 0 ? std::pow(10.0f, -params_.reduction / 20.0f) : 1.0f;
  // Divided by 10, not 20, because it scales powers: 6 dB raises the threshold 3.98 times.
  const float s = std::pow(10.0f, params_.sensitivity / 10.0f);
  const Profile* profile = profile_.get();
  if (profile) {
    for (int k = 0; k < bins; ++k) {
      const float r = power_[k] / (profile->noise[k] * s);
      // Below the threshold the gain falls with the square of the power ratio towards the floor:
      // with a floor of 0.126, a ratio of 0.5 gives 0.126 + 0.874 * 0.25 = 0.344.
      target_[k] = r >= 1.0f ? 1.0f : floor + (1.0f - floor) * (r * r);
      // The ratio replaces the power here, and the smoothing loop tests it again.
      power_[k] = r;
    }
  } else {
    std::fill(target_.begin(), target_.end(), 1.0f);
  }

  // Geometric mean over the neighbourhood, so that one loud bin does not open a gated region.
  float smoothing = params_.smoothing;
  if (!(smoothing >= 0.0f)) smoothing = 0.0f;  // NaN too
  const int y = static_cast<int>(std::lround(std::min(smoothing, 16.0f)));
  for (int k = 0; k < bins; ++k) log_target_[k] = std::log(static_cast<double>(std::max(target_[k], 1e-6f)));
  for (int k = 0; k < bins; ++k) {
    // At the ends of the spectrum the neighbourhood is cut short and the mean divides by the bins
    // really used: bin 0 with a reach of 3 averages 4 bins.
    const int lo = std::max(0, k - y), hi = std::min(bins - 1, k + y);
    double sum = 0;
    for (int j = lo; j <= hi; ++j) sum += log_target_[j];
    smoothed_[k] = static_cast<float>(std::exp(sum / (hi - lo + 1)));
    // A bin at twice the threshold power passes whole, so quiet neighbours cannot pull a narrow
    // tone down.
    if (profile && power_[k] >= 2.0f) smoothed_[k] = 1.0f;
  }

  const float hop_ms = static_cast<float>(hop) * 1000.0f / static_cast<float>(rate_);
  // Release factor per hop, from reduction / release in dB per ms. At 48000 Hz a hop lasts 10.67
  // ms, so 18 dB in 120 ms is 1.6 dB per hop, a factor of 0.832. The lower limits keep the gain
  // falling and the divisor above zero.
  const float d = std::pow(10.0f, -hop_ms * std::max(0.5f, params_.reduction) /
                                       std::max(10.0f, params_.release) / 20.0f);
  // Gains rise at once but fall by at most the release factor per hop, and they stop at the floor.
  for (int k = 0; k < bins; ++k) held_[k] = std::max({held_[k] * d, floor, smoothed_[k]});
  const bool residual = params_.residual;

  // Hann analysis and synthesis at four overlaps sum to 1.5; the inverse FFT adds a factor n.
  const float scale = 1.0f / (1.5f * static_cast<float>(n));
  for (int c = 0; c < channels_; ++c) {
    float* re = re_[c].data();
    float* im = im_[c].data();
    for (int k = 0; k < bins; ++k) {
      const float g = residual ? 1.0f - held_[k] : held_[k];
      re[k] *= g;
      im[k] *= g;
    }
    // The gains reached only bins 0 to n/2. The upper half must be their complex conjugate for the
    // inverse transform to be real; bins 0 and n/2 are their own mirror.
    for (int k = 1; k < n / 2; ++k) {
      re[n - k] = re[k];
      im[n - k] = -im[k];
    }
    fft::transform(re, im, n, true);
    float* acc = acc_[c].data();
    for (int i = 0; i < n; ++i) acc[i] += window_[i] * re[i] * scale;
    // The oldest hop has now received all four overlapping frames and can go out. It must be
    // copied before the shift below overwrites it.
    std::memcpy(out_[c].data(), acc, sizeof(float) * hop);
    std::memmove(acc, acc + hop, sizeof(float) * (2 * n - hop));
    std::fill(acc + 2 * n - hop, acc + 2 * n, 0.0f);
    // Keeps the newest three quarters as history; process overwrites the last quarter before the
    // next frame.
    std::memmove(in_[c].data(), in_[c].data() + hop, sizeof(float) * (n - hop));
  }
}

std::shared_ptr<const Profile> make_profile(const Channels& channels, int rate, bool automatic) {
  if (channels.empty() || rate < 1 || !fxchain::same_length(channels)) return nullptr;
  const int64_t len = static_cast<int64_t>(channels[0].size());
  if (len < rate / 10) return nullptr;

  auto p = std::make_shared<Profile>();
  const int n = fft_size(rate), hop = n / 4, bins = n / 2 + 1;
  p->fft_size = n;
  p->rate = rate;
  p->seconds = static_cast<double>(len) / rate;
  p->automatic = automatic;
  p->noise.assign(bins, 0.0f);

  // Audio shorter than one window gives a single zero-padded frame. One second at 48000 Hz gives
  // (48000 - 2048) / 512 + 1 = 90 frames.
  const int64_t frames = len < n ? 1 : (len - n) / hop + 1;
  // Limits memory for long files: at most 5999 values are kept per bin. 9000 frames give a stride
  // of 3 and 3000 values.
  const int64_t stride = automatic && frames > 5999 ? frames / 3000 : 1;
  // Rounded up to equal the number of passes of the loop below, which keeps u inside samples.
  const int64_t used = (frames + stride - 1) / stride;
  std::vector<float> samples;  // automatic: bin-major, used values per bin
  if (automatic) samples.resize(static_cast<size_t>(bins) * used);

  const std::vector<float> window = hann(n);
  std::vector<float> re(n), im(n);
  std::vector<double> sum(bins);
  const size_t nch = channels.size();
  for (int64_t j = 0, u = 0; j < frames; j += stride, ++u) {
    std::fill(sum.begin(), sum.end(), 0.0);
    const int64_t start = j * hop;
    for (const auto& ch : channels) {
      for (int i = 0; i < n; ++i) {
        const int64_t at = start + i;
        re[i] = at < len ? ch[at] * window[i] : 0.0f;
        im[i] = 0.0f;
      }
      fft::transform(re.data(), im.data(), n, false);
      for (int k = 0; k < bins; ++k) sum[k] += re[k] * re[k] + im[k] * im[k];
    }
    for (int k = 0; k < bins; ++k) {
      const double v = sum[k] / static_cast<double>(nch);
      if (automatic)
        samples[static_cast<size_t>(k) * used + u] = static_cast<float>(v);
      else
        p->noise[k] += static_cast<float>(v);
    }
  }

  for (int k = 0; k < bins; ++k) {
    float& v = p->noise[k];
    if (automatic) {
      const auto first = samples.begin() + static_cast<ptrdiff_t>(k) * used;
      // With 90 values this is index 18. nth_element reorders just this bin's stretch, which is
      // contiguous because of the bin-major layout.
      const auto nth = first + used / 5;
      std::nth_element(first, nth, first + used);
      v = *nth / kPercentileToMean;
    } else {
      v /= static_cast<float>(std::max<int64_t>(1, used));
    }
    v = std::max(v, kNoiseFloor);
  }
  return p;
}

bool render(Channels& channels, int rate, const Params& params, std::shared_ptr<const Profile> profile,
            const Progress& progress) {
  if (channels.empty() || channels[0].empty()) return true;
  if (!fxchain::same_length(channels)) return false;
  // Channels beyond the second are left as they are.
  const int lanes = channels.size() == 1 ? 1 : 2;
  Denoiser den(rate, lanes);
  den.set(params);
  den.set_profile(profile);
  profile.reset();
  // render_aligned feeds silence after the end to flush the delay and discards the first
  // den.size() output frames.
  return fxchain::render_aligned(channels, lanes, kRenderBlock, den.size(),
                                 [&](float* data, int frames) { den.process(data, frames); }, progress);
}

namespace {

int unit_rate(float rate) {
  // A rate no engine can use (NaN, zero, absurd) would make the conversion itself undefined.
  return rate >= 1.0f && rate <= 1e7f ? static_cast<int>(rate) : 48000;
}

}  // namespace

Unit::Unit(float rate) : den_(unit_rate(rate), 2) {}

// Clearing retired_ and setting dirty_ under one lock is what lets process store into retired_
// without freeing anything. A hand-over that process has not yet picked up is simply replaced.
void Unit::set_dn(const Params& params, std::shared_ptr<const Profile> profile) {
  std::shared_ptr<const Profile> drop_pending, drop_retired;
  {
    std::lock_guard<std::mutex> lock(mu_);
    pending_ = params;
    drop_pending = std::move(pending_profile_);
    pending_profile_ = std::move(profile);
    drop_retired = std::move(retired_);
    dirty_ = true;
  }
  // Released here, on the UI thread, outside the lock that the playback thread tries.
}

// If the lock is busy, the block runs with the old settings and dirty_ stays set, so a later block
// picks up the change.
void Unit::process(float* data, int frames) {
  if (frames < 1) return;
  std::unique_lock<std::mutex> lock(mu_, std::try_to_lock);
  if (lock.owns_lock() && dirty_) {
    den_.set(pending_);
    // Every hand-over since the last one went through set_dn, which emptied retired_, so this
    // parks the old profile without dropping anything here.
    retired_ = den_.set_profile(pending_profile_);
    dirty_ = false;
  }
  // Released before the filtering, so set_dn waits for the hand-over at most and not for a whole
  // block.
  if (lock.owns_lock()) lock.unlock();
  den_.process(data, frames);
}

}  // namespace dn
