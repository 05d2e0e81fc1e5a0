// The font library keeps a few bytes of its cache for the life of the process; not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
