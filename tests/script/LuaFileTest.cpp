// File functions over the resource system, and the file-name helpers, over a scratch user folder.
#include <cstdio>
#include <map>
#include <string>

#include "../support/SymbolTwin.h"
#include "SystemBindingsTest.h"
#include "resource/ResourceFolderRoots.h"

namespace {

class LuaFileTest : public SystemBindingsTest {
protected:
    std::string Folder() const { return "'" + mWorld.FolderText() + "'"; }
};

// One listing at a time, in byte order, and only while the same mask is repeated.
TEST_F(LuaFileTest, AListingReturnsTheMatchingNamesInByteOrderForItsOwnMask) {
    WriteFile("b.json", "b");
    WriteFile("A.json", "a");
    WriteFile("c.txt", "c");
    EXPECT_EQ(Result("return FileFindFirst('*.json', " + Folder() + ")"), "A.json");
    EXPECT_EQ(Result("return FileFindNext('*.json')"), "b.json");
    EXPECT_EQ(Result("return FileFindNext('*.json')"), "nil");
    EXPECT_EQ(Result("return FileFindNext('*.json')"), "nil");

    // Another mask ends the listing for good.
    EXPECT_EQ(Result("return FileFindFirst('*.JSON', " + Folder() + ")"), "A.json");
    EXPECT_EQ(Result("return FileFindNext('*.txt')"), "nil");
    EXPECT_EQ(Result("return FileFindNext('*.JSON')"), "nil");

    // A second FileFindFirst starts over.
    EXPECT_EQ(Result("FileFindFirst('*', " + Folder() + ") return FileFindFirst('?.txt', " + Folder() + ")"), "c.txt");
    EXPECT_EQ(Result("return FileFindNext('?.txt')"), "nil");
}

TEST_F(LuaFileTest, ExistsReducesToTheFileNameWhileDeleteTakesTheWholeName) {
    WriteFile("chapter1.bundle", "x");
    EXPECT_EQ(Result("return FileExists('saves/chapter1.bundle')"), "true");
    EXPECT_EQ(Result("return FileExists('CHAPTER1.bundle')"), "true");  // names compare without case
    EXPECT_EQ(Result("return FileExists('chapter2.bundle')"), "false");
    Result("FileDelete('saves/chapter1.bundle')");
    EXPECT_TRUE(FileExists("chapter1.bundle"));
    EXPECT_EQ(Results("return FileDelete('chapter1.bundle')"), std::vector<std::string>{});
    EXPECT_FALSE(FileExists("chapter1.bundle"));
    EXPECT_EQ(Result("return FileExists('chapter1.bundle')"), "false");
}

TEST_F(LuaFileTest, CopyWritesTheWholeSourceAndAFailedCopyLeavesTheTargetAsItWas) {
    const std::string bytes(70000, 'q');
    WriteFile("source.dat", bytes);
    Result("FileCopy('source.dat', 'copy.dat')");
    EXPECT_TRUE(ReadFile("copy.dat") == bytes);
    WriteFile("copy.dat", "old");
    Result("FileCopy('source.dat', 'copy.dat')");
    EXPECT_TRUE(ReadFile("copy.dat") == bytes);

    // Copies that cannot happen change nothing: no source, a source the folder lists but that cannot be
    // opened (its file went behind the folder's back), a target that is not a plain name in the source's
    // folder, the source onto itself.
    WriteFile("target.dat", "keep me");
    WriteFile("ghost.dat", "gone");
    ASSERT_EQ(std::remove(Path("ghost.dat").c_str()), 0);
    const char* calls[] = {"FileCopy('nosuch.dat', 'target.dat')", "FileCopy('ghost.dat', 'target.dat')",
                           "FileCopy('ghost.dat', 'fresh.dat')",   "FileCopy('source.dat', '../target.dat')",
                           "FileCopy('source.dat', 'sub/target.dat')", "FileCopy('source.dat', '')",
                           "FileCopy('source.dat', 'source.dat')"};
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Results(call), std::vector<std::string>{});
        EXPECT_EQ(ReadFile("target.dat"), "keep me");
        EXPECT_TRUE(ReadFile("source.dat") == bytes);
    }
    EXPECT_FALSE(FileExists("fresh.dat"));
    EXPECT_FALSE(FileExists("../target.dat"));
}

// Scripts write and delete only in the user's folders: over a folder of the game's data, a delete and a
// copy change nothing.
TEST_F(LuaFileTest, DeleteAndCopyChangeNothingOutsideTheUsersFolders) {
    ResourceFolderRoots::Clear();
    ASSERT_TRUE(ResourceFolderRoots::Add(String(mWorld.FolderText().c_str()), ResourceFolderRoots::Use::kRead));
    WriteFile("scene.dat", "shipped");
    for (const char* call : {"FileDelete('scene.dat')", "FileCopy('scene.dat', 'copy.dat')"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Results(call), std::vector<std::string>{});
        EXPECT_EQ(ReadFile("scene.dat"), "shipped");
        EXPECT_FALSE(FileExists("copy.dat"));
    }
    EXPECT_EQ(Result("return FileExists('scene.dat')"), "true");
}

