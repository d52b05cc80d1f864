#include "scene/DepthOfField.h"

#include "reflection/EnumWrapper.h"

void EnumDepthOfFieldType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eDepthOfFieldType_Default", 1}, {"eDepthOfFieldType_Brush", 2}};
    RegisterEnumWrapper<EnumDepthOfFieldType>(d, kValues);
}
