// The user's folders' disk budget as scripts meet it: copies, created resources and saved games past the
// budget in bytes or files are refused (the script's error and one line) while every file already there is
// kept, an overwrite of similar size still works, a deletion gives its room back, and the preferences that
// set the budget are kept within their bounds.
#include <cmath>
#include <filesystem>
#include <limits>

#include "core/GameEngine.h"
#include "resource/UserFolderBudget.h"
#include "script/ScriptLimits.h"
#include "SystemBindingsTest.h"

namespace {

constexpr int64_t kMB = 1024 * 1024;
constexpr size_t kBigFile = 300000;  // three fit in a budget of 1 MB, four do not
constexpr const char* kLine = "disk budget: refused to write";

// Letters that do not compress: saves pack what they hold.
String Scrambled(size_t size) {
    String text(size, 'a');
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        text[i] = static_cast<char>('a' + (state >> 16) % 26);
    }
    return text;
}

class DiskBudgetTest : public SystemBindingsTest {
protected:
    void SetUp() override {
        SystemBindingsTest::SetUp();
        mpPrefsInfo = HandleObjectInfo::Alloc(ResourceAddress(Symbol("prefs.prop")),
                                              MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &mPrefs);
        GameEngine::GetPreferencesHandle() = Handle<PropertySet>(mpPrefsInfo);
        WriteFile("big.dat", std::string(kBigFile, 'b'));
        WriteFile("bigger.dat", std::string(kBigFile + 200000, 'B'));
        // What the fixture wrote is not the script's.
        UserFolderBudget::Reset();
    }
    void TearDown() override {
        mpPrefsInfo->mpObject.store(nullptr);
        GameEngine::GetPreferencesHandle().Clear();
        ScriptLimits::ReadPreferences();
        UserFolderBudget::Reset();
        SystemBindingsTest::TearDown();
    }

    // The budget as a game's preferences set it, read as at a state's start.
    void Budget(double megabytes, double files) {
        mPrefs.SetKeyValue(Symbol(UserFolderBudget::kBytesKey), static_cast<float>(megabytes));
        mPrefs.SetKeyValue(Symbol(UserFolderBudget::kFilesKey), static_cast<float>(files));
        ScriptLimits::ReadPreferences();
    }
    int Lines(const char* text) const {
        int count = 0;
        for (const std::string& line : mLines) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }
    // Calls write(i) for i = 1, 2, ... until it answers false (at most `most` times); the number that wrote.
    int WritesUntilRefused(const std::string& write, int most) {
        return std::stoi(Result("local write = " + write + " local n = 0 for i = 1, " + std::to_string(most) +
                                " do if not write(i) then break end n = i end return n"));
    }
    bool ScriptErrorReported() const {
        return mConsole.mpCategory != nullptr && std::string(mConsole.mpCategory) == "ScriptError";
    }

    PropertySet mPrefs;
    HandleObjectInfo* mpPrefsInfo = nullptr;
};

