#include "platform/Crash.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads/Thread.h"
#include "platform/posix/CrashHandler.h"

namespace {

// Runs `child` in a forked process whose crash handler writes into `user`'s "Dumps/" folder and answers
// the child's wait status. The child ends itself after a minute at the latest, so a hang fails the test.
template <class Child>
int RunInCrashingChild(const std::string& user, Child child) {
    fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        alarm(60);
        if (!Crash::InitializeCrashHandlersIn(String(user.c_str()), false)) _exit(3);
        child();
        _exit(4);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

// The texts of every dump in `folder`.
std::vector<std::string> ReadDumps(const std::string& folder) {
    std::vector<std::string> texts;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return texts;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() < 4 || name.substr(name.size() - 4) != ".dmp") continue;
        FILE* file = std::fopen((folder + name).c_str(), "r");
        if (file == nullptr) continue;
        std::string text;
        char chunk[4096];
        for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;) text.append(chunk, got);
        std::fclose(file);
        texts.push_back(text);
    }
    closedir(dir);
    return texts;
}

bool IsComplete(const std::string& dump) {
    const std::string end = "end of dump\n";
    return dump.find("stack\n0x") != std::string::npos && dump.find("memory map\n") != std::string::npos &&
           dump.size() > end.size() && dump.compare(dump.size() - end.size(), end.size(), end) == 0;
}

void SleepAMillisecond() {
    const timespec step{0, 1000 * 1000};
    nanosleep(&step, nullptr);
}

// Recursion that only a full stack ends: the limit is never reached, and each frame keeps its bytes.
volatile int gRecursionLimit = INT_MAX;
int Recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth >= gRecursionLimit) return frame[0];
    return Recurse(depth + 1) + frame[0];
}
int OverflowTheStack(void*) { return Recurse(0); }

// Inside the handler of the first crash: lets a second thread crash, then goes on writing only once that
// thread has entered the handler (and waits there) - so the second crash lands while the dump is half
// written.
std::atomic<bool> gSecondMayCrash{false};
void LetASecondThreadCrash() {
    gSecondMayCrash.store(true);
    while (CrashHandler::CrashesWaiting() == 0) SleepAMillisecond();
}

// A fresh folder below the system's temporary folder, removed with its files afterwards.
class CrashTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vh-crash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mRoot = pattern;
        mRoot += '/';
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + mRoot + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    static void Touch(const std::string& path, time_t seconds, long nanoseconds = 0) {
        FILE* file = std::fopen(path.c_str(), "w");
        ASSERT_NE(file, nullptr) << path;
        std::fclose(file);
        const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    static std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr) return names;
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        closedir(dir);
        return names;
    }

    static std::vector<std::string> ListingOrder(const std::string& folder) {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.push_back(entry->d_name);
        closedir(dir);
        return names;
    }

    // Expects the child whose wait status is `status` to have ended on SIGSEGV, leaving one dump in the
    // folder, complete and naming that signal.
    void ExpectOneCompleteDumpOfSegv(int status) const {
        ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
        EXPECT_EQ(WTERMSIG(status), SIGSEGV);
        const std::vector<std::string> dumps = ReadDumps(mRoot + "Dumps/");
        ASSERT_EQ(dumps.size(), 1u);
        EXPECT_NE(dumps[0].find("signal " + std::to_string(SIGSEGV) + "\n"), std::string::npos);
        EXPECT_TRUE(IsComplete(dumps[0])) << dumps[0].substr(0, 400);
    }

    std::string mRoot;
};

TEST_F(CrashTest, PruningKeepsTheThreeNewest) {
    const std::string dumps = mRoot + "Dumps/";
    ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
    // Five dumps a second apart, written in mixed order.
    const int ages[] = {3, 1, 5, 2, 4};
    for (int age : ages) Touch(dumps + std::to_string(age) + ".dmp", 1700000000 - age);
    Crash::PruneCrashDumpsIn(String(dumps.c_str()));
    EXPECT_EQ(Names(dumps), (std::set<std::string>{"1.dmp", "2.dmp", "3.dmp"}));
    // Three dumps: nothing to delete.
    Crash::PruneCrashDumpsIn(String(dumps.c_str()));
    EXPECT_EQ(Names(dumps).size(), 3u);
}

