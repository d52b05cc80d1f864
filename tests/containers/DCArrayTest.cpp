#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../foundation/StringPrinting.h"
#include "containers/ContainerSupport.h"
#include "containers/DCArray.h"
#include "foundation/memory/AllocationCount.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "RecordingMetaStream.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "TestElementTypes.h"

// Huge allocations in these tests must fail by returning null, as they do without the sanitizer.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

using test_elements::LooseRange;
using test_elements::Picky;

struct Huge {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestHuge"};
    uint32_t mTag = 0;
    char mPadding[(1 << 20) - 4];
};

std::vector<uint32_t> Values(const DCArray<uint32_t>& array) {
    return std::vector<uint32_t>(array.GetData(), array.GetData() + array.GetSize());
}

std::vector<std::string> Texts(const DCArray<String>& array) {
    std::vector<std::string> texts;
    for (int i = 0; i < array.GetSize(); ++i) texts.emplace_back(array[i].c_str());
    return texts;
}

// Counts change-callback runs and what the container held at each run.
struct CallbackCounter {
    int mRuns = 0;
    int mLastCount = -1;
    void OnChange(ContainerInterface* container) {
        ++mRuns;
        mLastCount = container->GetNumberOfElements();
    }
    void Attach(ContainerInterface& container) {
        container.mChangeCallbacks.AddCallbackBase(
            new MethodOptimizedImpl<CallbackCounter, void(ContainerInterface*)>(this,
                                                                                &CallbackCounter::OnChange));
    }
};

TEST(DCArray, GrowsFromFourByDoubling) {
    DCArray<uint32_t> array;
    EXPECT_EQ(array.mCapacity, 0);
    EXPECT_EQ(array.mpStorage, nullptr);
    std::vector<int> capacities;
    for (uint32_t i = 0; i < 17; ++i) {
        ASSERT_TRUE(array.Push_Back(i));
        capacities.push_back(array.mCapacity);
    }
    EXPECT_EQ(capacities[0], 4);
    EXPECT_EQ(capacities[3], 4);
    EXPECT_EQ(capacities[4], 8);
    EXPECT_EQ(capacities[8], 16);
    EXPECT_EQ(capacities[16], 32);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.mpStorage) % 16, 0u);
    EXPECT_EQ(array[16], 16u);

    DCArray<String> texts;
    for (int i = 0; i < 5; ++i) texts.AddElement(texts.GetNumberOfElements(), nullptr, nullptr, nullptr);
    EXPECT_EQ(texts.mCapacity, 8);
}

TEST(DCArray, EditsAtBothEnds) {
    DCArray<String> array;
    String a("alpha text longer than inline"), b("b"), c("c"), d("d");
    array.DoAddElement(0, nullptr, &a, nullptr);
    array.DoAddElement(1, nullptr, &b, nullptr);
    array.DoAddElement(0, nullptr, &c, nullptr);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"c", "alpha text longer than inline", "b"}));
    array.DoAddElement(array.GetNumberOfElements(), nullptr, &d, nullptr);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"c", "alpha text longer than inline", "b", "d"}));
    array.DoRemoveElement(0);
    array.DoRemoveElement(array.GetNumberOfElements() - 1);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"alpha text longer than inline", "b"}));
    array.DoSetElement(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"alpha text longer than inline", ""}));
    EXPECT_EQ(*static_cast<String*>(array.GetElement(0)), a);
    EXPECT_STREQ(array.GetElementName(7).c_str(), "7");
}

// The value inserted may be one of the array's own elements: what lands is that element as it was
// before the insertion, whether the array grows (freeing the block the value lies in) or shifts the
// value's slot. Strings longer than the inline text own heap blocks, so a read of a freed one shows.
template <class T>
void CheckInsertsOfOwnElements(T (*make)(int)) {
    struct Case {
        int size;  // 3: room left; 4: full, so the insertion grows the array
        int index;
        int source;
    };
    const Case cases[] = {{3, 0, 1}, {3, 1, 0}, {3, 1, 2}, {3, 3, 0}, {3, 0, 2},
                          {4, 0, 3}, {4, 2, 2}, {4, 4, 0}, {4, 1, 3}};
    for (const Case& c : cases) {
        DCArray<T> array;
        std::vector<T> expected;
        for (int i = 0; i < c.size; ++i) {
            array.Push_Back(make(10 + i));
            expected.push_back(make(10 + i));
        }
        ASSERT_EQ(array.mCapacity, 4);
        expected.insert(expected.begin() + c.index, expected[size_t(c.source)]);
        array.AddElement(c.index, nullptr, array.GetElement(c.source), nullptr);
        EXPECT_EQ(std::vector<T>(array.GetData(), array.GetData() + array.GetSize()), expected)
            << "size " << c.size << ", add at " << c.index << " element " << c.source;
    }
    for (int size : {3, 4}) {
        DCArray<T> array;
        for (int i = 0; i < size; ++i) array.Push_Back(make(10 + i));
        ASSERT_TRUE(array.Push_Back(array[0]));
        ASSERT_EQ(array.GetSize(), size + 1);
        EXPECT_EQ(array[size], make(10)) << "append element 0 to " << size;
    }
}

