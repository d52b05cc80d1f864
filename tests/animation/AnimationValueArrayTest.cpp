#include <gtest/gtest.h>

#include "animation/Animation.h"
#include "animation/KeyframedValue.h"

namespace animation_value_array_test {

// The value list of an animation holds plain pointers: a copy shares the values, and neither copy owns them.
TEST(AnimationValueArray, CopiesShareTheValuesAndOwnNone) {
    KeyframedValue<float> first, second;
    DCArray<Ptr<AnimationValueInterfaceBase>> values;
    values.Push_Back(Ptr<AnimationValueInterfaceBase>(&first));
    values.Push_Back(Ptr<AnimationValueInterfaceBase>(&second));
    {
        DCArray<Ptr<AnimationValueInterfaceBase>> copy;
        copy = values;
        ASSERT_EQ(copy.GetSize(), 2);
        EXPECT_EQ(copy[0].get(), &first);
        EXPECT_EQ(copy[1].get(), &second);
    }
    first.mName = Symbol("still alive");  // the copy's end destroyed nothing (checked by the sanitizers)
    EXPECT_EQ(values[0].get(), &first);
    const MetaClassDescription* type =
        MetaClassDescription_Typed<DCArray<Ptr<AnimationValueInterfaceBase>>>::GetMetaClassDescription();
    EXPECT_STREQ(type->mpTypeName, "DCArray<Ptr<AnimationValueInterfaceBase>>");
}

}  // namespace animation_value_array_test
