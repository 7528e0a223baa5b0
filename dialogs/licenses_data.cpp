// The licence rows as the program ships them: the libraries it links or loads, with the
// versions of the distribution packages it is built against.
#include "dialogs/licenses_data.h"

#include <cstddef>

namespace licenses_data {

const std::array<Entry, 46> kEntries = {{
    {1, "LAME 3.100", "LGPL-2.0-or-later", "https://lame.sourceforge.io/"},
    {2, "libsndfile 1.2.0", "LGPL-2.1-or-later", "https://libsndfile.github.io/libsndfile/"},
    {2, "mpg123 (libmpg123) 1.31.2", "LGPL-2.1", "https://www.mpg123.de/"},
    {2, "libFLAC 1.4.2", "BSD-3-Clause", "https://xiph.org/flac/"},
    {2, "libogg 1.3.5", "BSD-3-Clause", "https://xiph.org/ogg/"},
    {2, "libvorbis 1.3.7", "BSD-3-Clause", "https://xiph.org/vorbis/"},
    {2, "libopus 1.3.1", "BSD-3-Clause", "https://opus-codec.org/"},
    {2, "opusfile 0.12", "BSD-3-Clause", "https://opus-codec.org/"},
    {2, "libopusenc 0.2.1", "BSD-3-Clause", "https://opus-codec.org/"},
    {2, "libsamplerate 0.2.2", "BSD-2-Clause", "https://libsndfile.github.io/libsamplerate/"},
    {2, "libsodium 1.0.18", "ISC", "https://libsodium.org/"},
    {2, "SDL2 2.26.5", "zlib", "https://www.libsdl.org/"},
    {2, "Cairo 1.16.0", "LGPL-2.1 (chosen from LGPL-2.1 or MPL-1.1)", "https://cairographics.org/"},
    {2, "Pango 1.50.12", "LGPL-2.0-or-later", "https://pango.gnome.org/"},
    {2, "GLib / GObject / GIO 2.74.6", "LGPL-2.1-or-later", "https://gitlab.gnome.org/GNOME/glib"},
    {2, "PulseAudio (client) 16.1", "LGPL-2.1-or-later", "https://www.freedesktop.org/wiki/Software/PulseAudio/"},
    {2, "HarfBuzz 6.0.0", "MIT", "https://harfbuzz.github.io/"},
    {2, "FreeType 2.12.1", "FTL (chosen from FTL or GPL-2.0-or-later)", "https://freetype.org/"},
    {2, "Fontconfig 2.14.1", "MIT-style", "https://www.freedesktop.org/wiki/Software/fontconfig/"},
    {2, "FriBidi 1.0.8", "LGPL-2.1-or-later", "https://github.com/fribidi/fribidi"},
    {2, "Graphite2 1.3.14", "LGPL-2.1-or-later (chosen from LGPL-2.1-or-later, MPL-1.1 or GPL-2.0-or-later)",
     "https://github.com/silnrsi/graphite"},
    {2, "libthai 0.1.29 / libdatrie 0.2.13", "LGPL-2.1-or-later", "https://linux.thai.net/projects/libthai"},
    {2, "Pixman 0.42.2", "MIT", "https://www.pixman.org/"},
    {2, "libpng 1.6.39", "libpng license", "http://www.libpng.org/pub/png/libpng.html"},
    {2, "zlib 1.2.13", "zlib", "https://zlib.net/"},
    {2, "ALSA (libasound) 1.2.8", "LGPL-2.1-or-later", "https://www.alsa-project.org/"},
    {2, "libasyncns 0.8", "LGPL-2.1-or-later", "http://0pointer.de/lennart/projects/libasyncns/"},
    {2, "Wayland client libraries 1.21.0", "MIT (X11 style)", "https://wayland.freedesktop.org/"},
    {2, "libdecor 0.1.1", "MIT", "https://gitlab.freedesktop.org/libdecor/libdecor"},
    {2, "libxkbcommon 1.5.0", "MIT", "https://xkbcommon.org/"},
    {2, "X.Org client libraries (libX11, libxcb and kin)", "MIT / X11", "https://www.x.org/"},
    {2, "libdrm 2.4.114 / libgbm (Mesa 22.3.6)", "MIT", "https://www.mesa3d.org/"},
    {2, "systemd (libsystemd) 252", "LGPL-2.1-or-later", "https://systemd.io/"},
    {2, "D-Bus (libdbus-1) 1.14.10", "AFL-2.1 (chosen from AFL-2.1 or GPL-2.0-or-later)",
     "https://www.freedesktop.org/wiki/Software/dbus/"},
    {2, "libbsd 0.11.7 / libmd 1.0.4", "BSD-3-Clause", "https://libbsd.freedesktop.org/"},
    {2, "libcap 2.66", "BSD-3-Clause (chosen from BSD-3-Clause or GPL-2.0)", "https://sites.google.com/site/fullycapable/"},
    {2, "libgcrypt 1.10.1 / libgpg-error 1.46", "LGPL-2.1-or-later", "https://gnupg.org/software/libgcrypt/"},
    {2, "libselinux 3.4", "Public domain", "https://github.com/SELinuxProject/selinux"},
    {2, "util-linux (libblkid, libmount) 2.38.1", "LGPL-2.1-or-later", "https://github.com/util-linux/util-linux"},
    {2, "PCRE2 10.42", "BSD-3-Clause", "https://github.com/PCRE2Project/pcre2"},
    {2, "libffi 3.4.4", "MIT", "https://sourceware.org/libffi/"},
    {2, "expat 2.5.0", "MIT", "https://libexpat.github.io/"},
    {2, "brotli 1.0.9", "MIT", "https://github.com/google/brotli"},
    {2, "xz (liblzma) 5.4.1 / zstd 1.5.4 / lz4 1.9.4", "Public domain / BSD-3-Clause / BSD-2-Clause",
     "https://tukaani.org/xz/"},
    {2, "GCC runtime (libstdc++, libgcc) 12.2.0", "GPL-3.0 WITH GCC-exception-3.1", "https://gcc.gnu.org/"},
    {2, "GNU C Library (glibc) 2.36", "LGPL-2.1-or-later", "https://www.gnu.org/software/libc/"},
}};

std::array<int, 3> group_counts() {
  std::array<int, 3> counts{};
  for (const Entry& e : kEntries) ++counts[static_cast<size_t>(e.group)];
  return counts;
}

}  // namespace licenses_data
