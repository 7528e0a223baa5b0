// Pinned fonts for tests that draw or measure text: a private fontconfig file (DejaVu as "Sans",
// Noto for other scripts, Noto Color Emoji scaled to the text size as the system's own
// configuration scales it, a cache of its own) in a folder of the caller's choice. Any thread; the
// file is written under a temporary name and renamed, so parallel tests never read half a file.
// Failure: a folder that cannot be written throws (std::filesystem::filesystem_error).
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testutil {

// Writes folder/fonts.conf (and folder/cache) and returns the file's path, for FONTCONFIG_FILE.
inline std::string write_fonts_conf(const std::string& folder) {
  std::filesystem::create_directories(folder + "/cache");
  const std::string conf = folder + "/fonts.conf", tmp = conf + "." + std::to_string(::getpid());
  {
    std::ofstream out(tmp);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
           "  <dir>/usr/share/fonts/truetype/noto</dir>\n"
           "  <dir>/usr/share/fonts/opentype/noto</dir>\n"
           "  <cachedir>"
        << folder
        << "/cache</cachedir>\n"
           "  <cachedir>/var/cache/fontconfig</cachedir>\n"
           "  <alias binding=\"strong\"><family>Sans</family><prefer><family>DejaVu Sans</family>"
           "<family>Noto Sans</family><family>Noto Sans CJK SC</family><family>Noto Color "
           "Emoji</family>"
           "</prefer></alias>\n"
           "  <include "
           "ignore_missing=\"yes\">/usr/share/fontconfig/conf.avail/10-scale-bitmap-fonts.conf</"
           "include>\n"
           "  <config><rescan><int>0</int></rescan></config>\n"
           "</fontconfig>\n";
  }
  std::filesystem::rename(tmp, conf);
  return conf;
}

}  // namespace testutil
