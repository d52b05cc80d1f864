#include "platform/Thread_Posix.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// The process's thread-specific-data key: each thread's value is its ThreadLocalStorage.
pthread_key_t sTlsKey;

// Linux keeps 15 characters of a thread's name; the engine's own copy keeps the full name.
constexpr size_t kSystemThreadNameLength = 15;

void* ThreadWrapper(void* argument) {
    Thread_Posix* thread = static_cast<Thread_Posix*>(argument);
    int (*entry)(void*) = thread->mParams.mpEntryFunction;
    void* userData = thread->mParams.mpUserData;

    const std::string systemName = thread->mParams.mName.substr(0, kSystemThreadNameLength);
    pthread_setname_np(pthread_self(), systemName.c_str());
    Thread::PlatformSetLocalStorage(&thread->mLocalStorage);
    thread->_InitializeThread();
    // On Linux the niceness belongs to each thread; a refused change leaves the default scheduling.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), thread->mNiceness);

    const int result = entry != nullptr ? entry(userData) : 0;

    thread->_ShutdownThread();
    return reinterpret_cast<void*>(static_cast<intptr_t>(result));
}

}  // namespace

int Thread_Posix::NicenessForPriorityClass(int priorityClass) {
    switch (priorityClass) {
        case 0:
            return 0;
        case 1:
            return -10;
        case 2:
            return 10;
        default:
            return priorityClass;
    }
}

size_t Thread_Posix::MinimumStackSize() {
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    return minimum > 0 ? static_cast<size_t>(minimum) : static_cast<size_t>(PTHREAD_STACK_MIN);
}

Thread_Posix::Thread_Posix(const ThreadParams& params) : Thread(params) {
    mNiceness = NicenessForPriorityClass(params.mPriorityClass);
    if (params.mProcessorIndex >= 0 && params.mProcessorIndex < 32)
        mProcessorMask = 1u << params.mProcessorIndex;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    size_t stackSize = params.mStackSize;
    if (stackSize < MinimumStackSize()) stackSize = MinimumStackSize();
    int error = pthread_attr_setstacksize(&attributes, stackSize);
    if (error == 0) error = pthread_create(&mThread, &attributes, &ThreadWrapper, this);
    pthread_attr_destroy(&attributes);

    mbStarted = error == 0;
    if (!mbStarted) {
        std::fprintf(stderr, "Thread \"%s\" could not be created (stack size %zu bytes): %s\n",
                     params.mName.c_str(), stackSize, std::strerror(error));
    }
}

Thread_Posix::~Thread_Posix() = default;

void Thread_Posix::Wait() {
    if (!mbStarted || mbJoined) return;
    pthread_join(mThread, nullptr);
    mbJoined = true;
}

Thread* Thread::PlatformCreate(const ThreadParams& params) {
    return new Thread_Posix(params);
}

void Thread::PlatformInitialize(ThreadLocalStorage* storage) {
    pthread_key_create(&sTlsKey, nullptr);
    pthread_setspecific(sTlsKey, storage);
}

void Thread::PlatformShutdown() {
    pthread_key_delete(sTlsKey);
}

void Thread::PlatformSetLocalStorage(ThreadLocalStorage* storage) {
    pthread_setspecific(sTlsKey, storage);
}

ThreadLocalStorage* Thread::PlatformGetBoundLocalStorage() {
    return static_cast<ThreadLocalStorage*>(pthread_getspecific(sTlsKey));
}

namespace {

// An outside thread that finds every spare block taken is told once; it then runs without storage.
void ReportNoExternalStorage() {
    thread_local bool told = false;
    if (told) return;
    told = true;
    std::fprintf(stderr,
                 "Thread: all %d storage blocks for outside threads are in use; thread %llu runs without "
                 "thread-local storage (type -3, name \"ExternalThread\", no temporary buffer)\n",
                 Thread::kNumExternalStorages, static_cast<unsigned long long>(gettid()));
}

}  // namespace

ThreadLocalStorage* Thread::PlatformGetLocalStorage() {
    ThreadLocalStorage* storage = PlatformGetBoundLocalStorage();
    if (storage != nullptr) return storage;
    storage = _AllocateExternalLocalStorage();
    if (storage == nullptr) {
        ReportNoExternalStorage();
        return nullptr;
    }
    pthread_setspecific(sTlsKey, storage);
    return storage;
}

bool Thread::PlatformAttachExternalThread() {
    if (PlatformGetBoundLocalStorage() != nullptr) return false;
    ThreadLocalStorage* storage = _AllocateExternalLocalStorage();
    if (storage == nullptr) {
        ReportNoExternalStorage();
        return false;
    }
    pthread_setspecific(sTlsKey, storage);
    return true;
}

uint64_t Thread::PlatformGetCurrentThreadID() {
    return static_cast<uint64_t>(gettid());
}

void Thread::PlatformSleep(int milliseconds) {
    if (milliseconds < 0) milliseconds = 0;
    timespec duration;
    duration.tv_sec = milliseconds / 1000;
    duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    nanosleep(&duration, nullptr);
}
