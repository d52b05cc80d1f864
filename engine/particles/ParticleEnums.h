#pragma once

#include <cstdint>

#include "reflection/EnumBase.h"

// Volume in which a particle emitter spawns.
struct EnumEmitterSpawnShape : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumEmitterSpawnShape"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// How a particle emitter colours its particles.
struct EnumEmitterColorType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumEmitterColorType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Constraint mode of a particle emitter.
struct EnumEmitterConstraintType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumEmitterConstraintType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// How a particle emitter steps through sprite frames.
struct EnumEmitterSpriteAnimationType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumEmitterSpriteAnimationType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Drawing order of an emitter's particles.
struct EnumParticleSortMode : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumParticleSortMode"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Which emitters of a visual-effect group are enabled.
struct EnumEmittersEnableType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumEmittersEnableType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// What enables a particle emitter.
struct EnumEmitterTriggerEnable : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumEmitterTriggerEnable"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Kind of a particle affector.
struct EnumParticleAffectorType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumParticleAffectorType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Geometry drawn for each particle of an emitter.
struct EnumParticleGeometryType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumParticleGeometryType"};
    int32_t mVal = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
