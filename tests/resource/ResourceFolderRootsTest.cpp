// Which folders named by data resolve inside the roots: links, "." and ".." resolved first, missing folders
// through their deepest existing parent, and a root's name never matched as a mere prefix of another folder.
#include <gtest/gtest.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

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