// An element that owns something once: its copy takes nothing, its move takes the token.
struct OwnsOnce {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestOwnsOnce"};
    int mToken = 0;
    OwnsOnce() = default;
    OwnsOnce(const OwnsOnce&) {}
    OwnsOnce(OwnsOnce&& other) noexcept : mToken(other.mToken) { other.mToken = 0; }
    OwnsOnce& operator=(const OwnsOnce&) {
        mToken = 0;
        return *this;
    }
    OwnsOnce& operator=(OwnsOnce&& other) noexcept {
        mToken = other.mToken;
        other.mToken = 0;
        return *this;
    }
};

TEST(DCArray, RegrowingAndShiftingMoveTheElements) {
    DCArray<OwnsOnce> array;
    for (int i = 1; i <= 3; ++i) array.Push_Back()->mToken = i;
    for (int i = 0; i < 10; ++i) array.Push_Back();  // regrows twice
    array.DoRemoveElement(0);
    array.DoAddElement(0, nullptr, nullptr, nullptr);
    ASSERT_EQ(array.GetSize(), 13);
    EXPECT_EQ(array[0].mToken, 0);
    EXPECT_EQ(array[1].mToken, 2);
    EXPECT_EQ(array[2].mToken, 3);
    const DCArray<OwnsOnce> copy(array);
    EXPECT_EQ(copy[1].mToken, 0);  // a copy of the array copies, and so takes nothing
}

TEST(DCArray, InsertingOneOfItsOwnElements) {
    CheckInsertsOfOwnElements<uint32_t>([](int i) { return uint32_t(i); });
    CheckInsertsOfOwnElements<String>(
        [](int i) { return String(("element " + std::to_string(i) + ", longer than inline").c_str()); });

    // Setting an element to itself or to another element.
    DCArray<String> array;
    for (int i = 0; i < 3; ++i)
        array.Push_Back(String(("text number " + std::to_string(i) + " kept").c_str()));
    array.SetElement(1, nullptr, array.GetElement(1), nullptr);
    array.SetElement(0, nullptr, array.GetElement(2), nullptr);
    EXPECT_EQ(Texts(array),
              (std::vector<std::string>{"text number 2 kept", "text number 1 kept", "text number 2 kept"}));
}

