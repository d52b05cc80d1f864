// The user's folders' disk budget at the folders themselves: a start counts what earlier starts left, writes,
// streams and deletions from several threads at once keep the count equal to what the folder holds and never
// past the budget, moves between counted folders change nothing, and folders outside the user's are not
// counted.
#include <gtest/gtest.h>
#include <ftw.h>
#include <stdlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "eventlog/syncfs/SyncFsFileSystem.h"
#include "resource/ResourceBundleFile_Posix.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/UserFolderBudget.h"
#include "stream/DataStreamFactory.h"
#include "../support/RemoveEntry.h"

namespace {

class UserFolderBudgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vh-budget-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        mRoot = folder;
        ASSERT_EQ(mkdir((mRoot + "/user").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((mRoot + "/game").c_str(), 0700), 0);
        ASSERT_TRUE(ResourceFolderRoots::Add(String((mRoot + "/user/").c_str()), ResourceFolderRoots::Use::kWrite));
        mUser = ResourceDirectory::Create(String((mRoot + "/user/").c_str()), false);
        mGame = ResourceDirectory::Create(String((mRoot + "/game/").c_str()), false);
        ASSERT_TRUE(mUser && mGame);
        UserFolderBudget::Reset();
    }
    void TearDown() override {
        mUser = nullptr;
        mGame = nullptr;
        UserFolderBudget::Reset();
        ResourceDirectory::Shutdown();
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    static bool Write(ResourceDirectory& folder, const std::string& name, size_t size) {
        std::string bytes(size, 'x');
        Ptr<DataStream> source = DataStreamFactory::CreateMemoryStream(Symbol(name.c_str()), bytes.data(), bytes.size());
        return source && folder.ReplaceResource(String(name.c_str()), *source, size);
    }
    // Files (and folders) and bytes the folder holds on disk, at every depth.
    static std::pair<int64_t, int64_t> OnDisk(const std::string& folder) {
        int64_t files = 0, bytes = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            ++files;
            if (entry.is_regular_file()) bytes += static_cast<int64_t>(entry.file_size());
        }
        return {files, bytes};
    }
    // A new start of the engine over the same user folder: the folders are let go and entered again, and the
    // user's folder is measured as the engine's start measures it.
    void StartAgain() {
        mUser = nullptr;
        mGame = nullptr;
        ResourceDirectory::Shutdown();
        ASSERT_TRUE(ResourceFolderRoots::Add(String((mRoot + "/user/").c_str()), ResourceFolderRoots::Use::kWrite));
        UserFolderBudget::MeasureFolder(String((mRoot + "/user/").c_str()));
        mUser = ResourceDirectory::Create(String((mRoot + "/user/").c_str()), false);
        mGame = ResourceDirectory::Create(String((mRoot + "/game/").c_str()), false);
        ASSERT_TRUE(mUser && mGame);
    }
    static bool StreamWrite(const Ptr<DataStream>& stream, uint64_t position, size_t size) {
        std::string bytes(size, 's');
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(size);
        op.mPosition = position;
        return stream->Write(op) && op.mProcessedBytes == size;
    }
    static uint64_t SizeOf(const std::string& path) { return std::filesystem::file_size(path); }

    std::string mRoot;
    Ptr<ResourceDirectory> mUser, mGame;
};

TEST_F(UserFolderBudgetTest, OnlyTheUsersFoldersCount) {
    UserFolderBudget::SetLimits(1000, 2);
    EXPECT_TRUE(Write(*mGame, "a.dat", 5000));
    EXPECT_TRUE(mGame->CreateResource("b.dat", eResourceAccess_Write));
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), 0);
    EXPECT_TRUE(Write(*mUser, "a.dat", 600));
    EXPECT_FALSE(Write(*mUser, "b.dat", 600));
    // A new file created empty counts one file; past the files the creation is refused and nothing made.
    EXPECT_TRUE(mUser->CreateResource("c.dat", eResourceAccess_Write));
    EXPECT_FALSE(mUser->CreateResource("d.dat", eResourceAccess_Write));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/user/d.dat"));
    // Emptying an existing file is never refused: it frees its bytes.
    EXPECT_TRUE(mUser->CreateResource("a.dat", eResourceAccess_Write));
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), 0);
    EXPECT_EQ(UserFolderBudget::GetRefusals(), 2);
}

