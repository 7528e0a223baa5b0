// Linked into every test executable. Libraries compiled without the thread sanitizer hand data
// between their own threads with synchronisation it cannot see, so its reports from inside them
// are not about this program: the sound server's client library (lock-free rings and atomics)
// and GLib (its slice allocator, main contexts and D-Bus worker use their own futex locks, which
// Pango's font setup also takes and releases through it), and fontconfig with Pango's FreeType
// layer, whose caches a drawing on one thread reads after another thread filled them.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libpulsecommon-16.1.so\n"
         "called_from_lib:libpulse.so.0\n"
         "called_from_lib:libpulse-simple.so.0\n"
         "race:libpulsecommon-16.1.so\n"
         "race:libpulse.so.0\n"
         "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "race:libglib-2.0.so.0\n"
         "race:libgio-2.0.so.0\n"
         "race:libgobject-2.0.so.0\n"
         "mutex:libglib-2.0.so.0\n"
         "mutex:libpango-1.0.so.0\n"
         "called_from_lib:libfontconfig.so.1\n"
         "race:libfontconfig.so.1\n"
         "race:libpangoft2-1.0.so.0\n";
}
