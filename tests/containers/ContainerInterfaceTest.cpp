#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "containers/ContainerInterface.h"
#include "foundation/text/CRC32.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

namespace {

// A minimal container over 8-byte elements, keyed or not; it relies on every default of the base.
struct Pair {
    uint32_t mLow;
    uint32_t mHigh;
};

class TestContainer : public ContainerInterface {
public:
    explicit TestContainer(bool keyed = false) : mbKeyed(keyed) {}

    MetaClassDescription* GetContainerDataClassDescription() const override {
        return GetMetaClassDescription_uint64();
    }
    int GetNumberOfElements() const override { return int(mElements.size()); }
    String GetElementName(int index) override { return String(index); }
    void* GetElement(int index) override { return &mElements[size_t(index)]; }
    bool KeyedContainer() const override { return mbKeyed; }
    void DoClearElements() override { mElements.clear(); }
    void DoRemoveElement(int index) override { mElements.erase(mElements.begin() + index); }
    void DoAddElement(int index, const void*, void* value, const MetaClassDescription*) override {
        mElements.insert(mElements.begin() + index, value ? *static_cast<Pair*>(value) : Pair{});
    }
    void DoSetElement(int index, const void*, void* value, const MetaClassDescription*) override {
        mElements[size_t(index)] = value ? *static_cast<Pair*>(value) : Pair{};
    }

