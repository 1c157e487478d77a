// The screen tests of this program draw text: the text library loads and
// matches fonts on a thread of its own, in code that ThreadSanitizer does not
// see into, so its accesses are reported as races with the drawing. Only
// those libraries are left out; every race in the program's own code is
// still reported.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so.1\n"
           "race:libpangoft2-1.0.so.0\n"
           "called_from_lib:libfontconfig.so.1\n";
}
#endif
