#include "platform/posix/PosixThread.h"

#include <dlfcn.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

pthread_key_t sValueKey;

// Linux keeps 15 characters of a thread's name.
constexpr size_t kSystemThreadNameLength = 15;

// The system id of the calling thread, asked of the kernel once: gettid is a system call every time, and
// main-thread checks ask for it on hot paths. A forked child's one thread has a new id, so the child forgets
// the copy it inherited.
thread_local uint64_t tThreadID = 0;

void ForgetThreadIDInChild() { tThreadID = 0; }

// The C library places a new thread's static thread-local storage (every `thread_local` of the program and
// its libraries) at the top of the stack it is given, so that storage is taken out of the size asked for.
// It grows with the program, so it is added on top of the request: a thread asking for 16 KiB keeps 16 KiB
// of stack. The C library answers the room it needs through a private entry that may be missing; without
// it nothing is added.
size_t StaticThreadStorageRoom(const pthread_attr_t* attributes) {
    using MinimumStackFn = size_t (*)(const pthread_attr_t*);
    static const MinimumStackFn minimumStack =
        reinterpret_cast<MinimumStackFn>(dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
    if (minimumStack == nullptr) return 0;
    const size_t withStorage = minimumStack(attributes);
    const size_t bare = PosixThread::MinimumStackSize();
    return withStorage > bare ? withStorage - bare : 0;
}

}  // namespace

int PosixThread::Start(pthread_t* thread, size_t stackSize, void* (*entry)(void*), void* argument,
                       size_t* usedStackSize) {
    if (stackSize < MinimumStackSize()) stackSize = MinimumStackSize();
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_JOINABLE);
    const size_t room = StaticThreadStorageRoom(&attributes);
    if (room <= SIZE_MAX - stackSize) stackSize += room;
    if (usedStackSize != nullptr) *usedStackSize = stackSize;
    int error = pthread_attr_setstacksize(&attributes, stackSize);
    if (error == 0) error = pthread_create(thread, &attributes, entry, argument);
    pthread_attr_destroy(&attributes);
    return error;
}

void PosixThread::Join(pthread_t thread) {
    pthread_join(thread, nullptr);
}

int PosixThread::NicenessForPriorityClass(int priorityClass) {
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

size_t PosixThread::MinimumStackSize() {
    const long minimum = sysconf(_SC_THREAD_STACK_MIN);
    return minimum > 0 ? static_cast<size_t>(minimum) : static_cast<size_t>(PTHREAD_STACK_MIN);
}

void PosixThread::SetCurrentName(const char* name) {
    char systemName[kSystemThreadNameLength + 1] = {};
    std::strncpy(systemName, name != nullptr ? name : "", kSystemThreadNameLength);
    pthread_setname_np(pthread_self(), systemName);
}

void PosixThread::SetCurrentNiceness(int niceness) {
    // On Linux the niceness belongs to each thread.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
}

uint64_t PosixThread::CurrentThreadID() {
    if (tThreadID == 0) {
        static const int sForgetInChild = pthread_atfork(nullptr, nullptr, &ForgetThreadIDInChild);
        (void)sForgetInChild;
        tThreadID = static_cast<uint64_t>(gettid());
    }
    return tThreadID;
}

void PosixThread::Sleep(int milliseconds) {
    // A sleep of 0 gives the processor to another ready thread: nanosleep of 0 would sleep for the
    // timer slack (about 50 microseconds), far longer than the yield the callers ask for.
    if (milliseconds <= 0) {
        sched_yield();
        return;
    }
    timespec duration;
    duration.tv_sec = milliseconds / 1000;
    duration.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    nanosleep(&duration, nullptr);
}

void PosixThread::CreateValueKey(void (*onThreadEnd)(void* value)) {
    pthread_key_create(&sValueKey, onThreadEnd);
}

void PosixThread::DeleteValueKey() {
    pthread_key_delete(sValueKey);
}

void PosixThread::SetValue(void* value) {
    pthread_setspecific(sValueKey, value);
}

void* PosixThread::GetValue() {
    return pthread_getspecific(sValueKey);
}
