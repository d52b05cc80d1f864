#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaOperations.h"

namespace {

std::vector<int32_t> gVisited;

MetaOpResult RecordAndSucceed(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    gVisited.push_back(*static_cast<int32_t*>(obj));
    return eMetaOpResultSuccess;
}
MetaOpResult RecordAndFail(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    gVisited.push_back(*static_cast<int32_t*>(obj));
    return eMetaOpResultFailure;
}
MetaOpResult NotHandled(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}

struct Failing {
    static constexpr auto kMetaTypeName = MetaName{"OpsTestFailing"};
    int32_t mValue;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static MetaOperationDescription op{eMetaOpObjectState, &RecordAndFail, nullptr};
        d->InstallSpecializedMetaOperation(&op);
    }
};

// A value with no operations of its own, whatever other tests install on the intrinsic types.
struct NoOpsValue {
    static constexpr auto kMetaTypeName = MetaName{"OpsTestNoOpsValue"};
    int32_t mValue;
};

struct Three {
    static constexpr auto kMetaTypeName = MetaName{"OpsTestThree"};
    NoOpsValue mA{1};
    Failing mB{2};
    NoOpsValue mC{3};
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static MetaMemberDescription a, b, c;
        a.mpName = "mA";
        a.mOffset = META_MEMBER_OFFSET(Three, mA);
        a.mpMemberType = MetaClassDescription_Typed<NoOpsValue>::GetMetaClassDescription();
        b.mpName = "mB";
        b.mOffset = META_MEMBER_OFFSET(Three, mB);
        b.mFlags = eMemberFlagNotSerialized;  // the walk consults no member flag
        b.mpMemberType = MetaClassDescription_Typed<Failing>::GetMetaClassDescription();
        c.mpName = "mC";
        c.mOffset = META_MEMBER_OFFSET(Three, mC);
        c.mpMemberType = MetaClassDescription_Typed<NoOpsValue>::GetMetaClassDescription();
        d->AddMember(&a);
        d->AddMember(&b);
        d->AddMember(&c);
    }
};

struct Empty {
    static constexpr auto kMetaTypeName = MetaName{"OpsTestEmpty"};
};

TEST(MetaOperations, FirstInstallationWins) {
    MetaClassDescription d{};
    static MetaOperationDescription first{eMetaOpToString, &RecordAndSucceed, nullptr};
    static MetaOperationDescription second{eMetaOpToString, &RecordAndFail, nullptr};
    static MetaOperationDescription other{eMetaOpFromString, &NotHandled, nullptr};
    d.InstallSpecializedMetaOperation(&first);
    d.InstallSpecializedMetaOperation(&second);
    d.InstallSpecializedMetaOperation(&other);
    EXPECT_EQ(d.GetOperationSpecialization(eMetaOpToString), &RecordAndSucceed);
    EXPECT_EQ(d.GetOperationSpecialization(eMetaOpFromString), &NotHandled);
    EXPECT_EQ(d.GetOperationSpecialization(eMetaOpEquivalence), nullptr);
    EXPECT_EQ(d.GetEquivalenceOperation(), nullptr);
    EXPECT_EQ(d.mpOperations, &other);  // new records go in front

    // The Equivalence the description keeps at hand follows the same rule, and a function swapped into its
    // record in place.
    static MetaOperationDescription same{eMetaOpEquivalence, &RecordAndSucceed, nullptr};
    static MetaOperationDescription later{eMetaOpEquivalence, &RecordAndFail, nullptr};
    d.InstallSpecializedMetaOperation(&same);
    d.InstallSpecializedMetaOperation(&later);
    EXPECT_EQ(d.GetEquivalenceOperation(), &RecordAndSucceed);
    same.mpOpFn = &NotHandled;
    EXPECT_EQ(d.GetEquivalenceOperation(), &NotHandled);
    EXPECT_EQ(d.GetEquivalenceOperation(), d.GetOperationSpecialization(eMetaOpEquivalence));
    same.mpOpFn = &RecordAndSucceed;
}

TEST(MetaOperations, PerformUsesSpecializationThenDefaultThenNotHandled) {
    MetaClassDescription* failing = MetaClassDescription_Typed<Failing>::GetMetaClassDescription();
    Failing object{5};
    gVisited.clear();
    EXPECT_EQ(PerformMetaOperation(&object, failing, nullptr, eMetaOpObjectState, &RecordAndSucceed, nullptr),
              eMetaOpResultFailure);
    EXPECT_EQ(PerformMetaOperation(&object, failing, nullptr, eMetaOpToString, &RecordAndSucceed, nullptr),
              eMetaOpResultSuccess);
    EXPECT_EQ(PerformMetaOperation(&object, failing, nullptr, eMetaOpToString, nullptr, nullptr),
              eMetaOpResultNotHandled);
    EXPECT_EQ(gVisited, (std::vector<int32_t>{5, 5}));
}

TEST(MetaOperations, MemberWalkVisitsEveryMemberAndCombinesResults) {
    MetaClassDescription* three = MetaClassDescription_Typed<Three>::GetMetaClassDescription();
    Three object;
    gVisited.clear();
    EXPECT_EQ(PerformMetaOperationOnMembers(&object, three, nullptr, eMetaOpObjectState, &RecordAndSucceed,
                                            nullptr),
              eMetaOpResultFailure);
    EXPECT_EQ(gVisited, (std::vector<int32_t>{1, 2, 3}));  // the members after the failure still ran

    // Every member not handled: success.
    EXPECT_EQ(PerformMetaOperationOnMembers(&object, three, nullptr, eMetaOpToString, &NotHandled, nullptr),
              eMetaOpResultSuccess);
    EXPECT_EQ(PerformMetaOperationOnMembers(&object, three, nullptr, eMetaOpToString, nullptr, nullptr),
              eMetaOpResultSuccess);

    Empty empty;
    EXPECT_EQ(
        PerformMetaOperationOnMembers(&empty, MetaClassDescription_Typed<Empty>::GetMetaClassDescription(),
                                      nullptr, eMetaOpObjectState, &RecordAndFail, nullptr),
        eMetaOpResultSuccess);
    EXPECT_EQ(Meta::MetaOperation_Invalid(&empty, nullptr, nullptr, nullptr), eMetaOpResultNotHandled);
}

}  // namespace
