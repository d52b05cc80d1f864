#include "particles/ParticleEnums.h"

#include "reflection/EnumWrapper.h"

void EnumEmitterSpawnShape::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"eEmitterSpawn_Box", 1}, {"eEmitterSpawn_Sphere", 2}, {"eEmitterSpawn_Cylinder", 3}};
    RegisterEnumWrapper<EnumEmitterSpawnShape>(d, kValues);
}

void EnumEmitterColorType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eEmitterColorType_Constant", 1},
                                            {"eEmitterColorType_Random_Lerp", 2},
                                            {"eEmitterColorType_Random_Discrete", 3},
                                            {"eEmitterColorType_BurstLife_Lerp", 4}};
    RegisterEnumWrapper<EnumEmitterColorType>(d, kValues);
}

void EnumEmitterConstraintType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eEmitterConstraintType_None", 1},
                                            {"eEmitterConstraintType_0Point", 2},
                                            {"eEmitterConstraintType_1Point", 3},
                                            {"eEmitterConstraintType_2Point", 4}};
    RegisterEnumWrapper<EnumEmitterConstraintType>(d, kValues);
}

void EnumEmitterSpriteAnimationType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eEmitterSpriteAnimationType_Linear", 1},
                                            {"eEmitterSpriteAnimationType_Random", 2}};
    RegisterEnumWrapper<EnumEmitterSpriteAnimationType>(d, kValues);
}

void EnumParticleSortMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eParticleSortMode_None", 1},
                                            {"eParticleSortMode_ByDistance", 2},
                                            {"eParticleSortMode_YoungestFirst", 3},
                                            {"eParticleSortMode_OldestFirst", 4}};
    RegisterEnumWrapper<EnumParticleSortMode>(d, kValues);
}

void EnumEmittersEnableType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eEmittersEnableType_All", 1},
                                            {"eEmittersEnableType_Random", 2},
                                            {"eEmittersEnableType_Sequential", 3}};
    RegisterEnumWrapper<EnumEmittersEnableType>(d, kValues);
}

void EnumEmitterTriggerEnable::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eEmitterTriggerEnable_None", 1},
                                            {"eEmitterTriggerEnable_AgentVis", 2},
                                            {"eEmitterTriggerEnable_AgentVisInvert", 3},
                                            {"eEmitterTriggerEnable_Default", 4}};
    RegisterEnumWrapper<EnumEmitterTriggerEnable>(d, kValues);
}

void EnumParticleAffectorType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eParticleAffector_Force", 1},
                                            {"eParticleAffector_Attractor", 2},
                                            {"eParticleAffector_KillPlane", 3},
                                            {"eParticleAffector_KillBox", 4},
                                            {"eParticleAffector_CollisionPlane", 5}};
    RegisterEnumWrapper<EnumParticleAffectorType>(d, kValues);
}

void EnumParticleGeometryType::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"eParticleGeometry_Sprite", 1}, {"eParticleGeometry_Quad", 2}, {"eParticleGeometry_Streak", 3}};
    RegisterEnumWrapper<EnumParticleGeometryType>(d, kValues);
}
