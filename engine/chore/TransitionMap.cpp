#include "chore/TransitionMap.h"

#include "animation/AnimationMixerBase.h"
#include "animation/ComputedValue.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleRegistration.h"
#include "skeleton/SkeletonPose.h"

namespace {

// Hands the mixer each group of the map with its priority slot, in key order.
bool VisitGroups(HandleBase& map, AnimationMixerBase::TransitionGroupVisitor visit, void* context) {
    Handle<TransitionMap> typed(map);
    TransitionMap* loaded = typed.GetObject();
    if (loaded == nullptr || visit == nullptr) return false;
    for (auto& [group, info] : loaded->mTransitionRemappers) visit(context, group, &info.mPriority);
    return true;
}

// Hands the skeleton-pose mixer each group of the map with its priority and remapper, in key order.
bool VisitRemappers(HandleBase& map, SkeletonTransitionHooks::GroupVisitor visit, void* context) {
    Handle<TransitionMap> typed(map);
    TransitionMap* loaded = typed.GetObject();
    if (loaded == nullptr || visit == nullptr) return false;
    for (auto& [group, info] : loaded->mTransitionRemappers) visit(context, group, info.mPriority, &info.mRemapper);
    return true;
}

float Remap(void* remapper, float x) { return static_cast<TransitionRemapper*>(remapper)->Remap(x); }

VH_STATIC_GROUP(27) StaticStep sInstallVisitor([] {
    AnimationMixerBase::spVisitTransitionGroups = &VisitGroups;
    SkeletonTransitionHooks::spVisitGroups = &VisitRemappers;
    SkeletonTransitionHooks::spRemap = &Remap;
});

}  // namespace

TransitionRemapper::TransitionRemapper(const TransitionRemapper& other) { mRemapKeys = other.mRemapKeys; }

TransitionRemapper& TransitionRemapper::operator=(const TransitionRemapper& other) {
    if (this != &other) mRemapKeys = other.mRemapKeys;
    return *this;
}

float TransitionRemapper::Remap(float x) {
    ComputedValue<float> out;
    out.mValue = 0.0f;
    out.mAdditiveValue = 0.0f;
    out.mContribution = 0.0f;
    out.mAdditiveMix = 1.0f;
    const float contribution = 1.0f;
    mRemapKeys.ComputeValue(&out, nullptr, x, &contribution);
    return out.mValue + out.mAdditiveValue;
}

void TransitionRemapper::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TransitionRemapper>(d, {}, META_MEMBER(TransitionRemapper, mRemapKeys, 0));
}

void TransitionMap::TransitionMapInfo::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TransitionMapInfo>(d, {}, META_MEMBER(TransitionMapInfo, mRemapper, 0));
}

void TransitionMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<TransitionMap>(d, {.mpExtension = "tmap"}, META_MEMBER(TransitionMap, mTransitionRemappers, 0));
    // The map's entries are found by their type's hash when a stored map is read: the entry type exists with
    // the map.
    MetaClassDescription_Typed<TransitionMapInfo>::GetMetaClassDescription();
}

VH_DEFINE_HANDLE_REGISTRATION(TransitionMap)
