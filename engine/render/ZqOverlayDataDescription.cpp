#include "render/ZqOverlayData.h"
#include "containers/DCArray.h"
#include "dialog/Dlg.h"
#include "chore/Chore.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "render/ZqTexture.h"
#include "resource/HandleRegistration.h"

// The font and the particle sprite stand above this folder. Their start-up registrations (defined beside
// them, called by the start-up list) register Font and Handle<Font>, ParticleSprite and
// Handle<ParticleSprite>; the text and sprite parameters take the handles' descriptions from there. Only the
// descriptions' addresses are named here: instantiating the typed registration of either type or its handle
// without the type's header would build a second, wrong registration body.
template <>
MetaClassDescription* RegisterTypeAndHandle<Font>();
template <>
MetaClassDescription* RegisterTypeAndHandle<ParticleSprite>();

namespace {

MetaClassDescription* FontHandleDescription() {
    RegisterTypeAndHandle<Font>();
    return const_cast<MetaClassDescription*>(MetaClassDescription_Typed<Handle<Font>>::GetDescriptionAddress());
}

MetaClassDescription* SpriteHandleDescription() {
    RegisterTypeAndHandle<ParticleSprite>();
    return const_cast<MetaClassDescription*>(
        MetaClassDescription_Typed<Handle<ParticleSprite>>::GetDescriptionAddress());
}

}  // namespace

void ZqOverlaySpriteParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlaySpriteParams>(d, {},
                                        MetaMemberSpec{"mhSprite", META_MEMBER_OFFSET(ZqOverlaySpriteParams, mhSprite),
                                                       0, &SpriteHandleDescription},
                                        META_MEMBER(ZqOverlaySpriteParams, mInitialPosition, 0),
                                        META_MEMBER(ZqOverlaySpriteParams, mSize, 0),
                                        META_MEMBER(ZqOverlaySpriteParams, mAnimation, 0),
                                        META_MEMBER(ZqOverlaySpriteParams, mAnimationSpeed, 0),
                                        META_MEMBER(ZqOverlaySpriteParams, mFlags, 0x40000),
                                        MetaValue{"eOverlaySprite_AnimationLoop", eOverlaySprite_AnimationLoop});
}

void ZqOverlayObjectData_Sprite::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlayObjectData_Sprite>(d, {}, META_MEMBER(ZqOverlayObjectData_Sprite, mName, 0),
                                             META_MEMBER(ZqOverlayObjectData_Sprite, mParams, 0));
}

void ZqOverlayTextParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlayTextParams>(
        d, {}, MetaMemberSpec{"mhFont", META_MEMBER_OFFSET(ZqOverlayTextParams, mhFont), 0, &FontHandleDescription},
        META_MEMBER(ZqOverlayTextParams, mhDlg, 0), META_MEMBER(ZqOverlayTextParams, mDlgNodeName, 0),
        META_MEMBER(ZqOverlayTextParams, mText, 0), META_MEMBER(ZqOverlayTextParams, mInitialPosition, 0));
}

void ZqOverlayObjectData_Text::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlayObjectData_Text>(d, {}, META_MEMBER(ZqOverlayObjectData_Text, mName, 0),
                                           META_MEMBER(ZqOverlayObjectData_Text, mParams, 0));
}

void ZqOverlayParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlayParams>(d, {}, META_MEMBER(ZqOverlayParams, mhBackgroundTexture, 0),
                                  META_MEMBER(ZqOverlayParams, mhChore, 0),
                                  META_MEMBER(ZqOverlayParams, mMinDisplayTime, 0),
                                  META_MEMBER(ZqOverlayParams, mFadeTime, 0));
}

MetaOpResult ZqOverlayData::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void* userData) {
    auto* overlay = static_cast<ZqOverlayData*>(obj);
    auto* name = static_cast<const String*>(userData);
    if (overlay == nullptr || name == nullptr) return eMetaOpResultFailure;
    overlay->mName = *name;
    return eMetaOpResultSuccess;
}

void ZqOverlayData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlayData>(d, {.mpExtension = "overlay"}, META_MEMBER(ZqOverlayData, mName, 0x20),
                                META_MEMBER(ZqOverlayData, mSpriteObjects, 0),
                                META_MEMBER(ZqOverlayData, mTextObjects, 0), META_MEMBER(ZqOverlayData, mParams, 0),
                                MetaOp{eMetaOpSetObjectName, &ZqOverlayData::MetaOperation_SetObjectName});
}

VH_DEFINE_HANDLE_REGISTRATION(ZqOverlayData)
