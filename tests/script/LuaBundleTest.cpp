// Bundle contents from scripts: a saved game's bundle in the scratch user folder.
#include "SystemBindingsTest.h"

namespace {

class LuaBundleTest : public SystemBindingsTest {
protected:
    void SetUp() override {
        SystemBindingsTest::SetUp();
        // A bundle with a location of its own, as scripts get one: a save.
        ASSERT_EQ(Result("return SaveGame('b')"), "b.bundle");
        ScriptManager::PushSymbol(L, Symbol("notes.prop"));
        lua_setglobal(L, "notesName");
        ScriptManager::PushSymbol(L, Symbol(SaveLoadManager::kSaveGameName));
        lua_setglobal(L, "saveName");
    }
};

TEST_F(LuaBundleTest, ScriptsCreateFetchListAndRemoveTheResourcesOfABundle) {
    EXPECT_EQ(Result("notes = BundleCreateResource('b', 'notes.prop') return type(notes)"), "table");
    // The same name again gives the same resource and adds nothing.
    EXPECT_EQ(Result("return rawequal(notes, BundleCreateResource('b.bundle', 'NOTES.prop'))"), "true");
    EXPECT_EQ(Result("return rawequal(notes, BundleGetResource('b', 'notes.prop'))"), "true");
    EXPECT_EQ(Result("return rawequal(notes, BundleGetResource('b', notesName))"), "true");

    struct Listing {
        const char* mpFilter;
        const char* mpExpected;  // a Lua expression over the names table `t`
    };
    const Listing listings[] = {
        {"", "#t == 2 and ((t[1] == notesName and t[2] == saveName) or (t[2] == notesName and t[1] == saveName))"},
        {", 'prop'", "#t == 1 and t[1] == notesName"},
        {", 'PropertySet'", "#t == 1 and t[1] == notesName"},
        {", 'nosuchext'", "#t == 2"},  // neither an extension nor a type: every resource
        {", nil", "#t == 2"},
    };
    for (const Listing& listing : listings) {
        SCOPED_TRACE(listing.mpFilter);
        EXPECT_EQ(Result(std::string("local t = BundleGetResources('b'") + listing.mpFilter + ") return " +
                         listing.mpExpected),
                  "true");
    }

    EXPECT_EQ(Result("return BundleRemoveResource('b', 'notes.prop')"), "true");
    EXPECT_EQ(Result("return BundleRemoveResource('b', notesName)"), "false");
    EXPECT_EQ(Result("return BundleGetResource('b', 'notes.prop')"), "nil");
    EXPECT_EQ(Result("local t = BundleGetResources('b') return #t == 1 and t[1] == saveName"), "true");
}

// An argument that gives no bundle, a name no type claims and an unknown resource give the neutral result,
// never a script error; nothing is created.
TEST_F(LuaBundleTest, FailurePaths) {
    ASSERT_EQ(Result("otherType = SaveLoadGetRuntimeProperties('other') return type(otherType)"), "table");
    struct Case {
        const char* mpCall;
        const char* mpResult;
    };
    const Case cases[] = {
        {"BundleCreateResource()", "nil"},
        {"BundleCreateResource('nosuch', 'n.prop')", "nil"},
        {"BundleCreateResource(otherType, 'n.prop')", "nil"},  // a property set's table is no bundle
        {"BundleCreateResource('b', 'n.nosuchext')", "nil"},
        {"BundleCreateResource('b', 'noextension')", "nil"},
        {"BundleCreateResource('b')", "nil"},
        {"BundleCreateResource(true, {})", "nil"},
        {"BundleRemoveResource()", "false"},
        {"BundleRemoveResource('nosuch', 'x')", "false"},
        {"BundleRemoveResource(otherType, saveName)", "false"},
        {"BundleRemoveResource('b', {})", "false"},
        {"BundleGetResource()", "nil"},
        {"BundleGetResource('b', 'nosuch.prop')", "nil"},
        {"BundleGetResource(otherType, saveName)", "nil"},
        {"BundleGetResource('b', true)", "nil"},
        {"#BundleGetResources()", "0"},
        {"#BundleGetResources('nosuch')", "0"},
        {"#BundleGetResources(otherType)", "0"},
        {"#BundleGetResources('b', {})", "1"},  // no filter
        {"#BundleGetResources('b', 7)", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpCall);
        EXPECT_EQ(Results(std::string("return ") + c.mpCall), std::vector<std::string>{c.mpResult});
    }
    EXPECT_EQ(Result("local t = BundleGetResources('b') return #t == 1 and t[1] == saveName"), "true");
    EXPECT_FALSE(FileExists("nosuch.bundle"));
}

}  // namespace
