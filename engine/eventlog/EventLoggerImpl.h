#pragma once

#include <cstdint>

#include "foundation/EventLogger.h"

// The event logger behind foundation/EventLogger.h's front door.
//
// Each thread logs into its own event stack and its own linear heap (pages of 512 KiB, rewound when the
// thread's outermost event ends), without a lock; a thread's context is made by its first BeginEvent,
// EndEvent, IsDisabled, DisableEvents or EnableEvents and destroyed when the thread ends. A closed event
// whose severity is 1 or more is numbered (from its outermost ancestor down), given an "EventFrame" entry and
// handed to every registered sink under the logger's lock; data of severity 20 or more also reaches the
// sinks as it is added. Anything logged while the logger works on a thread (by a sink, a storage or the
// allocator) is ignored.
//
// Only threads with engine thread storage (engine threads, the main thread, attached external threads) log.
namespace EventLoggerImpl {

// Puts the logger behind the door and initializes it (engine start-up, and tests). `sessionId` is the boot time
// stamp of the process (seconds since 1970): the session id of the storages and pages made from now on.
void Install(uint64_t sessionId = 0);
uint64_t GetSessionID();
// Shuts the logger down and takes it from behind the door; the door then records nothing. All threads must
// have ended their events.
void Remove();

// For code that takes a lock a sink also takes (an event storage's): quiets the calling thread's logging and
// takes the logger's lock for the scope, so that the lock order stays logger lock, then the other lock, and
// nothing the guarded work logs is delivered into the half-changed state. Nothing is taken without a logger.
class LoggerLockScope {
public:
    LoggerLockScope();
    ~LoggerLockScope();
    LoggerLockScope(const LoggerLockScope&) = delete;
    LoggerLockScope& operator=(const LoggerLockScope&) = delete;

private:
    void* mpLocked;
};

}  // namespace EventLoggerImpl
