#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/SymbolTwin.h"
#include "EventLogFixture.h"
#include "net/CloudLocation.h"

namespace {

using eventlogtest::EventStoreFixture;

class DiskBudgetTest : public EventStoreFixture {
protected:
    void SetUp() override {
        EventStoreFixture::SetUp();
        EventLogDiskMgr::Initialize();
    }
    EventLogDiskMgr& Mgr() { return *EventLogDiskMgr::Get(); }
    void SetUpLogs(int64_t budget) {
        Vector<String> names;
        names.push_back(String("session"));
        Mgr().SetupLogs(budget, names, String("session_20"));
        ASSERT_TRUE(Mgr().IsSetUp());
    }
    std::vector<std::string> Known() {
        std::vector<std::string> names;
        for (const auto& d : Mgr().GetLogFiles()) names.emplace_back(d.mName.c_str());
        return names;
    }
    Set<String> StoredList() {
        Handle<PropertySet> list(mpCache->FindCachedObject(
            mUser->GetResourceAddress().CreateChildAddress(Symbol("elfdl.prop"))));
        Set<String> names;
        if (PropertySet* set = list.GetObject()) set->GetKeyValue(Symbol("FileList"), names);
        return names;
    }
};

TEST_F(DiskBudgetTest, ScanSortsByNameBytes) {
    for (const char* name : {"session_10_Page2.epage", "session_10_Page10.epage", "session_10.estore",
                             "session_10_Page1.epage", "other_1.estore"})
        WriteFile(name, "12345");
    SetUpLogs(1000);
    Mgr().DeleteMarkedFiles();  // the start-up scan
    EXPECT_EQ(Known(), (std::vector<std::string>{"session_10.estore", "session_10_Page1.epage",
                                                 "session_10_Page10.epage", "session_10_Page2.epage"}));
    EXPECT_EQ(Mgr().GetDiskUsed(), 20);
}

TEST_F(DiskBudgetTest, RoomIsMadeOldestFirstButNeverFromTheActiveOrWrittenFile) {
    for (const char* name : {"session_10.estore", "session_10_Page1.epage", "session_20.estore"}) WriteFile(name, "1234567890");
    SetUpLogs(30);
    Mgr().DeleteMarkedFiles();
    // Exactly the budget: fits, nothing deleted.
    EXPECT_TRUE(Mgr().FreeDiskSpaceExists(String("session_20_Page1.epage"), 0));
    EXPECT_EQ(Known().size(), 3u);
    // Ten more bytes: the oldest storage goes first.
    EXPECT_TRUE(Mgr().FreeDiskSpaceExists(String("session_20_Page1.epage"), 10));
    EXPECT_FALSE(FileExists("session_10.estore"));
    EXPECT_TRUE(FileExists("session_10_Page1.epage"));
    // Beyond everything deletable: refused, the active storage stays.
    EXPECT_FALSE(Mgr().FreeDiskSpaceExists(String("session_20_Page1.epage"), 25));
    EXPECT_TRUE(FileExists("session_20.estore"));
    EXPECT_EQ(Known(), (std::vector<std::string>{"session_20.estore"}));
    // A rewritten file changes the sum by the difference and moves to the end.
    EXPECT_TRUE(Mgr().UpdateEntry(String("session_20_Page1.epage"), 4));
    EXPECT_TRUE(Mgr().UpdateEntry(String("session_20.estore"), 12));
    EXPECT_EQ(Known(), (std::vector<std::string>{"session_20_Page1.epage", "session_20.estore"}));
    EXPECT_EQ(Mgr().GetDiskUsed(), 16);
    // Sizes beyond 32 bits add up.
    EXPECT_FALSE(Mgr().FreeDiskSpaceExists(String("big.epage"), int64_t{1} << 33));
}

TEST_F(DiskBudgetTest, MarksBeforeSetUpAreWrittenOnceByTheFirstPass) {
    EXPECT_FALSE(Mgr().FreeDiskSpaceExists(String("x.epage"), 1));  // not set up
    EXPECT_TRUE(Mgr().MarkForDelete(String("session_1.estore")));
    EXPECT_TRUE(Mgr().MarkForDelete(String("session_1.estore")));
    Mgr().Update();  // not set up: nothing
    SetUpLogs(1000);
    EXPECT_TRUE(StoredList().empty());
    Mgr().Update();
    EXPECT_EQ(StoredList().size(), 1u);
    // Within the gate a new mark waits; the shutdown pass writes it.
    Mgr().MarkForDelete(String("session_2.estore"));
    Mgr().Update();
    EXPECT_EQ(StoredList().size(), 1u);
    EventLogDiskMgr::Shutdown();
    EventLogDiskMgr::Initialize();
    SetUpLogs(1000);
    EXPECT_EQ(StoredList().size(), 2u);
}

// A delete list that cannot be read is replaced at set-up by an empty one, which later marks are written to.
TEST_F(DiskBudgetTest, AnUnreadableDeleteListIsReplacedAtSetUp) {
    WriteFile("elfdl.prop", "not a property set");
    SetUpLogs(1000);
    EXPECT_TRUE(StoredList().empty());
    Mgr().MarkForDelete(String("session_1.estore"));
    Mgr().Update();  // the list is on disk when it returns: a save on the main thread waits for its write
    EXPECT_EQ(StoredList().size(), 1u);
    EXPECT_NE(ReadFile("elfdl.prop").find("session_1.estore"), std::string::npos);
}

// The delete list lives in the user folder beside the saves: a cloud location never lists it nor lets an
// answer name it, in any letter case.
TEST(DiskBudget, TheDeleteListIsOneOfTheEnginesOwnFiles) {
    for (const char* name : {"elfdl.prop", "ELFDL.prop"})
        EXPECT_TRUE(CloudLocation::IsEngineFileName(name, std::strlen(name))) << name;
    EXPECT_FALSE(CloudLocation::IsEngineFileName("elfdl.sav", 9));
}

TEST_F(DiskBudgetTest, OnlyManagedPlainNamesAreDeleted) {
    for (const char* name : {"prefs.prop", "session_5.estore"}) WriteFile(name, "abc");
    SetUpLogs(1000);
    for (const char* name : {"prefs.prop", "../x", "session_5.estore", "session_6.epage"})
        Mgr().MarkForDelete(String(name));
    Mgr().Update();
    Mgr().DeleteMarkedFiles();
    EXPECT_TRUE(FileExists("prefs.prop"));
    EXPECT_FALSE(FileExists("session_5.estore"));
    EXPECT_TRUE(StoredList().empty());
}

// The list names files by their text, and the folder finds a file by its symbol: a managed name made to
// share the symbol of the preferences, the credential store or a save deletes none of them, and the file of
// the very name listed still goes.
TEST_F(DiskBudgetTest, TwinsOnTheDeleteListDeleteNothingElse) {
    const std::vector<std::string> held = {"prefs.prop", "vhcd.prop", "game.sav", "session_5.estore"};
    for (const std::string& name : held) WriteFile(name, "held " + name);
    SetUpLogs(1000);
    for (const char* target : {"prefs.prop", "vhcd.prop", "game.sav"}) {
        const std::string estore = testsupport::SymbolTwin("session_", ".estore", target);
        const std::string epage = testsupport::SymbolTwin("session_", ".epage", target);
        ASSERT_FALSE(estore.empty());
        ASSERT_FALSE(epage.empty());
        Mgr().MarkForDelete(String(estore.c_str()));
        Mgr().MarkForDelete(String(epage.c_str()));
    }
    Mgr().MarkForDelete(String("session_5.estore"));
    Mgr().Update();
    // Across a start, as the list is read at set-up.
    EventLogDiskMgr::Shutdown();
    EventLogDiskMgr::Initialize();
    SetUpLogs(1000);
    Mgr().DeleteMarkedFiles();
    for (const char* name : {"prefs.prop", "vhcd.prop", "game.sav"})
        EXPECT_EQ(ReadFile(name), std::string("held ") + name) << name;
    EXPECT_FALSE(FileExists("session_5.estore"));
    EXPECT_TRUE(StoredList().empty());
}

}  // namespace
