#include "foundation/threads/Thread_Posix.h"

#include <cstdio>
#include <cstring>

#include "platform/posix/CrashHandler.h"
#include "platform/posix/PosixThread.h"

namespace {

void* ThreadWrapper(void* argument) {
    Thread_Posix* thread = static_cast<Thread_Posix*>(argument);
    int (*entry)(void*) = thread->mParams.mpEntryFunction;
    void* userData = thread->mParams.mpUserData;

    // Its own signal stack, so that the crash handler still runs when this thread overflows its stack.
    CrashHandler::ThreadSignalStack signalStack;
    CrashHandler::InstallThreadSignalStack(signalStack);
    PosixThread::SetCurrentName(thread->mParams.mName.c_str());
    Thread::PlatformSetLocalStorage(&thread->mLocalStorage);
    thread->_InitializeThread();
    PosixThread::SetCurrentNiceness(thread->mNiceness);

    const int result = entry != nullptr ? entry(userData) : 0;

    thread->_ShutdownThread();
    CrashHandler::RemoveThreadSignalStack(signalStack);
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

// A thread ends with storage bound: a spare block it took goes back to the free list.
void ReleaseStorageAtThreadEnd(void* storage) {
    Thread::_ReleaseStorageAtThreadEnd(static_cast<ThreadLocalStorage*>(storage));
}

// An outside thread that finds every spare block taken is told once; it then runs without storage.
void ReportNoExternalStorage() {
    thread_local bool told = false;
    if (told) return;
    told = true;
    std::fprintf(stderr,
                 "Thread: all %d storage blocks for outside threads are in use; thread %llu runs without "
                 "thread-local storage (type -3, name \"ExternalThread\", no temporary buffer)\n",
                 Thread::kNumExternalStorages,
                 static_cast<unsigned long long>(PosixThread::CurrentThreadID()));
}

}  // namespace

Thread_Posix::Thread_Posix(const ThreadParams& params) : Thread(params) {
    mNiceness = PosixThread::NicenessForPriorityClass(params.mPriorityClass);
    if (params.mProcessorIndex >= 0 && params.mProcessorIndex < 32)
        mProcessorMask = 1u << params.mProcessorIndex;

    size_t stackSize = 0;
    const int error = PosixThread::Start(&mThread, params.mStackSize, &ThreadWrapper, this, &stackSize);
    mbStarted = error == 0;
    if (!mbStarted) {
        std::fprintf(stderr, "Thread \"%s\" could not be created (stack size %zu bytes): %s\n",
                     params.mName.c_str(), stackSize, std::strerror(error));
    }
}

Thread_Posix::~Thread_Posix() = default;

void Thread_Posix::Wait() {
    if (!mbStarted || mbJoined) return;
    PosixThread::Join(mThread);
    mbJoined = true;
}

Thread* Thread::PlatformCreate(const ThreadParams& params) {
    return new Thread_Posix(params);
}

void Thread::PlatformInitialize(ThreadLocalStorage* storage) {
    PosixThread::CreateValueKey(&ReleaseStorageAtThreadEnd);
    PosixThread::SetValue(storage);
}

void Thread::PlatformShutdown() {
    PosixThread::DeleteValueKey();
}

void Thread::PlatformSetLocalStorage(ThreadLocalStorage* storage) {
    PosixThread::SetValue(storage);
}

ThreadLocalStorage* Thread::PlatformGetBoundLocalStorage() {
    return static_cast<ThreadLocalStorage*>(PosixThread::GetValue());
}

ThreadLocalStorage* Thread::PlatformGetLocalStorage() {
    ThreadLocalStorage* storage = PlatformGetBoundLocalStorage();
    if (storage != nullptr) return storage;
    storage = _AllocateExternalLocalStorage();
    if (storage == nullptr) {
        ReportNoExternalStorage();
        return nullptr;
    }
    PosixThread::SetValue(storage);
    return storage;
}

bool Thread::PlatformAttachExternalThread() {
    if (PlatformGetBoundLocalStorage() != nullptr) return false;
    return PlatformGetLocalStorage() != nullptr;
}

uint64_t Thread::PlatformGetCurrentThreadID() {
    return PosixThread::CurrentThreadID();
}

void Thread::PlatformSleep(int milliseconds) {
    PosixThread::Sleep(milliseconds);
}
