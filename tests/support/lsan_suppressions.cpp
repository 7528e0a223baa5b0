// Linked into every test executable: fontconfig, Pango and HarfBuzz keep their font caches for
// the life of the process by design, so the leak checker must not count them.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpangoft2\nleak:libpango-1.0.so\nleak:libharfbuzz.so\n";
}
