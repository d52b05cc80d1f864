// Linked into every test executable. The X client libraries SDL loads keep a buffer of the session bus for the
// life of the process; that is the system's, not the engine's. The engine's own list of library leaks
// (foundation/memory/LeakSuppressions.cpp) takes it in through its hook.
extern "C" const char* vhProgramLeakSuppressions() { return "leak:libdbus-1.so\n"; }

// The leak check scans each thread's blocks of thread-local data. To find the blocks of libraries loaded at
// run time (the GL driver's), the sanitizer watches the C library hand them out, and where it cannot tell a
// block's size it guesses from the bytes in front of it: for a block that happens to start 16 bytes into a
// page, those are the allocator's own header, read as a start and a size. The scan then runs into unmapped
// memory and the checker crashes at exit ("Tracer caught signal 11") now and then, in a program whose tests
// all passed. Unwatched, such a block is still found, and scanned, through the heap block of the thread's
// table of them, which the thread's own data points to.
extern "C" const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

// A library loaded at run time (SDL's X client and bus libraries, the GL driver) stays loaded until the
// process ends. A test executable runs many tests that start and stop SDL and GL; a system library unloaded
// by one of them takes the globals that held what it keeps for the process's life, and the leak check at
// exit would report those blocks, under an unknown module that no suppression by library name can match.
extern "C" int dlclose(void*) { return 0; }

// Under ThreadSanitizer: the software GL driver's rasterizer threads hand fences back to the drawing thread
// through the driver's own (uninstrumented) code, which the sanitizer reports as races inside the driver.
extern "C" const char* __tsan_default_suppressions() { return "race:swrast_dri.so\n"; }
