// Which folders named by data resolve inside the roots: links, "." and ".." resolved first, missing folders
// through their deepest existing parent, and a root's name never matched as a mere prefix of another folder.
#include <gtest/gtest.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "resource/ResourceDirectory.h"
#include "resource/ResourceFolderRoots.h"
#include "../support/RemoveEntry.h"

namespace {

using Use = ResourceFolderRoots::Use;

class ResourceFolderRootsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[] = "/tmp/vh-roots-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        char resolved[PATH_MAX];
        ASSERT_NE(realpath(folder, resolved), nullptr);
        mRoot = resolved;
        for (const char* name : {"game", "game/sub", "gamex", "user", "outside"})
            ASSERT_EQ(mkdir((mRoot + "/" + name).c_str(), 0755), 0);
        std::ofstream(mRoot + "/game/file.txt") << "x";
        ASSERT_EQ(symlink((mRoot + "/outside").c_str(), (mRoot + "/game/out").c_str()), 0);
        ASSERT_EQ(symlink((mRoot + "/game/sub").c_str(), (mRoot + "/outside/in").c_str()), 0);
        ASSERT_EQ(symlink((mRoot + "/nowhere").c_str(), (mRoot + "/user/dangling").c_str()), 0);
        ASSERT_TRUE(ResourceFolderRoots::Add(String((mRoot + "/game").c_str()), Use::kRead));
        ASSERT_TRUE(ResourceFolderRoots::Add(String((mRoot + "/user/").c_str()), Use::kWrite));
    }
    void TearDown() override {
        ResourceDirectory::Shutdown();  // forgets the roots with the folders
        nftw(mRoot.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    std::string Resolve(const std::string& path, Use use) {
        return ResourceFolderRoots::Resolve(String(path.c_str()), use).c_str();
    }
    std::string mRoot;
};

TEST_F(ResourceFolderRootsTest, FoldersResolveInsideTheirRootsOnly) {
    const std::string game = mRoot + "/game/", user = mRoot + "/user/";
    const struct {
        std::string mPath;
        Use mUse;
        std::string mResolved;  // empty: refused
    } cases[] = {
        {mRoot + "/game", Use::kRead, game},
        {mRoot + "/game/sub/../sub/", Use::kRead, game + "sub/"},
        {mRoot + "/outside/in", Use::kRead, game + "sub/"},  // a link from outside into the game
        {mRoot + "/game/missing/deeper", Use::kRead, game + "missing/deeper/"},
        {mRoot + "/game", Use::kWrite, ""},  // the game's data is read only
        {mRoot + "/user/saves/new", Use::kWrite, user + "saves/new/"},
        {mRoot + "/user/saves/new", Use::kRead, user + "saves/new/"},
        {mRoot + "/gamex", Use::kRead, ""},  // the root's name is no prefix of another folder's
        {mRoot + "/game/../outside", Use::kRead, ""},
        {mRoot + "/game/out", Use::kRead, ""},
        {mRoot + "/game/out/made", Use::kRead, ""},
        {mRoot + "/game/missing/../../outside", Use::kRead, ""},  // ".." below a missing folder
        {mRoot + "/game/missing/./x", Use::kRead, ""},
        {mRoot + "/user/dangling/made", Use::kWrite, ""},  // through a link that leads nowhere yet
        {mRoot + "/game/file.txt", Use::kRead, ""},      // a file is no folder
        {mRoot + "/game/file.txt/made", Use::kRead, ""},
        {mRoot, Use::kRead, ""},
        {"/", Use::kRead, ""},
        {"", Use::kRead, ""},
        {"relative/missing", Use::kRead, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Resolve(c.mPath, c.mUse), c.mResolved) << c.mPath;
    // A zero byte inside the text names no folder.
    const std::string withZero = mRoot + "/game" + std::string(1, '\0') + "/../outside";
    EXPECT_TRUE(ResourceFolderRoots::Resolve(String(withZero.data(), withZero.size()), Use::kRead).empty());
}

// Folders entered parent first (as the game's folders are) resolve from the parent entered before them;
// a link among them still resolves to where it leads, and a deep chain stays inside its root.
TEST_F(ResourceFolderRootsTest, NestedFoldersEnteredParentFirstResolveAsTheSystemDoes) {
    EXPECT_TRUE(Resolve(mRoot + "/outside/", Use::kRead).empty());
    ASSERT_TRUE(ResourceFolderRoots::Add(String((mRoot + "/game/out/").c_str()), Use::kRead));
    EXPECT_EQ(Resolve(mRoot + "/outside/", Use::kRead), mRoot + "/outside/");
    std::string deep = mRoot + "/user/";
    for (int i = 0; i < 200; ++i) {
        deep += "d/";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
        ASSERT_TRUE(ResourceFolderRoots::Add(String(deep.c_str()), Use::kRead));
    }
    EXPECT_EQ(Resolve(deep, Use::kWrite), deep);
    EXPECT_TRUE(Resolve(mRoot + "/gamex/", Use::kRead).empty());
}

// Whether a folder lies below a writable root is judged by the folders themselves (device and inode, climbing
// through ".."), so neither a link into the user's folder nor the user's folder moved away since it was
// entered hides it; the game's folders and the folders outside stay outside.
TEST_F(ResourceFolderRootsTest, FoldersBelowAWritableRootAreToldByTheFoldersThemselves) {
    ASSERT_EQ(mkdir((mRoot + "/user/saves").c_str(), 0755), 0);
    ASSERT_EQ(symlink((mRoot + "/user/saves").c_str(), (mRoot + "/game/saves").c_str()), 0);
    const auto under = [](const std::string& path) { return ResourceFolderRoots::IsUnderWritableRoot(String(path.c_str())); };
    const struct {
        std::string mPath;
        bool mbUnder;
    } before[] = {
        {mRoot + "/user", true},       {mRoot + "/user/saves/", true}, {mRoot + "/game/saves", true},
        {mRoot + "/outside/in", false}, {mRoot + "/game", false},       {mRoot + "/game/sub", false},
        {mRoot, false},                {"/", false},                   {mRoot + "/user/missing", true},
        {mRoot + "/game/missing", false}, {"", false},
    };
    for (const auto& c : before) EXPECT_EQ(under(c.mPath), c.mbUnder) << c.mPath;
    // The user's folder moved away: its text now names nothing, the folder is still the root.
    ASSERT_EQ(rename((mRoot + "/user").c_str(), (mRoot + "/moved").c_str()), 0);
    EXPECT_TRUE(Resolve(mRoot + "/moved/saves", Use::kWrite).empty());
    EXPECT_TRUE(under(mRoot + "/moved/saves"));
    EXPECT_TRUE(under(mRoot + "/moved"));
    EXPECT_FALSE(under(mRoot + "/outside"));
}

// Readers on several threads judge folders while the main thread enters more roots (run under
// ThreadSanitizer too): every answer is the one the roots entered before the readers started give.
TEST_F(ResourceFolderRootsTest, JudgementsWhileRootsAreEnteredOnAnotherThread) {
    for (int i = 0; i < 40; ++i) ASSERT_EQ(mkdir((mRoot + "/game/g" + std::to_string(i)).c_str(), 0755), 0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                if (!ResourceFolderRoots::IsUnderWritableRoot(String((mRoot + "/user").c_str()))) ++wrong;
                if (ResourceFolderRoots::IsUnderWritableRoot(String((mRoot + "/game/sub").c_str()))) ++wrong;
                if (ResourceFolderRoots::Resolve(String((mRoot + "/game/sub").c_str()), Use::kRead).empty()) ++wrong;
            }
        });
    }
    for (int i = 0; i < 40; ++i)
        ResourceFolderRoots::Add(String((mRoot + "/game/g" + std::to_string(i)).c_str()), i % 2 ? Use::kRead : Use::kWrite);
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ResourceFolderRootsTest, OnlyExistingFoldersBecomeRootsAndClearForgetsThem) {
    EXPECT_FALSE(ResourceFolderRoots::Add(String((mRoot + "/missing").c_str()), Use::kRead));
    EXPECT_FALSE(ResourceFolderRoots::Add(String((mRoot + "/game/file.txt").c_str()), Use::kRead));
    EXPECT_TRUE(Resolve(mRoot + "/missing", Use::kRead).empty());
    // Entering a root again keeps the wider use.
    ASSERT_TRUE(ResourceFolderRoots::Add(String((mRoot + "/user").c_str()), Use::kRead));
    EXPECT_FALSE(Resolve(mRoot + "/user", Use::kWrite).empty());
    ResourceFolderRoots::Clear();
    EXPECT_TRUE(Resolve(mRoot + "/game", Use::kRead).empty());
}

}  // namespace
