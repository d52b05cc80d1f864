#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

// POSIX thread primitives under the engine's thread system: starting and joining a system thread, its name
// and niceness, the process's one thread-specific value, the system thread id and sleeping. Nothing here
// knows about engine threads; foundation/threads builds them on these calls.
namespace PosixThread {

// Starts a joinable thread running entry(argument) with at least `stackSize` bytes of stack (raised to the
// system minimum), plus the room the C library takes out of it for thread-local storage. Returns 0 and fills *thread, or the error number; *usedStackSize gets the stack size
// asked of the system either way.
int Start(pthread_t* thread, size_t stackSize, void* (*entry)(void*), void* argument, size_t* usedStackSize);
// Waits for a started thread to end.
void Join(pthread_t thread);

// The niceness for an engine priority class: 0 for class 0, -10 for class 1 (raised), +10 for class 2
// (lowered), and the class value itself for any other class.
int NicenessForPriorityClass(int priorityClass);
// The smallest stack size the system accepts for a thread.
size_t MinimumStackSize();

// Names the calling thread for the system (Linux keeps the first 15 characters).
void SetCurrentName(const char* name);
// Sets the calling thread's niceness; a refused change leaves the default scheduling.
void SetCurrentNiceness(int niceness);
// The system id of the calling thread.
uint64_t CurrentThreadID();
// Sleeps for at least `milliseconds`; 0 or less yields the processor to another ready thread.
void Sleep(int milliseconds);

// The process's one thread-specific value (each thread's engine storage). CreateValueKey makes the key
// (once per thread-system start), DeleteValueKey removes it; SetValue and GetValue bind and read the calling
// thread's value. When a thread ends with a value bound, `onThreadEnd` (when not null) runs on that thread
// with the value, which is unbound by then; a value bound again during that call brings another call. A
// deleted key calls nothing.
void CreateValueKey(void (*onThreadEnd)(void* value));
void DeleteValueKey();
void SetValue(void* value);
void* GetValue();

}  // namespace PosixThread
