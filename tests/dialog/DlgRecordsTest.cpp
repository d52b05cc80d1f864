#include <gtest/gtest.h>

#include "dialog/DlgConstants.h"
#include "dialog/DlgExecutionCounts.h"
#include "dialog/DlgHeapObjPtr.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "gamelogic/LogicGroup.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/address/ResourceAddress.h"

// Types held through a base, as dialog nodes, children and conditions are.
class RecordTestBase {
public:
    static constexpr char kMetaTypeName[] = "RecordTestBase";
    virtual ~RecordTestBase() = default;
    virtual MetaClassDescription* GetMetaClassDescription() const {
        return MetaClassDescription_Typed<RecordTestBase>::GetMetaClassDescription();
    }
    virtual const void* GetMetaClassObjPointer() const { return this; }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<RecordTestBase>(d, {}, META_MEMBER(RecordTestBase, mValue, 0));
    }
    int32_t mValue = 0;
};

class RecordTestDerived : public RecordTestBase {
public:
    static constexpr char kMetaTypeName[] = "RecordTestDerived";
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<RecordTestDerived>::GetMetaClassDescription();
    }
    const void* GetMetaClassObjPointer() const override { return this; }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<RecordTestDerived>(d, {}, META_BASE_CLASS(RecordTestDerived, RecordTestBase),
                                        META_MEMBER(RecordTestDerived, mText, 0));
    }
    String mText;
};

// Its stored form never reads: the read answers "not handled".
class RecordTestFailing : public RecordTestBase {
public:
    static constexpr char kMetaTypeName[] = "RecordTestFailing";
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<RecordTestFailing>::GetMetaClassDescription();
    }
    static MetaOpResult Serialize(void*, const MetaClassDescription*, const MetaMemberDescription*, void* stream) {
        return static_cast<MetaStream*>(stream)->IsWrite() ? eMetaOpResultSuccess : eMetaOpResultNotHandled;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<RecordTestFailing>(d, {}, META_BASE_CLASS(RecordTestFailing, RecordTestBase),
                                        MetaOp{eMetaOpSerializeAsync, &RecordTestFailing::Serialize});
    }
};

namespace {

class DlgRecordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        if (Memory::GetAsyncHeapAllocator() == nullptr) Memory::Initialize();
        Thread::IsMainThread();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        // Registered, so that records can name them.
        MetaClassDescription_Typed<RecordTestDerived>::GetMetaClassDescription();
        MetaClassDescription_Typed<RecordTestFailing>::GetMetaClassDescription();
    }
    // A written stream holding what `write` puts into it, attached for reading in `in`.
    template <class F>
    static void WriteThenAttach(MetaStream& in, F write) {
        MetaStream out;
        ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        write(out);
        ASSERT_TRUE(in.Attach(out.CloseAndDetachStream(), eMetaStream_Read, MetaStreamParams()));
    }
    static void WriteIdentity(MetaStream& out, uint64_t identity) {
        Symbol symbol(identity);
        out.serialize_Symbol(symbol);
        int32_t filler = 0x1234;
        out.serialize_int32(filler);
    }
};

TEST_F(DlgRecordsTest, AnObjectWrittenThroughItsBaseReadsBackAsItsOwnClass) {
    RecordTestDerived derived;
    derived.mValue = 42;
    derived.mText = "node text";
    MetaStream in;
    WriteThenAttach(in, [&](MetaStream& out) {
        EXPECT_EQ(WriteHeapObjPtrToBaseAsync<RecordTestBase>(out, &derived), eMetaOpResultSuccess);
    });
    RecordTestBase* read = nullptr;
    ASSERT_EQ(ReadHeapObjPtrToBaseAsync<RecordTestBase>(in, &read), eMetaOpResultSuccess);
    ASSERT_NE(read, nullptr);
    auto* copy = dynamic_cast<RecordTestDerived*>(read);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->mValue, 42);
    EXPECT_STREQ(copy->mText.c_str(), "node text");
    delete read;

    // A closed stream: nothing read or written, the output as it was.
    MetaStream closed;
    RecordTestBase* untouched = &derived;
    EXPECT_EQ(ReadHeapObjPtrToBaseAsync<RecordTestBase>(closed, &untouched), eMetaOpResultSuccess);
    EXPECT_EQ(untouched, &derived);
}

