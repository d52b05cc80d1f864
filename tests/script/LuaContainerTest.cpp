#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstdio>
#include <string>
#include <utility>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "reflection/Callbacks.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "script/ScriptObject.h"
#include "ScriptTestSupport.h"

namespace {

template <class T>
const MetaClassDescription* TypeOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

template <class C>
void SetGlobal(lua_State* L, const char* name, C& container) {
    ScriptManager::PushObject(L, &container, TypeOf<C>());
    lua_setglobal(L, name);
}

// Containers as scripts see them: arr holds "a", "b", "c"; map holds Name = 10 and Other = 20 (String
// keys); sym holds 5 under the Symbol of "Name". props and nosave (flag 0x200) are property sets that
// scripts name as the owners.
class LuaContainerTest : public ScriptStateTest {
protected:
    void SetUp() override {
        ScriptStateTest::SetUp();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        mpProps = AddSet("owner.prop", 0);
        mpNoSave = AddSet("nosave.prop", 0x200);
    }
    void TearDown() override {
        ScriptManager::DeleteAllScriptObjects();
        for (const char* name : {"owner.prop", "nosave.prop"}) {
            HandleObjectInfo::UncacheEmbeddedObject(Symbol(name));
        }
        TypeOf<PropertySet>()->Delete(mpProps);
        TypeOf<PropertySet>()->Delete(mpNoSave);
        ScriptStateTest::TearDown();
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&DropRecord, nullptr);
        HandleObjectInfoCache::Destroy();
    }

    PropertySet* AddSet(const char* resource, int32_t flags) {
        auto* set = static_cast<PropertySet*>(TypeOf<PropertySet>()->New());
        set->mPropertyFlags.mFlags = flags;
        HandleObjectInfo::AddEmbeddedCachedObject(Symbol(resource), set, TypeOf<PropertySet>())->ModifyHandleCount(-1);
        return set;
    }
    // The sets' tables as the globals props and nosave (again after script objects were deleted).
    void PushSets() {
        for (const auto& [resource, global] : {std::pair{"owner.prop", "props"}, std::pair{"nosave.prop", "nosave"}}) {
            Handle<PropertySet> handle;
            handle = Symbol(resource);
            ScriptManager::PushHandle(L, handle);
            lua_setglobal(L, global);
        }
    }

    // Runs the chunk; its first result as text ("error: ..." when it raises).
    std::string Result(const char* code) { return FirstResult(code); }

    PropertySet* mpProps = nullptr;
    PropertySet* mpNoSave = nullptr;
};

std::string Elements(DCArray<String>& array) {
    std::string text;
    for (int i = 0; i < array.GetNumberOfElements(); ++i) {
        if (i) text += ',';
        text += array[i].c_str();
    }
    return text;
}

std::string Entries(Map<String, int>& map) {
    std::string text;
    for (const auto& [key, value] : map) {
        char entry[64];
        std::snprintf(entry, sizeof(entry), "%s%s=%d", text.empty() ? "" : ",", key.c_str(), value);
        text += entry;
    }
    return text;
}

