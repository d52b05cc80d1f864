// The user's folders' disk budget at the folders themselves: writes and deletions from several threads at once
// keep the count equal to what the folder holds and never past the budget, and folders outside the user's
// are not counted.
#include <gtest/gtest.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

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
    // Files and bytes the folder holds on disk.
    static std::pair<int64_t, int64_t> OnDisk(const std::string& folder) {
        int64_t files = 0, bytes = 0;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            ++files;
            bytes += static_cast<int64_t>(entry.file_size());
        }
        return {files, bytes};
    }

    std::string mRoot;
    Ptr<ResourceDirectory> mUser, mGame;
};

TEST_F(UserFolderBudgetTest, OnlyTheUsersFoldersCount) {
    UserFolderBudget::SetLimits(1000, 2);
    EXPECT_TRUE(Write(*mGame, "a.dat", 5000));
    EXPECT_TRUE(mGame->CreateResource("b.dat", eResourceAccess_Write));
    EXPECT_EQ(UserFolderBudget::GetAddedFiles(), 0);
    EXPECT_TRUE(Write(*mUser, "a.dat", 600));
    EXPECT_FALSE(Write(*mUser, "b.dat", 600));
    // A new file created empty counts one file; past the files the creation is refused and nothing made.
    EXPECT_TRUE(mUser->CreateResource("c.dat", eResourceAccess_Write));
    EXPECT_FALSE(mUser->CreateResource("d.dat", eResourceAccess_Write));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/user/d.dat"));
    // Emptying an existing file is never refused: it frees its bytes.
    EXPECT_TRUE(mUser->CreateResource("a.dat", eResourceAccess_Write));
    EXPECT_EQ(UserFolderBudget::GetAddedBytes(), 0);
    EXPECT_EQ(UserFolderBudget::GetRefusals(), 2);
}

// Folders made inside the user's folders count as files: past the budget nothing deeper is made, and the
// folder cannot be opened.
TEST_F(UserFolderBudgetTest, FoldersMadeCountAsFiles) {
    UserFolderBudget::SetLimits(1 << 20, 2);
    EXPECT_FALSE(ResourceDirectory::Create(String((mRoot + "/user/a/b/c/").c_str()), true));
    EXPECT_TRUE(std::filesystem::is_directory(mRoot + "/user/a/b"));
    EXPECT_FALSE(std::filesystem::exists(mRoot + "/user/a/b/c"));
    EXPECT_EQ(UserFolderBudget::GetAddedFiles(), 2);
    // Folders that exist cost nothing; outside the user's folders nothing counts.
    EXPECT_TRUE(ResourceDirectory::Create(String((mRoot + "/user/a/").c_str()), true));
    EXPECT_TRUE(ResourceDirectory::Create(String((mRoot + "/game/x/y/").c_str()), true));
    EXPECT_EQ(UserFolderBudget::GetAddedFiles(), 2);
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
    EXPECT_EQ(UserFolderBudget::GetAddedFiles(), files);
    EXPECT_EQ(UserFolderBudget::GetAddedBytes(), bytes);
    EXPECT_LE(files, kFiles);
    EXPECT_GT(written.load(), kFiles / 2);
    EXPECT_GT(UserFolderBudget::GetRefusals(), 0);
}

}  // namespace