TEST_F(DlgRecordsTest, UnknownOrUnrelatedTypesGiveZeroAndLeaveTheOutputAlone) {
    RecordTestBase sentinel;
    // The bytes EF CD AB 89 67 45 23 01: a symbol no type has; then a registered type that is no RecordTestBase.
    const uint64_t identities[] = {0x0123456789ABCDEFull, MetaClassDescription_Typed<String>::GetMetaClassDescription()->mHash};
    for (uint64_t identity : identities) {
        MetaStream in;
        WriteThenAttach(in, [&](MetaStream& out) { WriteIdentity(out, identity); });
        RecordTestBase* out = &sentinel;
        EXPECT_EQ(ReadHeapObjPtrToBaseAsync<RecordTestBase>(in, &out), eMetaOpResultFailure);
        EXPECT_EQ(out, &sentinel);
    }
}

TEST_F(DlgRecordsTest, AnObjectThatFailsToReadGivesItsResultAndNull) {
    RecordTestFailing failing;
    MetaStream in;
    WriteThenAttach(in, [&](MetaStream& out) { WriteHeapObjPtrToBaseAsync<RecordTestBase>(out, &failing); });
    RecordTestBase sentinel;
    RecordTestBase* out = &sentinel;
    EXPECT_EQ(ReadHeapObjPtrToBaseAsync<RecordTestBase>(in, &out), eMetaOpResultNotHandled);
    EXPECT_EQ(out, nullptr);
}

TEST_F(DlgRecordsTest, KeysAndConstants) {
    EXPECT_EQ(DlgConstants::keyContextPaused.mCrc64, 0x42CA2E3E63975535ull);
    EXPECT_EQ(Symbol("IS_PAUSED").mCrc64, 0x42CA2E3E63975535ull);
    EXPECT_STREQ(DlgConstants::strKeywordElement.c_str(), "Element:");
    EXPECT_EQ(DlgConstants::strTextPaddingOrgNode.size(), 2u);
    EXPECT_EQ(DlgConstants::kMaxNodeTypes, 32);
    EXPECT_EQ(DlgConstants::kMaxOutputIndex, 10000);
    EXPECT_EQ(DlgConstants::kDlgChorePriority, 9900);
    EXPECT_EQ(DlgConstants::strkeyExeCount, Symbol("id_execution_count_map"));
}

// A count table standing in for the dialog runtime's.
class FixedCounts : public DlgExecutionCounts::Source {
public:
    const int32_t* GetExecutionCount(const DlgObjID& id) override {
        mAsked = id;
        return &mCount;
    }
    int32_t mCount = 3;
    DlgObjID mAsked;
};

TEST_F(DlgRecordsTest, LogicItemsReadExecutionCountsThroughTheDialogFolder) {
    const String object("{12345678-1234-1234-1234-123456789012}");
    LogicGroup::LogicItem item(object);
    EXPECT_TRUE(item.IsGUIDItem());
    EXPECT_FALSE(item.IsAgentItem());
    const MetaClassDescription* type = nullptr;
    // No count table: no count.
    DlgExecutionCounts::Source* const runtimeCounts = DlgExecutionCounts::Installed();
    DlgExecutionCounts::Install(nullptr);
    EXPECT_EQ(item.GetCurrentValue(LogicGroup::msExecutionCount, Handle<PropertySet>(), type), nullptr);
    EXPECT_EQ(type, nullptr);
    FixedCounts counts;
    DlgExecutionCounts::Install(&counts);
    const void* value = item.GetCurrentValue(LogicGroup::msExecutionCount, Handle<PropertySet>(), type);
    EXPECT_EQ(value, &counts.mCount);
    EXPECT_EQ(type, GetMetaClassDescription_int32());
    EXPECT_EQ(counts.mAsked, DlgObjID(Symbol(object)));
    EXPECT_EQ(item.GetCurrentValue(Symbol("other key"), Handle<PropertySet>(), type), nullptr);
    DlgExecutionCounts::Install(runtimeCounts);
}

}  // namespace
