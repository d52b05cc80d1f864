#include "foundation/Thread.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/ThreadLocalStorage.h"

namespace {

struct SeenByThread {
    std::string name;
    ThreadType type = 99;
    bool isMain = true;
    bool hadTempBuffer = false;
};

int RecordThreadState(void* userData) {
    auto* seen = static_cast<SeenByThread*>(userData);
    seen->name = Thread::GetCurrentThreadName();
    seen->type = Thread::GetCurrentThreadType();
    seen->isMain = Thread::IsMainThread();
    ThreadLocalStorage* storage = Thread::GetLocalStorage();
    seen->hadTempBuffer = storage != nullptr && storage->mMemory.mpTempBuffer != nullptr;
    return 0;
}

}  // namespace

TEST(Thread, FirstUserIsTheMainThread) {
    Thread::Initialize();
    EXPECT_TRUE(Thread::IsMainThread());
    EXPECT_TRUE(Thread_IsMainThread());
    EXPECT_STREQ(Thread::GetCurrentThreadName(), "MainThread");
    EXPECT_EQ(Thread::GetCurrentThreadType(), 0);
    EXPECT_TRUE(Thread::CurrentThreadHasPrivileges(0x1));
    EXPECT_FALSE(Thread::CurrentThreadHasNoPrivileges());
    ASSERT_NE(Thread::GetLocalStorage(), nullptr);
    EXPECT_EQ(Thread::GetLocalStorage(), Thread::GetLocalStorage());
    Thread::Shutdown();
}

TEST(Thread, CreatedThreadReportsItsFullNameTypeAndTempBuffer) {
    Thread::Initialize();
    SeenByThread seen;
    ThreadParams params;
    params.mName = "ResourceLoaderWorker";  // longer than the 15 characters the system keeps
    params.mpEntryFunction = &RecordThreadState;
    params.mpUserData = &seen;
    params.mThreadType = 7;
    Thread* thread = Thread::Create(params);
    thread->Wait();
    delete thread;

    EXPECT_EQ(seen.name, "ResourceLoaderWorker");
    EXPECT_EQ(seen.type, 7);
    EXPECT_FALSE(seen.isMain);
    EXPECT_TRUE(seen.hadTempBuffer);
    Thread::Shutdown();
}
