#include "scene/EnumTonemapType.h"

#include "reflection/EnumWrapper.h"

void EnumTonemapType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eTonemapType_Default", eTonemapType_Default},
                                            {"eTonemapType_Filmic", eTonemapType_Filmic}};
    RegisterEnumWrapper<EnumTonemapType>(d, kValues);
}