// Names made to share the symbol of a file of the user's folder (the preferences, the credential store, a
// save), through which a delete or a copy would reach that file: refused, and every file stays as it was.
TEST_F(LuaFileTest, DeleteAndCopyNeverReachAFileThroughATwinsName) {
    const std::map<std::string, std::string> files = {
        {"prefs.prop", "PREFS"}, {"vhcd.prop", "STORE"}, {"game.sav", "SAVE"}, {"source.dat", "SOURCE"}};
    for (const auto& [name, bytes] : files) WriteFile(name, bytes);
    for (const auto& [target, bytes] : files) {
        const std::string twin = testsupport::SymbolTwin("x", ".sav", target);
        for (const std::string& call : {"FileDelete('" + twin + "')", "FileCopy('source.dat', '" + twin + "')"}) {
            SCOPED_TRACE(call);
            EXPECT_EQ(Results(call), std::vector<std::string>{});
            for (const auto& [name, kept] : files) EXPECT_EQ(ReadFile(name), kept) << name;
            EXPECT_FALSE(FileExists(twin));
        }
    }
}

// The engine's own files by their real names: a script neither deletes, replaces nor copies them (a copy of
// the credential store under a plain name could be uploaded).
TEST_F(LuaFileTest, DeleteAndCopyNeverTouchTheEnginesOwnFiles) {
    const std::map<std::string, std::string> files = {
        {"prefs.prop", "PREFS"}, {"vhcd.prop", "STORE"}, {"elfdl.prop", "LIST"}, {"source.dat", "SOURCE"}};
    for (const auto& [name, bytes] : files) WriteFile(name, bytes);
    for (const char* call : {"FileDelete('prefs.prop')", "FileDelete('VHCD.prop')", "FileDelete('elfdl.prop')",
                             "FileCopy('vhcd.prop', 'stolen.txt')", "FileCopy('source.dat', 'prefs.prop')",
                             "FileCopy('Prefs.Prop', 'copy.sav')"}) {
        SCOPED_TRACE(call);
        EXPECT_EQ(Results(call), std::vector<std::string>{});
        for (const auto& [name, kept] : files) EXPECT_EQ(ReadFile(name), kept) << name;
        EXPECT_FALSE(FileExists("stolen.txt"));
        EXPECT_FALSE(FileExists("copy.sav"));
    }
}

TEST_F(LuaFileTest, FileNameHelpers) {
    struct Case {
        const char* mpCall;
        const char* mpResult;
    };
    const Case cases[] = {
        {"FileGetFileName('a/b!c/d.lua')", "c/d.lua"},
        {"FileGetFileName('a/b\\\\c.txt')", "c.txt"},
        {"FileGetFileName('a\\\\b/c.txt')", "b/c.txt"},  // after the last backslash, slashes or not
        {"FileGetFileName('plain')", "plain"},
        {"FileGetExtension('archive.tar.gz')", "gz"},
        {"FileGetExtension('noext')", ""},
        {"FileSetExtension('report', 'txt')", "report.txt"},
        {"FileSetExtension('report.old', '.txt')", "report.txt"},
        {"FileSetExtension('report')", "report."},
        {"FileSetExtention('report.old', 'txt')", "report.txt"},
        {"FileStripExtension('archive.tar.gz')", "archive.tar"},
        {"FileStripExtension('noext')", "noext"},
        {"FileStripExtention('a.b')", "a"},
        {"FileGetFileName()", ""},
        {"FileGetExtension({})", ""},
        {"FileSetExtension(nil, nil)", "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Results(std::string("return ") + c.mpCall), std::vector<std::string>{c.mpResult});
    }
}

// Missing arguments, wrong types and unknown names give the neutral result, never a script error; the
// stand-ins of other platforms' features answer fixed values.
TEST_F(LuaFileTest, FailurePathsAndFixedAnswers) {
    WriteFile("kept.dat", "kept");
    struct Case {
        const char* mpCall;
        std::vector<std::string> mResults;
    };
    const Case cases[] = {
        {"FileFindFirst()", {"nil"}},
        {"FileFindFirst('*', 'nowhere/')", {"nil"}},
        {"FileFindFirst('*', {})", {"nil"}},
        {"FileFindNext()", {"nil"}},
        {"FileExists()", {"false"}},
        {"FileExists(true)", {"false"}},
        {"FileDelete()", {}},
        {"FileDelete({})", {}},
        {"FileDelete('nosuch.dat')", {}},
        {"FileCopy()", {}},
        {"FileCopy('kept.dat')", {}},
        {"FileMakeWriteable()", {}},
        {"FileMakeWriteable(nil)", {}},
        {"FileMakeReadOnly('kept.dat')", {}},
        {"FileMakeReadOnly({})", {}},
        {"FileIsLastErrorCorruptSaveFile(1)", {"false"}},
        {"FileClearLastErrorCorruptSaveFile()", {}},
        {"FileSetCWD('/')", {}},
        {"FileGetHomeDirectory()", {""}},
        {"SQLConnect('db', 3)", {"db", "3", "false"}},
        {"SQLConnect()", {"false"}},
        {"SQLDisconnect('db', true)", {"db", "true"}},
        {"SQLSetProjectName('game')", {}},
        {"SQLSetLanguage('en', 2)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Results(std::string("return ") + c.mpCall), c.mResults);
    }
    EXPECT_EQ(ReadFile("kept.dat"), "kept");
}

}  // namespace
