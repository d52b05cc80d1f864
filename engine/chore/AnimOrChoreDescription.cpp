#include "animation/Animation.h"
#include "animation/AnimOrChore.h"
#include "chore/Chore.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"

namespace {

const MetaClassDescription* HandleAnimationType() {
    return MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription();
}
const MetaClassDescription* HandleChoreType() {
    return MetaClassDescription_Typed<Handle<Chore>>::GetMetaClassDescription();
}

}  // namespace

// From another reference, or from a handle to an animation or a chore; anything else goes to the default
// conversion.
MetaOpResult AnimOrChore::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<AnimOrChore*>(obj);
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (self == nullptr || info == nullptr) return eMetaOpResultFailure;
    const MetaClassDescription* source = info->mpSourceDescription;
    if (source == MetaClassDescription_Typed<AnimOrChore>::GetMetaClassDescription()) {
        if (info->mpSource != nullptr) *self = *static_cast<const AnimOrChore*>(info->mpSource);
        return eMetaOpResultSuccess;
    }
    if (source == HandleAnimationType()) {
        if (info->mpSource != nullptr) self->SetAnimation(*static_cast<const Handle<Animation>*>(info->mpSource));
        return eMetaOpResultSuccess;
    }
    if (source == HandleChoreType()) {
        if (info->mpSource != nullptr) self->SetChore(*static_cast<const Handle<Chore>*>(info->mpSource));
        return eMetaOpResultSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}

// Preloads the animation, else the chore.
MetaOpResult AnimOrChore::MetaOperation_PreloadDependantResources(void* obj, const MetaClassDescription*,
                                                                  const MetaMemberDescription*, void*) {
    auto* self = static_cast<AnimOrChore*>(obj);
    if (self == nullptr) return eMetaOpResultFailure;
    self->Preload(0.0f);
    return eMetaOpResultSuccess;
}

// A resource name whose extension is that of animations or chores; failure (nothing changed) otherwise.
MetaOpResult AnimOrChore::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void* userData) {
    auto* self = static_cast<AnimOrChore*>(obj);
    auto* text = static_cast<const String*>(userData);
    if (self == nullptr || text == nullptr) return eMetaOpResultFailure;
    const MetaClassDescription* type = TypedHandle::TypeOfText(*text);
    if (type == Handle<Animation>::GetTargetDescription()) {
        Handle<Animation> animation;
        animation = Symbol(*text);
        self->SetAnimation(animation);
        return eMetaOpResultSuccess;
    }
    if (type == Handle<Chore>::GetTargetDescription()) {
        Handle<Chore> chore;
        chore = Symbol(*text);
        self->SetChore(chore);
        return eMetaOpResultSuccess;
    }
    return eMetaOpResultFailure;
}

// Equal when both handles refer to the same records.
MetaOpResult AnimOrChore::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                                    const MetaMemberDescription*, void* userData) {
    auto* self = static_cast<AnimOrChore*>(obj);
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (self == nullptr || info == nullptr) return eMetaOpResultFailure;
    info->mbEqual = info->mpOther != nullptr && *self == *static_cast<const AnimOrChore*>(info->mpOther);
    return eMetaOpResultSuccess;
}

// The handles' own loading of what they name.
MetaOpResult AnimOrChore::MetaOperation_LoadDependentResources(void* obj, const MetaClassDescription*,
                                                               const MetaMemberDescription*, void* userData) {
    auto* self = static_cast<AnimOrChore*>(obj);
    if (self == nullptr) return eMetaOpResultFailure;
    const MetaOpResult a = PerformMetaOperation(&self->mhAnim, HandleAnimationType(), nullptr,
                                                eMetaOpLoadDependentResources, nullptr, userData);
    const MetaOpResult c = PerformMetaOperation(&self->mhChore, HandleChoreType(), nullptr,
                                                eMetaOpLoadDependentResources, nullptr, userData);
    return a == eMetaOpResultFailure || c == eMetaOpResultFailure ? eMetaOpResultFailure : eMetaOpResultSuccess;
}

void AnimOrChore::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AnimOrChore>(d, {.mClassFlags = 0x4}, META_MEMBER(AnimOrChore, mhAnim, 0),
                              META_MEMBER(AnimOrChore, mhChore, 0),
                              MetaOp{eMetaOpConvertFrom, &AnimOrChore::MetaOperation_ConvertFrom},
                              MetaOp{eMetaOpPreloadDependantResources,
                                     &AnimOrChore::MetaOperation_PreloadDependantResources},
                              MetaOp{eMetaOpFromString, &AnimOrChore::MetaOperation_FromString},
                              MetaOp{eMetaOpEquivalence, &AnimOrChore::MetaOperation_Equivalence},
                              MetaOp{eMetaOpLoadDependentResources,
                                     &AnimOrChore::MetaOperation_LoadDependentResources});
}

VH_DEFINE_HANDLE_REGISTRATION(AnimOrChore)
