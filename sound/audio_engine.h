// audio engine internals shared by the playback, recording and device parts of module audio:
// the run records and statics, the error slot, the bounded join, the pure block and meter
// arithmetic. Not for use outside sound/ (tests excepted).
// Lifetime: whatever a detached thread may still touch while the process destroys its statics
// (the error slot, the log gate, the meters) lives in storage that is never destroyed.
#pragma once

#include <pulse/proplist.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/codec.h"
#include "sound/audio_pulse.h"

namespace audio {

// A T built at static initialisation and never destroyed.
template <class T>
class Forever {
 public:
  Forever() { new (buf_) T(); }
  T& get() { return *std::launder(reinterpret_cast<T*>(buf_)); }

 private:
  alignas(T) unsigned char buf_[sizeof(T)];
};

constexpr const char* kClient = "Orvantel";
constexpr int kBlockFrames = 1024;  // playback frames per write
constexpr int kRingSize = 256;
constexpr int kPlayJoinMs = 250;
constexpr int kRecJoinMs = 400;
constexpr int kMonJoinMs = 250;

// ---- errors, log, threads ----

// Any thread: stores key in the error slot and logs "Audio: key (detail)".
void set_error(const std::string& key, const std::string& detail);
void clear_error();
// Engine threads log through here: once the process has begun to exit, the lines are dropped,
// because the log's own storage is about to be destroyed under a detached thread.
void thread_warn(const std::string& message);
// Arms the exit guard of thread_warn; called before the first engine thread starts.
void arm_exit_guard();
// UI thread: true when done is set within timeout_ms (checked every 5 ms).
bool wait_done(const std::atomic<bool>& done, int timeout_ms);
// UI thread: joins t when done is set within timeout_ms, else detaches it
// with the warning name + ": " + why + " - thread detached".
void join_or_detach(std::thread& t, const std::atomic<bool>& done, int timeout_ms, const char* name,
                    const char* why = "input delivers no data");

// ---- meters ----

extern MeterAcc g_out_meter;
extern MeterAcc g_in_meter;
// Raises the per-side peak and RMS maxima by one interleaved block; side c reads channel
// min(c, channels - 1), so a mono block shows on both sides. Sets fresh.
void meter_block(MeterAcc& acc, const float* interleaved, int frames, int channels);
void take(MeterAcc& acc, Meter* out);

// ---- playback blocks (pure) ----

struct BlockMark {
  int64_t written_before = 0;  // frames handed to the server before this block
  int64_t doc_pos = 0;         // document frame of the block's first frame
  int32_t frames = 0;
};

// The fixed part of a run.
struct PlayRange {
  int64_t end = -1;  // < 0: the document end; clamped to the length for every block
  bool loop = false;
  int64_t loop_start = 0;
  int64_t fade_max = 0;  // longest seam crossfade, rate / 200
};

// Where the run stands between two blocks.
struct PlayCursor {
  int64_t pos = 0;
  int64_t xf_src = -1;  // tail frame faded out across the loop seam; -1 without a crossfade
  int64_t xf_len = 0;
  int64_t xf_i = 0;
};

struct Block {
  int64_t pos = 0;  // document frame of the first frame
  int frames = 0;   // 0: the range is done
};

// Copies the next block (at most kBlockFrames frames) of channels into out as interleaved stereo,
// wrapping at the end of a loop and crossfading the seam, and advances the cursor past it. The
// caller holds the document's lock shared.
Block next_block(const Channels& channels, const PlayRange& range, PlayCursor& cursor, float* out);
// The document frame at stream frame heard (frames handed to the server, less its latency), by
// the newest block that began at or before it; start when no block qualifies.
int64_t heard_position(const BlockMark* ring, int head, int count, int64_t heard, int64_t start);

// ---- run records ----

// One playback run, shared by the engine and its thread.
struct PlayRun {
  std::atomic<bool> run{true};       // wanted
  std::atomic<bool> playing{true};   // not yet ended
  std::atomic<bool> finished{false};  // ended by itself or could not open its stream
  std::atomic<bool> done{false};     // the thread's last step
  // Held by the thread while it reads the document or runs the insert. stop() takes it once after
  // clearing run, so a thread still closing its stream afterwards never touches either again.
  std::mutex gate;
  doc::Document* doc = nullptr;
  std::string device;
  int rate = 0;
  int64_t start = 0;
  PlayRange range;
  std::mutex pos_mu;  // ring, ring_head, ring_count
  BlockMark ring[kRingSize];
  int ring_head = 0;
  int ring_count = 0;
  std::atomic<int64_t> written{0};
  std::atomic<int64_t> latency{0};
  bool started = false;  // UI thread only: handed to a thread (a run may wait for the last one)
  // UI thread only: the latest stream frame reported as heard. The server's latency estimate may
  // grow between two blocks, which must not move the playhead back.
  int64_t heard = 0;
};

struct Player {
  std::thread thread;
  std::shared_ptr<PlayRun> current;    // the latest run; it may still wait for the thread
  std::shared_ptr<PlayRun> on_thread;  // the run thread executes, until it is joined
  std::shared_ptr<fxchain::Live> insert;
  std::mutex insert_mu;
};

struct RecRun {
  std::atomic<bool> run{true};
  std::atomic<bool> active{true};
  std::atomic<bool> done{false};
  FILE* file = nullptr;
  std::mutex mu;  // file, close_late and the setting of done
  bool close_late = false;
  std::string path;
  std::atomic<int64_t> frames{0};
  int rate = 0;
  int channels = 0;
  std::string device;
  ~RecRun();
};

struct Recorder {
  std::thread thread;
  std::shared_ptr<RecRun> current;
};

struct MonRun {
  std::atomic<bool> run{true};
  std::atomic<bool> active{true};
  std::atomic<bool> done{false};
};

struct Monitor {
  std::thread thread;
  std::shared_ptr<MonRun> current;
  std::string device;
};

struct DevCache {
  std::mutex mu;
  std::vector<Device> outputs;
  std::vector<Device> inputs;
  std::atomic<int64_t> version{0};
  std::thread thread;
  std::atomic<bool> run{false};
  std::condition_variable wake;
};

extern std::string g_output;
extern std::mutex g_out_mu;
extern Player g_play;
extern Recorder g_rec;
extern std::string g_server;
extern std::mutex g_server_mu;
extern Monitor g_mon;
extern DevCache g_dev;

// ---- what the parts ask of each other ----

// A current recording is active and wanted.
bool recording_running();
void monitor_stop();
void devices_stop();

// ---- device texts (pure) ----

// A property's value, "" when it or the list is missing.
std::string prop(const pa_proplist* list, const char* key);
// ", label value" for each hardware property present, in a fixed order.
std::string hw_details(const pa_proplist* list);
// Names with "*" for the default, each ended by "|": what counts as a change of the lists.
std::string dev_sig(const std::vector<Device>& list);
// The audio section of a crash report.
std::vector<std::string> report_lines(const std::string& server, const std::vector<Device>& outputs,
                                      const std::vector<Device>& inputs);

}  // namespace audio