TEST(DCArray, PositionsOutsideTheElementsChangeNothing) {
    DCArray<uint32_t> array;
    uint32_t five = 5;
    array.Push_Back(1);
    array.Push_Back(2);
    EXPECT_EQ(array.GetElement(2), nullptr);
    EXPECT_EQ(array.GetElement(-1), nullptr);
    array.DoSetElement(2, nullptr, &five, nullptr);
    array.DoSetElement(-1, nullptr, &five, nullptr);
    array.DoRemoveElement(2);
    array.DoRemoveElement(-1);
    array.DoAddElement(3, nullptr, &five, nullptr);
    array.DoAddElement(-1, nullptr, &five, nullptr);
    EXPECT_EQ(Values(array), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(array.mCapacity, 4);

    DCArray<uint32_t> empty;
    empty.DoRemoveElement(0);
    EXPECT_EQ(empty.GetNumberOfElements(), 0);
}

TEST(DCArray, ResizeRules) {
    DCArray<String> array;
    EXPECT_TRUE(array.Resize(0));
    EXPECT_EQ(array.mpStorage, nullptr);
    for (const char* text : {"a", "b", "c", "d"}) *array.Push_Back() = text;
    EXPECT_TRUE(array.Resize(-1));  // a full array loses its last element
    EXPECT_EQ(Texts(array), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_FALSE(array.Resize(-4));  // below zero: refused, nothing changes
    EXPECT_EQ(array.mCapacity, 3);
    EXPECT_TRUE(array.Resize(-3));
    EXPECT_EQ(array.mpStorage, nullptr);
    EXPECT_EQ(array.GetNumberOfElements(), 0);
    EXPECT_EQ(array.mCapacity, 0);
}

TEST(DCArray, FailedGrowthKeepsTheOldBlockAndElements) {
    DCArray<Huge> array;
    ASSERT_NE(array.Push_Back(), nullptr);
    array[0].mTag = 7;
    void* block = array.mpStorage;
    EXPECT_FALSE(array.Resize(1 << 30));  // 2^50 bytes
    EXPECT_EQ(array.mpStorage, block);
    EXPECT_EQ(array.mCapacity, 4);
    ASSERT_EQ(array.GetNumberOfElements(), 1);
    EXPECT_EQ(array[0].mTag, 7u);
    EXPECT_FALSE(array.Resize(0x7fffffff));  // capacity overflow
    EXPECT_FALSE(array.AllocateElements(1 << 30));
    EXPECT_EQ(array.GetNumberOfElements(), 1);
}

TEST(DCArray, NewElementsStartZeroed) {
    DCArray<LooseRange> array;
    array.Push_Back(LooseRange(5, 6));
    array.Push_Back(LooseRange(7, 8));
    array.Clear(0);
    LooseRange* fresh = array.Push_Back();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->min, 0);
    EXPECT_EQ(fresh->max, 0);
    array.Push_Back(LooseRange(1, 2));
    array.DoSetElement(1, nullptr, nullptr, nullptr);
    EXPECT_EQ(array[1].min, 0);
    EXPECT_TRUE(array.DoAllocateElements(3));
    EXPECT_EQ(array.GetNumberOfElements(), 3);
    EXPECT_EQ(array[2].max, 0);
}

// A plain element type whose default is not all zero bytes.
struct Defaulted {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestDefaulted"};
    int32_t mA = 7;
    float mB = 2.5f;
    uint8_t mC = 9;
};

TEST(DCArray, EveryNewPlainElementIsBuilt) {
    // Counts around the runs in which new plain elements are filled; kept elements stay as they were, and
    // storage left by earlier elements holds no stale bytes.
    for (int count : {1, 2, 3, 4, 5, 63, 64, 1000}) {
        for (int kept : {0, 3}) {
            for (bool allocate : {false, true}) {
                SCOPED_TRACE(testing::Message() << count << " after " << kept << (allocate ? " allocated" : " sized"));
                DCArray<Defaulted> array;
                for (int i = 0; i < kept; ++i) array.Push_Back()->mA = -1 - i;
                ASSERT_TRUE(allocate ? array.AllocateElements(kept + count) : array.SetSize(kept + count));
                ASSERT_EQ(array.GetSize(), kept + count);
                for (int i = 0; i < kept; ++i) EXPECT_EQ(array[i].mA, -1 - i);
                for (int i = kept; i < kept + count; ++i) {
                    ASSERT_EQ(array[i].mA, 7) << i;
                    ASSERT_EQ(array[i].mB, 2.5f) << i;
                    ASSERT_EQ(array[i].mC, 9) << i;
                }

                DCArray<LooseRange> loose;
                for (int i = 0; i < kept + count; ++i) loose.Push_Back(LooseRange(5, 6));
                loose.Clear(kept);
                ASSERT_TRUE(allocate ? loose.AllocateElements(kept + count) : loose.SetSize(kept + count));
                for (int i = kept; i < kept + count; ++i) {
                    ASSERT_EQ(loose[i].min, 0) << i;
                    ASSERT_EQ(loose[i].max, 0) << i;
                }
            }
        }
    }
}

TEST(DCArray, CopyAndAssignment) {
    DCArray<String> source;
    source.Resize(8);
    for (const char* text : {"x", "y", "z"}) *source.Push_Back() = text;
    CallbackCounter counter;
    counter.Attach(source);

    DCArray<String> copy(source);
    EXPECT_EQ(copy.mCapacity, 8);
    EXPECT_EQ(Texts(copy), Texts(source));
    EXPECT_EQ(copy.mChangeCallbacks.GetNumCallbacks(), 0);

    DCArray<String> big;
    big.Resize(16);
    *big.Push_Back() = "old";
    void* bigBlock = big.mpStorage;
    big = source;  // smaller source: the block stays
    EXPECT_EQ(big.mpStorage, bigBlock);
    EXPECT_EQ(big.mCapacity, 16);
    EXPECT_EQ(Texts(big), Texts(source));

    DCArray<String> small;
    *small.Push_Back() = "old";
    small = source;  // larger source: a block of exactly its capacity
    EXPECT_EQ(small.mCapacity, 8);
    EXPECT_EQ(Texts(small), Texts(source));

    DCArray<String>& alias = source;
    source = alias;
    EXPECT_EQ(Texts(source), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(counter.mRuns, 0);  // neither copying nor assigning runs callbacks
    EXPECT_EQ(source.mChangeCallbacks.GetNumCallbacks(), 1);
}

}  // namespace

// An element type whose arrays take their small blocks from the shared pools; copied and destroyed by
// its own functions, so the arrays move it element by element.
struct PooledWord {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestPooledWord"};
    PooledWord() = default;
    explicit PooledWord(uint32_t value) : mValue(value) {}
    PooledWord(const PooledWord& other) : mValue(other.mValue) {}
    PooledWord& operator=(const PooledWord& other) {
        mValue = other.mValue;
        return *this;
    }
    ~PooledWord() { mValue = 0xDEADu; }
    uint32_t mValue = 0;
};
template <>
struct DCArrayPooledBlocks<PooledWord> : std::true_type {};

namespace {

std::vector<uint32_t> Values(const DCArray<PooledWord>& array) {
    std::vector<uint32_t> values;
    for (int i = 0; i < array.GetSize(); ++i) values.push_back(array[i].mValue);
    return values;
}

TEST(DCArray, PooledElementTypesTakeSmallBlocksFromThePoolsAndLargerOnesFromTheHeap) {
    const uint32_t perBlock = static_cast<uint32_t>(kDCArrayPooledBlockBytes / sizeof(PooledWord));
    // Growth, copies, assignment and clearing within the pooled sizes.
    // Compares without allocating.
    auto holdsOneToCount = [](const DCArray<PooledWord>& array, uint32_t count) {
        if (array.GetSize() != static_cast<int>(count)) return false;
        for (uint32_t i = 0; i < count; ++i)
            if (array[static_cast<int>(i)].mValue != i + 1) return false;
        return true;
    };
    auto fill = [&](DCArray<PooledWord>& array) {
        for (uint32_t i = 0; i < perBlock; ++i) ASSERT_TRUE(array.Push_Back(PooledWord(i + 1)));
        DCArray<PooledWord> copy(array);
        DCArray<PooledWord> assigned;
        assigned.Push_Back(PooledWord(99));
        assigned = array;
        EXPECT_TRUE(holdsOneToCount(copy, perBlock));
        EXPECT_TRUE(holdsOneToCount(assigned, perBlock));
    };
    {
        // The pools and this thread's caches of them may be set up on first use.
        DCArray<PooledWord> warm;
        fill(warm);
    }
    DCArray<PooledWord> array;
    const uint64_t before = AllocationCount::OnThisThread();
    fill(array);
    EXPECT_EQ(AllocationCount::OnThisThread(), before);  // no general-heap block
    EXPECT_TRUE(holdsOneToCount(array, perBlock));
    std::vector<uint32_t> expected;
    for (uint32_t i = 0; i < perBlock; ++i) expected.push_back(i + 1);
    // Past the pooled sizes the block moves to the general heap, keeping every element; shrinking back
    // into a pooled size and emptying the array give each block back where it came from.
    for (uint32_t i = perBlock; i < 3 * perBlock; ++i) {
        expected.push_back(i + 1);
        ASSERT_TRUE(array.Push_Back(PooledWord(i + 1)));
    }
    EXPECT_GT(AllocationCount::OnThisThread(), before);
    EXPECT_EQ(Values(array), expected);
    array.Clear(2);
    ASSERT_TRUE(array.Resize(2 - array.mCapacity));
    EXPECT_EQ(array.mCapacity, 2);
    EXPECT_EQ(Values(array), (std::vector<uint32_t>{1, 2}));
    ASSERT_TRUE(array.Resize(-2));
    EXPECT_EQ(array.mpStorage, nullptr);
}

TEST(DCArray, EditingWrappersRunTheCallbacksOncePerEdit) {
    DCArray<uint32_t> array;
    CallbackCounter counter;
    counter.Attach(array);
    uint32_t value = 3;
    array.AddElement(0, nullptr, &value, nullptr);
    EXPECT_EQ(counter.mRuns, 1);
    EXPECT_EQ(counter.mLastCount, 1);  // the callback sees the new element
    array.SetElement(0, nullptr, nullptr, nullptr);
    array.RemoveElement(0);
    array.ClearElements();  // on an empty array still runs once
    EXPECT_EQ(counter.mRuns, 4);
    EXPECT_TRUE(array.AllocateElements(2));
    EXPECT_EQ(counter.mRuns, 5);
    EXPECT_FALSE(array.AllocateElements(-1));
    EXPECT_EQ(counter.mRuns, 5);
    array.Push_Back(9);
    array.DoAddElement(0, nullptr, &value, nullptr);
    array.Resize(4);
    array.Clear(0);
    EXPECT_EQ(counter.mRuns, 5);  // the array's own functions and the Do operations run none
}

TEST(DCArray, DescriptionNameHashMembersAndOperations) {
    MetaClassDescription* d = MetaClassDescription_Typed<DCArray<int>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "DCArray<int>");
    EXPECT_EQ(d->mHash, 10202125732244879276ull);
    EXPECT_EQ(d->mClassFlags.load(), uint32_t(eClassFlagContainer | eClassFlagInitialized));
    EXPECT_EQ(d->mClassSize, sizeof(DCArray<int>));
    const MetaMemberDescription* base = d->mpFirstMember;
    ASSERT_NE(base, nullptr);
    EXPECT_STREQ(base->mpName, "Baseclass_ContainerInterface");
    EXPECT_EQ(base->mFlags, uint32_t(eMemberFlagBaseClass));
    EXPECT_EQ(base->mOffset, 0);
    EXPECT_EQ(base->mpMemberType, MetaClassDescription_Typed<ContainerInterface>::GetMetaClassDescription());
    EXPECT_STREQ(base->mpNextMember->mpName, "mSize");
    EXPECT_EQ(base->mpNextMember->mpMemberType, GetMetaClassDescription_int32());
    EXPECT_STREQ(base->mpNextMember->mpNextMember->mpName, "mCapacity");
    EXPECT_EQ(base->mpNextMember->mpNextMember->mpNextMember, nullptr);

    std::vector<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext)
        ids.push_back(op->mId);
    EXPECT_EQ(ids, (std::vector<int>{54, 23, 10, 9, 15, 75, 74}));  // installed 74 first, each at the head

    DCArray<int> array;
    array.Push_Back(4);
    int32_t* mSize =
        reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&array) + base->mpNextMember->mOffset);
    EXPECT_EQ(*mSize, 1);
    EXPECT_EQ(d->CastToBase(&array, base->mpMemberType), static_cast<ContainerInterface*>(&array));

    auto* made = static_cast<DCArray<int>*>(d->New());
    ASSERT_NE(made, nullptr);
    d->CopyConstruct(made, &array);  // (over an empty array: nothing to leak)
    EXPECT_EQ(made->GetSize(), 1);
    EXPECT_EQ(made->mCapacity, 4);
    d->Delete(made);
    d->Delete(nullptr);

    EXPECT_EQ(array.GetContainerDataClassDescription(), GetMetaClassDescription_int32());
    DCArray<uint32_t> unsignedArray;
    EXPECT_STREQ(unsignedArray.GetContainerDataClassDescription()->mpTypeName, "uint32");
    EXPECT_STREQ(MetaClassDescription_Typed<DCArray<uint64_t>>::GetMetaClassDescription()->mpTypeName,
                 "DCArray<unsigned __int64>");
}