    std::vector<Pair> mElements;
    bool mbKeyed;
};

int gCalls = 0;
ContainerInterface* gLastContainer = nullptr;
const MetaClassDescription* gLastType = nullptr;

class RawCallback : public FunctionBase {
public:
    bool Equals(const FunctionBase& other) const override { return &other == this; }
    void Call(void* value, const MetaClassDescription* type) override {
        ++gCalls;
        gLastContainer = *static_cast<ContainerInterface**>(value);
        gLastType = type;
    }
};

TEST(ContainerInterface, DefaultIterationByIndex) {
    TestContainer empty;
    ContainerInterface::Iterator it = empty.BeginIteration();
    EXPECT_NE(it.mpState, nullptr);  // a cell even for an empty container
    EXPECT_TRUE(empty.IsIterationFinished(&it));
    ContainerInterface::DestroyIteration(&it);
    EXPECT_EQ(it.mpState, nullptr);
    EXPECT_EQ(it.mpDestroyFn, nullptr);

    TestContainer c;
    c.mElements = {{1, 0}, {2, 0}, {3, 0}};
    it = c.BeginIteration();
    std::vector<uint32_t> seen;
    do {
        seen.push_back(static_cast<Pair*>(c.GetIteratedElement(&it))->mLow);
    } while (c.AdvanceIteration(&it));
    EXPECT_EQ(seen, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_TRUE(c.IsIterationFinished(&it));
    c.ResetIteration(&it);
    EXPECT_FALSE(c.IsIterationFinished(&it));
    EXPECT_STREQ(c.GetIteratedElementName(&it).c_str(), "0");
    EXPECT_EQ(c.GetIteratedKey(&it), nullptr);
    ContainerInterface::DestroyIteration(&it);
    ContainerInterface::DestroyIterator(nullptr);
}

TEST(ContainerInterface, WrappersRunCallbacksWithTheContainerAndThePtrDescription) {
    TestContainer c;
    c.mChangeCallbacks.AddCallbackBase(new RawCallback);
    gCalls = 0;
    c.AddElement(0, nullptr, nullptr, nullptr);
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gLastContainer, &c);
    EXPECT_STREQ(gLastType->mpTypeName, "Ptr<PtrBase>");
    c.SetElement(0, nullptr, nullptr, nullptr);
    c.RemoveElement(0);
    c.ClearElements();
    EXPECT_EQ(gCalls, 4);
    EXPECT_FALSE(c.AllocateElements(3));  // no bulk allocation: false, no callbacks
    EXPECT_EQ(gCalls, 4);

    TestContainer copy(c);
    EXPECT_EQ(copy.mChangeCallbacks.GetNumCallbacks(), 0);
    TestContainer other;
    other.mChangeCallbacks.AddCallbackBase(new RawCallback);
    other = c;
    EXPECT_EQ(other.mChangeCallbacks.GetNumCallbacks(), 1);  // the target keeps its own
    EXPECT_EQ(gCalls, 4);
}

TEST(ContainerInterface, ObjectStateFoldsTheFirstFourBytesOfEachElement) {
    MetaClassDescription* base = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    TestContainer a, b, empty;
    a.mElements = {{1, 100}, {2, 200}};
    b.mElements = {{1, 7}, {2, 8}};
    Meta::ObjectState sa, sb, se{55, 0};
    EXPECT_EQ(PerformMetaOperation(&a, base, nullptr, eMetaOpObjectState, nullptr, &sa),
              eMetaOpResultSuccess);
    PerformMetaOperation(&b, base, nullptr, eMetaOpObjectState, nullptr, &sb);
    PerformMetaOperation(&empty, base, nullptr, eMetaOpObjectState, nullptr, &se);
    EXPECT_EQ(sa.mStateValue, sb.mStateValue);
    const uint32_t low[] = {1, 2};
    EXPECT_EQ(sa.mStateValue, CRC32(CRC32(0, &low[0], 4), &low[1], 4));
    EXPECT_EQ(se.mStateValue, 55u);
}

// One-byte elements: the fold reads each element only, as four bytes padded with zeros.
class ByteContainer : public TestContainer {
public:
    MetaClassDescription* GetContainerDataClassDescription() const override {
        return GetMetaClassDescription_uint8();
    }
    void* GetElement(int index) override { return &mBytes[size_t(index)]; }
    int GetNumberOfElements() const override { return int(mBytes.size()); }
    std::vector<uint8_t> mBytes;
};

TEST(ContainerInterface, ObjectStateOfNarrowElementsStaysInsideThem) {
    ByteContainer c;
    c.mBytes = {7};
    c.mBytes.shrink_to_fit();
    Meta::ObjectState state;
    EXPECT_EQ(ContainerInterface::MetaOperation_ObjectState(&c, nullptr, nullptr, &state),
              eMetaOpResultSuccess);
    const uint8_t padded[4] = {7, 0, 0, 0};
    EXPECT_EQ(state.mStateValue, CRC32(0, padded, 4));
}

TEST(ContainerInterface, FromStringEmptiesUnkeyedContainersOnlyAndToStringWritesNothing) {
    TestContainer plain, keyed(true);
    plain.mElements = {{1, 0}};
    keyed.mElements = {{1, 0}};
    plain.mChangeCallbacks.AddCallbackBase(new RawCallback);
    keyed.mChangeCallbacks.AddCallbackBase(new RawCallback);
    gCalls = 0;
    String text("3,4");
    EXPECT_EQ(ContainerInterface::MetaOperation_FromString(&keyed, nullptr, nullptr, &text),
              eMetaOpResultSuccess);
    EXPECT_EQ(keyed.mElements.size(), 1u);
    EXPECT_EQ(gCalls, 0);
    EXPECT_EQ(ContainerInterface::MetaOperation_FromString(&plain, nullptr, nullptr, &text),
              eMetaOpResultSuccess);
    EXPECT_TRUE(plain.mElements.empty());
    EXPECT_EQ(gCalls, 1);
    String out("unchanged");
    EXPECT_EQ(ContainerInterface::MetaOperation_ToString(&plain, nullptr, nullptr, &out),
              eMetaOpResultSuccess);
    EXPECT_STREQ(out.c_str(), "unchanged");
}

std::vector<uint32_t> gCollected;
MetaOpResult CollectLow(void* obj, const MetaClassDescription*, const MetaMemberDescription* member,
                        void* userData) {
    EXPECT_EQ(member, nullptr);
    EXPECT_EQ(userData, &gCollected);
    gCollected.push_back(static_cast<Pair*>(obj)->mLow);
    return eMetaOpResultFailure;  // results are ignored
}

TEST(ContainerInterface, CollectTypedRunsTheElementOperationOnEveryElement) {
    static MetaOperationDescription collect{eMetaOpCollectTyped, &CollectLow, nullptr};
    GetMetaClassDescription_uint64()->InstallSpecializedMetaOperation(&collect);
    MetaClassDescription* base = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    TestContainer c, empty;
    c.mElements = {{4, 0}, {5, 0}};
    gCollected.clear();
    EXPECT_EQ(PerformMetaOperation(&c, base, nullptr, eMetaOpCollectTyped, nullptr, &gCollected),
              eMetaOpResultSuccess);
    EXPECT_EQ(gCollected, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(PerformMetaOperation(&empty, base, nullptr, eMetaOpCollectTyped, nullptr, &gCollected),
              eMetaOpResultSuccess);
    EXPECT_EQ(gCollected.size(), 2u);
    EXPECT_EQ(ContainerInterface::MetaOperation_ScriptLock(&c, base, nullptr, nullptr), eMetaOpResultSuccess);
    EXPECT_EQ(ContainerInterface::MetaOperation_ScriptUnlock(&c, base, nullptr, nullptr),
              eMetaOpResultSuccess);
}

TEST(ContainerInterface, DescriptionIsAbstractWithFourOperations) {
    MetaClassDescription* d = MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "ContainerInterface");
    EXPECT_EQ(d->mpFirstMember, nullptr);
    EXPECT_EQ(d->New(), nullptr);
    for (int id : {eMetaOpScriptLock, eMetaOpScriptUnlock, eMetaOpCollectTyped, eMetaOpObjectState}) {
        EXPECT_NE(d->GetOperationSpecialization(id), nullptr) << id;
    }
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpFromString), nullptr);
    ContainerInterface* made = new TestContainer;
    d->Construct(made);  // does nothing
    d->Destroy(made);    // does nothing
    d->Delete(made);     // the virtual deleting destructor
    d->Delete(nullptr);
}

}  // namespace