// Folders made inside the user's folders count as files: past the budget nothing deeper is made, and the
// folder cannot be opened.
TEST_F(UserFolderBudgetTest, FoldersMadeCountAsFiles) {
    UserFolderBudget::SetLimits(1 << 20, 2);
    EXPECT_FALSE(ResourceDirectory::Create(String((mRoot + "/user/a/b/c/").c_str()), true));
    EXPECT_TRUE(std::filesystem::is_directory(mRoot + "/user/a/b"));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/user/a/b/c"));
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), 2);
    // Folders that exist cost nothing; outside the user's folders nothing counts.
    EXPECT_TRUE(ResourceDirectory::Create(String((mRoot + "/user/a/").c_str()), true));
    EXPECT_TRUE(ResourceDirectory::Create(String((mRoot + "/game/x/y/").c_str()), true));
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), 2);
}

// Threads write new files, overwrite them and delete some, all at once, against a budget of 40 files: the
// count ends equal to what the folder holds, within the budget.
TEST_F(UserFolderBudgetTest, ConcurrentWritesAndDeletionsKeepTheCountExact) {
    constexpr int kThreads = 4, kRounds = 30, kFiles = 40;
    UserFolderBudget::SetLimits(1 << 30, kFiles);
    std::atomic<int> written{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i) + ".dat";
                if (!Write(*mUser, name, 100 + i)) continue;
                ++written;
                Write(*mUser, name, 200 + i);  // an overwrite: no new file
                if (i % 3 == 0) mUser->DeleteResource(Symbol(name.c_str()));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const auto [files, bytes] = OnDisk(mRoot + "/user");
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), files);
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), bytes);
    EXPECT_LE(files, kFiles);
    EXPECT_GT(written.load(), kFiles / 2);
    EXPECT_GT(UserFolderBudget::GetRefusals(), 0);
}

// Two starts over one folder: the second counts what the first left, so it refuses growth once the folder
// holds the budget, while writes that replace or shrink a file go on and a deletion gives room back.
TEST_F(UserFolderBudgetTest, ASecondStartCountsWhatTheFirstLeft) {
    UserFolderBudget::SetLimits(2000, 100);
    UserFolderBudget::MeasureFolder(String((mRoot + "/user/").c_str()));
    int written = 0;
    while (written < 10 && Write(*mUser, "f" + std::to_string(written) + ".dat", 600)) ++written;
    EXPECT_EQ(written, 3);

    StartAgain();
    const auto [files, bytes] = OnDisk(mRoot + "/user");
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), files);
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), bytes);
    const int64_t refusals = UserFolderBudget::GetRefusals();
    EXPECT_FALSE(Write(*mUser, "g.dat", 600));
    EXPECT_FALSE(Write(*mUser, "f0.dat", 900));
    EXPECT_EQ(SizeOf(mRoot + "/user/f0.dat"), 600u);
    EXPECT_EQ(UserFolderBudget::GetRefusals(), refusals + 2);
    EXPECT_TRUE(Write(*mUser, "f0.dat", 600));
    EXPECT_TRUE(Write(*mUser, "f1.dat", 100));
    EXPECT_TRUE(mUser->DeleteResource(Symbol("f2.dat")));
    EXPECT_TRUE(Write(*mUser, "g.dat", 600));
    const auto [filesAfter, bytesAfter] = OnDisk(mRoot + "/user");
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), filesAfter);
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), bytesAfter);
}

