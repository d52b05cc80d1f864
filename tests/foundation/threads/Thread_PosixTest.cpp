#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "foundation/threads/Thread_Posix.h"
#include "platform/posix/PosixThread.h"

namespace {

struct SeenBySystem {
    std::string systemName;
    std::string engineName;
    size_t stackSize = 0;
    int niceness = 0;
    bool ran = false;
};

int RecordSystemState(void* userData) {
    auto* seen = static_cast<SeenBySystem*>(userData);
    seen->ran = true;
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    seen->systemName = name;
    seen->engineName = Thread::GetCurrentThreadName();
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &seen->stackSize);
        pthread_attr_destroy(&attributes);
    }
    errno = 0;
    seen->niceness = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    return 0;
}

SeenBySystem RunThread(ThreadParams params) {
    SeenBySystem seen;
    params.mpEntryFunction = &RecordSystemState;
    params.mpUserData = &seen;
    Thread* thread = Thread::Create(params);
    thread->Wait();
    delete thread;
    return seen;
}

// Thread-local storage larger than the smallest stack: the C library carves it out of each new thread's stack.
thread_local char tLargeStorage[64 * 1024];

int UseStackAndStorage(void* userData) {
    volatile char onStack[12 * 1024];
    for (size_t i = 0; i < sizeof(onStack); i += 512) onStack[i] = char(i);
    for (size_t i = 0; i < sizeof(tLargeStorage); i += 512) tLargeStorage[i] = char(i);
    *static_cast<bool*>(userData) = onStack[512] == char(512) && tLargeStorage[1024] == char(1024);
    return 0;
}

}  // namespace

// A small stack stays usable however much thread-local storage the program holds.
TEST(Thread_Posix, ThreadLocalStorageDoesNotEatTheAskedStack) {
    bool ran = false;
    ThreadParams params;
    params.mName = "SmallStackTLS";
    params.mStackSize = 0x2000;
    params.mpEntryFunction = &UseStackAndStorage;
    params.mpUserData = &ran;
    Thread* thread = Thread::Create(params);
    ASSERT_NE(thread, nullptr);
    thread->Wait();
    delete thread;
    EXPECT_TRUE(ran);
    Thread::Shutdown();
}

TEST(Thread_Posix, SystemKeepsFifteenCharactersAndTheEngineTheFullName) {
    ThreadParams params;
    params.mName = "AsyncResourceLoader";
    SeenBySystem seen = RunThread(params);
    EXPECT_EQ(seen.systemName, "AsyncResourceLo");
    EXPECT_EQ(seen.engineName, "AsyncResourceLoader");
    Thread::Shutdown();
}

TEST(Thread_Posix, SmallStackIsRaisedToTheSystemMinimum) {
    for (size_t requested : {size_t{0}, size_t{1}, size_t{0x2000}}) {
        ThreadParams params;
        params.mName = "SmallStack";
        params.mStackSize = requested;
        SeenBySystem seen = RunThread(params);
        EXPECT_TRUE(seen.ran) << requested;
        EXPECT_GE(seen.stackSize, PosixThread::MinimumStackSize()) << requested;
    }
    Thread::Shutdown();
}

TEST(Thread_Posix, PriorityClassesMapToNiceness) {
    struct Case {
        int priorityClass;
        int niceness;
    };
    const Case cases[] = {{0, 0}, {1, -10}, {2, 10}, {5, 5}, {-3, -3}};
    for (const Case& c : cases) EXPECT_EQ(PosixThread::NicenessForPriorityClass(c.priorityClass), c.niceness);
}

TEST(Thread_Posix, LoweredThreadRunsWithHigherNiceness) {
    const int base = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ThreadParams params;
    params.mName = "Lowered";
    params.mPriorityClass = 2;
    SeenBySystem seen = RunThread(params);
    // The niceness is set, not added: 10, whatever the process started with. Above 10 (a process started
    // with nice) an unprivileged thread may not lower it, and it keeps its own.
    if (base <= 10)
        EXPECT_EQ(seen.niceness, 10);
    else
        EXPECT_TRUE(seen.niceness == 10 || seen.niceness == base) << seen.niceness;
    Thread::Shutdown();
}

TEST(Thread_Posix, FailedCreationIsReportedAndWaitReturnsAtOnce) {
    Thread::Initialize();
    SeenBySystem seen;
    ThreadParams params;
    params.mName = "TooBig";
    params.mStackSize = size_t{1} << 50;  // more address space than any process may map
    params.mpEntryFunction = &RecordSystemState;
    params.mpUserData = &seen;

    testing::internal::CaptureStderr();
    Thread* thread = Thread::Create(params);
    const std::string message = testing::internal::GetCapturedStderr();
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(static_cast<Thread_Posix*>(thread)->mbStarted);
    EXPECT_NE(message.find("Thread \"TooBig\" could not be created"), std::string::npos) << message;
    thread->Wait();
    thread->Wait();
    delete thread;
    EXPECT_FALSE(seen.ran);
    Thread::Shutdown();
}

TEST(Thread_Posix, AttachingAnOutsideThreadTwiceAttachesOnce) {
    Thread::Initialize();
    bool first = false;
    bool second = true;
    ThreadLocalStorage* bound = nullptr;
    std::thread([&] {
        first = Thread::PlatformAttachExternalThread();
        second = Thread::PlatformAttachExternalThread();
        bound = Thread::PlatformGetBoundLocalStorage();
    }).join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_NE(bound, nullptr);
    EXPECT_NE(bound, Thread::PlatformGetLocalStorage());
    Thread::Shutdown();
}

TEST(Thread_Posix, ThreadIdsAreTheSystemIds) {
    Thread::Initialize();
    EXPECT_EQ(Thread::GetCurrentThreadID(), static_cast<uint64_t>(gettid()));
    uint64_t other = 0;
    std::thread([&] { other = Thread::GetCurrentThreadID(); }).join();
    EXPECT_NE(other, Thread::GetCurrentThreadID());
    Thread_Sleep(0);
    Thread::Shutdown();
}

// The id is asked of the system once per thread; a forked child's thread has its own and must see it.
TEST(Thread_Posix, ForkedChildSeesItsOwnThreadId) {
    const uint64_t parent = PosixThread::CurrentThreadID();
    ASSERT_EQ(parent, static_cast<uint64_t>(gettid()));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(PosixThread::CurrentThreadID() == static_cast<uint64_t>(gettid()) ? 0 : 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(PosixThread::CurrentThreadID(), parent);
}
