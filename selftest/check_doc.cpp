// Document and operation sections: edits with undo and redo, spilled undo steps, loudness,
// normalisation, resampling and a fade, all on audio built in memory.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "core/doc.h"
#include "core/ops.h"
#include "selftest/sections.h"
#include "core/test_signals.h"

namespace selftest {
using namespace test_signals;
namespace {

constexpr uint64_t kHugeRequest = 0x3fffffffffffffffULL;  // more than any machine: spill all

std::unique_ptr<doc::Document> adopted(int rate, Channels channels,
                                       std::vector<codec::Marker> markers = {},
                                       const std::string& path = "") {
  auto d = std::make_unique<doc::Document>();
  codec::Audio audio;
  audio.rate = rate;
  audio.channels = std::move(channels);
  audio.markers = std::move(markers);
  d->adopt(std::move(audio), path, codec::SourceInfo{});
  return d;
}

// Replaces the whole document by a copy of itself with every sample scaled: one undo step.
void replace_scaled(doc::Document& d, float factor) {
  const int64_t n = d.channels.empty() ? 0 : static_cast<int64_t>(d.channels[0].size());
  Channels copy = d.copy(0, n, 3);
  for (auto& ch : copy)
    for (float& s : ch) s *= factor;
  d.replace(0, n, std::move(copy), "op", d.selection);
}

// A document of 10 s of value whose one undo step (holding value) is spilled to disk.
std::unique_ptr<doc::Document> make_spilled_document(float value) {
  auto d = adopted(48000, Channels(2, std::vector<float>(480000, value)));
  replace_scaled(*d, -1.0f);
  d->ensure_ram(kHugeRequest);
  return d;
}

float at(const std::vector<float>& x, size_t i) { return i < x.size() ? x[i] : NAN; }
const std::vector<float>& left(const doc::Document& d) {
  static const std::vector<float> kNone;
  return d.channels.empty() ? kNone : d.channels[0];
}
const std::vector<float>& right(const doc::Document& d) {
  static const std::vector<float> kNone;
  return d.channels.size() < 2 ? kNone : d.channels[1];
}
int64_t marker_at(const doc::Document& d, size_t i) {
  return i < d.markers.size() ? d.markers[i].position : -1;
}

}  // namespace

void test_doc() {
  heading("Bearbeiten und Rueckgaengig:\n");
  {
    std::vector<float> ramp(48000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 48000.0f;
    const std::vector<float> reference = ramp;
    auto d = adopted(48000, Channels{ramp, ramp}, {{100, "a"}, {30000, "b"}}, "/tmp/x.wav");

    d->replace(10000, 10000, Channels(2), "op", {10000, 10000, 3});
    check(left(*d).size() == 38000 && at(left(*d), 10000) == reference[20000],
          "Loeschen verkuerzt und schliesst die Luecke");
    check(d->markers.size() == 2 && marker_at(*d, 1) == 20000 && marker_at(*d, 0) == 100,
          "Marke hinter dem Schnitt rueckt nach");
    check(d->dirty, "veraendert");

    d->undo();
    check(left(*d) == reference && d->markers.size() == 2 && marker_at(*d, 1) == 30000,
          "Rueckgaengig stellt Ton und Marken her");
    check(!d->dirty, "nach Rueckgaengig wieder unveraendert");

    d->redo();
    check(left(*d).size() == 38000, "Wiederholen");

    d->replace(0, 0, Channels(2, std::vector<float>(500, 0.25f)), "op", {0, 500, 3});
    check(left(*d).size() == 38500 && at(right(*d), 499) == 0.25f && marker_at(*d, 0) == 600,
          "Einfuegen am Anfang");

    d->overwrite(1000, Channels{std::vector<float>(10, -1.0f)}, 1, "op", d->selection);
    check(at(left(*d), 1005) == -1.0f && right(*d).size() > 1005 && right(*d)[1005] != -1.0f,
          "Nur der gewaehlte Kanal wird ueberschrieben");
  }
  {
    auto d = adopted(48000, Channels(2, std::vector<float>(960000, 0.5f)));
    for (int i = 0; i < 3; ++i) replace_scaled(*d, 0.5f);
    const uint64_t held = d->undo_ram + d->redo_ram;
    d->ensure_ram(kHugeRequest);
    check(d->disk_bytes != 0 && d->undo_ram + d->redo_ram < held,
          "Rueckgaengig-Schritte ausgelagert (RAM knapp)");
    for (int i = 0; i < 3; ++i) d->undo();
    check(std::fabs(at(left(*d), 12345) - 0.5f) < 1e-6f,
          "ausgelagerte Schritte rueckgaengig gemacht");
    check(d->disk_bytes == 0, "Auslagerungsdateien nach dem Zuruecknehmen geloescht");
  }
  {
    auto a = make_spilled_document(0.25f);
    auto b = make_spilled_document(-0.75f);
    check(a->disk_bytes != 0 && b->disk_bytes != 0, "zwei Dokumente ausgelagert");
    a->undo();
    b->undo();
    check(at(left(*a), 100) == 0.25f && at(left(*b), 100) == -0.75f,
          "jedes Dokument bekommt seinen eigenen Ton zurueck");
    a->redo();
    a->undo();
    check(at(left(*a), 100) == 0.25f && a->undo_ram + a->redo_ram >= 8 * left(*a).size(),
          "Wiederholen-Stapel wird mitgezaehlt");
  }
}

void test_ops() {
  heading("Bearbeitungen:\n");
  constexpr float kMinus23 = 0.07079458f;  // 10^(-23/20)
  {
    Channels audio = tone(2, 480000, 48000, 1000, kMinus23);
    const float lufs = ops::integrated_lufs(audio, 48000);
    check(std::fabs(lufs + 23) < 0.1f,
          strf("Lautheit 1 kHz −23 dBFS stereo = %f LUFS (Soll −23)", lufs));
    ops::normalize_loudness(audio, 48000, -14);
    check(std::fabs(ops::integrated_lufs(audio, 48000) + 14) < 0.05f,
          "Lautheit auf −14 LUFS angeglichen");
    const float at_44k = ops::integrated_lufs(tone(2, 441000, 44100, 1000, kMinus23), 44100);
    check(std::fabs(at_44k + 23) < 0.1f, "Lautheit auch bei 44,1 kHz");
  }
  {
    Channels audio(2, std::vector<float>(1000, 0.1f));
    audio[1][500] = 0.2f;
    ops::normalize_peak(audio, -1, false);
    const float target = ops::db_to_gain(-1);
    check(
        std::fabs(audio[1][500] - target) < 1e-5f && std::fabs(audio[0][0] - 0.5f * target) < 1e-5f,
        "Normalisieren gekoppelt: Spitze −1 dBFS, Verhaeltnis bleibt");
  }
  {
    Channels audio = tone(1, 88200, 44100, 1000, 0.5f);
    ops::resample(audio, 44100, 48000);
    check(audio[0].size() == 96000 &&
              std::fabs(goertzel_amp(audio[0], 48000, 1000, 2000) - 0.5) < 0.005,
          "Abtastrate 44,1 → 48 kHz: Laenge, Frequenz und Pegel");
  }
  {
    Channels audio = tone(1, 48000, 48000, 20000, 0.5f);
    ops::resample(audio, 48000, 32000);
    const std::vector<float>& x = audio[0];
    float residue = 0;
    for (size_t i = 2000; i + 2000 < x.size(); ++i) residue = std::max(residue, std::fabs(x[i]));
    check(residue < 0.001f, strf("Abtastrate 48 → 32 kHz: 20 kHz gesperrt (Rest %f dB)",
                                 20 * std::log10(residue + 1e-12)));
  }
  {
    Channels audio(1, std::vector<float>(1000, 1.0f));
    ops::fade(audio, true, ops::FadeShape::cosine);
    check(audio[0][0] == 0.0f && std::fabs(audio[0][999] - 1) < 1e-6f,
          "Einblenden: von 0 auf voll");
  }
}

}  // namespace selftest