// A folder already past its budget when the engine starts refuses every growth, and keeps writes that replace
// a file with one no larger. Links are not followed, and folders count as files.
TEST_F(UserFolderBudgetTest, AFolderPastItsBudgetAtStartRefusesEveryGrowth) {
    ASSERT_EQ(mkdir((mRoot + "/user/old").c_str(), 0700), 0);
    std::ofstream(mRoot + "/user/old/left.dat") << std::string(5000, 'o');
    std::ofstream(mRoot + "/user/kept.dat") << std::string(100, 'k');
    std::ofstream(mRoot + "/game/huge.dat") << std::string(100000, 'h');
    ASSERT_EQ(symlink((mRoot + "/game/huge.dat").c_str(), (mRoot + "/user/link.dat").c_str()), 0);
    UserFolderBudget::SetLimits(2000, 100);
    StartAgain();
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), 5100);
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), 4);  // the folder, its file, the file and the link
    EXPECT_FALSE(Write(*mUser, "new.dat", 1));
    EXPECT_FALSE(Write(*mUser, "kept.dat", 101));
    EXPECT_FALSE(mUser->CreateResource("made.dat", eResourceAccess_Write));
    EXPECT_FALSE(ResourceDirectory::Create(String((mRoot + "/user/sub/").c_str()), true));
    EXPECT_TRUE(Write(*mUser, "kept.dat", 100));
    EXPECT_TRUE(Write(*mUser, "kept.dat", 50));
    EXPECT_EQ(SizeOf(mRoot + "/user/kept.dat"), 50u);
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/user/new.dat"));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/user/made.dat"));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/user/sub"));
    // Measured once: entering the folder again (or a folder inside it) adds nothing.
    UserFolderBudget::MeasureFolder(String((mRoot + "/user/").c_str()));
    UserFolderBudget::MeasureFolder(String((mRoot + "/user/old/").c_str()));
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), 5050);
}

// Bytes written through a stream of a counted folder are asked of the budget before the file grows: a write
// past it is refused whole, writes inside the file cost nothing, clones share the count, and emptying the
// file gives its bytes back. Outside the user's folders nothing counts.
TEST_F(UserFolderBudgetTest, BytesWrittenThroughAStreamAreCountedAsTheFileGrows) {
    UserFolderBudget::SetLimits(1000, 10);
    Ptr<DataStream> stream = mUser->CreateResource("s.dat", eResourceAccess_Write);
    ASSERT_TRUE(stream);
    EXPECT_TRUE(StreamWrite(stream, 0, 600));
    EXPECT_FALSE(StreamWrite(stream, 600, 600));
    EXPECT_EQ(SizeOf(mRoot + "/user/s.dat"), 600u);
    EXPECT_TRUE(StreamWrite(stream, 100, 500));
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), 600);
    Ptr<DataStream> clone = stream->GetSubStream(0, 0);
    ASSERT_TRUE(clone);
    EXPECT_TRUE(StreamWrite(clone, 600, 300));
    EXPECT_FALSE(StreamWrite(stream, 900, 101));
    EXPECT_TRUE(StreamWrite(stream, 900, 100));
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), 1000);
    EXPECT_EQ(SizeOf(mRoot + "/user/s.dat"), 1000u);
    // A file opened to be written again grows from its size.
    stream = nullptr;
    clone = nullptr;
    Ptr<DataStream> again = mUser->OpenResource(Symbol("s.dat"), eResourceAccess_ReadWrite, eResourceOpen_Existing);
    ASSERT_TRUE(again);
    EXPECT_FALSE(StreamWrite(again, 1000, 1));
    EXPECT_TRUE(StreamWrite(again, 0, 1000));
    again = mUser->OpenResource(Symbol("s.dat"), eResourceAccess_Write, eResourceOpen_CreateOrEmpty);
    ASSERT_TRUE(again);
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), 0);
    EXPECT_TRUE(StreamWrite(again, 0, 1000));
    Ptr<DataStream> outside = mGame->CreateResource("o.dat", eResourceAccess_Write);
    ASSERT_TRUE(outside);
    EXPECT_TRUE(StreamWrite(outside, 0, 5000));
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), 1000);
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), 1);
}

