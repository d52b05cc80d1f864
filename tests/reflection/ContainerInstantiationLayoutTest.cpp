#include <gtest/gtest.h>

#include <cstdint>

#include "LayoutTable.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "containers/SArray.h"
#include "foundation/math/Transform.h"
#include "foundation/text/String.h"
#include "reflection/MetaOperations.h"

// The registered container instantiations that stored data names: their golden layouts, and their
// internal type names with the hashes that version tables record.

namespace {

using SoundEventBankMap = Map<String, DCArray<String>>;
using RenderStateWords = SArray<unsigned int, 3>;

const LayoutMember kArrayMembers[] = {
    {"Baseclass_ContainerInterface", "ContainerInterface", eMemberFlagBaseClass},
    {"mSize", "int32"},
    {"mCapacity", "int32"},
};

LayoutRow ArrayRow(const char* name, MetaClassDescription* (*get)()) {
    return LayoutRow{name,
                     get,
                     eClassFlagContainer,
                     nullptr,
                     {std::begin(kArrayMembers), std::end(kArrayMembers)},
                     {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpObjectState, eMetaOpEquivalence,
                      eMetaOpFromString, eMetaOpToString, eMetaOpPreloadDependantResources}};
}

TEST(ContainerInstantiationLayout, RowsOfTheStoredInstantiations) {
    const LayoutRow kRows[] = {
        {"Map<String,DCArray<String>,std::less<String>>",
         &LayoutOf<SoundEventBankMap>,
         eClassFlagContainer,
         nullptr,
         {{"Baseclass_ContainerInterface", "ContainerInterface", eMemberFlagBaseClass}},
         {eMetaOpSerializeAsync, eMetaOpSerializeMain, eMetaOpObjectState, eMetaOpEquivalence}},
        {"SArray<unsigned int,3>", &LayoutOf<RenderStateWords>, 0, nullptr, {}, {eMetaOpSerializeAsync, eMetaOpSerializeMain}},
        ArrayRow("DCArray<Transform>", &LayoutOf<DCArray<Transform>>),
        ArrayRow("DCArray<int>", &LayoutOf<DCArray<int>>),
    };
    for (const LayoutRow& row : kRows) EXPECT_TRUE(CheckLayout(row));
}

TEST(ContainerInstantiationLayout, InternalNamesAndHashes) {
    struct Case {
        MetaClassDescription* (*mpGet)();
        const char* mpInternalName;
        uint64_t mHash;
    };
    const Case kCases[] = {
        {&LayoutOf<RenderStateWords>, "SArray<unsignedint,3>", 5708042222413813035ull},
        {&LayoutOf<SoundEventBankMap>, "Map<String,DCArray<String>,less<String>>", 10425497550638978742ull},
        {&LayoutOf<DCArray<String>>, "DCArray<String>", 2622267307375660852ull},
        {&LayoutOf<DCArray<Transform>>, "DCArray<Transform>", 16312088079998657645ull},
        {&LayoutOf<DCArray<int>>, "DCArray<int>", 10202125732244879276ull},
    };
    for (const Case& c : kCases) {
        const MetaClassDescription* d = c.mpGet();
        EXPECT_STREQ(d->GetToolDescriptionName().c_str(), c.mpInternalName);
        EXPECT_EQ(d->mHash, c.mHash) << c.mpInternalName;
        EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(c.mHash), d) << c.mpInternalName;
    }
}

}  // namespace