// Each kind of write goes on until the budget refuses it, with the script's error and one line; every file it
// wrote before is there whole, and the refused one was never made.
TEST_F(DiskBudgetTest, WritesPastTheBudgetAreRefusedAndWhatIsThereIsKept) {
    struct Case {
        const char* mpKind;
        double mMegabytes;
        double mFiles;
        const char* mpWrite;  // a function of i, true when it wrote; the i-th file is the name format's
        const char* mpName;
        int mWritten;
        size_t mSize;  // of each file written, 0: not checked
    };
    const Case cases[] = {
        {"raw copies, bytes", 1, 1000, "function(i) return ResourceCopy('big.dat', 'logical:<User>/copy' .. i .. '.dat') end",
         "copy%d.dat", 3, kBigFile},
        {"file copies, bytes", 1, 1000,
         "function(i) FileCopy('big.dat', 'file' .. i .. '.dat') return ResourceExists('file' .. i .. '.dat') end",
         "file%d.dat", 3, kBigFile},
        {"created sets, files", 1, 10, "function(i) return Create('logical:<User>/made' .. i .. '.prop') end",
         "made%d.prop", 10, 0},
        {"raw copies, files", 1000, 10,
         "function(i) return ResourceCopy('notes.txt', 'logical:<User>/note' .. i .. '.txt') end", "note%d.txt", 10, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpKind);
        WriteFile("notes.txt", "notes");
        UserFolderBudget::Reset();
        Budget(c.mMegabytes, c.mFiles);
        mLines.clear();
        EXPECT_EQ(WritesUntilRefused(c.mpWrite, 100), c.mWritten);
        EXPECT_TRUE(ScriptErrorReported());
        // Refused again: still no second line.
        EXPECT_EQ(Result("local write = " + std::string(c.mpWrite) + " return write(" + std::to_string(c.mWritten + 2) + ")"),
                  "false");
        EXPECT_EQ(Lines(kLine), 1);
        for (int i = 1; i <= c.mWritten + 1; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, c.mpName, i);
            SCOPED_TRACE(name);
            EXPECT_EQ(FileExists(name), i <= c.mWritten);
            if (i <= c.mWritten && c.mSize != 0) {
                EXPECT_EQ(ReadFile(name).size(), c.mSize);
            }
        }
        // No temporary file of a refused write is left behind.
        for (const auto& entry : std::filesystem::directory_iterator(mWorld.mRoot))
            EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
}

// With the budget spent, an overwrite that adds nothing goes through; one that grows a file past the
// budget is refused and the file stays as it was; a deletion gives its room back.
TEST_F(DiskBudgetTest, OverwritesCountWhatTheyAddAndDeletionsGiveRoomBack) {
    Budget(1, 1000);
    ASSERT_EQ(WritesUntilRefused("function(i) return ResourceCopy('big.dat', 'logical:<User>/copy' .. i .. '.dat') end", 10), 3);
    EXPECT_EQ(Result("return ResourceCopy('big.dat', 'logical:<User>/copy1.dat')"), "true");
    EXPECT_EQ(Result("return ResourceCopy('bigger.dat', 'logical:<User>/copy2.dat')"), "false");
    EXPECT_EQ(ReadFile("copy2.dat"), std::string(kBigFile, 'b'));
    EXPECT_EQ(Result("return ResourceCopy('big.dat', 'logical:<User>/copy4.dat')"), "false");
    Result("FileDelete('copy3.dat')");
    EXPECT_FALSE(FileExists("copy3.dat"));
    EXPECT_EQ(Result("return ResourceCopy('big.dat', 'logical:<User>/copy4.dat')"), "true");
    EXPECT_EQ(ReadFile("copy4.dat").size(), kBigFile);
}

