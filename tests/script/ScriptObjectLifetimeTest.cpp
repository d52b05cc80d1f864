// Script tables bound to values inside other objects (container elements, structure members, property
// values) and to cached resources: reading and writing members by name, and what happens to a table
// whose value is edited away or whose owner dies. Run under ASan, a table that still reached its dead
// value would be reported as a use of freed memory.
#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <thread>
#include <vector>

#include "animation/PlaybackController.h"
#include "containers/DCArray.h"
#include "containers/List.h"
#include "containers/Map.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "script/LuaCallback.h"
#include "script/LUAFunction.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"

struct LifeBase {
    static constexpr char kMetaTypeName[] = "ScriptTestLifeBase";
    int32_t mBaseCount = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<LifeBase>(d, {}, META_MEMBER(LifeBase, mBaseCount, 0));
    }
};

struct LifeItem : LifeBase {
    static constexpr char kMetaTypeName[] = "ScriptTestLifeItem";
    int32_t mCount = 0;
    String mName;
    DCArray<int32_t> mList;
    int32_t mCached = 0;  // transient: not stored
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<LifeItem>(d, {}, META_BASE_CLASS(LifeItem, LifeBase), META_MEMBER(LifeItem, mCount, 0),
                               META_MEMBER(LifeItem, mName, 0), META_MEMBER(LifeItem, mList, 0),
                               META_MEMBER(LifeItem, mCached, eMemberFlagNotSerialized));
    }
};

namespace {

template <class T>
const MetaClassDescription* TypeOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

class ScriptObjectLifetimeTest : public ScriptConsoleTest {
protected:
    void SetUp() override {
        ScriptConsoleTest::SetUp();
        HandleObjectInfoCache::Create();
        mpMgr = new ObjCacheMgr();
    }
    void TearDown() override {
        ScriptConsoleTest::TearDown();
        delete mpMgr;
        HandleObjectInfoCache::Destroy();
        EXPECT_EQ(ScriptObject::msObjectList.mCount, 0);
        EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 0);
        EXPECT_TRUE(ScriptObject::Index().empty());
    }
    // The text of a Lua expression ("nil" for nil, "error: ..." when it raises).
    std::string Value(const char* expression) { return FirstResult(std::string("return ") + expression); }
    template <class T>
    void SetGlobal(const char* name, T* value) {
        ScriptManager::PushObject(L, value, TypeOf<T>());
        lua_setglobal(L, name);
    }

    ObjCacheMgr* mpMgr = nullptr;
};

TEST_F(ScriptObjectLifetimeTest, MembersReadAndWrittenByName) {
    LifeItem item;
    item.mCount = 3;
    item.mName = String("first");
    item.mBaseCount = 9;
    SetGlobal("item", &item);
    const struct {
        const char* mpCode;
        const char* mpValue;
        bool mbReported;
    } cases[] = {
        {"MetaDescribedObjectGetMember(item, 'mCount')", "3", false},
        {"MetaDescribedObjectGetMember(item, 'mName')", "first", false},
        {"MetaDescribedObjectGetMember(item, 'mList'):size()", "0", false},
        // Base-class members are not searched; names are exact.
        {"MetaDescribedObjectGetMember(item, 'mBaseCount')", "nil", true},
        {"MetaDescribedObjectGetMember(item, 'mcount')", "nil", true},
        {"MetaDescribedObjectGetMember(item, 'mCount\\0x')", "nil", true},
        {"MetaDescribedObjectGetMember(item)", "nil", true},
        {"MetaDescribedObjectGetMember(12, 'mCount')", "nil", true},
        {"MetaDescribedObjectGetMember({}, 'mCount')", "nil", true},
        {"MetaDescribedObjectGetMember(nil, 'mCount')", "nil", false},
        {"MetaDescribedObjectSetMember(item, 'mCount', 7.9)", "nil", false},
        {"MetaDescribedObjectSetMember(item, 'mName', 12)", "nil", false},
        {"MetaDescribedObjectSetMember(item, 'mCount', {})", "nil", false},
        {"MetaDescribedObjectSetMember(item, 'missing', 1)", "nil", true},
        {"MetaDescribedObjectSetMember(item, 'mBaseCount', 1)", "nil", true},
        // Only stored members of the object's own data are set: not a transient one, not the base part.
        {"MetaDescribedObjectSetMember(item, 'mCached', 5)", "nil", true},
        {"MetaDescribedObjectSetMember(item, 'Baseclass_ScriptTestLifeBase', 1)", "nil", true},
        {"MetaDescribedObjectGetMember(item, 'mCached')", "0", false},
    };
    for (const auto& c : cases) {
        Reported();
        EXPECT_EQ(Value(c.mpCode), c.mpValue) << c.mpCode;
        EXPECT_EQ(Reported(), c.mbReported) << c.mpCode;
    }
    EXPECT_EQ(item.mCount, 7);
    EXPECT_EQ(item.mName, String("12"));
    EXPECT_EQ(item.mBaseCount, 9);
    EXPECT_EQ(item.mCached, 0);
    // The member container's table edits the member in place.
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(item, 'mList'):insert(5)"), "5");
    ASSERT_EQ(item.mList.GetNumberOfElements(), 1);
    EXPECT_EQ(item.mList[0], 5);
    ScriptManager::DeleteAllScriptObjects();
}