TEST_F(CrashTest, EqualSecondsKeepListingOrderAndNanosecondsDoNotCount) {
    const std::string dumps = mRoot + "Dumps/";
    ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
    for (int i = 0; i < 5; ++i) Touch(dumps + "d" + std::to_string(i) + ".dmp", 1700000000, 100000000L * i);
    const std::vector<std::string> order = ListingOrder(dumps);
    Crash::PruneCrashDumpsIn(String(dumps.c_str()));
    EXPECT_EQ(Names(dumps), (std::set<std::string>{order[0], order[1], order[2]}));
}

TEST_F(CrashTest, OnlyDumpNamesArePruned) {
    const std::string dumps = mRoot + "Dumps/";
    ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
    for (int i = 0; i < 4; ++i) Touch(dumps + std::to_string(i) + ".dmp", 1700000000 + i);
    Touch(dumps + "a.dmp.txt", 1600000000);
    Touch(dumps + "b.DMP", 1600000000);
    Crash::PruneCrashDumpsIn(String(dumps.c_str()));
    EXPECT_EQ(Names(dumps), (std::set<std::string>{"1.dmp", "2.dmp", "3.dmp", "a.dmp.txt", "b.DMP"}));
}

TEST_F(CrashTest, PatternCharactersInTheUserFolderStayLiteral) {
    // As a pattern, "user*[" would also match the sibling folder "userX[", which must stay untouched.
    const std::string user = mRoot + "user*[/";
    const std::string sibling = mRoot + "userX[/";
    for (const std::string& folder : {user, sibling}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(mkdir((folder + "Dumps/").c_str(), 0700), 0);
        for (int i = 0; i < 5; ++i) Touch(folder + "Dumps/" + std::to_string(i) + ".dmp", 1700000000 + i);
    }
    Crash::InitializeCrashHandlersIn(String(user.c_str()), true);
    EXPECT_EQ(Names(user + "Dumps/").size(), 3u);
    EXPECT_EQ(Names(sibling + "Dumps/").size(), 5u);
}

TEST_F(CrashTest, ADebuggerSkipsTheHandlerButThePruningAndTheFolderHappen) {
    const std::string user = mRoot + "a/b/";
    EXPECT_FALSE(Crash::InitializeCrashHandlersIn(String(user.c_str()), true));
    struct stat info{};
    ASSERT_EQ(stat((user + "Dumps").c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(CrashTest, ACrashLeavesExactlyOneDump) {
    const std::string user = mRoot;
    const std::string dumps = mRoot + "Dumps/";
    ASSERT_EQ(mkdir(dumps.c_str(), 0700), 0);
    Touch(dumps + "old.dmp", 1700000000);
    fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!Crash::InitializeCrashHandlersIn(String(user.c_str()), false)) _exit(3);
        raise(SIGSEGV);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);

    std::set<std::string> names = Names(dumps);
    names.erase("old.dmp");
    ASSERT_EQ(names.size(), 1u);
    const std::string path = dumps + *names.begin();
    EXPECT_EQ(path.substr(path.size() - 4), ".dmp");
    struct stat info{};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    std::string text(8192, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), file));
    std::fclose(file);
    EXPECT_NE(text.find("signal " + std::to_string(SIGSEGV) + "\n"), std::string::npos);
    EXPECT_NE(text.find("stack\n0x"), std::string::npos);
    EXPECT_NE(text.find("memory map\n"), std::string::npos);
}

// An engine thread has an alternate signal stack of its own: a worker that overflows its stack still gets
// its dump.
TEST_F(CrashTest, AWorkerThatOverflowsItsStackWritesADump) {
    const int status = RunInCrashingChild(mRoot, [] {
        ThreadParams params;
        params.mName = "Overflowing";
        params.mpEntryFunction = &OverflowTheStack;
        params.mStackSize = 256 * 1024;
        Thread* thread = Thread::Create(params);
        thread->Wait();
    });
    ExpectOneCompleteDumpOfSegv(status);
}

// A second thread crashing while the first one's dump is written waits for it: one dump, complete, and the
// process ends with the first crash's signal.
TEST_F(CrashTest, ASecondCrashWaitsForTheDumpBeingWritten) {
    const int status = RunInCrashingChild(mRoot, [] {
        CrashHandler::SetDumpWritingHookForTest(&LetASecondThreadCrash);
        std::thread second([] {
            while (!gSecondMayCrash.load()) SleepAMillisecond();
            raise(SIGBUS);
        });
        raise(SIGSEGV);
        second.join();
    });
    ExpectOneCompleteDumpOfSegv(status);
}

