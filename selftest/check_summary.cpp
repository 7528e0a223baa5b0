// Waveform-summary section: the summary's columns never miss a true extreme and follow an edit.
#include <algorithm>

#include "core/doc.h"
#include "core/ops.h"
#include "core/peaks.h"
#include "selftest/sections.h"

namespace selftest {

void test_summary() {
  heading("Wellenform:\n");
  doc::Document d;
  {
    codec::Audio audio;
    audio.rate = 48000;
    audio.channels.push_back(ops::generate(ops::Wave::white, 1, 48000, 1440000, 0, -6)[0]);
    d.adopt(std::move(audio), "", codec::SourceInfo{});
  }
  peaks::Summary summary;
  summary.rebuild(d);

  bool covered = true;
  for (int64_t start : {0, 123457, 999999}) {
    float lo = 1, hi = -1;
    for (int64_t i = start; i < start + 300000; ++i) {
      lo = std::min(lo, d.channels[0][i]);
      hi = std::max(hi, d.channels[0][i]);
    }
    const peaks::ColumnLevels c = summary.column(d, 0, start, start + 300000);
    covered = covered && c.min <= lo + 1e-6f && c.max >= hi - 1e-6f && c.max - hi < 0.2f;
  }
  check(covered, "Zusammenfassung deckt die echten Spitzen");

  d.overwrite(500000, Channels{std::vector<float>(100, 0.99f)}, 1, "op", d.selection);
  summary.update(d, d.take_changed());
  check(summary.column(d, 0, 499000, 501000).max > 0.98f, "Nachgezogen nach Bearbeitung");
}

}  // namespace selftest
