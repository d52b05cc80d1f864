#include <gtest/gtest.h>

#include <vector>

#include "containers/Set.h"
#include "dialog/DlgObjID.h"
#include "dialog/DlgObjIDOwner.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

// An owner that holds another owner, as a node holds its children and links.
class IdTestOuterOwner : public DlgObjIDOwner {
public:
    static constexpr char kMetaTypeName[] = "IdTestOuterOwner";
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<IdTestOuterOwner>::GetMetaClassDescription();
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<IdTestOuterOwner>(d, {}, META_BASE_CLASS(IdTestOuterOwner, DlgObjIDOwner),
                                       META_MEMBER(IdTestOuterOwner, mInner, 0));
    }
    DlgObjIDOwner mInner;
};

namespace {

TEST(DlgObjID, TheNullIdIsTheEndTextInAnyCaseNotZero) {
    // CRC-64/ECMA-182 with A-Z folded; the plain check value shows the polynomial and form.
    EXPECT_EQ(Symbol("123456789").GetCRC(), 0x6C40DF5F0B497347ull);
    EXPECT_EQ(DlgObjID::msNULL.mID.GetCRC(), 0x988D0903F713877Bull);
    EXPECT_EQ(DlgObjID().mID.GetCRC(), 0x988D0903F713877Bull);
    EXPECT_TRUE(DlgObjID().IsNull());
    EXPECT_TRUE(DlgObjID(String("_*_**_THEEND_**_*_")).IsNull());
    EXPECT_TRUE(DlgObjID("_*_**_theend_**_*_") == DlgObjID::msNULL);

    const DlgObjID empty{String()};
    EXPECT_EQ(empty.mID.GetCRC(), 0u);
    EXPECT_FALSE(empty.IsNull());
    EXPECT_FALSE(DlgObjIDOwner(empty).GetID().IsNull());
    EXPECT_TRUE(DlgObjIDOwner().GetID().IsNull());
}

TEST(DlgObjID, OrderedAsUnsigned64BitValues) {
    const DlgObjID top{Symbol(0x8000000000000000ull)};
    const DlgObjID below{Symbol(0x7FFFFFFFFFFFFFFFull)};
    const DlgObjID lowA{Symbol(0x0000000100000001ull)};
    const DlgObjID lowB{Symbol(0x00000001FFFFFFFFull)};
    Set<DlgObjID, DlgObjIDLess> ids;
    for (const DlgObjID& id : {top, lowB, below, lowA}) ids.insert(id);
    std::vector<DlgObjID> order(ids.begin(), ids.end());
    EXPECT_EQ(order, (std::vector<DlgObjID>{lowA, lowB, below, top}));
    EXPECT_TRUE(below < top);
}

TEST(DlgObjID, GeneratedIdsAreFreshAndNeverNull) {
    DlgObjID a;
    DlgObjID b;
    a.Generate();
    b.Generate();
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a.IsNull());
    EXPECT_NE(a.mID.GetCRC(), 0u);
}

TEST(DlgObjID, GenerateIdRenewsTheOwnerAndTheOwnersInsideIt) {
    IdTestOuterOwner outer;
    const DlgObjID startOuter = outer.GetID();
    const DlgObjID startInner = outer.mInner.GetID();
    ASSERT_EQ(PerformMetaOperation(&outer, eMetaOpGenerateID, &Meta::MetaOperation_GenerateID, nullptr),
              eMetaOpResultSuccess);
    EXPECT_FALSE(outer.GetID() == startOuter);
    EXPECT_FALSE(outer.mInner.GetID() == startInner);
    EXPECT_FALSE(outer.GetID() == outer.mInner.GetID());
    EXPECT_EQ(DlgObjIDOwner::MetaOperation_GenerateID(nullptr, nullptr, nullptr, nullptr), eMetaOpResultFailure);
}

}  // namespace