struct CountedA {
    int mRefs = 0;
};
struct CountedB {
    int mRefs = 0;
};
void PtrModifyRefCount(CountedA* object, int delta) {
    object->mRefs += delta;
}
void PtrModifyRefCount(CountedB* object, int delta) {
    object->mRefs += delta;
}

TEST(DCArray, PtrElementsKeepCountsBalancedAndShareOneDescription) {
    CountedA x, y;
    {
        DCArray<Ptr<CountedA>> a;
        Ptr<CountedA> px(&x), py(&y);
        a.DoAddElement(0, nullptr, &px, nullptr);
        a.DoAddElement(0, nullptr, &py, nullptr);
        a.DoAddElement(1, nullptr, &px, nullptr);
        for (int i = 0; i < 4; ++i)
            a.DoAddElement(a.GetNumberOfElements(), nullptr, nullptr, nullptr);  // grows
        EXPECT_EQ(x.mRefs, 3);
        EXPECT_EQ(y.mRefs, 2);
        a.DoRemoveElement(0);
        EXPECT_EQ(y.mRefs, 1);
        DCArray<Ptr<CountedA>> copy(a);
        EXPECT_EQ(x.mRefs, 5);
        copy.ClearElements();
        EXPECT_EQ(x.mRefs, 3);
    }
    EXPECT_EQ(x.mRefs, 0);
    EXPECT_EQ(y.mRefs, 0);

    DCArray<Ptr<CountedA>> a;
    DCArray<Ptr<CountedB>> b;
    EXPECT_EQ(a.GetContainerDataClassDescription(), b.GetContainerDataClassDescription());
    EXPECT_EQ(a.GetContainerDataClassDescription(), PtrBase_GetMetaClassDescription());
    EXPECT_TRUE(PtrBase_GetMetaClassDescription()->mClassFlags & eClassFlagNotSerialized);
}

