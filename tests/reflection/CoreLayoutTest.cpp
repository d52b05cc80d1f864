#include <gtest/gtest.h>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/services/PerfCounter.h"
#include "foundation/TaskOwner.h"
#include "foundation/text/BinaryBuffer.h"
#include "foundation/text/DebugString.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "foundation/text/TextBuffer.h"
#include "foundation/UID.h"
#include "../support/FreshProcess.h"
#include "LayoutTable.h"
#include "dialog/NoteCategory.h"
#include "reflection/Flags.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"

// The golden layouts of the core types and of the intrinsic types with the operations their start-up
// installers give them. These rows are what stored files rely on.

namespace {

constexpr uint32_t kNoBlock = eClassFlagNoBlock;

class CoreLayout : public ::testing::Test {
protected:
    void SetUp() override {
        Meta::MetaFromString_InitializeIntrinsics();
        Meta::MetaEquivalence_InitializeIntrinsics();
        Meta::MetaConvertFrom_InitializeIntrinsics();
        Meta::MetaComparison_InitializeIntrinsics();
        Meta::MetaArithmetic_InitializeIntrinsics();
        Meta::MetaCreateKeyFramedValue_InitializeIntrinsics();
        Meta::MetaAllocHandleObjectInfo_Initialize();
    }
};

// The core types' rows, operations included: checked in a process of its own (below), as the other tests of
// this program install further operations on the same types.
TEST_F(CoreLayout, DISABLED_CoreTypesMatchTheirGoldenRows) {
    const LayoutRow kRows[] = {
        {"UID::Owner", &LayoutOf<UID::Owner>, 0, nullptr, {{"miUniqueID", "int32"}}, {}},
        {"NoteCategory",
         &LayoutOf<NoteCategory>,
         0,
         nullptr,
         {{"Baseclass_UID::Owner", "UID::Owner", eMemberFlagBaseClass},
          {"mName", "String"},
          {"mColor", "Color"}},
         {}},
        {"Color",
         &LayoutOf<Color>,
         kNoBlock,
         nullptr,
         {{"r", "float"}, {"g", "float"}, {"b", "float"}, {"a", "float"}},
         {eMetaOpEquivalence, eMetaOpFromString, eMetaOpToString}},
        {"Vector2",
         &LayoutOf<Vector2>,
         kNoBlock,
         nullptr,
         {{"x", "float"}, {"y", "float"}},
         {eMetaOpEquivalence, eMetaOpFromString, eMetaOpToString}},
        {"Symbol",
         &LayoutOf<Symbol>,
         kNoBlock,
         nullptr,
         {{"mCrc64", "uint64"}},
         {eMetaOpConvertFrom, eMetaOpEquivalence, eMetaOpFromString, eMetaOpToString, eMetaOpSerializeAsync}},
        {"Flags",
         &LayoutOf<Flags>,
         kNoBlock,
         nullptr,
         {{"mFlags", "int32"}},
         {eMetaOpAddToPanel, eMetaOpConvertFrom}},
        {"Vector3",
         &LayoutOf<Vector3>,
         0x6,
         nullptr,
         {{"x", "float"}, {"y", "float"}, {"z", "float"}},
         {eMetaOpSerializeAsync, eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence}},
        {"Quaternion",
         &LayoutOf<Quaternion>,
         0,
         nullptr,
         {{"x", "float"}, {"y", "float"}, {"z", "float"}, {"w", "float"}},
         {eMetaOpSerializeAsync, eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence}},
        {"Transform",
         &LayoutOf<Transform>,
         0,
         nullptr,
         {{"mRot", "Quaternion"}, {"mTrans", "Vector3"}},
         {eMetaOpToString, eMetaOpFromString}},
        {"Polar",
         &LayoutOf<Polar>,
         0,
         nullptr,
         {{"mR", "float"}, {"mTheta", "float"}, {"mPhi", "float"}},
         {eMetaOpToString, eMetaOpFromString, eMetaOpEquivalence}},
        {"BinaryBuffer",
         &LayoutOf<BinaryBuffer>,
         0,
         nullptr,
         {{"mDataSize", "int32"}},
         {eMetaOpSerializeAsync}},
        {"DebugString",
         &LayoutOf<DebugString>,
         0,
         nullptr,
         {},
         {eMetaOpSerializeAsync, eMetaOpConvertFrom, eMetaOpObjectState, eMetaOpFromString}},
        {"TaskOwner",
         &LayoutOf<TaskOwner>,
         0,
         nullptr,
         {{"mTaskID", "uint32", 0x20}},
         {eMetaOpAddToPanel, eMetaOpSerializeAsync}},
        {"TextBuffer::Line", &LayoutOf<TextBuffer::Line>, 0, nullptr, {{"mLength", "int32"}}, {}},
        {"DCArray<String>",
         &LayoutOf<DCArray<String>>,
         eClassFlagContainer,
         nullptr,
         {{"Baseclass_ContainerInterface", "ContainerInterface", eMemberFlagBaseClass},
          {"mSize", "int32"},
          {"mCapacity", "int32"}},
         {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpObjectState, eMetaOpEquivalence,
          eMetaOpFromString, eMetaOpToString, eMetaOpPreloadDependantResources}},
        {"Set<Symbol,std::less<Symbol>>",
         &LayoutOf<Set<Symbol>>,
         eClassFlagContainer,
         nullptr,
         {{"Baseclass_ContainerInterface", "ContainerInterface", eMemberFlagBaseClass}},
         {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpEquivalence}},
    };
    for (const LayoutRow& row : kRows) EXPECT_TRUE(CheckLayout(row));
}

// The intrinsic types' operations are exactly those the fixture's start-up steps install: checked in a process
// of its own (below), as the other tests of this program install further operations on the same types.
TEST_F(CoreLayout, DISABLED_IntrinsicTypesCarryTheirInstalledOperations) {
    constexpr int kConvert = eMetaOpConvertFrom, kEq = eMetaOpEquivalence, kFrom = eMetaOpFromString,
                  kCmp = eMetaOpComparison, kArith = eMetaOpArithmetic;
    const LayoutRow kRows[] = {
        {"bool", &GetMetaClassDescription_bool, kNoBlock, nullptr, {}, {kFrom, kEq}},
        {"int8", &GetMetaClassDescription_int8, kNoBlock, nullptr, {}, {kFrom, kEq, kConvert, kCmp, kArith}},
        {"uint8",
         &GetMetaClassDescription_uint8,
         kNoBlock,
         nullptr,
         {},
         {kFrom, kEq, kConvert, kCmp, kArith}},
        {"int16",
         &GetMetaClassDescription_int16,
         kNoBlock,
         nullptr,
         {},
         {kFrom, kEq, kConvert, kCmp, kArith}},
        {"uint16",
         &GetMetaClassDescription_uint16,
         kNoBlock,
         nullptr,
         {},
         {kFrom, kEq, kConvert, kCmp, kArith}},
        {"int32",
         &GetMetaClassDescription_int32,
         kNoBlock,
         nullptr,
         {},
         {kFrom, kEq, kConvert, kCmp, kArith}},
        {"uint32",
         &GetMetaClassDescription_uint32,
         kNoBlock,
         nullptr,
         {},
         {kFrom, kEq, kConvert, kCmp, kArith}},
        {"int64", &GetMetaClassDescription_int64, kNoBlock, nullptr, {}, {kFrom, kConvert}},
        {"uint64", &GetMetaClassDescription_uint64, kNoBlock, nullptr, {}, {kFrom, kConvert}},
        {"float",
         &GetMetaClassDescription_float,
         kNoBlock,
         nullptr,
         {},
         {kFrom, kEq, kConvert, kCmp, kArith}},
        {"double", &GetMetaClassDescription_double, kNoBlock, nullptr, {}, {kFrom, kEq, kCmp, kArith}},
        {"String", &LayoutOf<String>, 0, nullptr, {}, {kFrom, kEq, kConvert}},
    };
    for (const LayoutRow& row : kRows) EXPECT_TRUE(CheckLayout(row));
}

TEST(CoreLayoutFreshProcess, GoldenRowsAndInstalledOperations) {
    for (const char* test : {"CoreLayout.DISABLED_CoreTypesMatchTheirGoldenRows",
                             "CoreLayout.DISABLED_IntrinsicTypesCarryTheirInstalledOperations"}) {
        std::string output;
        EXPECT_TRUE(RunTestInFreshProcess(test, nullptr, "", output)) << test << "\n" << output;
    }
}

TEST_F(CoreLayout, UIDOwnerIsReachedThroughItsConcreteObject) {
    const MetaClassDescription* d = LayoutOf<UID::Owner>();
    ASSERT_NE(d->mpTypedOps->mpCastToConcreteObject, nullptr);
    UID::Owner owner;
    void* obj = &owner;
    const MetaClassDescription* type = nullptr;
    d->CastToConcreteObject(obj, type);
    EXPECT_EQ(obj, &owner);
    EXPECT_EQ(type, d);
    auto* made = static_cast<UID::Owner*>(d->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->miUniqueID, -1);
    d->Delete(made);
}

TEST_F(CoreLayout, NoteCategoryUsesTheFiveSlotTableAndStartsWithAnOpaqueColour) {
    const MetaClassDescription* d = LayoutOf<NoteCategory>();
    EXPECT_EQ(d->mpTypedOps->mpCastToConcreteObject, nullptr);
    auto* note = static_cast<NoteCategory*>(d->New());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->mColor.a, 1.0f);
    EXPECT_EQ(note->miUniqueID, -1);
    d->Delete(note);
}

