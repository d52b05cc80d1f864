#include <gtest/gtest.h>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/text/Symbol.h"
#include "foundation/threads/Thread.h"
#include "input/InputMapper.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/DataStream.h"
#include "stream/MetaStream.h"
#include "InputTestSupport.h"

namespace {

// An "imap" is a meta stream of the name and the mappings (code, event, function, controller override).
TEST(InputMapperStore, MapperRoundTripsItsNameAndMappingsAndAnswersItsOperations) {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
    Thread::IsMainThread();

    const MetaClassDescription* type = MetaClassDescription_Typed<InputMapper>::GetMetaClassDescription();
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->mpExtension, "imap");

    InputMapper source;
    String name("menu.imap");
    EXPECT_EQ(PerformMetaOperation(&source, eMetaOpSetObjectName, nullptr, &name), eMetaOpResultSuccess);
    EXPECT_STREQ(source.mName.c_str(), "menu.imap");
    EXPECT_EQ(PerformMetaOperation(&source, eMetaOpOpenEditor, nullptr, nullptr), eMetaOpResultSuccess);
    source.AddEvent(13, InputMapper::eEventRelease, String("OnReturn"), 2);
    source.AddEvent(816, InputMapper::eEventPress, String("Use<AGENT>"), -1);

    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(&source, eMetaOpSerializeAsync, nullptr, &out), eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    ASSERT_TRUE(file);

    MetaStream in;
    ASSERT_TRUE(in.Attach(file, eMetaStream_Read, MetaStreamParams()));
    InputMapper read;
    ASSERT_EQ(PerformMetaOperation(&read, eMetaOpSerializeAsync, nullptr, &in), eMetaOpResultSuccess);
    EXPECT_STREQ(read.mName.c_str(), "menu.imap");
    ASSERT_EQ(read.mMappedEvents.GetSize(), 2);
    EXPECT_EQ(read.mMappedEvents[0].mInputCode, 13);
    EXPECT_EQ(read.mMappedEvents[0].mEvent, 1);
    EXPECT_STREQ(read.mMappedEvents[0].mScriptFunction.c_str(), "OnReturn");
    EXPECT_EQ(read.mMappedEvents[0].mControllerIndexOverride, 2);
    EXPECT_EQ(read.mMappedEvents[1].mInputCode, 816);
    EXPECT_STREQ(read.mMappedEvents[1].mScriptFunction.c_str(), "Use<AGENT>");
    EXPECT_EQ(read.mMappedEvents[1].mScriptFunctionRef, 0);
}

struct LockProbe {
    void OnEvent(const InputMapper::RawEvent&) { seen = info->mLockCount.load(); }
    HandleObjectInfo* info = nullptr;
    int seen = -1;
};

// The own handle, kept by AddToCache, carries one lock while the mapper is active and one more while it
// handles an event.
TEST(InputMapperStore, ActivationAndDispatchLockTheOwnHandle) {
    HandleObjectInfoCache::Create();
    {
        InputMapper mapper;
        const MetaClassDescription* type = MetaClassDescription_Typed<InputMapper>::GetMetaClassDescription();
        HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol("keys.imap")), type, &mapper);
        ASSERT_NE(info, nullptr);
        info->ModifyHandleCount(1);
        ASSERT_EQ(PerformMetaOperation(&mapper, eMetaOpAddToCache, nullptr, info), eMetaOpResultSuccess);
        LockProbe probe;
        probe.info = info;
        mapper.AddEvent(32, InputMapper::eEventPress,
                        new MethodOptimizedImpl<LockProbe, void(const InputMapper::RawEvent&)>(&probe, &LockProbe::OnEvent),
                        -1);
        EXPECT_EQ(info->mLockCount.load(), 0);
        mapper.SetActive(true);
        mapper.SetActive(true);
        EXPECT_EQ(info->mLockCount.load(), 1);
        InputMapper::EnableInputMapping(true);
        InputMapper::QueueEvent(32, InputMapper::eEventPress, 0, 0, nullptr, -1);
        InputMapper::ProcessEvents();
        EXPECT_EQ(probe.seen, 2);
        EXPECT_EQ(info->mLockCount.load(), 1);
        mapper.SetActive(false);
        EXPECT_EQ(info->mLockCount.load(), 0);
        InputMapper::EnableInputMapping(false);
        info->mpObject.store(nullptr);
        info->ModifyHandleCount(-1);
    }
    HandleObjectInfoCache::Destroy();
}

using InputMapperCopy = inputtest::InputTest;

// Only the description copies a mapper: the copy has the name, mappings, codes and active flag, holds a
// reference of its own on the record, and stays out of both lists; destroying it gives back what it took and
// releases none of the source's handler tables.
TEST_F(InputMapperCopy, TheDescriptionsCopyIsInNeitherListAndHoldsItsOwnReference) {
    static_assert(!std::is_copy_constructible_v<InputMapper>);
    HandleObjectInfoCache::Create();
    {
        const MetaClassDescription* type = MetaClassDescription_Typed<InputMapper>::GetMetaClassDescription();
        InputMapper source;
        source.mName = "menu.imap";
        HandleObjectInfo* info = HandleObjectInfo::Alloc(ResourceAddress(Symbol("menu.imap")), type, &source);
        ASSERT_NE(info, nullptr);
        info->ModifyHandleCount(1);
        ASSERT_EQ(PerformMetaOperation(&source, eMetaOpAddToCache, nullptr, info), eMetaOpResultSuccess);
        source.AddEvent(13, InputMapper::eEventRelease, String("OnReturn"), 2);
        source.AddEvent(816, InputMapper::eEventPress, String("OnUse"), -1);
        source.AddHandlingTableRef(7);
        ASSERT_TRUE(source.IsActive());
        const int handles = info->mHandleCount.load();
        const int locks = info->mLockCount.load();

        alignas(InputMapper) unsigned char storage[sizeof(InputMapper)];
        type->CopyConstruct(storage, &source);
        auto* copy = reinterpret_cast<InputMapper*>(storage);
        EXPECT_STREQ(copy->mName.c_str(), "menu.imap");
        EXPECT_TRUE(copy->IsActive());
        ASSERT_EQ(copy->mMappedEvents.GetSize(), 2);
        EXPECT_EQ(copy->mMappedEvents[1].mInputCode, 816);
        EXPECT_STREQ(copy->mMappedEvents[1].mScriptFunction.c_str(), "OnUse");
        EXPECT_EQ(copy->mHandlerTableRefs.count(7), 1u);
        EXPECT_EQ(copy->mpOwnHandle, info);
        EXPECT_EQ(info->mHandleCount.load(), handles + 1);
        EXPECT_EQ(copy->mpList, nullptr);
        EXPECT_EQ(copy->mpPrev, nullptr);
        EXPECT_EQ(copy->mpNext, nullptr);
        EXPECT_EQ(InputMapper::smPendingInputMapperList.mCount + InputMapper::smActiveInputMapperList.mCount, 1);

        type->Destroy(copy);
        EXPECT_EQ(info->mHandleCount.load(), handles);
        EXPECT_EQ(info->mLockCount.load(), locks);
        EXPECT_TRUE(scripts.released.empty());
        EXPECT_EQ(InputMapper::smPendingInputMapperList.mpHead, &source);
        EXPECT_EQ(InputMapper::smPendingInputMapperList.mCount, 1);

        source.RemoveHandlingTableRef(7);
        EXPECT_EQ(scripts.released, std::vector<int>{7});
        info->mpObject.store(nullptr);
        info->ModifyHandleCount(-1);
    }
    HandleObjectInfoCache::Destroy();
}

}  // namespace
