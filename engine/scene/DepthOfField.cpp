#include "scene/DepthOfField.h"

void EnumDepthOfFieldType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr EnumValueDeclaration kValues[] = {{"eDepthOfFieldType_Default", 1},
                                                       {"eDepthOfFieldType_Brush", 2}};
    RegisterEnumWrapper<EnumDepthOfFieldType>(d, kValues);
}
