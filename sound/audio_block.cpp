// The engine's arithmetic without the server: block assembly, heard position, meters, device texts.
#include <algorithm>
#include <cmath>

#include "sound/audio_engine.h"

namespace audio {

MeterAcc g_out_meter;
MeterAcc g_in_meter;

namespace {

// One writer per accumulator, so a load and a store raise the maximum.
void raise(std::atomic<float>& max, float v) {
  if (v > max.load(std::memory_order_relaxed)) max.store(v, std::memory_order_relaxed);
}

}  // namespace

// Keeps the loudest peak and RMS since the last take(). With one channel both sides read channel
// 0; channels must be at least 1.
void meter_block(MeterAcc& acc, const float* interleaved, int frames, int channels) {
  for (int side = 0; side < 2; ++side) {
    const int c = std::min(side, channels - 1);
    float peak = 0.0f;
    double sum = 0.0;
    for (int i = 0; i < frames; ++i) {
      const float v = interleaved[static_cast<size_t>(i) * channels + c];
      peak = std::max(peak, std::fabs(v));
      sum += static_cast<double>(v) * v;
    }
    // The divisor is at least 1, so an empty block yields 0 instead of NaN.
    const float rms = static_cast<float>(std::sqrt(sum / std::max(frames, 1)));
    raise(side ? acc.peak_r : acc.peak_l, peak);
    raise(side ? acc.rms_r : acc.rms_l, rms);
  }
  acc.fresh.store(true, std::memory_order_relaxed);
}

// Each exchange reads and clears in one step, so the next call covers only later blocks.
void take(MeterAcc& acc, Meter* out) {
  out->peak_l = acc.peak_l.exchange(0.0f);
  out->rms_l = acc.rms_l.exchange(0.0f);
  out->peak_r = acc.peak_r.exchange(0.0f);
  out->rms_r = acc.rms_r.exchange(0.0f);
  out->fresh = acc.fresh.exchange(false);
}

// Fills out with up to kBlockFrames stereo pairs and advances cur; a count of 0 means the end was
// reached without a usable loop. Length comes from channel 0, so a second channel must be at least
// as long.
Block next_block(const Channels& channels, const PlayRange& range, PlayCursor& cur, float* out) {
  const int64_t length = channels.empty() ? 0 : static_cast<int64_t>(channels[0].size());
  const int64_t end = (range.end < 0 || range.end > length) ? length : range.end;
  int64_t avail;
  if (cur.pos < end) {
    // A block stops at the range end, possibly short; the jump to the loop start waits for the
    // next call.
    avail = end - cur.pos;
  } else if (range.loop && range.loop_start < end) {
    cur.pos = range.loop_start;
    cur.xf_src = end;
    // At most a quarter of the loop is faded: a 400-frame loop fades over 100 frames, or fade_max
    // if that is smaller.
    cur.xf_len = std::min(range.fade_max, (end - cur.pos) / 4);
    cur.xf_i = 0;
    avail = end - cur.pos;
  } else {
    return {cur.pos, 0};
  }
  const int n = static_cast<int>(std::min<int64_t>(kBlockFrames, avail));
  const float* left = channels[0].data() + cur.pos;
  const float* right = channels.size() > 1 ? channels[1].data() + cur.pos : left;
  for (int i = 0; i < n; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  const std::vector<float>& tail_r = channels.size() > 1 ? channels[1] : channels[0];
  // The fade index lives in the cursor, so a fade longer than one block continues in the next
  // call.
  for (int i = 0; i < n && cur.xf_src >= 0 && cur.xf_i < cur.xf_len; ++i, ++cur.xf_i) {
    // Fades from what follows the loop end into the loop start.
    const float g = 1.0f - (static_cast<float>(cur.xf_i) + 0.5f) / static_cast<float>(cur.xf_len);
    const int64_t t = cur.xf_src + cur.xf_i;
    const float tl = t < length ? channels[0][static_cast<size_t>(t)] : 0.0f;
    const float tr = t < length ? tail_r[static_cast<size_t>(t)] : 0.0f;
    out[2 * i] = out[2 * i] * (1.0f - g) + tl * g;
    out[2 * i + 1] = out[2 * i + 1] * (1.0f - g) + tr * g;
  }
  // Also ends a fade of length 0, which a loop under 4 frames gets.
  if (cur.xf_i >= cur.xf_len) cur.xf_src = -1;
  const Block block{cur.pos, n};
  cur.pos += n;
  return block;
}

// Searches from the newest mark back for the block being heard. A mark with written_before 9600,
// doc_pos 48000 and 480 frames turns heard 9700 into 48100; the cap holds later values at 48480
// until a newer mark applies. If no mark matches, start is returned.
int64_t heard_position(const BlockMark* ring, int head, int count, int64_t heard, int64_t start) {
  for (int k = 1; k <= count; ++k) {
    // Adding kRingSize keeps the index valid when head - k is negative: head 0 and k 1 give the
    // last slot.
    const BlockMark& m = ring[((head - k) % kRingSize + kRingSize) % kRingSize];
    if (m.written_before <= heard) return m.doc_pos + std::min<int64_t>(heard - m.written_before, m.frames);
  }
  return start;
}

std::string prop(const pa_proplist* list, const char* key) {
  if (!list) return {};
  const char* v = pa_proplist_gets(list, key);
  return v ? v : "";
}

std::string hw_details(const pa_proplist* list) {
  if (!list) return {};
  std::string codec = prop(list, "api.bluez5.codec");
  // The second key is asked only when the first gives nothing.
  if (codec.empty()) codec = prop(list, "bluetooth.codec");
  const std::pair<const char*, std::string> rows[] = {
      {"api", prop(list, "device.api")},
      {"bus", prop(list, "device.bus")},
      {"vendor", prop(list, "device.vendor.name")},
      {"product", prop(list, "device.product.name")},
      {"card", prop(list, "alsa.card_name")},
      {"profile", prop(list, "device.profile.description")},
      {"codec", codec},
  };
  std::string out;
  for (const auto& [label, value] : rows)
    if (!value.empty()) out += std::string(", ") + label + " " + value;
  return out;
}

// Joins names in list order, so a reordering or a new default changes the result but a new
// description does not. A default "a" followed by "b" gives "a*|b|".
std::string dev_sig(const std::vector<Device>& list) {
  std::string sig;
  for (const Device& d : list) {
    sig += d.name;
    if (d.is_default) sig += "*";
    sig += "|";
  }
  return sig;
}

std::vector<std::string> report_lines(const std::string& server, const std::vector<Device>& outputs,
                                      const std::vector<Device>& inputs) {
  std::vector<std::string> lines{"Sound server: " + (server.empty() ? std::string("not reachable") : server)};
  const auto line = [](const char* kind, const Device& d) {
    return std::string(kind) + " " + d.name + (d.is_default ? " [default]" : "") + ": " + d.description +
           ", " + d.details;
  };
  for (const Device& d : outputs) lines.push_back(line("Output", d));
  // Monitor sources are left out of the input lines.
  for (const Device& d : inputs)
    if (!d.is_monitor) lines.push_back(line("Input", d));
  return lines;
}

}  // namespace audio
