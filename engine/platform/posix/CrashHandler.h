#pragma once

// The process's own crash handler: on a fatal signal (segmentation fault, bus error, illegal instruction,
// arithmetic fault, abort, trap) it writes one "<id>.dmp" file into the dump folder, says so on the error
// output as "writing dump to <folder> <id>", and then lets the signal take its default action (the
// process ends as it would have without the handler). The handler runs on its own stack, so a stack
// overflow is reported too, and uses only async-signal-safe calls.
//
// A dump is text: the signal and its code, the fault address, the process id, the return addresses of
// the crashing thread's stack and the process's memory map (to turn the addresses into modules and
// offsets). It is created with mode 0600, never through a symbolic link and never over an existing file.
namespace CrashHandler {
// Installs the handler for every fatal signal, writing into `folder` (which should exist). Returns false
// when the folder name is too long or the handler stack cannot be had; installing again changes the
// folder.
bool Install(const char* folder);

// Whether a debugger is tracing this process.
bool IsDebuggerActive();
}  // namespace CrashHandler