TEST_F(ScriptObjectLifetimeTest, ElementTablesLetGoWhenAScriptEditsTheirContainer) {
    DCArray<LifeItem> items;
    items.SetSize(1);
    items[0].mCount = 4;
    items[0].mList.SetSize(2);
    SetGlobal("c", &items);
    ASSERT_EQ(Value("(function() e = c[0]; l = MetaDescribedObjectGetMember(e, 'mList'); "
                    "return MetaDescribedObjectGetMember(e, 'mCount') end)()"),
              "4");
    EXPECT_EQ(Value("l:size()"), "2");
    Reported();

    // Appending moves the array into new storage: the element's table and the table of its member
    // report instead of reaching the old storage.
    EXPECT_EQ(Run("for i = 1, 20 do c:insert() end"), "");
    ASSERT_EQ(items.GetNumberOfElements(), 21);
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(e, 'mCount')"), "nil");
    EXPECT_TRUE(Reported());
    EXPECT_EQ(Value("l[0]"), "nil");
    EXPECT_TRUE(Reported());
    EXPECT_EQ(Value("MetaDescribedObjectSetMember(e, 'mCount', 1)"), "nil");
    EXPECT_TRUE(Reported());
    // The container's own table stays bound, and a fresh read of the element works.
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(c[0], 'mCount')"), "4");
    EXPECT_FALSE(Reported());

    // Replacing an element through the modify helper lets its table go as well.
    ASSERT_EQ(Run("e = c[0]"), "");
    lua_getglobal(L, "c");
    lua_pushinteger(L, 0);
    ScriptManager::LuaHelperContainerModify(L, 1, 2, -1, -1);
    lua_settop(L, 0);
    EXPECT_EQ(items[0].mCount, 0);
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(e, 'mCount')"), "nil");
    EXPECT_TRUE(Reported());

    // Unbound tables go with the collector once the script drops them.
    EXPECT_EQ(Run("e = nil; l = nil; c = nil; collectgarbage()"), "");
    EXPECT_EQ(ScriptObject::msGarbageCollectedObjectList.mCount, 0);
}

// The container script functions take the same care: an element read through ContainerGetElement lets
// go of its value when a script removes it or clears the container.
TEST_F(ScriptObjectLifetimeTest, ElementTablesLetGoWhenContainerFunctionsRemoveThem) {
    for (const char* edit : {"ContainerRemoveElement(c, 0)", "ContainerClear(c)"}) {
        SCOPED_TRACE(edit);
        DCArray<LifeItem> items;
        items.SetSize(2);
        items[0].mCount = 4;
        SetGlobal("c", &items);
        ASSERT_EQ(Value("(function() e = ContainerGetElement(c, 0); "
                        "return MetaDescribedObjectGetMember(e, 'mCount') end)()"),
                  "4");
        Reported();
        ASSERT_EQ(Run(edit), "");
        EXPECT_EQ(Value("MetaDescribedObjectGetMember(e, 'mCount')"), "nil");
        EXPECT_TRUE(Reported());
        EXPECT_EQ(Run("e = nil; c = nil; collectgarbage()"), "");
    }
}

TEST_F(ScriptObjectLifetimeTest, TablesOfADeletedCachedSetReportNoObject) {
    const MetaClassDescription* type = TypeOf<PropertySet>();
    auto* set = static_cast<PropertySet*>(type->New());
    DCArray<LifeItem> items;
    items.SetSize(1);
    items[0].mCount = 6;
    set->SetKeyValue(Symbol("Items"), items);
    LifeItem thing;
    thing.mCount = 8;
    set->SetKeyValue(Symbol("Thing"), thing);
    set->SetKeyValue(Symbol("Speed"), 2.5f);
    const ResourceAddress address(Symbol("doomed.prop"), ResourceAddress::kCache);
    HandleObjectInfo* info = nullptr;
    {
        Handle<PropertySet> handle;
        handle.SetObject(mpMgr->AddCachedObject(address, set, type).GetHandleObjectInfo());
        info = handle.GetHandleObjectInfo();
        ASSERT_NE(info, nullptr);
        // The typed push gives the set's table, one value whatever the stack holds below it; an empty
        // typed handle pushes nothing at all.
        lua_pushinteger(L, 1);
        lua_pushinteger(L, 2);
        EXPECT_EQ(ScriptManager::PushHandle(L, handle), 1);
        EXPECT_EQ(lua_gettop(L), 3);
        lua_setglobal(L, "props");
        Handle<PropertySet> empty;
        EXPECT_EQ(ScriptManager::PushHandle(L, empty), 0);
        EXPECT_EQ(lua_gettop(L), 2);
        lua_settop(L, 0);
    }
    ASSERT_EQ(Value("(function() c = props.Items; e = c[0]; t = props.Thing; "
                    "return MetaDescribedObjectGetMember(e, 'mCount') + MetaDescribedObjectGetMember(t, 'mCount') end)()"),
              "14");
    EXPECT_EQ(Value("props.Speed"), "2.5");
    Reported();

    // Replacing a key's value lets the tables of the old value go.
    LifeItem other;
    other.mCount = 1;
    SetGlobal("other", &other);
    EXPECT_EQ(Run("props.Thing = other"), "");
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(props.Thing, 'mCount')"), "1");
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(t, 'mCount')"), "nil");
    EXPECT_TRUE(Reported());

    // Deleting the set through the cache: every table bound to it or into it reports from now on.
    EXPECT_TRUE(mpMgr->DeleteCachedObject(address));
    EXPECT_FALSE(mpMgr->ExistObject(address));
    const char* const gone[] = {"props.Speed", "c.size", "c[0]", "MetaDescribedObjectGetMember(e, 'mCount')"};
    for (const char* code : gone) {
        EXPECT_EQ(Value(code), "nil") << code;
        EXPECT_TRUE(Reported()) << code;
    }
    EXPECT_EQ(Run("props.Speed = 3"), "");
    EXPECT_TRUE(Reported());
    (void)info;
    EXPECT_EQ(Run("props = nil; c = nil; e = nil; t = nil; other = nil; collectgarbage()"), "");
    ScriptManager::DeleteAllScriptObjects();
}

TEST_F(ScriptObjectLifetimeTest, MembersOfAHandlesResource) {
    auto* resource = new LifeItem;
    resource->mCount = 5;
    resource->mList.SetSize(3);
    const ResourceAddress address(Symbol("item.res"), ResourceAddress::kCache);
    {
        HandleBase handle = mpMgr->AddCachedObject(address, resource, TypeOf<LifeItem>());
        ASSERT_NE(handle.GetHandleObjectInfo(), nullptr);
        ScriptManager::PushHandle(L, handle);
        lua_setglobal(L, "h");
    }
    // A handle's table reads and writes the members of its resource.
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(h, 'mCount')"), "5");
    EXPECT_EQ(Run("MetaDescribedObjectSetMember(h, 'mCount', 11); l = MetaDescribedObjectGetMember(h, 'mList')"), "");
    EXPECT_EQ(resource->mCount, 11);
    EXPECT_EQ(Value("l:size()"), "3");
    Reported();
    // The member's table keeps the resource loaded; deleting it through the cache lets both tables go.
    EXPECT_TRUE(mpMgr->DeleteCachedObject(address));
    EXPECT_FALSE(mpMgr->ExistObject(address));
    for (const char* code : {"MetaDescribedObjectGetMember(h, 'mCount')", "l[0]"}) {
        EXPECT_EQ(Value(code), "nil") << code;
        EXPECT_TRUE(Reported()) << code;
    }
    EXPECT_EQ(Run("h = nil; l = nil; collectgarbage()"), "");
    ScriptManager::DeleteAllScriptObjects();
}

// A key's value dies or is overwritten by a script's set function: the tables read from it before, and
// the tables of anything inside it, let go. "t" is the table of a structure value, "l" the table of one
// of its members; "src" is a second set holding other values under the same keys.
TEST_F(ScriptObjectLifetimeTest, PropertyValueTablesLetGoWhenTheSetEditsTheKey) {
    const struct {
        const char* mpRead;
        const char* mpEdit;
    } cases[] = {
        {"t = props.Thing", "PropertyRemove(props, 'Thing')"},
        {"t = props.Thing", "PropertyClearKeys(props)"},
        {"t = props.Thing", "PropertyImportKeyValues(props, src)"},
        // An embedded set dies with its key, and the values inside it with it.
        {"t = props.Inner.Thing", "PropertyRemove(props, 'Inner')"},
        {"t = props.Inner.Thing", "PropertyClearKeys(props)"},
    };
    const MetaClassDescription* type = TypeOf<PropertySet>();
    int made = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpEdit);
        auto* set = static_cast<PropertySet*>(type->New());
        auto* source = static_cast<PropertySet*>(type->New());
        LifeItem thing;
        thing.mCount = 8;
        thing.mList.SetSize(4);
        set->SetKeyValue(Symbol("Thing"), thing);
        {
            PropertySet inner;
            inner.SetKeyValue(Symbol("Thing"), thing);
            set->SetKeyValue(Symbol("Inner"), inner);
        }
        thing.mCount = 2;
        source->SetKeyValue(Symbol("Thing"), thing);
        char name[32];
        std::snprintf(name, sizeof name, "edited%d.prop", ++made);
        const ResourceAddress address(Symbol(name), ResourceAddress::kCache);
        std::snprintf(name, sizeof name, "source%d.prop", made);
        const ResourceAddress sourceAddress(Symbol(name), ResourceAddress::kCache);
        {
            Handle<PropertySet> handle;
            handle.SetObject(mpMgr->AddCachedObject(address, set, type).GetHandleObjectInfo());
            ScriptManager::PushHandle(L, handle);
            lua_setglobal(L, "props");
            handle.SetObject(mpMgr->AddCachedObject(sourceAddress, source, type).GetHandleObjectInfo());
            ScriptManager::PushHandle(L, handle);
            lua_setglobal(L, "src");
        }
        ASSERT_EQ(Run(c.mpRead), "");
        ASSERT_EQ(Run("l = MetaDescribedObjectGetMember(t, 'mList')"), "");
        ASSERT_EQ(Value("MetaDescribedObjectGetMember(t, 'mCount')"), "8");
        ASSERT_EQ(Value("l:size()"), "4");
        Reported();
        ASSERT_EQ(Run(c.mpEdit), "");
        for (const char* code : {"MetaDescribedObjectGetMember(t, 'mCount')", "l[0]"}) {
            EXPECT_EQ(Value(code), "nil") << code;
            EXPECT_TRUE(Reported()) << code;
        }
        EXPECT_EQ(Run("props = nil; src = nil; t = nil; l = nil; collectgarbage()"), "");
        EXPECT_TRUE(mpMgr->DeleteCachedObject(address));
        EXPECT_TRUE(mpMgr->DeleteCachedObject(sourceAddress));
    }
    ScriptManager::DeleteAllScriptObjects();
}

// A set freed by C++ code, outside the object cache: its values' tables let go as it dies.
TEST_F(ScriptObjectLifetimeTest, ValueTablesOfASetDeletedDirectlyReportNoObject) {
    auto* set = new PropertySet;
    LifeItem thing;
    thing.mCount = 8;
    set->SetKeyValue(Symbol("Thing"), thing);
    {
        Handle<PropertySet> handle = set->GetHandle();
        ScriptManager::PushHandle(L, handle);
        lua_setglobal(L, "props");
    }
    ASSERT_EQ(Run("t = props.Thing"), "");
    ASSERT_EQ(Value("MetaDescribedObjectGetMember(t, 'mCount')"), "8");
    delete set;
    Reported();
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(t, 'mCount')"), "nil");
    EXPECT_TRUE(Reported());
    EXPECT_EQ(Run("props = nil; t = nil; collectgarbage()"), "");
    ScriptManager::DeleteAllScriptObjects();
}

// A loop that edits the node container it walks ends after the edit instead of stepping onto freed nodes.
TEST_F(ScriptObjectLifetimeTest, EditingANodeContainerEndsTheLoopsWalkingIt) {
    const char* const edits[] = {"ContainerClear(c)", "ContainerRemoveElement(c, 0)", "c:insert(9)"};
    for (const char* edit : edits) {
        SCOPED_TRACE(edit);
        Map<String, int> map;
        map[String("a")] = 1;
        map[String("b")] = 2;
        map[String("c")] = 3;
        List<int> list;
        for (int i = 1; i <= 3; ++i) list.push_back(i);
        char loop[160];
        // The map's insert takes a key first; removal by position serves both.
        std::snprintf(loop, sizeof loop, "n = 0; for k, v in c:iterator() do n = n + 1; %s; if n > 9 then break end end",
                      std::string(edit) == "c:insert(9)" ? "c:insert('z', 9)" : edit);
        SetGlobal("c", &map);
        EXPECT_EQ(Run(loop), "");
        EXPECT_EQ(Value("n"), "1");
        std::snprintf(loop, sizeof loop, "n = 0; for v in c:iterator() do n = n + 1; %s; if n > 9 then break end end", edit);
        SetGlobal("c", &list);
        EXPECT_EQ(Run(loop), "");
        EXPECT_EQ(Value("n"), "1");
        // An iteration left unfinished, and the loops above, go with the collector.
        EXPECT_EQ(Run("step = c:iterator(); step(); c = nil; collectgarbage(); step = nil; collectgarbage()"), "");
    }
    // Walking without edits still visits everything.
    List<int> list;
    for (int i = 1; i <= 3; ++i) list.push_back(i);
    SetGlobal("c", &list);
    EXPECT_EQ(Value("(function() local s = 0; for v in c:iterator() do s = s + v end; return s end)()"), "6");
    EXPECT_EQ(Run("c = nil; collectgarbage()"), "");
    ScriptManager::DeleteAllScriptObjects();
}

// Values handed to script functions by the engine live only as long as the engine keeps them: a queued
// call's argument copies, and the value a script callback is called with.
TEST_F(ScriptObjectLifetimeTest, CallArgumentsKeptByAScriptReportNoObjectOnceGone) {
    ASSERT_EQ(Run("function keep(x) kept = x; seen = MetaDescribedObjectGetMember(x, 'mCount') end"), "");
    {
        LifeItem item;
        item.mCount = 3;
        auto* callback = new LuaCallback(String("keep"));
        callback->AddArgument(&item, TypeOf<LifeItem>());
        callback->Execute(L);
        delete callback;
    }
    EXPECT_EQ(Value("seen"), "3");
    Reported();
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(kept, 'mCount')"), "nil");
    EXPECT_TRUE(Reported());

    LifeItem lasting;
    lasting.mCount = 5;
    SetGlobal("lasting", &lasting);
    {
        LUAFunction function(String("keep"));
        auto* temporary = new LifeItem;
        temporary->mCount = 4;
        function.Call(temporary, TypeOf<LifeItem>());
        delete temporary;
        EXPECT_EQ(Value("seen"), "4");
        Reported();
        EXPECT_EQ(Value("MetaDescribedObjectGetMember(kept, 'mCount')"), "nil");
        EXPECT_TRUE(Reported());
        // A value the script had a table of before the call keeps it.
        function.Call(&lasting, TypeOf<LifeItem>());
        EXPECT_EQ(Value("rawequal(kept, lasting) and MetaDescribedObjectGetMember(kept, 'mCount')"), "5");
        EXPECT_FALSE(Reported());
    }
    EXPECT_EQ(Run("kept = nil; lasting = nil; collectgarbage()"), "");
    ScriptManager::DeleteAllScriptObjects();
}

