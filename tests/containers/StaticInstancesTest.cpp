// The container instances that the engine's process-wide data holds, with their own element types.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Deque.h"
#include "containers/List.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "containers/Vector.h"
#include "dialog/DlgObjID.h"
#include "foundation/memory/GPool.h"
#include "input/InputMapper.h"
#include "localization/LanguageResourceProxy.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "scene/Scene.h"
#include "script/LuaCallback.h"
#include "script/ScriptObject.h"
#include "TestElementTypes.h"

namespace {

class StaticInstances : public ::testing::Test {
protected:
    void SetUp() override { test_elements::InstallCoreOperations(); }
};

TEST_F(StaticInstances, IntKeyedMapNamesEntriesByKeyText) {
    Map<int, String> names;
    names[5] = String("OnBegin");
    names[9] = String("OnEnd");
    EXPECT_STREQ(names.GetElementName(3).c_str(), "");
    String nine;
    PerformMeta_ToString(&nine, 9);
    EXPECT_STREQ(nine.c_str(), "9");
    EXPECT_STREQ(names.GetElementName(1).c_str(), nine.c_str());
}

TEST_F(StaticInstances, AddressKeyedMapNamesNothing) {
    Map<void*, ScriptObject*> objects;
    int a = 0, b = 0;
    objects[&a] = nullptr;
    objects[&b] = nullptr;
    for (int i = 0; i < objects.GetNumberOfElements(); ++i) EXPECT_STREQ(objects.GetElementName(i).c_str(), "");
    EXPECT_STREQ(objects.GetContainerKeyClassDescription()->mpTypeName, "void*");
    EXPECT_STREQ(objects.GetContainerDataClassDescription()->mpTypeName, "ScriptObject*");
}

TEST_F(StaticInstances, PointerListNamesIteratedElementsByPosition) {
    List<LuaCallback*> queue;
    for (int i = 0; i < 3; ++i) queue.push_back(nullptr);
    ContainerInterface::Iterator it = queue.BeginIteration();
    ASSERT_TRUE(queue.AdvanceIteration(&it));
    ASSERT_TRUE(queue.AdvanceIteration(&it));
    EXPECT_STREQ(queue.GetIteratedElementName(&it).c_str(), "2");
    ContainerInterface::DestroyIteration(&it);
    // One description per pointer type, shared by every instance of it.
    List<LuaCallback*> other;
    EXPECT_EQ(queue.GetContainerDataClassDescription(), other.GetContainerDataClassDescription());
    EXPECT_EQ(queue.GetContainerDataClassDescription()->mClassSize, sizeof(void*));
}

TEST_F(StaticInstances, AddressSetIgnoresADuplicateAndNeverSets) {
    Set<ResourceAddress> urls;
    const ResourceAddress a(String("file:/data/a"));
    const ResourceAddress b(String("file:/data/b"));
    urls.AddElement(0, nullptr, const_cast<ResourceAddress*>(&b), nullptr);
    urls.AddElement(0, nullptr, const_cast<ResourceAddress*>(&a), nullptr);
    urls.AddElement(5, nullptr, const_cast<ResourceAddress*>(&a), nullptr);
    ASSERT_EQ(urls.GetNumberOfElements(), 2);
    urls.SetElement(0, nullptr, const_cast<ResourceAddress*>(&b), nullptr);
    EXPECT_EQ(urls.GetNumberOfElements(), 2);
    EXPECT_EQ(*static_cast<ResourceAddress*>(urls.GetElement(0)), *urls.begin());
    EXPECT_EQ(urls.count(a), 1u);
    EXPECT_EQ(urls.count(b), 1u);
}

TEST_F(StaticInstances, DialogIdDequeAppendsWhateverThePosition) {
    Deque<DlgObjID> cache;
    DlgObjID first(Symbol("first")), second(Symbol("second"));
    cache.AddElement(0, nullptr, &first, nullptr);
    cache.AddElement(0, nullptr, &second, nullptr);
    cache.AddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(cache.GetNumberOfElements(), 3);
    EXPECT_EQ(cache[0], first);
    EXPECT_EQ(cache[1], second);
    EXPECT_TRUE(cache[2].IsNull());
    // The id's description: the one member mID, a symbol, without flags.
    const MetaClassDescription* d = cache.GetContainerDataClassDescription();
    const MetaMemberDescription* member = d->mpFirstMember;
    ASSERT_NE(member, nullptr);
    EXPECT_STREQ(member->mpName, "mID");
    EXPECT_EQ(member->mpMemberType, MetaClassDescription_Typed<Symbol>::GetMetaClassDescription());
    EXPECT_EQ(member->mFlags, 0u);
    EXPECT_EQ(member->mpNextMember, nullptr);
}

TEST_F(StaticInstances, NullAddToSceneQueueStoresADefaultRecord) {
    DCArray<Scene::AddSceneInfo> added;
    Scene::AddSceneInfo info;
    info.mAddr = ResourceAddress(String("file:/scenes/x.scene"));
    info.mEntryPoint = "entry";
    added.AddElement(0, nullptr, &info, nullptr);
    added.AddElement(1, nullptr, nullptr, nullptr);
    ASSERT_EQ(added.GetSize(), 2);
    EXPECT_STREQ(added[0].mEntryPoint.c_str(), "entry");
    EXPECT_TRUE(added[1].mAddr == ResourceAddress());
    EXPECT_TRUE(added[1].mEntryPoint.empty());
    const MetaClassDescription* d = added.GetContainerDataClassDescription();
    EXPECT_STREQ(d->mpTypeName, "Scene::AddSceneInfo");
    EXPECT_EQ(d->mpFirstMember, nullptr);
}

TEST_F(StaticInstances, ModifiedResourceTextsCopyThroughTheirDescription) {
    Map<int, LanguageResourceProxy::ModRes> modified;
    LanguageResourceProxy::ModRes texts{String("one"), String("two")};
    int key = 4;
    modified.AddElement(0, &key, &texts, nullptr);
    ASSERT_EQ(modified.size(), 1u);
    EXPECT_STREQ(modified[4].mText1.c_str(), "one");
    EXPECT_STREQ(modified[4].mText2.c_str(), "two");
    const MetaClassDescription* d = modified.GetContainerDataClassDescription();
    EXPECT_STREQ(d->mpTypeName, "LanguageResourceProxy::ModRes");
    EXPECT_EQ(d->mpFirstMember, nullptr);
}

TEST_F(StaticInstances, RemovingAPropertySetFromTheListLeavesTheSet) {
    // Ptr does not count property sets: removal only drops the slot, the set lives on (a counting Ptr
    // would destroy it here and the read below would be a use after free).
    auto* set = new PropertySet();
    set->mPropertyFlags.mFlags = 0x10;
    List<Ptr<PropertySet>> modified;
    modified.push_back(Ptr<PropertySet>(set));
    modified.push_back(Ptr<PropertySet>(set));
    modified.RemoveElement(0);
    EXPECT_EQ(modified.GetNumberOfElements(), 1);
    modified.DoClearElements();
    EXPECT_EQ(set->mPropertyFlags.mFlags, 0x10);
    delete set;
}

TEST_F(StaticInstances, CopiedRawEventOwnsItsFilterAndAddsAWeakReference) {
    Agent agent(String("guy"));
    InputMapper mapper;
    InputMapper::RawEvent event;
    event.mKey = 65;
    event.mIMAPFilter.Push_Back(&mapper);
    event.mpAgent = &agent;
    const int32_t holders = event.mpAgent.GetSlot()->mCount.load();
    {
        InputMapper::RawEvent copy(event);
        EXPECT_EQ(copy.mKey, 65);
        ASSERT_EQ(copy.mIMAPFilter.GetSize(), 1);
        EXPECT_EQ(copy.mIMAPFilter[0], &mapper);
        EXPECT_NE(copy.mIMAPFilter.GetData(), event.mIMAPFilter.GetData());
        EXPECT_EQ(copy.mpAgent.GetSlot(), event.mpAgent.GetSlot());
        EXPECT_EQ(event.mpAgent.GetSlot()->mCount.load(), holders + 1);
    }
    EXPECT_EQ(event.mpAgent.GetSlot()->mCount.load(), holders);
    // The input code and the event type are marked as enumeration-valued in the description.
    const MetaClassDescription* d = MetaClassDescription_Typed<InputMapper::RawEvent>::GetMetaClassDescription();
    for (const char* name : {"mKey", "mType"}) EXPECT_EQ(d->GetMemberDescription(name)->mFlags & 0x40u, 0x40u) << name;
}

// Allocated bytes of the shared pool that one-element buffers of T come from.
template <class T>
int64_t PoolBytes() {
    return GPool::GetGlobalGPoolForSize(sizeof(T))->GetNumAllocatedBytes();
}

TEST_F(StaticInstances, VectorBufferOfOneElementComesFromThePool) {
    const int64_t before = PoolBytes<int>();
    {
        Vector<int> one;
        one.reserve(1);
        one.push_back(7);
        EXPECT_GT(PoolBytes<int>(), before);
    }
    EXPECT_EQ(PoolBytes<int>(), before);
    {
        Vector<int> two;
        two.reserve(2);
        two.push_back(1);
        two.push_back(2);
        EXPECT_EQ(PoolBytes<int>(), before);  // the heap's
    }
    EXPECT_EQ(PoolBytes<int>(), before);
}

struct DestructionOrder {
    static inline std::vector<int> sDestroyed;
    int mValue = 0;
    explicit DestructionOrder(int value) : mValue(value) {}
    DestructionOrder(const DestructionOrder&) = default;
    ~DestructionOrder() { sDestroyed.push_back(mValue); }
};

TEST_F(StaticInstances, VectorDestroysFromTheLastElement) {
    {
        Vector<DestructionOrder> v;
        v.reserve(3);
        for (int i = 1; i <= 3; ++i) v.emplace_back(i);
        DestructionOrder::sDestroyed.clear();
    }
    EXPECT_EQ(DestructionOrder::sDestroyed, (std::vector<int>{3, 2, 1}));
}

}  // namespace
