#include "gamelogic/IdleSettings.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {

MetaOpResult IdleTransitionAddToPanel(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult IdleTransitionSerializeAsync(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                                          void* userData) {
    if (obj == nullptr) return eMetaOpResultFailure;
    auto* settings = static_cast<IdleTransitionSettings*>(obj);
    settings->mTransitionStyleDummy = settings->mTransitionStyle;
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    settings->mTransitionStyle = static_cast<IdleConstants::TransitionStyleT>(settings->mTransitionStyleDummy);
    return result == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult IdleTransitionObjectState(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
    if (obj == nullptr) return eMetaOpResultFailure;
    auto* settings = static_cast<IdleTransitionSettings*>(obj);
    int32_t style = settings->mTransitionStyle;
    Meta::MetaOperation_ObjectState(&style, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription(), nullptr,
                                    userData);
    Meta::MetaOperation_ObjectState(&settings->mTransitionTime,
                                    MetaClassDescription_Typed<float>::GetMetaClassDescription(), nullptr, userData);
    return eMetaOpResultSuccess;
}

MetaOpResult IdleSlotDefaultsScriptLock(void*, const MetaClassDescription*, const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

}  // namespace

void IdleTransitionSettings::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<IdleTransitionSettings>(d, {}, META_MEMBER(IdleTransitionSettings, mTransitionTime, 0),
                                         META_MEMBER(IdleTransitionSettings, mTransitionStyleDummy, 0),
                                         MetaOp{eMetaOpAddToPanel, &IdleTransitionAddToPanel},
                                         MetaOp{eMetaOpSerializeAsync, &IdleTransitionSerializeAsync},
                                         MetaOp{eMetaOpObjectState, &IdleTransitionObjectState});
}

void IdleSlotDefaults::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<IdleSlotDefaults>(d, {}, META_MEMBER(IdleSlotDefaults, mTransitionInDefault, 0),
                                   META_MEMBER(IdleSlotDefaults, mTransitionDefault, 0),
                                   META_MEMBER(IdleSlotDefaults, mTransitionOutDefault, 0),
                                   META_MEMBER(IdleSlotDefaults, mBasePriority, 0),
                                   META_MEMBER(IdleSlotDefaults, mSlotFriendlyName, 0),
                                   MetaOp{eMetaOpScriptLock, &IdleSlotDefaultsScriptLock},
                                   MetaOp{eMetaOpScriptUnlock, &IdleSlotDefaultsScriptLock});
}