TEST_F(LuaContainerTest, ScriptFunctionsReadAndEditContainers) {
    const struct {
        const char* mpCode;
        const char* mpResult;
        const char* mpArray;  // arr afterwards
        const char* mpMap;    // map afterwards
        bool mbMarked;        // props gained flag 0x100
    } cases[] = {
        {"return ContainerGetNumElements(arr)", "3", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetNumElements({})", "0", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(arr, 0)", "a", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(arr, -1)", "nil", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(arr, 3)", "nil", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(arr, 1.9)", "b", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(arr, 'x')", "a", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(map, 'Name')", "10", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(map, 'name')", "nil", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(map, 1)", "20", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(sym, 'Name')", "nil", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElement(nil, 0)", "nil", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElementName(arr, 2.5)", "2", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElementName(arr, 3)", "", "a,b,c", "Name=10,Other=20", false},
        {"return ContainerGetElementName(5, 0)", "", "a,b,c", "Name=10,Other=20", false},
        {"ContainerSetElement(arr, 3, 'd')", "nil", "a,b,c,d", "Name=10,Other=20", false},
        {"ContainerSetElement(arr, 4, 'd')", "nil", "a,b,c", "Name=10,Other=20", false},
        {"ContainerSetElement(arr, 1, 'z')", "nil", "a,z,c", "Name=10,Other=20", false},
        {"ContainerSetElement(map, 'New', 5)", "nil", "a,b,c", "Name=10,New=5,Other=20", false},
        {"ContainerSetElement(map, 'Name', 7)", "nil", "a,b,c", "Name=7,Other=20", false},
        {"ContainerInsertElement(arr, 'd')", "nil", "a,b,c,d", "Name=10,Other=20", false},
        {"ContainerInsertElement(arr, 'z', 0)", "nil", "z,b,c", "Name=10,Other=20", false},
        {"ContainerInsertElement(arr, nil)", "nil", "a,b,c,", "Name=10,Other=20", false},
        {"ContainerInsertElement(map, 3, 'Third')", "nil", "a,b,c", "Name=10,Other=20,Third=3", false},
        {"ContainerSetElement(arr, 0, 'z', props)", "nil", "z,b,c", "Name=10,Other=20", true},
        {"ContainerSetElement(arr, 0, {}, props)", "nil", "a,b,c", "Name=10,Other=20", true},
        {"ContainerSetElement(nil, 0, 'z', props)", "nil", "a,b,c", "Name=10,Other=20", true},
        {"ContainerSetElement(arr, 0, 'z', nosave)", "nil", "z,b,c", "Name=10,Other=20", false},
        {"ContainerRemoveElement(map, 'Name', props)", "nil", "a,b,c", "Other=20", true},
        {"ContainerRemoveElement(map, 'name')", "nil", "a,b,c", "Name=10,Other=20", false},
        {"ContainerRemoveElement(arr, 0)", "nil", "b,c", "Name=10,Other=20", false},
        {"ContainerRemoveElement(arr, -1)", "nil", "a,b,c", "Name=10,Other=20", false},
        {"ContainerRemoveElement(arr, 3)", "nil", "a,b,c", "Name=10,Other=20", false},
        {"ContainerClear(map)", "nil", "a,b,c", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mpCode);
        DCArray<String> arr;
        for (const char* text : {"a", "b", "c"}) arr.Push_Back(String(text));
        Map<String, int> map;
        map[String("Name")] = 10;
        map[String("Other")] = 20;
        Map<Symbol, int> sym;
        sym[Symbol("Name")] = 5;
        SetGlobal(L, "arr", arr);
        SetGlobal(L, "map", map);
        SetGlobal(L, "sym", sym);
        PushSets();
        mpProps->mPropertyFlags.mFlags = 0;

        EXPECT_EQ(Result(c.mpCode), c.mpResult);
        EXPECT_EQ(Elements(arr), c.mpArray);
        EXPECT_EQ(Entries(map), c.mpMap);
        EXPECT_EQ((mpProps->mPropertyFlags.mFlags & 0x100) != 0, c.mbMarked);
        EXPECT_EQ(mpNoSave->mPropertyFlags.mFlags, 0x200);
        EXPECT_EQ(lua_gettop(L), 0);
        ScriptManager::DeleteAllScriptObjects();
    }
}

struct ChangeCounter {
    int mRuns = 0;
    void OnChange(ContainerInterface*) { ++mRuns; }
};

TEST_F(LuaContainerTest, ClearFiresTheChangeCallbacksOncePerElement) {
    for (int count : {0, 1, 4}) {
        SCOPED_TRACE(count);
        DCArray<String> arr;
        for (int i = 0; i < count; ++i) arr.Push_Back(String("e"));
        ChangeCounter counter;
        arr.mChangeCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<ChangeCounter, void(ContainerInterface*)>(&counter, &ChangeCounter::OnChange));
        SetGlobal(L, "arr", arr);
        EXPECT_EQ(Result("ContainerClear(arr) return ContainerGetNumElements(arr)"), "0");
        EXPECT_EQ(counter.mRuns, count);
        ScriptManager::DeleteAllScriptObjects();
    }
}

}  // namespace
