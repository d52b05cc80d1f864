#include "gamelogic/NavCam.h"

#include "reflection/EnumWrapper.h"

void NavCam::EnumMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"eNone", 1},           {"eLookAt", 2},
        {"eOrbit", 3},          {"eAnimation_Track", 4},
        {"eAnimation_Time", 5}, {"eAnimation_Pos_ProceduralLookAt", 6},
        {"eScenePosition", 7},  {"eDynamicConversationCamera", 8},
    };
    RegisterEnumWrapper<EnumMode>(d, kValues);
}