// A move between counted folders leaves the count as it was; a move into the user's folders counts what it
// brings and one out of them gives it back.
TEST_F(UserFolderBudgetTest, AMoveBetweenCountedFoldersChangesNothing) {
    ASSERT_EQ(mkdir((mRoot + "/user/sub").c_str(), 0700), 0);
    Ptr<ResourceConcreteLocation> user = ResourceLocationFactory::CreateDirectory(Symbol("<MoveUser>/"), mUser);
    Ptr<ResourceConcreteLocation> sub = ResourceLocationFactory::CreateDirectory(
        Symbol("<MoveSub>/"), ResourceDirectory::Create(String((mRoot + "/user/sub/").c_str()), false));
    Ptr<ResourceConcreteLocation> game = ResourceLocationFactory::CreateDirectory(Symbol("<MoveGame>/"), mGame);
    ASSERT_TRUE(user && sub && game);
    UserFolderBudget::SetLimits(10000, 10);
    ASSERT_TRUE(Write(*mGame, "m.dat", 700));
    const struct {
        ResourceConcreteLocation* mpFrom;
        ResourceConcreteLocation* mpTo;
        const char* mpFromName;
        const char* mpToName;
        int64_t mBytes, mFiles;  // held after the move
    } moves[] = {
        {game.get(), user.get(), "m.dat", "a.dat", 700, 1},
        {user.get(), sub.get(), "a.dat", "b.dat", 700, 1},
        {sub.get(), user.get(), "b.dat", "c.dat", 700, 1},
        {user.get(), game.get(), "c.dat", "d.dat", 0, 0},
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(move.mpToName);
        EXPECT_TRUE(SyncFs::MoveResource(Ptr<ResourceConcreteLocation>(move.mpFrom), Symbol(move.mpFromName),
                                         Ptr<ResourceConcreteLocation>(move.mpTo), String(move.mpToName), true));
        EXPECT_EQ(UserFolderBudget::GetHeldBytes(), move.mBytes);
        EXPECT_EQ(UserFolderBudget::GetHeldFiles(), move.mFiles);
    }
    EXPECT_EQ(SizeOf(mRoot + "/game/d.dat"), 700u);
    // The locations go with the test (a location's count never deletes it).
    for (Ptr<ResourceConcreteLocation>* location : {&user, &sub, &game}) {
        ResourceConcreteLocation* made = location->get();
        *location = nullptr;
        made->ClearSets();
        delete made;
    }
}

// At the budget a game may be refused thousands of times, with writes let through between the refusals (a
// file deleted, a smaller one written): the refusal's line is printed once a start for each limit.
TEST_F(UserFolderBudgetTest, TheRefusalLineIsPrintedOnceAStart) {
    UserFolderBudget::SetLimits(1000, 100);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(Write(*mUser, "a.dat", 600));
    for (int i = 0; i < 50; ++i) {
        EXPECT_FALSE(Write(*mUser, "b.dat", 600));
        EXPECT_TRUE(mUser->DeleteResource(Symbol("a.dat")));
        EXPECT_TRUE(Write(*mUser, "a.dat", 600));
    }
    // The files' limit has a line of its own.
    UserFolderBudget::SetLimits(1000, 1);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(Write(*mUser, "f" + std::to_string(i) + ".dat", 1));
    StartAgain();
    UserFolderBudget::SetLimits(1000, 100);
    EXPECT_FALSE(Write(*mUser, "b.dat", 600));
    EXPECT_FALSE(Write(*mUser, "c.dat", 600));
    const std::string said = testing::internal::GetCapturedStderr();
    const auto lines = [&](const std::string& text) {
        int count = 0;
        for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(lines("disk budget: refused to write"), 3) << said;
    EXPECT_EQ(lines("may hold at most 1 files"), 1) << said;
    EXPECT_EQ(UserFolderBudget::GetRefusals(), 57);
}

// The temporary files of saves cut short by a kill are removed when a start measures the folder, and count
// nothing: only the engine's own names, and only those of a process of this program that is gone. Those of
// this process, of another running copy of the program and of other names stay, and count.
TEST_F(UserFolderBudgetTest, AStartRemovesTheTemporaryFilesOfKilledSaves) {
    // A process of this program that has ended, one that runs (a copy of this one), and another program.
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    int hold[2];
    ASSERT_EQ(pipe(hold), 0);
    const pid_t copy = fork();
    ASSERT_GE(copy, 0);
    if (copy == 0) {
        char byte;
        close(hold[1]);
        while (read(hold[0], &byte, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(hold[0]);
    pid_t other = 0;
    char sleepProgram[] = "sleep";
    char sleepTime[] = "60";
    char* sleepArguments[] = {sleepProgram, sleepTime, nullptr};
    ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, sleepArguments, environ), 0);
    // /proc shows the spawned program once it has replaced the copy of this one.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string otherProgram = "/proc/" + std::to_string(other) + "/exe";
    while (std::filesystem::read_symlink(otherProgram, error) == self) std::this_thread::yield();

    const std::string gone = std::to_string(ended), mine = std::to_string(getpid());
    const struct {
        std::string mName;
        bool mbRemoved;
    } files[] = {
        {".game.sav." + gone + "-3.tmp", true},
        {"sub/.prefs.prop." + gone + "-12.tmp", true},
        {".a." + std::to_string(other) + "-1.tmp", true},
        {".game.sav." + mine + "-1.tmp", false},
        {".game.sav." + std::to_string(copy) + "-1.tmp", false},
        {"game.sav." + gone + "-1.tmp", false},
        {"." + gone + "-1.tmp", false},
        {".game.sav." + gone + "-x.tmp", false},
        {".game.sav." + gone + "-1.tmp.bak", false},
        {".game.sav.0" + gone + "-1.tmp", false},
        {".game.sav." + gone + "1234567890-1.tmp", false},
    };
    ASSERT_EQ(mkdir((mRoot + "/user/sub").c_str(), 0700), 0);
    for (const auto& file : files) std::ofstream(mRoot + "/user/" + file.mName) << std::string(1000, 't');
    ASSERT_EQ(symlink((mRoot + "/user/.game.sav." + gone + "-3.tmp").c_str(),
                      (mRoot + "/user/.link.sav." + gone + "-4.tmp").c_str()),
              0);
    StartAgain();
    for (const auto& file : files)
        EXPECT_EQ(std::filesystem::exists(mRoot + "/user/" + file.mName), !file.mbRemoved) << file.mName;
    // A link of that name is no file of a save's.
    EXPECT_TRUE(std::filesystem::is_symlink(mRoot + "/user/.link.sav." + gone + "-4.tmp"));
    const auto [held, bytes] = OnDisk(mRoot + "/user");
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), held);
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), bytes);
    EXPECT_EQ(bytes, 8000);
    close(hold[1]);
    kill(other, SIGKILL);
    EXPECT_EQ(waitpid(copy, nullptr, 0), copy);
    EXPECT_EQ(waitpid(other, nullptr, 0), other);
}

