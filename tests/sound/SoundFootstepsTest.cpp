#include <gtest/gtest.h>

#include "containers/Map.h"
#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "sound/SoundFootsteps.h"

namespace {

using Material = SoundFootsteps::EnumMaterial;

MetaOpResult Perform(Material& material, int op, String& text) {
    return PerformMetaOperation(&material, MetaClassDescription_Typed<Material>::GetMetaClassDescription(), nullptr, op,
                                nullptr, &text);
}

TEST(SoundFootstepsMaterial, NamesAreExactAndThereIsNoZero) {
    Material material;
    String text("Concrete (Wet)");
    ASSERT_EQ(Perform(material, eMetaOpFromString, text), eMetaOpResultSuccess);
    EXPECT_EQ(material.mVal, 4);
    text = "concrete (wet)";
    EXPECT_EQ(Perform(material, eMetaOpFromString, text), eMetaOpResultFailure);
    EXPECT_EQ(material.mVal, 4);

    material.mVal = 0;
    text = "kept";
    EXPECT_EQ(Perform(material, eMetaOpToString, text), eMetaOpResultFailure);
    EXPECT_STREQ(text.c_str(), "kept");
}

TEST(SoundFootstepsMaterial, MapsKeyedByMaterialOrderAndNameTheirEntriesByValue) {
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    Map<Material, int> steps;
    Material wet, wood, unnamed;
    wet.mVal = Material::eConcreteWet;
    wood.mVal = Material::eWood;
    unnamed.mVal = 40;
    steps[wood] = 1;
    steps[unnamed] = 2;
    steps[wet] = 3;
    EXPECT_EQ(steps.begin()->first.mVal, Material::eConcreteWet);
    EXPECT_STREQ(steps.GetElementName(0).c_str(), "Concrete (Wet)");
    EXPECT_STREQ(steps.GetElementName(1).c_str(), "Wood");
    EXPECT_STREQ(steps.GetElementName(2).c_str(), "");
}

}  // namespace
