#include "animation/EnumeTangentModes.h"

#include "reflection/EnumWrapper.h"

void EnumeTangentModes::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eTangentUnknown", eTangentUnknown},
                                            {"eTangentStepped", eTangentStepped},
                                            {"eTangentKnot", eTangentKnot},
                                            {"eTangentSmooth", eTangentSmooth},
                                            {"eTangentFlat", eTangentFlat}};
    RegisterEnumWrapper<EnumeTangentModes>(d, kValues);
}
