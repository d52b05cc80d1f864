#pragma once

#include <cstdint>

#include "animation/KeyframedValue.h"
#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

class ResourceConcreteLocation;

// A re-timing curve: maps a contribution (0 to 1) to another through a keyframed float.
class TransitionRemapper {
public:
    static constexpr char kMetaTypeName[] = "TransitionRemapper";
    KeyframedValue<float> mRemapKeys;

    TransitionRemapper() = default;
    TransitionRemapper(const TransitionRemapper& other);
    TransitionRemapper& operator=(const TransitionRemapper& other);

    // The curve at x (no controller, contribution 1): value plus additive value.
    float Remap(float x);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// The transition map (".tmap"): per resource group, the curve that re-times a transition into that group.
// The skeleton-pose mixer picks, for a bone in several groups, the remapper of the group of highest
// priority; priorities are not stored but filled from the resource group properties when the map is
// initialised (AnimationMixerBase::InitTransitionMap).
class TransitionMap {
public:
    static constexpr char kMetaTypeName[] = "TransitionMap";

    struct TransitionMapInfo {
        static constexpr auto kMetaTypeName = MetaName{"TransitionMap::TransitionMapInfo"};
        int32_t mPriority = 0;  // not stored
        TransitionRemapper mRemapper;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    Map<String, TransitionMapInfo> mTransitionRemappers;

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
