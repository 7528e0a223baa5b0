// The console file commands: information with levels and loudness, tempo, and conversion.
#include "core/console_commands.h"

#include <cstdlib>

#include "core/codec.h"
#include "core/con.h"
#include "core/ops.h"

namespace {

// Marker names come from the file: a crafted name must not drive the terminal.
std::string printable(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return out;
}

bool load_or_report(const std::string& path, codec::Audio* audio, codec::SourceInfo* info,
                    const char* format) {
  std::string error;
  if (codec::load(path, audio, info, &error, {}) == codec::ok) return true;
  con::printf(format, error.c_str());
  return false;
}

}  // namespace

int run_info(const std::vector<std::string>& args, size_t index) {
  codec::Audio audio;
  codec::SourceInfo source;
  if (!load_or_report(args[index + 1], &audio, &source, "FEHLER: %s\n")) return 1;
  const ops::Measurement m = ops::measure(audio.channels, audio.rate);
  const codec::FormatInfo* row = codec::info(source.format);
  con::printf("Format:   %s, %d Hz, %d Kanaele (Datei: %d), %d Bit%s\n", row ? row->name : "?", audio.rate,
              static_cast<int>(audio.channels.size()), source.channels, source.bits,
              source.is_float ? " float" : "");
  const long long frames = audio.channels.empty() ? 0 : static_cast<long long>(audio.channels[0].size());
  con::printf("Laenge:   %lld Werte = %.3f s\n", frames, static_cast<double>(frames) / audio.rate);
  for (int c = 0; c < m.channels; ++c)
    con::printf("Kanal %d:  Spitze %.2f dBFS, RMS %.2f dBFS, uebersteuert %lld\n", c, m.peak_db[c],
                m.rms_db[c], static_cast<long long>(m.clipped[c]));
  con::printf("Lautheit: %.2f LUFS\n", m.lufs);
  for (size_t i = 0; i < audio.markers.size(); ++i)
    con::printf("Marke %zu:  %lld \"%s\"\n", i + 1, static_cast<long long>(audio.markers[i].position),
                printable(audio.markers[i].name).c_str());
  return 0;
}

int run_bpm(const std::vector<std::string>& args, size_t index) {
  codec::Audio audio;
  codec::SourceInfo source;
  if (!load_or_report(args[index + 1], &audio, &source, "FEHLER: %s\n")) return 1;
  const ops::Tempo t = ops::detect_bpm(audio.channels, audio.rate, {});
  con::printf("%.1f BPM (Sicherheit %.2f, oder %.1f)\n", t.bpm, t.confidence, t.alt_bpm);
  return 0;
}

int run_convert(const std::vector<std::string>& args, size_t index) {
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
  // Options may stand anywhere, before or after the command; the last one given wins and the
  // writer judges the values.
  for (size_t j = 1; j < args.size(); ++j) {
    const std::string& name = args[j - 1];
    const char* value = args[j].c_str();
    if (name == "--bits") options.bits = static_cast<int>(std::strtol(value, nullptr, 10));
    if (name == "--kbps") options.kbps = static_cast<int>(std::strtol(value, nullptr, 10));
    if (name == "--quality") options.quality = static_cast<float>(std::strtod(value, nullptr));
  }
  std::string error;
  if (codec::save(output, audio, options, &error, {}) != codec::ok) {
    con::printf("FEHLER beim Schreiben: %s\n", error.c_str());
    return 1;
  }
  con::printf("OK: %s\n", output.c_str());
  return 0;
}
