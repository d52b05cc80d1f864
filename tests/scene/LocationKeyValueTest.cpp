#include <gtest/gtest.h>

#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/address/ResourceAddress.h"
#include "scene/LocationInfo.h"
#include "scene/Scene.h"

namespace location_key_value_test {

// A set named by a record of its own, so that other sets can take it as a parent.
struct NamedSet {
    PropertySet set;
    HandleObjectInfo* info = nullptr;
    explicit NamedSet(const char* name) {
        info = HandleObjectInfo::Alloc(ResourceAddress(Symbol(name)),
                                       MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), &set);
        info->ModifyHandleCount(1);
    }
    ~NamedSet() {
        set.ClearParents();
        set.ClearChildren();
        info->mpObject.store(nullptr);
        info->ModifyHandleCount(-1);
    }
    Handle<PropertySet> H() const { return Handle<PropertySet>(info); }
};

LocationInfo At(float x) {
    LocationInfo info;
    info.mInitialLocalTransform.mTrans = Vector3(x, 0, 0);
    return info;
}

// The value is the one GetKeyValue copies out, found where it is held, and missing where GetKeyValue
// finds none: also when the first parent holding the key holds another type and a later one the right one.
TEST(LocationKeyValue, FindsInPlaceWhatGetKeyValueCopiesOut) {
    const Symbol key = Scene::kSceneLocationInfo;
    struct Case {
        const char* name;
        bool own, firstInt, second;
        float expected;  // 0: none
    };
    const Case cases[] = {
        {"nowhere", false, false, false, 0.0f},
        {"in the second parent", false, false, true, 2.0f},
        {"first holder of another type", false, true, true, 0.0f},
        {"own over the parents", true, true, true, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NamedSet own("find own.prop"), first("find first.prop"), second("find second.prop");
        ASSERT_TRUE(own.set.AddParent(first.H()));
        ASSERT_TRUE(own.set.AddParent(second.H()));
        if (c.own) own.set.SetKeyValue<LocationInfo>(key, At(1.0f));
        if (c.firstInt) first.set.SetKeyValue<int32_t>(key, 7);
        if (c.second) second.set.SetKeyValue<LocationInfo>(key, At(2.0f));

        LocationInfo copied;
        const bool got = own.set.GetKeyValue<LocationInfo>(key, copied);
        const LocationInfo* found = own.set.FindKeyValue<LocationInfo>(key);
        EXPECT_EQ(found != nullptr, got);
        EXPECT_EQ(found != nullptr, c.expected != 0.0f);
        if (found != nullptr) {
            EXPECT_EQ(found->mInitialLocalTransform.mTrans.x, c.expected);
            EXPECT_EQ(found->mInitialLocalTransform.mTrans.x, copied.mInitialLocalTransform.mTrans.x);
        }
        PropertySet::UpdatePropertyChanges();
    }
}

}  // namespace location_key_value_test
