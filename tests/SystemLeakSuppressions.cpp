// Linked into every test executable. The X client libraries SDL loads keep a buffer of the session bus for the
// life of the process; that is the system's, not the engine's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
