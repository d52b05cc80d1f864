#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"

void PropertySet::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PropertySet>(d, {.mpExtension = "prop"});
}

void PropertySet::KeyInfo::InternalGetMetaClassDescription(MetaClassDescription*) {}