TEST(DCArray, StoredFormOfUnsignedInts) {
    test_elements::InstallUInt32Operations();
    MetaClassDescription* d = MetaClassDescription_Typed<DCArray<uint32_t>>::GetMetaClassDescription();
    DCArray<uint32_t> array;
    for (uint32_t v : {1u, 2u, 3u}) array.Push_Back(v);
    RecordingMetaStream out(eMetaStream_Write);
    EXPECT_EQ(PerformMetaOperation(&array, d, nullptr, eMetaOpSerializeAsync, nullptr, &out),
              eMetaOpResultSuccess);
    EXPECT_EQ(out.mBytes, (std::vector<uint8_t>{3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(out.mCalls, (std::vector<std::string>{
                              "BeginObject(DCArray,null)", "SetObjectAsArrayType", "BeginAnonObject(obj)",
                              "EndAnonObject", "BeginAnonObject(obj)", "EndAnonObject",
                              "BeginAnonObject(obj)", "EndAnonObject", "EndObject(DCArray)"}));

    // Reading appends to what the array holds.
    DCArray<uint32_t> target;
    target.Push_Back(8);
    target.Push_Back(9);
    RecordingMetaStream in(eMetaStream_Read, out.mBytes);
    EXPECT_EQ(PerformMetaOperation(&target, d, nullptr, eMetaOpSerializeAsync, nullptr, &in),
              eMetaOpResultSuccess);
    EXPECT_EQ(Values(target), (std::vector<uint32_t>{8, 9, 1, 2, 3}));
    EXPECT_EQ(target.mCapacity, 7);  // one reservation: the old capacity 4 plus the count 3
    EXPECT_EQ(in.mPosition, in.mBytes.size());

    DCArray<uint32_t> empty;
    RecordingMetaStream emptyOut(eMetaStream_Write);
    EXPECT_EQ(PerformMetaOperation(&empty, d, nullptr, eMetaOpSerializeAsync, nullptr, &emptyOut),
              eMetaOpResultSuccess);
    EXPECT_EQ(emptyOut.mBytes, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(emptyOut.mCalls, (std::vector<std::string>{"BeginObject(DCArray,null)", "SetObjectAsArrayType",
                                                         "EndObject(DCArray)"}));
}

TEST(DCArray, ReadingRejectsCountsItCannotHold) {
    test_elements::InstallUInt32Operations();
    MetaClassDescription* d = MetaClassDescription_Typed<DCArray<uint32_t>>::GetMetaClassDescription();
    DCArray<uint32_t> array;
    array.Push_Back(5);
    // A negative count reads as nothing.
    RecordingMetaStream negative(eMetaStream_Read, {0xff, 0xff, 0xff, 0xff});
    EXPECT_EQ(PerformMetaOperation(&array, d, nullptr, eMetaOpSerializeAsync, nullptr, &negative),
              eMetaOpResultSuccess);
    EXPECT_EQ(Values(array), (std::vector<uint32_t>{5}));
    EXPECT_EQ(negative.mCalls.back(), "EndObject(DCArray)");
    // A count larger than the bytes left: failure before anything is allocated.
    RecordingMetaStream damaged(eMetaStream_Read, {0x00, 0x00, 0x00, 0x10, 1, 0, 0, 0});
    EXPECT_EQ(PerformMetaOperation(&array, d, nullptr, eMetaOpSerializeAsync, nullptr, &damaged),
              eMetaOpResultFailure);
    EXPECT_EQ(Values(array), (std::vector<uint32_t>{5}));
    EXPECT_EQ(array.mCapacity, 4);
    EXPECT_EQ(damaged.mCalls.back(), "EndObject(DCArray)");

    // A count the stream could hold but memory cannot: out of memory, the array unchanged.
    MetaClassDescription* hugeArray = MetaClassDescription_Typed<DCArray<Huge>>::GetMetaClassDescription();
    static MetaOperationDescription hugeSerialize{eMetaOpSerializeAsync, &test_elements::UInt32SerializeAsync,
                                                  nullptr};
    MetaClassDescription_Typed<Huge>::GetMetaClassDescription()->InstallSpecializedMetaOperation(
        &hugeSerialize);
    DCArray<Huge> huge;
    RecordingMetaStream lying(eMetaStream_Read, {0x00, 0x00, 0x00, 0x40});
    lying.mClaimedBytesLeft = uint64_t(1) << 40;
    EXPECT_EQ(PerformMetaOperation(&huge, hugeArray, nullptr, eMetaOpSerializeAsync, nullptr, &lying),
              eMetaOpResultOutOfMemory);
    EXPECT_EQ(huge.GetNumberOfElements(), 0);
    EXPECT_EQ(lying.mCalls.back(), "EndObject(DCArray)");
}

TEST(DCArray, AFailingElementStopsTheReadAndTheWrite) {
    MetaClassDescription* d = MetaClassDescription_Typed<DCArray<Picky>>::GetMetaClassDescription();
    RecordingMetaStream in(eMetaStream_Read, {3, 0, 0, 0, 1, 0, 0, 0, 99, 0, 0, 0, 2, 0, 0, 0});
    DCArray<Picky> array;
    EXPECT_EQ(PerformMetaOperation(&array, d, nullptr, eMetaOpSerializeAsync, nullptr, &in),
              eMetaOpResultFailure);
    ASSERT_EQ(array.GetNumberOfElements(), 2);  // the failed element stays
    EXPECT_EQ(array[1].mValue, 99u);
    EXPECT_EQ(in.mCalls.back(), "EndObject(DCArray)");

    DCArray<Picky> four;
    for (uint32_t v : {1u, 2u, 98u, 4u}) four.Push_Back()->mValue = v;
    RecordingMetaStream out(eMetaStream_Write);
    Picky::smCalls = 0;
    EXPECT_EQ(PerformMetaOperation(&four, d, nullptr, eMetaOpSerializeAsync, nullptr, &out),
              eMetaOpResultNotHandled);
    EXPECT_EQ(Picky::smCalls, 3);
    EXPECT_EQ(out.mBytes.size(), 16u);  // the count 4 and three elements
    EXPECT_EQ(out.mBytes[0], 4);
}

TEST(DCArray, ObjectStateEquivalenceSerializeMainAndPreload) {
    test_elements::InstallUInt32Operations();
    MetaClassDescription* d = MetaClassDescription_Typed<DCArray<uint32_t>>::GetMetaClassDescription();
    DCArray<uint32_t> array;
    for (uint32_t v : {1u, 2u, 3u}) array.Push_Back(v);
    Meta::ObjectState state;
    EXPECT_EQ(PerformMetaOperation(&array, d, nullptr, eMetaOpObjectState, nullptr, &state),
              eMetaOpResultSuccess);
    EXPECT_EQ(state.mStateValue, 0x86D34216u);
    DCArray<uint32_t> empty;
    Meta::ObjectState unchanged{77, 0};
    EXPECT_EQ(PerformMetaOperation(&empty, d, nullptr, eMetaOpObjectState, nullptr, &unchanged),
              eMetaOpResultSuccess);
    EXPECT_EQ(unchanged.mStateValue, 77u);

    DCArray<uint32_t> same(array), differs(array), shorter;
    differs[2] = 4;
    shorter.Push_Back(1);
    Meta::EquivalenceInfo eq{false, &same};
    PerformMetaOperation(&array, d, nullptr, eMetaOpEquivalence, nullptr, &eq);
    EXPECT_TRUE(eq.mbEqual);
    eq = {true, &differs};
    PerformMetaOperation(&array, d, nullptr, eMetaOpEquivalence, nullptr, &eq);
    EXPECT_FALSE(eq.mbEqual);
    DCArray<uint32_t> otherEmpty;
    eq = {false, &otherEmpty};
    EXPECT_EQ(PerformMetaOperation(&empty, d, nullptr, eMetaOpEquivalence, nullptr, &eq),
              eMetaOpResultSuccess);
    EXPECT_TRUE(eq.mbEqual);

    MetaClassDescription* picky = MetaClassDescription_Typed<DCArray<Picky>>::GetMetaClassDescription();
    DCArray<Picky> p1, p2;
    p1.Push_Back()->mValue = 1;
    p1.Push_Back()->mValue = 1;
    p2.Push_Back()->mValue = 1;
    Picky::smCalls = 0;
    eq = {true, &p2};
    EXPECT_EQ(PerformMetaOperation(&p1, picky, nullptr, eMetaOpEquivalence, nullptr, &eq),
              eMetaOpResultSuccess);
    EXPECT_FALSE(eq.mbEqual);
    EXPECT_EQ(Picky::smCalls, 0);  // sizes differ: no element compared

    DCArray<Picky> mixed;
    for (uint32_t v : {98u, 1u, 99u, 2u}) mixed.Push_Back()->mValue = v;
    Picky::smCalls = 0;
    EXPECT_EQ(PerformMetaOperation(&mixed, picky, nullptr, eMetaOpSerializeMain, nullptr, nullptr),
              eMetaOpResultFailure);
    EXPECT_EQ(Picky::smCalls, 4);
    Meta::ObjectState pickyState;
    EXPECT_EQ(PerformMetaOperation(&mixed, picky, nullptr, eMetaOpObjectState, nullptr, &pickyState),
              eMetaOpResultFailure);
    EXPECT_EQ(pickyState.mStateValue, 4u);  // one added per element
    Picky::smCalls = 0;
    EXPECT_EQ(
        PerformMetaOperation(&mixed, picky, nullptr, eMetaOpPreloadDependantResources, nullptr, nullptr),
        eMetaOpResultSuccess);
    EXPECT_EQ(Picky::smCalls, 4);
}

TEST(DCArray, ToStringAndFromStringGoThroughTheContainerInterface) {
    MetaClassDescription* d = MetaClassDescription_Typed<DCArray<uint32_t>>::GetMetaClassDescription();
    DCArray<uint32_t> array;
    array.Push_Back(1);
    CallbackCounter counter;
    counter.Attach(array);
    String text("kept");
    EXPECT_EQ(PerformMetaOperation(&array, d, nullptr, eMetaOpToString, nullptr, &text),
              eMetaOpResultSuccess);
    EXPECT_STREQ(text.c_str(), "kept");
    String input("4,5");
    EXPECT_EQ(PerformMetaOperation(&array, d, nullptr, eMetaOpFromString, nullptr, &input),
              eMetaOpResultSuccess);
    EXPECT_EQ(array.GetNumberOfElements(), 0);
    EXPECT_EQ(counter.mRuns, 1);
}

}  // namespace

namespace {

// A group holds an array of groups: each description's registration needs the other's.
struct Group {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestGroup"};
    DCArray<Group> mGroups;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static MetaMemberDescription groups;
        groups.mpName = "mGroups";
        groups.mOffset = META_MEMBER_OFFSET(Group, mGroups);
        groups.mpMemberType = MetaClassDescription_Typed<DCArray<Group>>::GetMetaClassDescription();
        d->AddMember(&groups);
    }
};

TEST(DCArray, AnElementTypeHoldingAnArrayOfItselfRegisters) {
    MetaClassDescription* group = MetaClassDescription_Typed<Group>::GetMetaClassDescription();
    MetaClassDescription* groups = MetaClassDescription_Typed<DCArray<Group>>::GetMetaClassDescription();
    EXPECT_TRUE(group->IsInitialized());
    EXPECT_TRUE(groups->IsInitialized());
    EXPECT_EQ(group->GetMemberDescription("mGroups")->mpMemberType, groups);
    EXPECT_STREQ(groups->mpTypeName, "DCArray<ContainerTestGroup>");

    Group outer;
    outer.mGroups.Push_Back()->mGroups.Push_Back();
    Group copy(outer);  // nested arrays copy element by element
    ASSERT_EQ(copy.mGroups.GetSize(), 1);
    EXPECT_EQ(copy.mGroups[0].mGroups.GetSize(), 1);
    Meta::ObjectState state;
    EXPECT_EQ(PerformMetaOperation(&outer, eMetaOpObjectState, &Meta::MetaOperation_ObjectState, &state),
              eMetaOpResultSuccess);
    EXPECT_EQ(state.mStateValue, 2u);  // one per element of each array
}

}  // namespace

namespace {

struct Marker {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestMarker"};
};

TEST(DCArray, ElementsThatStoreNothingAreNotCheckedAgainstTheBytesLeft) {
    // A raw pointer type has no members and no serializer: its stored array is the count alone.
    MetaClassDescription* d = MetaClassDescription_Typed<DCArray<Marker*>>::GetMetaClassDescription();
    EXPECT_STREQ(d->mpTypeName, "DCArray<ContainerTestMarker*>");
    DCArray<Marker*> array;
    RecordingMetaStream in(eMetaStream_Read, {3, 0, 0, 0});
    // The count is accepted; the elements then go to the default serializer, which fails the first one:
    // the recording stream lists no version of the element type.
    EXPECT_EQ(PerformMetaOperation(&array, d, nullptr, eMetaOpSerializeAsync, nullptr, &in),
              eMetaOpResultFailure);
    ASSERT_EQ(array.GetNumberOfElements(), 1);
    EXPECT_EQ(array[0], nullptr);
    EXPECT_EQ(array.mCapacity, 3);

    // Such a count is bounded instead: above the bound it is damage, and nothing is allocated.
    for (int32_t count : {ContainerSupport::kMaxStoredCountOfEmptyElements,
                          ContainerSupport::kMaxStoredCountOfEmptyElements + 1, INT32_MAX}) {
        DCArray<Marker*> bounded;
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &count, 4);
        RecordingMetaStream stored(eMetaStream_Read, bytes);
        const MetaOpResult result =
            PerformMetaOperation(&bounded, d, nullptr, eMetaOpSerializeAsync, nullptr, &stored);
        EXPECT_EQ(stored.mCalls.back(), "EndObject(DCArray)");
        EXPECT_EQ(result, eMetaOpResultFailure) << count;
        if (count == ContainerSupport::kMaxStoredCountOfEmptyElements) {
            // accepted (the storage is reserved); the first element is not read
            EXPECT_EQ(bounded.mCapacity, count);
        } else {
            EXPECT_EQ(bounded.mCapacity, 0) << count;
            EXPECT_EQ(bounded.mpStorage, nullptr) << count;
        }
    }
}

}  // namespace
