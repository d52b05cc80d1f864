// Linked into every test executable. The X client libraries SDL loads keep a buffer of the session bus for the
// life of the process; that is the system's, not the engine's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

// A library loaded at run time (SDL's X client and bus libraries, the GL driver) stays loaded until the
// process ends. A test executable runs many tests that start and stop SDL and GL; a system library unloaded
// by one of them takes the globals that held what it keeps for the process's life, and the leak check at
// exit would report those blocks, under an unknown module that no suppression by library name can match.
extern "C" int dlclose(void*) { return 0; }

// Under ThreadSanitizer: the software GL driver's rasterizer threads hand fences back to the drawing thread
// through the driver's own (uninstrumented) code, which the sanitizer reports as races inside the driver.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }
