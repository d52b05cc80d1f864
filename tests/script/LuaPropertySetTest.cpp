#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/memory/AsyncHeap.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ObjCacheMgr.h"
#include "script/LUAFunction.h"
#include "script/ScriptObject.h"
#include "stream/MetaStream.h"
#include "ScriptTestSupport.h"

namespace {

ConsoleBase* spConsole = nullptr;

const MetaClassDescription* SetType() { return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(); }

PropertySet* SetArgument(lua_State* L, int index) {
    return ScriptManager::GetResourceHandle<PropertySet>(L, index).GetObject();
}

// Test helpers entered into the state.
// Hash(keyOrSet): the 64-bit hash of a key (text or Symbol) or of a set's name, as 16 hexadecimal digits,
// so that text order is number order.
int HelperHash(lua_State* L) {
    uint64_t hash = 0;
    if (ScriptManager::IsScriptObject(L, 1)) {
        hash = ScriptManager::GetResourceHandle<PropertySet>(L, 1).GetObjectName().mCrc64;
    } else {
        hash = ScriptManager::PopSymbol(L, 1).mCrc64;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    lua_pushstring(L, text);
    return 1;
}

// HasFlag(set, bit)
int HelperHasFlag(lua_State* L) {
    PropertySet* set = SetArgument(L, 1);
    const auto bit = static_cast<int32_t>(lua_tointeger(L, 2));
    lua_pushboolean(L, set != nullptr && (set->mPropertyFlags.mFlags & bit) != 0);
    return 1;
}

// SetFlag(set, bit)
int HelperSetFlag(lua_State* L) {
    if (PropertySet* set = SetArgument(L, 1)) set->mPropertyFlags.mFlags |= static_cast<int32_t>(lua_tointeger(L, 2));
    return 0;
}

// Callbacks(set, key): how many callbacks the key carries in the set.
int HelperCallbacks(lua_State* L) {
    PropertySet* set = SetArgument(L, 1);
    const Symbol key = ScriptManager::PopSymbol(L, 2);
    int count = 0;
    if (set) {
        for (const PropertySet::KeyCallbacks* node = set->GetKeyCallbacksList().mpFirst; node; node = node->mpNext)
            if (node->mKey == key) count += node->mCallbacks.GetNumCallbacks();
    }
    lua_pushinteger(L, count);
    return 1;
}

// Reported(): the console category of the last report ("" for none), and clears it.
int HelperReported(lua_State* L) {
    lua_pushstring(L, spConsole->mpCategory ? spConsole->mpCategory : "");
    spConsole->mpCategory = nullptr;
    return 1;
}

class LuaPropertySetTest : public ScriptConsoleTest {
protected:
    void SetUp() override {
        ScriptConsoleTest::SetUp();
        spConsole = &mConsole;
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpCache = new ObjCacheMgr();
        // The types scripts name below are registered.
        MetaClassDescription_Typed<int32_t>::GetMetaClassDescription();
        MetaClassDescription_Typed<float>::GetMetaClassDescription();
        SetType();
        lua_register(L, "Hash", &HelperHash);
        lua_register(L, "HasFlag", &HelperHasFlag);
        lua_register(L, "SetFlag", &HelperSetFlag);
        lua_register(L, "Callbacks", &HelperCallbacks);
        lua_register(L, "Reported", &HelperReported);
        ASSERT_EQ(Run("calls = {} function Note(key, value) calls[#calls + 1] = tostring(value) end "
                      "function Other() end "
                      "function Ascending(t) for i = 2, #t do if Hash(t[i - 1]) >= Hash(t[i]) then return false end "
                      "end return true end"),
                  "");
        MakeSets();
    }
    void TearDown() override {
        DropSets();
        delete mpCache;
        HandleBase::Shutdown();
        HandleObjectInfoCache::Destroy();
        ScriptConsoleTest::TearDown();
        spConsole = nullptr;
    }

    // Sets named in scripts by their names: "child" inherits "parent", which inherits "grand"; "a", "b"
    // and "c" stand alone.
    void MakeSets() {
        for (const char* name : {"child", "parent", "grand", "a", "b", "c"}) {
            auto* set = static_cast<PropertySet*>(SetType()->New());
            const std::string resource = std::string(name) + ".prop";
            HandleObjectInfo* info = HandleObjectInfo::AddEmbeddedCachedObject(Symbol(resource.c_str()), set, SetType());
            ASSERT_NE(info, nullptr);
            mSets.push_back({resource, set, info});
        }
        ASSERT_EQ(Run("PropertyAddGlobal('child', 'parent') PropertyAddGlobal('parent', 'grand')"), "");
        mConsole.mpCategory = nullptr;
    }
    void DropSets() {
        ScriptManager::DeleteAllScriptObjects();
        for (const Entry& entry : mSets) {
            entry.mpSet->ClearParents();
            entry.mpSet->ClearKeys(true);
        }
        for (const Entry& entry : mSets) {
            entry.mpInfo->ModifyHandleCount(-1);
            HandleObjectInfo::UncacheEmbeddedObject(Symbol(entry.mName.c_str()));
            SetType()->Delete(entry.mpSet);
        }
        mSets.clear();
    }
    PropertySet* Set(const char* name) {
        for (const Entry& entry : mSets)
            if (entry.mName == std::string(name) + ".prop") return entry.mpSet;
        return nullptr;
    }

    struct Entry {
        std::string mName;
        PropertySet* mpSet;
        HandleObjectInfo* mpInfo;
    };
    std::vector<Entry> mSets;
    ObjCacheMgr* mpCache = nullptr;
};

struct ScriptCase {
    const char* mpName;
    const char* mpScript;
};

// Each case runs on fresh sets; its asserts name what must hold.
TEST_F(LuaPropertySetTest, EdgeCases) {
    const ScriptCase cases[] = {
        {"writing a parent-only key makes it local and leaves the parent",
         "PropertyCreate('parent', 'Speed', 'float', 2) "
         "assert(PropertyIsLocal('child', 'Speed') == false) "
         "PropertySet('child', 'Speed', 5) "
         "assert(PropertyIsLocal('child', 'Speed') == true) "
         "assert(PropertyGet('child', 'Speed') == 5 and PropertyGet('parent', 'Speed') == 2) "
         "assert(PropertyExists('child', 'Speed', false)) "
         "assert(Hash(PropertyGetKeyType('child', 'Speed')) == Hash('float'))"},
        {"writing an absent key creates nothing; PropertyCreate with a value does",
         "PropertySet('child', 'Missing', 5) "
         "assert(not PropertyExists('child', 'Missing')) "
         "assert(PropertyGet('child', 'Missing') == nil and Reported() == 'ScriptOutput') "
         "PropertyCreate('child', 'Missing', 'float', 5) "
         "assert(PropertyGet('child', 'Missing') == 5)"},
        {"nil writes no value but marks the set changed by a script",
         "PropertyCreate('a', 'Speed', 'float') "
         "assert(not HasFlag('a', 0x100)) "
         "PropertySet('a', 'Speed', nil) "
         "assert(HasFlag('a', 0x100)) "
         "assert(PropertyGet('a', 'Speed') == 0)"},
        {"no mark on a runtime set, a 0x80 set or a never-saved set",
         "for _, name in ipairs({'a', 'b', 'c'}) do PropertyCreate(name, 'Speed', 'float') end "
         "SetFlag('a', 0x10) SetFlag('b', 0x80) PropertyDontSaveInSaveGames('c') "
         "for _, name in ipairs({'a', 'b', 'c'}) do PropertySet(name, 'Speed', 4) "
         "assert(PropertyGet(name, 'Speed') == 4) assert(not HasFlag(name, 0x100)) end"},
        {"INT in capitals creates an int32 key; an unknown type creates nothing",
         "PropertyCreate('a', 'Count', 'INT', 7.9) "
         "assert(Hash(PropertyGetKeyType('a', 'Count')) == Hash('int32')) "
         "assert(PropertyGet('a', 'Count') == 7) "
         "PropertyCreate('a', 'Other', 'int') "
         "assert(Hash(PropertyGetKeyType('a', 'Other')) == Hash('int32')) "
         "PropertyCreate('a', 'Bad', 'nosuchtype', 1) "
         "assert(Reported() == 'ScriptError') "
         "assert(not PropertyExists('a', 'Bad'))"},
        {"keys of the set and its ancestors are listed once each in hash order",
         "for i = 1, 6 do PropertyCreate('grand', 'k' .. i, 'int32', i) end "
         "for i = 4, 9 do PropertyCreate('parent', 'k' .. i, 'int32', i) end "
         "for i = 8, 12 do PropertyCreate('child', 'k' .. i, 'int32', i) end "
         "local keys = PropertyKeys('child') "
         "assert(#keys == 12 and Ascending(keys)) "
         "assert(#PropertyGetKeys('child') == 12) "
         "assert(PropertyNumKeys('child') == 5 and PropertyNumKeys('child', true) == 17)"},
        {"parents are listed in name-hash order, not search order",
         "local names = {'a', 'b', 'c'} "
         "table.sort(names, function(x, y) return Hash(x .. '.prop') > Hash(y .. '.prop') end) "
         "for _, name in ipairs(names) do PropertyAddGlobal('child', name) end "
         "local parents = PropertyGetGlobals('child') "
         "assert(#parents == 4 and Ascending(parents))"},
        {"a set is its own parent; adding itself or an ancestor changes nothing",
         "assert(PropertyHasGlobal('child', 'child')) "
         "assert(PropertyHasGlobal('child', 'grand') and not PropertyHasGlobal('child', 'grand', false)) "
         "PropertyAddGlobal('child', 'child') PropertyAddGlobal('child', 'grand') "
         "assert(#PropertyGetGlobals('child') == 1)"},
        {"removing a parent without a mode removes the keys it introduced",
         "PropertyCreate('parent', 'Speed', 'float', 1) PropertyCreate('child', 'Speed', 'float', 2) "
         "PropertyCreate('child', 'Own', 'float', 3) "
         "assert(PropertyGetKeyPropertySet('child', 'Speed') ~= nil) "
         "PropertyRemoveGlobal('child', 'parent') "
         "assert(not PropertyHasGlobal('child', 'parent')) "
         "assert(not PropertyExists('child', 'Speed') and PropertyExists('child', 'Own'))"},
        {"removing a parent with mode 1 keeps them",
         "PropertyCreate('parent', 'Speed', 'float', 1) PropertyCreate('child', 'Speed', 'float', 2) "
         "PropertyRemoveGlobal('child', 'parent', 1) "
         "assert(PropertyGet('child', 'Speed') == 2)"},
        {"adding one function twice leaves one callback; removing it leaves none",
         "PropertyCreate('child', 'Speed', 'float', 1) "
         "PropertyAddKeyCallback('child', 'Speed', 'Note') PropertyAddKeyCallback('child', 'Speed', Note) "
         "assert(Callbacks('child', 'Speed') == 1) "
         "assert(PropertyHasKeyCallback('child', 'Speed', 'Note') and PropertyHasKeyCallback('child', 'Speed')) "
         "assert(not PropertyHasKeyCallback('child', 'Speed', Other)) "
         "PropertyClearKeyCallbacks('child') "
         "assert(Callbacks('child', 'Speed') == 1) "
         "PropertyRemoveKeyCallback('child', 'Speed', Other) "
         "assert(Callbacks('child', 'Speed') == 1) "
         "PropertyRemoveKeyCallback('child', 'Speed', Note) "
         "assert(Callbacks('child', 'Speed') == 0 and not PropertyHasKeyCallback('child', 'Speed', 'Note'))"},
        {"multi-key callbacks cover the keys with or without the ancestors'",
         "PropertyCreate('grand', 'g', 'float') PropertyCreate('child', 'c', 'float') "
         "PropertyAddMultiKeyCallback('child', nil, Note, false) "
         "assert(Callbacks('child', 'c') == 1 and Callbacks('child', 'g') == 0) "
         "PropertyAddMultiKeyCallback('child', nil, Note) "
         "assert(Reported() == 'ScriptError') "
         "assert(Callbacks('child', 'c') == 1 and Callbacks('child', 'g') == 1) "
         "PropertyCreate('a', 'x', 'float') "
         "PropertyAddMultiKeyCallback('child', 'a', 'Other') "
         "assert(Callbacks('child', 'x') == 1 and Callbacks('a', 'x') == 0) "
         "PropertyRemoveMultiKeyCallback('child', nil, Note) "
         "assert(Callbacks('child', 'c') == 0 and Callbacks('child', 'g') == 0 and Callbacks('child', 'x') == 1)"},
        {"a has-check leaves the set's script-callback mark as it was",
         "PropertyCreate('a', 'x', 'float') "
         "assert(not PropertyHasKeyCallback('a', 'x', Note)) "
         "PropertyRemoveKeyCallback('a', 'x', Note) "
         "assert(not HasFlag('a', 0x200000))"},
        {"making a key local marks the set unless it is never saved",
         "PropertyCreate('parent', 'Speed', 'float', 1) PropertyCreate('parent', 'Other', 'float', 1) "
         "PropertyDontSaveInSaveGames('child') "
         "assert(HasFlag('child', 0x200) and not HasFlag('child', 0x100)) "
         "assert(PropertyMakeLocal('child', 'Speed') == true) "
         "assert(PropertyIsLocal('child', 'Speed') and not HasFlag('child', 0x100)) "
         "assert(PropertyMakeLocal('child', 'Speed') == false) "
         "assert(PropertyMakeLocal('b', 'Speed') == false and Reported() == 'ScriptError') "
         "PropertyCreate('a', 'Own', 'float') "
         "assert(PropertyMakeLocal('a', 'Own') == false and not HasFlag('a', 0x100)) "
         "PropertyAddGlobal('a', 'parent') "
         "assert(PropertyMakeLocal('a', 'Other') == true and HasFlag('a', 0x100))"},
        {"where a key lives",
         "PropertyCreate('grand', 'Speed', 'float', 1) PropertyCreate('parent', 'Speed', 'float', 2) "
         "assert(Hash(PropertyGetValuePropertySet('child', 'Speed')) == Hash('parent.prop')) "
         "assert(Hash(PropertyGetKeyPropertySet('child', 'Speed')) == Hash('grand.prop')) "
         "assert(PropertyGetValuePropertySet('child', 'None') == nil) "
         "assert(PropertyGetKeyPropertySet('child', 'None') == nil)"},
        {"imports copy own keys, and with the other form the parents too",
         "PropertyCreate('b', 'Own', 'float', 4) PropertyAddGlobal('b', 'grand') "
         "PropertyCreate('grand', 'Deep', 'float', 5) "
         "PropertyImportLocalKeyValues('a', 'b') "
         "assert(PropertyGet('a', 'Own') == 4 and not PropertyExists('a', 'Deep')) "
         "assert(#PropertyGetGlobals('a') == 0) "
         "PropertyImportKeyValues('c', 'b') "
         "assert(PropertyGet('c', 'Own') == 4 and PropertyHasGlobal('c', 'grand'))"},
        {"runtime sets answer themselves",
         "assert(PropertySetIsRuntime('a') == nil) SetFlag('a', 0x10) "
         "assert(Hash(PropertySetIsRuntime('a')) == Hash('a.prop'))"},
        {"clearing keys removes the keys and their callbacks; clearing parents removes every parent",
         "PropertyCreate('child', 'Speed', 'float') PropertyAddKeyCallback('child', 'Speed', Note) "
         "PropertyClearKeys('child') "
         "assert(not PropertyExists('child', 'Speed', false) and Callbacks('child', 'Speed') == 0) "
         "PropertyClearGlobals('child') "
         "assert(#PropertyGetGlobals('child') == 0)"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        EXPECT_EQ(Run(c.mpScript), "");
        DropSets();
        MakeSets();
    }
}

// Wrong arguments report (where the function reports) and give the neutral result, never a script error.
TEST_F(LuaPropertySetTest, WrongArgumentsGiveNeutralResults) {
    const ScriptCase cases[] = {
        {"unknown set", "assert(PropertyGet('nosuchset', 'x') == nil)"},
        {"table as set", "assert(PropertyExists({}, 'x') == false)"},
        {"PropertyKeys reports", "assert(PropertyKeys(5) == nil and Reported() == 'ScriptError')"},
        {"PropertyGetKeys does not", "assert(PropertyGetKeys(5) == nil and Reported() == '')"},
        {"PropertyGetGlobals returns nothing",
         "assert(select('#', PropertyGetGlobals(true)) == 0 and Reported() == 'ScriptError')"},
        {"no parent", "assert(PropertyHasGlobal('child', nil) == false)"},
        {"number of keys", "assert(PropertyNumKeys(nil) == nil)"},
        {"key type", "assert(PropertyGetKeyType('child', 'none') == nil)"},
        {"runtime", "assert(PropertySetIsRuntime({}) == nil)"},
        {"value of the wrong type",
         "PropertyCreate('a', 'Speed', 'float', 1) Reported() PropertySet('a', 'Speed', {}) "
         "assert(PropertyGet('a', 'Speed') == 1 and Reported() == 'ScriptError')"},
        {"key that is not a key", "PropertyCreate('b', {}, 'float', 1) assert(PropertyNumKeys('b') == 0)"},
        {"callback on no key", "PropertyAddKeyCallback('a', nil, Note) assert(not HasFlag('a', 0x200000))"},
        {"callbacks on an unknown set",
         "PropertyAddKeyCallback(nil, 'x', Note) PropertyAddMultiKeyCallback(nil, nil, Note) "
         "assert(PropertyHasKeyCallback(nil, 'x') == false) PropertyRemoveKeyCallback(nil, 'x', Note)"},
        {"nothing at all",
         "PropertyCreate() PropertySet() PropertyRemove() PropertyClearKeys() PropertySetModified() "
         "PropertyAddGlobal() PropertyMoveGlobalToFront() PropertyRemoveGlobal() PropertyClearGlobals() "
         "PropertyImportKeyValues() PropertyImportLocalKeyValues() PropertyDontSaveInSaveGames() "
         "PropertyRemoveMultiKeyCallback() assert(PropertyIsLocal() == false and PropertyMakeLocal() == false)"},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.mpName);
        mConsole.mpCategory = nullptr;
        EXPECT_EQ(Run(c.mpScript), "");
        EXPECT_EQ(lua_gettop(L), 0);
    }
}

TEST_F(LuaPropertySetTest, KeyCallbacksReceiveTheChangedValue) {
    ASSERT_EQ(Run("PropertyCreate('child', 'Speed', 'float', 1) PropertyCreate('child', 'Other', 'float', 1) "
                  "PropertyAddKeyCallback('child', 'Speed', 'Note') "
                  "PropertyAddMultiKeyCallback('child', 'child', function(key, value) calls[#calls + 1] = 'm' .. value end)"),
              "");
    PropertySet::UpdatePropertyChanges();
    ASSERT_EQ(Run("calls = {} PropertySet('child', 'Speed', 6) PropertySet('child', 'Other', 2)"), "");
    PropertySet::UpdatePropertyChanges();
    ASSERT_EQ(Run("table.sort(calls) result = table.concat(calls, ',')"), "");
    EXPECT_EQ(Global("result"), "6,m2,m6");
}

TEST_F(LuaPropertySetTest, SetModifiedMarksARuntimeSetAndTellsItsChildren) {
    PropertySet* parent = Set("parent");
    PropertySet* child = Set("child");
    parent->mPropertyFlags.mFlags |= PropertySet::eRuntimeSet;
    parent->mbRuntimeModified = false;
    child->ClearModifiedFlags();
    ASSERT_EQ(Run("PropertySetModified('parent', 'ignored')"), "");
    EXPECT_TRUE(parent->mbRuntimeModified);
    EXPECT_NE(child->GetModifiedFlags() & 8u, 0u);
}

// The comparison callbacks of the has and remove functions release their registry references.
TEST_F(LuaPropertySetTest, HasAndRemoveCallsLeaveTheRegistrySizeUnchanged) {
    ASSERT_EQ(Run("PropertyCreate('a', 'x', 'float') PropertyAddKeyCallback('a', 'x', Note) "
                  "PropertyHasKeyCallback('a', 'x', Note) PropertyRemoveMultiKeyCallback('a', nil, Other)"),
              "");
    const size_t length = lua_rawlen(L, LUA_REGISTRYINDEX);
    ASSERT_EQ(Run("for i = 1, 1000 do assert(PropertyHasKeyCallback('a', 'x', Note)) "
                  "PropertyRemoveKeyCallback('a', 'x', Other) PropertyRemoveMultiKeyCallback('a', nil, Other) end"),
              "");
    EXPECT_EQ(lua_rawlen(L, LUA_REGISTRYINDEX), length);
}

// The keys the set's own key tree links, counted with a bound (a broken tree would never end a walk).
int LinkedKeys(const PropertySet& set) {
    int count = 0;
    for (auto at = set.GetKeyMap().begin(); at != set.GetKeyMap().end() && count <= 100; ++at) ++count;
    return count;
}

// A script sets only the members a set stores: its key tree is bookkeeping a copy would break (the keys
// lost, the next save walking a broken tree for ever).
TEST_F(LuaPropertySetTest, ScriptsSetOnlyStoredMembersOfASet) {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
    for (const Entry& entry : mSets) {
        Handle<PropertySet> handle;
        handle.SetObject(entry.mpInfo);
        ScriptManager::PushHandle(L, handle);
        lua_setglobal(L, entry.mName.substr(0, entry.mName.size() - 5).c_str());
    }
    ASSERT_EQ(Run("PropertyCreate('a', 'Speed', 'float', 2) "
                  "PropertyCreate('b', 'Count', 'int32', 7) PropertyCreate('b', 'Other', 'float', 1)"),
              "");
    mConsole.mpCategory = nullptr;

    EXPECT_EQ(Run("MetaDescribedObjectSetMember(b, 'mKeyMap', MetaDescribedObjectGetMember(a, 'mKeyMap'))"),
              "");
    EXPECT_STREQ(mConsole.mpCategory, "ScriptError");
    EXPECT_EQ(LinkedKeys(*Set("b")), 2);
    EXPECT_EQ(LinkedKeys(*Set("a")), 1);
    EXPECT_EQ(FirstResult("return PropertyGet('b', 'Count')"), "7");

    // A stored member still sets.
    mConsole.mpCategory = nullptr;
    EXPECT_EQ(Run("MetaDescribedObjectSetMember(b, 'mPropVersion', 3)"), "");
    EXPECT_EQ(mConsole.mpCategory, nullptr);
    EXPECT_EQ(Set("b")->mPropVersion, 3);

    // And the set saves and reads back whole.
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(Set("b"), eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    ASSERT_TRUE(file);
    PropertySet copy;
    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&copy, eMetaOpSerializeAsync, nullptr, &in), eMetaOpResultSuccess);
    EXPECT_EQ(LinkedKeys(copy), 2);
    EXPECT_TRUE(copy.ExistKey(Symbol("Count"), false));
    EXPECT_TRUE(copy.ExistKey(Symbol("Other"), false));
}

}  // namespace
