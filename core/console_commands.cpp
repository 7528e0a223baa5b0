// The console file commands: information with levels and loudness, tempo, and conversion.
#include "core/console_commands.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/codec.h"
#include "core/con.h"
#include "core/ops.h"
#include "core/safe_save.h"
#include "core/untrusted.h"

namespace {

bool load_or_report(const std::string& path, codec::Audio* audio, codec::SourceInfo* info,
                    const char* format) {
  std::string error;
  if (codec::load(path, audio, info, &error, {}) == codec::ok) return true;
  con::printf(format, error.c_str());
  return false;
}

// The measurements and the tempo detection let running out of memory reach their caller; the
// console reports it like a load that ran out.
template <typename Command>
int reporting_memory(const char* format, Command command) {
  try {
    return command();
  } catch (const std::bad_alloc&) {
    con::printf(format, codec::fail("err.memory", "bad_alloc").c_str());
    return 1;
  }
}

// ---- Option values: the number at the start of the text, out-of-range values at the limit ----

int leading_int(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);  // saturates at the long long limits
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

float leading_float(const char* text) {
  const double v = std::strtod(text, nullptr);
  if (std::isnan(v)) return 0.0f;  // "nan" names no quality
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

// Options may stand anywhere, before or after the command; the last one given wins and the
// writer judges the values.
void read_options(const std::vector<std::string>& args, codec::ExportOptions* options) {
  for (size_t j = 1; j < args.size(); ++j) {
    const std::string& name = args[j - 1];
    const char* value = args[j].c_str();
    if (name == "--bits") options->bits = leading_int(value);
    if (name == "--kbps") options->kbps = leading_int(value);
    if (name == "--quality") options->quality = leading_float(value);
  }
}

// ---- The temporary output while a conversion runs ----

// The temporary file's name for the signal handler; null while no conversion writes.
std::atomic<const char*> g_pending_tmp{nullptr};

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Removes the temporary file and ends the process by the same signal, as if it had not been
// caught. Only async-signal-safe calls.
void on_stop_signal(int sig) {
  const char* tmp = g_pending_tmp.load();
  if (tmp) ::unlink(tmp);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // delivered once the handler returns
}

// While alive, a stop signal removes the temporary file, and a file size limit makes writes fail
// (the writer reports it) instead of killing the process beside a half-written file.
class PendingOutput {
 public:
  explicit PendingOutput(const std::string& tmp) {
    g_pending_tmp.store(tmp.c_str());
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals) sigaddset(&action.sa_mask, sig);
    for (size_t i = 0; i < std::size(kStopSignals); ++i) {
      ::sigaction(kStopSignals[i], nullptr, &saved_[i]);
      if (saved_[i].sa_handler != SIG_IGN) ::sigaction(kStopSignals[i], &action, nullptr);
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_xfsz_);
  }
  PendingOutput(const PendingOutput&) = delete;
  PendingOutput& operator=(const PendingOutput&) = delete;
  ~PendingOutput() {
    for (size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &saved_[i], nullptr);
    ::sigaction(SIGXFSZ, &saved_xfsz_, nullptr);
    g_pending_tmp.store(nullptr);
  }

 private:
  struct sigaction saved_[std::size(kStopSignals)] {};
  struct sigaction saved_xfsz_ {};
};

// Encodes into the temporary file and moves it over the output only when the encoder succeeded,
// so an existing output survives every failure and interruption.
bool save_replacing(const std::string& output, const codec::Audio& audio,
                    const codec::ExportOptions& options, std::string* error) {
  safe_save::Target target;
  if (!safe_save::prepare(output, &target, error)) return false;
  const PendingOutput pending(target.tmp);
  if (codec::save(target.tmp, audio, options, error, {}) != codec::ok) {
    safe_save::discard(target);
    return false;
  }
  return safe_save::commit(target, error);
}

}  // namespace

int run_info(const std::vector<std::string>& args, size_t index) {
  return reporting_memory("FEHLER: %s\n", [&] {
    codec::Audio audio;
    codec::SourceInfo source;
    if (!load_or_report(args[index + 1], &audio, &source, "FEHLER: %s\n")) return 1;
    const ops::Measurement m = ops::measure(audio.channels, audio.rate);
    const codec::FormatInfo* row = codec::info(source.format);
    con::printf("Format:   %s, %d Hz, %d Kanaele (Datei: %d), %d Bit%s\n", row ? row->name : "?",
                audio.rate, static_cast<int>(audio.channels.size()), source.channels, source.bits,
                source.is_float ? " float" : "");
    const long long frames = audio.channels.empty() ? 0 : static_cast<long long>(audio.channels[0].size());
    con::printf("Laenge:   %lld Werte = %.3f s\n", frames, static_cast<double>(frames) / audio.rate);
    if (source.frames_announced > frames)
      con::printf("Warnung:  Datei endet vorzeitig, %lld von %lld Werten gelesen\n", frames,
                  static_cast<long long>(source.frames_announced));
    else if (source.damaged)
      con::printf("Warnung:  Datei beschaedigt, %lld Werte gelesen\n", frames);
    for (int c = 0; c < m.channels; ++c)
      con::printf("Kanal %d:  Spitze %.2f dBFS, RMS %.2f dBFS, uebersteuert %lld\n", c, m.peak_db[c],
                  m.rms_db[c], static_cast<long long>(m.clipped[c]));
    con::printf("Lautheit: %.2f LUFS\n", m.lufs);
    for (size_t i = 0; i < audio.markers.size(); ++i)
      con::printf("Marke %zu:  %lld \"%s\"\n", i + 1,
                  static_cast<long long>(audio.markers[i].position),
                  untrusted::printable(audio.markers[i].name).c_str());
    return 0;
  });
}

int run_bpm(const std::vector<std::string>& args, size_t index) {
  return reporting_memory("FEHLER: %s\n", [&] {
    codec::Audio audio;
    codec::SourceInfo source;
    if (!load_or_report(args[index + 1], &audio, &source, "FEHLER: %s\n")) return 1;
    const ops::Tempo t = ops::detect_bpm(audio.channels, audio.rate, {});
    con::printf("%.1f BPM (Sicherheit %.2f, oder %.1f)\n", t.bpm, t.confidence, t.alt_bpm);
    return 0;
  });
}

int run_convert(const std::vector<std::string>& args, size_t index) {
  return reporting_memory("FEHLER beim Schreiben: %s\n", [&] {
    const std::string& input = args[index + 1];
    const std::string& output = args[index + 2];
    codec::Audio audio;
    codec::SourceInfo source;
    if (!load_or_report(input, &audio, &source, "FEHLER beim Laden: %s\n")) return 1;
    codec::ExportOptions options;  // WAV, 24 bits, FLAC 5, quality 6, 192 kbit/s, VBR, dither
    options.format = codec::from_extension(output);
    if (options.format == codec::Format::none) {
      con::print("FEHLER: Zielformat unbekannt (Endung)\n");
      return 2;
    }
    // Re-encoding a file over itself would lose it to any failure, and lossy formats degrade it.
    if (safe_save::same_file(input, output)) {
      con::print("FEHLER: Ausgabe und Eingabe sind dieselbe Datei\n");
      return 2;
    }
    read_options(args, &options);
    std::string error;
    if (!save_replacing(output, audio, options, &error)) {
      con::printf("FEHLER beim Schreiben: %s\n", error.c_str());
      return 1;
    }
    con::printf("OK: %s\n", untrusted::printable(output).c_str());
    return 0;
  });
}
