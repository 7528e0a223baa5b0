// Program entry: console commands, or the editor.
#include <cstdio>

#include "core/codec.h"

int main() {
  std::printf("%s\n", codec::library_versions().c_str());
  return 0;
}