// Saved games under new names go on until the budget refuses one (nil, the script's error, one line); the
// saves made before are whole and load, and saving over one of them still works.
TEST_F(DiskBudgetTest, SavesUnderNewNamesStopAtTheBudgetAndTheOldOnesLoad) {
    struct Case {
        const char* mpKind;
        double mMegabytes;
        double mFiles;
        size_t mFill;  // bytes the runtime set carries into each save
        const char* mpSlot;
        int mSaved;  // 0: as many as the bytes hold
    };
    const Case cases[] = {
        {"bytes", 1, 1000, kBigFile, "big", 0},
        {"files", 1000, 10, 10, "small", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpKind);
        UserFolderBudget::Reset();
        Budget(c.mMegabytes, c.mFiles);
        mLines.clear();
        Handle<PropertySet> story = SaveLoadManager::GetRuntimeProperties(Symbol("story"));
        ASSERT_NE(story.GetObject(), nullptr);
        story.GetObject()->SetKeyValue<String>(Symbol("fill"), Scrambled(c.mFill));
        story.GetObject()->mbRuntimeModified = true;
        const std::string slot = c.mpSlot;
        const int saved = WritesUntilRefused("function(i) return SaveGame('" + slot + "' .. i) ~= nil end", 100);
        if (c.mSaved != 0) {
            EXPECT_EQ(saved, c.mSaved);
        } else {
            // As many as fit in the bytes: the saves are alike.
            const int64_t size = static_cast<int64_t>(ReadFile(slot + "1.bundle").size());
            EXPECT_GE(saved, 2);
            EXPECT_LE(saved * size, UserFolderBudget::GetByteLimit());
            EXPECT_GT((saved + 1) * size, UserFolderBudget::GetByteLimit());
        }
        EXPECT_TRUE(ScriptErrorReported());
        EXPECT_EQ(Lines(kLine), 1);
        EXPECT_FALSE(FileExists(slot + std::to_string(saved + 1) + ".bundle"));
        EXPECT_EQ(SaveLoadManager::sSaveBookEndCount, 0);
        // Saving over an existing slot adds nothing new.
        EXPECT_EQ(Result("return SaveGame('" + slot + "1')"), slot + "1.bundle");
        for (int i = 1; i <= saved; ++i) {
            SCOPED_TRACE(i);
            Result("LoadGame('" + slot + std::to_string(i) + "')");
            EXPECT_TRUE(SaveLoadManager::Update());
        }
    }
}

// A game's preferences set the budget, kept within its bounds: they may lower the player's limits (the
// defaults, or what the shell's options set) but never raise them; absurd values are held at the nearest
// bound with one line each, a missing or unreadable value gives the player's limits.
TEST_F(DiskBudgetTest, ThePreferencesAreKeptWithinTheirBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        int64_t mPlayerMegabytes, mPlayerFiles;  // 0: the defaults
        double mMegabytes, mFiles;
        int64_t mBytes, mFileLimit;
        int mLines;
    } cases[] = {
        {0, 0, 64, 500, 64 * kMB, 500, 0},
        {0, 0, 4096, 20000, UserFolderBudget::kDefaultMegabytes * kMB, UserFolderBudget::kDefaultFiles, 2},
        {0, 0, 1e12, 1e12, UserFolderBudget::kDefaultMegabytes * kMB, UserFolderBudget::kDefaultFiles, 2},
        {0, 0, 0, -5, UserFolderBudget::kMinMegabytes * kMB, UserFolderBudget::kMinFiles, 2},
        {0, 0, nan, nan, UserFolderBudget::kDefaultMegabytes * kMB, UserFolderBudget::kDefaultFiles, 2},
        {8192, 50000, 16384, 100000, 8192 * kMB, 50000, 2},
        {8192, 50000, 4096, 20000, 4096 * kMB, 20000, 0},
        {100, 100, nan, nan, 100 * kMB, 100, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mMegabytes);
        mLines.clear();
        if (c.mPlayerMegabytes != 0)
            UserFolderBudget::SetPlayerLimits(c.mPlayerMegabytes, c.mPlayerFiles);
        else
            UserFolderBudget::Reset();
        Budget(c.mMegabytes, c.mFiles);
        EXPECT_EQ(UserFolderBudget::GetByteLimit(), c.mBytes);
        EXPECT_EQ(UserFolderBudget::GetFileLimit(), c.mFileLimit);
        EXPECT_EQ(Lines("kept within"), c.mLines);
    }
    UserFolderBudget::Reset();
    mPrefs.RemoveKey(Symbol(UserFolderBudget::kBytesKey));
    mPrefs.SetKeyValue(Symbol(UserFolderBudget::kFilesKey), String("many"));
    ScriptLimits::ReadPreferences();
    EXPECT_EQ(UserFolderBudget::GetByteLimit(), UserFolderBudget::kDefaultMegabytes * kMB);
    EXPECT_EQ(UserFolderBudget::GetFileLimit(), UserFolderBudget::kDefaultFiles);
}

}  // namespace