// Threads grow files through streams (their own files, and two clones of one file at different places) while
// others replace and delete: the count ends equal to what the folder holds, within the budget.
TEST_F(UserFolderBudgetTest, ConcurrentStreamsKeepTheCountExact) {
    constexpr int kThreads = 4, kPieces = 60;
    constexpr int64_t kBytes = 25000;
    UserFolderBudget::SetLimits(kBytes, 1000);
    Ptr<DataStream> shared = mUser->CreateResource("shared.dat", eResourceAccess_Write);
    ASSERT_TRUE(shared);
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Ptr<DataStream> own = mUser->CreateResource(String(("own" + std::to_string(t) + ".dat").c_str()),
                                                        eResourceAccess_Write);
            Ptr<DataStream> clone = shared->GetSubStream(0, 0);
            if (!own || !clone) return;
            for (int i = 0; i < kPieces; ++i) {
                if (!StreamWrite(own, static_cast<uint64_t>(i) * 100, 100)) ++refused;
                // The shared file: each thread its own stripe of every row of kThreads pieces.
                if (!StreamWrite(clone, static_cast<uint64_t>(i * kThreads + t) * 50, 50)) ++refused;
                if (i % 10 == 0) {
                    const std::string name = "r" + std::to_string(t) + ".dat";
                    Write(*mUser, name, 200);
                    if (i % 20 == 0) mUser->DeleteResource(Symbol(name.c_str()));
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    shared = nullptr;
    const auto [files, bytes] = OnDisk(mRoot + "/user");
    EXPECT_EQ(UserFolderBudget::GetHeldFiles(), files);
    EXPECT_LE(UserFolderBudget::GetHeldBytes(), kBytes);
    // A piece of the shared file written past a refused one counts the hole it leaves too.
    EXPECT_EQ(UserFolderBudget::GetHeldBytes(), bytes);
    EXPECT_GT(refused.load(), 0);
}

}  // namespace
