// audio: the sound device engine on the PulseAudio sound server. Playback of a document range
// (looping with a crossfaded seam, a live effect insert, the output meter, the heard position),
// recording into a spool file, the input level monitor and the cached device lists, each on a
// thread of its own.
// Threads: every function here is called from the UI thread only. No call waits long for the
// sound server. A recording or monitor thread that does not come back within a few hundred
// milliseconds is detached (with a log warning) and ends by itself, touching only its own
// reference-counted run record, the meters, the error slot and the log. The playback thread is
// always joined: a stop that does not complete in time is completed by finish_stop() on a later
// frame, and a play meanwhile waits for it, so there is never more than one playback thread and
// server connection.
// Errors: failures are reported only through last_error() as one of the keys "audio.no_server",
// "audio.write_failed", "audio.no_input", "audio.read_failed", "audio.no_lock"; the technical
// detail goes to the log.
// Units: frames (int64) and Hz; levels are linear full scale, unclamped.
// shutdown() must run before static destruction (the program registers it with atexit).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace doc {
struct Document;
}
namespace fxchain {
class Live;
}

namespace audio {

// Level maxima since the last take.
struct Meter {
  float peak_l = 0.0f;
  float rms_l = 0.0f;
  float peak_r = 0.0f;
  float rms_r = 0.0f;
  bool fresh = false;  // at least one block was measured
};

// The accumulator behind a meter: one writer raises the maxima, the UI takes them by exchange.
struct MeterAcc {
  std::atomic<float> peak_l{0.0f};
  std::atomic<float> rms_l{0.0f};
  std::atomic<float> peak_r{0.0f};
  std::atomic<float> rms_r{0.0f};
  std::atomic<bool> fresh{false};
};

// A device as the sound server names and describes it.
struct Device {
  std::string name;
  std::string description;  // the name when the server gives none
  bool is_default = false;
  bool is_monitor = false;  // an input that monitors an output
  std::string details;      // sample spec, then ", api ...", ", bus ..." and the like
};

// What a finished recording left behind; empty path and zeros when there was none.
struct RecordResult {
  std::string path;
  int64_t frames = 0;
  int rate = 0;
  int channels = 0;
};

// Playback. play stops any running playback first; false (nothing started) for a null document,
// no channels or an empty first channel. While the last stream still closes, the new run counts
// as playing from its start and begins in finish_stop once that stream has closed. end < 0
// plays to the end; loop_start < 0 loops back to the start.
bool play(doc::Document* doc, int64_t start, int64_t end, bool loop, int64_t loop_start);
// Ends playback at once for the caller (the document may go); the thread is joined within a
// short wait, else later by finish_stop.
void stop();
// Called every frame: joins a stopped playback thread once it has closed its stream, then starts
// a run that waited for it. False while a stopped thread is still closing.
bool finish_stop();
bool playing();
bool looping();
int playing_rate();  // 0 when not playing
// The document frame being heard now; -1 when not playing.
int64_t position();
// True exactly once after a run ended by itself or could not open its stream.
bool take_finished();
// Replaces the live effect insert (empty removes it); the previous one is released here.
void set_insert(std::shared_ptr<fxchain::Live> live);
// The live effect insert now in the playback path; empty when none.
std::shared_ptr<fxchain::Live> insert();
// The sink for the next play; empty for the server's default.
void set_output(const std::string& name);
void take_meter(Meter* out);

// Recording into a new spool file at path (see rec_spool). False while a recording runs, when
// this instance holds no identity lock ("audio.no_lock") or when the file cannot be created
// ("audio.read_failed").
bool record_start(int rate, int channels, const std::string& device, const std::string& path);
// Ends the current recording. Every frame counted in the result is in the file.
RecordResult record_stop();
bool recording();
// The recording ended by itself (device or disk failure) and still waits for record_stop.
bool record_ended();
int64_t recorded_frames();
void take_input_meter(Meter* out);

// Device lists, refreshed every 3 s on their own thread (started by the first of these calls).
std::vector<Device> cached_outputs();
std::vector<Device> cached_inputs();
// Raised whenever the lists change; 0 until the first listing.
int64_t devices_version();
// Receives the audio section of a crash report on the device-list thread whenever the lists
// change (the program hands in the crash reporter's). Set once at start-up, before the first
// listing; nullptr (the default) drops the section.
using DeviceReport = void (*)(const std::vector<std::string>& lines);
void set_device_report(DeviceReport report);
// One uncached listing on the calling thread.
std::vector<Device> outputs();
std::vector<Device> inputs();

// Called every frame: keeps a level-only capture of device (empty = default source) running
// while on is set and no recording runs; a monitor that failed is retried every 3 s.
void input_monitor(bool on, const std::string& device);
bool input_monitoring();

// The key of the last engine error, "" for none; cleared only by play and record_start.
std::string last_error();

// Stops the input monitor, the device-list thread, playback and a running recording, in this
// order; a recording's spool stays for the next start's rescue. Safe to call more than once.
void shutdown();

}  // namespace audio