// Many engine threads starting and ending at once: each runs on an alternate stack of its own, and none is
// left behind for a thread that reuses the slot.
struct StackSeen {
    std::atomic<int>* mpStarted;
    int mThreads;
    void* mpStack = nullptr;
    size_t mSize = 0;
};
int RecordTheSignalStack(void* data) {
    auto* seen = static_cast<StackSeen*>(data);
    // All threads are alive together, so no two could share a stack unnoticed.
    seen->mpStarted->fetch_add(1);
    while (seen->mpStarted->load() < seen->mThreads) std::this_thread::yield();
    stack_t now{};
    if (sigaltstack(nullptr, &now) == 0 && (now.ss_flags & SS_DISABLE) == 0) {
        seen->mpStack = now.ss_sp;
        seen->mSize = now.ss_size;
    }
    return 0;
}

TEST(ThreadSignalStack, EveryEngineThreadRunsOnItsOwn) {
    constexpr int kThreads = 24;
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> started{0};
        std::vector<StackSeen> seen(kThreads, StackSeen{&started, kThreads});
        std::vector<Thread*> threads;
        for (StackSeen& entry : seen) {
            ThreadParams params;
            params.mName = "StackCheck";
            params.mpEntryFunction = &RecordTheSignalStack;
            params.mpUserData = &entry;
            threads.push_back(Thread::Create(params));
        }
        for (Thread* thread : threads) {
            thread->Wait();
            delete thread;
        }
        std::set<void*> stacks;
        for (const StackSeen& entry : seen) {
            EXPECT_NE(entry.mpStack, nullptr);
            EXPECT_GE(entry.mSize, 64u * 1024u);
            stacks.insert(entry.mpStack);
        }
        EXPECT_EQ(stacks.size(), static_cast<size_t>(kThreads)) << "round " << round;
    }
}

// A thread keeps an alternate stack it already has when it is large enough, and gets back what it had
// when its own goes.
TEST(ThreadSignalStack, ReplacesOnlyAMissingOrSmallStackAndPutsItBack) {
    std::thread([] {
        // Whatever the thread started with (a sanitizer gives threads a stack) is put back at the end.
        stack_t original{};
        ASSERT_EQ(sigaltstack(nullptr, &original), 0);
        stack_t none{};
        none.ss_flags = SS_DISABLE;
        ASSERT_EQ(sigaltstack(&none, nullptr), 0);
        CrashHandler::ThreadSignalStack own;
        ASSERT_TRUE(CrashHandler::InstallThreadSignalStack(own));
        stack_t now{};
        ASSERT_EQ(sigaltstack(nullptr, &now), 0);
        EXPECT_EQ(now.ss_flags & SS_DISABLE, 0);
        EXPECT_GE(now.ss_size, 64u * 1024u);

        // A second request keeps the stack in place.
        CrashHandler::ThreadSignalStack again;
        ASSERT_TRUE(CrashHandler::InstallThreadSignalStack(again));
        stack_t same{};
        sigaltstack(nullptr, &same);
        EXPECT_EQ(same.ss_sp, now.ss_sp);
        CrashHandler::RemoveThreadSignalStack(again);
        sigaltstack(nullptr, &same);
        EXPECT_EQ(same.ss_sp, now.ss_sp);

        CrashHandler::RemoveThreadSignalStack(own);
        stack_t after{};
        ASSERT_EQ(sigaltstack(nullptr, &after), 0);
        EXPECT_NE(after.ss_flags & SS_DISABLE, 0);

        // A small stack of the thread's own is replaced, and comes back afterwards.
        std::vector<char> small(MINSIGSTKSZ * 2);
        stack_t mine{};
        mine.ss_sp = small.data();
        mine.ss_size = small.size();
        ASSERT_EQ(sigaltstack(&mine, nullptr), 0);
        CrashHandler::ThreadSignalStack larger;
        ASSERT_TRUE(CrashHandler::InstallThreadSignalStack(larger));
        sigaltstack(nullptr, &now);
        EXPECT_NE(now.ss_sp, static_cast<void*>(small.data()));
        CrashHandler::RemoveThreadSignalStack(larger);
        sigaltstack(nullptr, &after);
        EXPECT_EQ(after.ss_sp, static_cast<void*>(small.data()));
        EXPECT_EQ(after.ss_size, small.size());
        if ((original.ss_flags & SS_DISABLE) == 0) original.ss_flags = 0;
        ASSERT_EQ(sigaltstack(&original, nullptr), 0);
    }).join();
}

}  // namespace