TEST_F(CoreLayout, TextBufferLineObjectsClearTheHeaderAndCopyOnlyIt) {
    const MetaClassDescription* d = LayoutOf<TextBuffer::Line>();
    EXPECT_EQ(d->mClassSize, sizeof(TextBuffer::Line) + TextBuffer::Line::kDescribedTextBytes);
    auto* line = static_cast<TextBuffer::Line*>(d->New());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mLength, 0);
    EXPECT_EQ(line->mpNext, nullptr);
    EXPECT_EQ(line->GetText()[0], '\0');
    line->mLength = 3;
    line->GetText()[0] = 'x';
    auto* copy = static_cast<TextBuffer::Line*>(d->New());
    ASSERT_NE(copy, nullptr);
    d->CopyConstruct(copy, line);
    EXPECT_EQ(copy->mLength, 3);
    EXPECT_EQ(copy->GetText()[0], '\0');
    d->Delete(line);
    d->Delete(copy);
}

}  // namespace

namespace {

TEST(PerfCounterDescription, MakesNoCountersButMakesChildRecordsWithATickCount) {
    const MetaClassDescription* d = LayoutOf<PerfCounter>();
    EXPECT_EQ(d->New(), nullptr);
    PerfCounter* counter = new PerfCounter(String("Loop"));
    const int before = PerfCounter::smPerfCounterList.mCount;
    d->Delete(counter);  // through the destructor: it leaves the global list
    EXPECT_EQ(PerfCounter::smPerfCounterList.mCount, before - 1);

    const MetaClassDescription* child = LayoutOf<PerfCounter::ChildCallInfo>();
    auto* info = static_cast<PerfCounter::ChildCallInfo*>(child->New());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mCalls, 0u);
    child->Delete(info);
}

}  // namespace
