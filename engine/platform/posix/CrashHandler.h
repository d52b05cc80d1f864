#pragma once

#include <signal.h>

#include <cstddef>

// The process's own crash handler: on a fatal signal (segmentation fault, bus error, illegal instruction,
// arithmetic fault, abort, trap) it writes one "<id>.dmp" file into the dump folder, says so on the error
// output as "writing dump to <folder> <id>", and then lets the signal take its default action (the
// process ends as it would have without the handler). The handler runs on an alternate signal stack, so
// a stack overflow is reported too: the installing thread gets one from Install, every engine thread
// gives itself one when it starts (InstallThreadSignalStack). It uses only async-signal-safe calls.
//
// One dump per process: a thread that crashes while another thread writes the dump waits for that dump
// to be finished (the writer's default action then ends the process) instead of ending the process
// under it. The wait is bounded (kSecondCrashWaitSeconds), so a writer that hangs does not keep a
// crashed process alive. A crash inside the handler on the writing thread ends the process at once.
//
// A dump is text: the signal and its code, the fault address, the process id, the return addresses of
// the crashing thread's stack, the process's memory map (to turn the addresses into modules and
// offsets) and a last line "end of dump", which only a complete dump has. It is created with mode 0600,
// never through a symbolic link and never over an existing file.
namespace CrashHandler {
constexpr int kSecondCrashWaitSeconds = 10;

// A thread's own alternate signal stack and what was in place before it.
struct ThreadSignalStack {
    void* mpMapping = nullptr;  // null when the thread kept the stack it had (or got none)
    size_t mMappingSize = 0;
    stack_t mPrevious{};
};

// Gives the calling thread an alternate signal stack of its own, unless it already has one at least as
// large as the handler needs. Call when a thread starts, and RemoveThreadSignalStack on the same thread
// before it ends. Returns false when the stack could not be had (the thread then runs without one).
bool InstallThreadSignalStack(ThreadSignalStack& stack);
// Puts back what the thread had before InstallThreadSignalStack and frees the stack. Nothing when the
// thread kept its own.
void RemoveThreadSignalStack(ThreadSignalStack& stack);

// Installs the handler for every fatal signal, writing into `folder` (which should exist). Returns false
// when the folder name is too long or the handler stack cannot be had; installing again changes the
// folder.
bool Install(const char* folder);

// Whether a debugger is tracing this process.
bool IsDebuggerActive();

// For tests of a crash that arrives while a dump is written: `hook` runs inside the handler on the
// writing thread, after the dump's first lines and before its stack; it must be async-signal-safe.
// Null (the default) runs nothing. CrashesWaiting counts the threads that wait for the dump.
void SetDumpWritingHookForTest(void (*hook)());
int CrashesWaiting();
}  // namespace CrashHandler