// Property sets built and dropped by other threads while a script edits keys and keeps value tables:
// only the script's thread lets tables go (run under ThreadSanitizer).
TEST_F(ScriptObjectLifetimeTest, SetsOnOtherThreadsLeaveScriptTablesAlone) {
    auto* set = new PropertySet;
    {
        Handle<PropertySet> handle = set->GetHandle();
        ScriptManager::PushHandle(L, handle);
        lua_setglobal(L, "props");
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&stop] {
            LifeItem item;
            while (!stop.load(std::memory_order_relaxed)) {
                PropertySet local;
                for (int i = 0; i < 8; ++i) {
                    item.mCount = i;
                    local.SetKeyValue(Symbol("Thing"), item);
                }
                local.RemoveKey(Symbol("Thing"));
                local.SetKeyValue(Symbol("Other"), item);
            }
        });
    }
    LifeItem item;
    for (int round = 0; round < 200; ++round) {
        item.mCount = round;
        set->SetKeyValue(Symbol("Thing"), item);
        ASSERT_EQ(Run("t = props.Thing; l = MetaDescribedObjectGetMember(t, 'mList'); PropertyRemove(props, 'Thing')"), "");
        Reported();
        ASSERT_EQ(Value("MetaDescribedObjectGetMember(t, 'mCount')"), "nil");
        ASSERT_TRUE(Reported());
    }
    stop.store(true);
    for (std::thread& worker : workers) worker.join();
    delete set;
    EXPECT_EQ(Run("props = nil; t = nil; l = nil; collectgarbage()"), "");
    ScriptManager::DeleteAllScriptObjects();
}

int sCompletions = 0;
void CountCompletion(PlaybackController&) { ++sCompletions; }

// A controller's table holds it: a controller nothing else references plays on while the script keeps the
// table. Letting go of the table unlocks it (the unlock completes a looping controller that nobody would stop) and
// the sweep deletes it. A controller that ends while its table is held is unbound from the table before it
// is deleted: the table is left without an object.
TEST_F(ScriptObjectLifetimeTest, AControllerLetsGoOfItsTableBeforeItIsDeleted) {
    const int before = PlaybackController::msPlaybackControllerList.mCount;
    sCompletions = 0;
    PlaybackController* ending = nullptr;
    {
        Ptr<PlaybackController> controller(new PlaybackController());
        controller->SetLength(2.0f);
        controller->mFlags.mFlags |= PlaybackController::eLoop;
        controller->Play();
        controller->mCompletedCallbacks.AddCallbackBase(new FunctionImpl<void(PlaybackController&)>(&CountCompletion));
        SetGlobal("controller", controller.get());
        EXPECT_NE(controller->mFlags.mFlags & PlaybackController::eScriptLocked, 0);
        EXPECT_EQ(Value("MetaDescribedObjectGetMember(controller, 'mLength')"), "2");
        Ptr<PlaybackController> other(new PlaybackController());
        other->SetLength(3.0f);
        other->Play();
        SetGlobal("ending", other.get());
        ending = other.get();
    }
    PlaybackController::GarbageCollect();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 2);
    EXPECT_EQ(sCompletions, 0);
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(controller, 'mLength')"), "2");

    ending->DoPlaybackEndAndComplete();
    PlaybackController::GarbageCollect();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before + 1);
    EXPECT_EQ(Value("MetaDescribedObjectGetMember(ending, 'mLength')"), "nil");

    // The scripts let go of every table (as when they shut down).
    ScriptManager::DeleteAllScriptObjects();
    PlaybackController::GarbageCollect();
    EXPECT_EQ(PlaybackController::msPlaybackControllerList.mCount, before);
    EXPECT_EQ(sCompletions, 1);
    lua_pushnil(L);
    lua_setglobal(L, "controller");
    lua_pushnil(L);
    lua_setglobal(L, "ending");
    lua_gc(L, LUA_GCCOLLECT, 0);
}

}  // namespace
