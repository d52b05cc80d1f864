#include "render/ZqOverlayData.h"
#include "containers/DCArray.h"
#include "dialog/Dlg.h"
#include "chore/Chore.h"
#include "particles/ParticleSprite.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "render/ZqTexture.h"
#include "resource/HandleRegistration.h"

// The font stands above this folder. Its start-up registration (defined beside the font, called by the
// start-up list) registers Font and Handle<Font>; the text parameters take the handle's description from
// there. Only the description's address is named here: instantiating the typed registration of Font or
// Handle<Font> without the font's header would build a second, wrong registration body.
template <>
MetaClassDescription* RegisterTypeAndHandle<Font>();

namespace {

MetaClassDescription* FontHandleDescription() {
    RegisterTypeAndHandle<Font>();
    return const_cast<MetaClassDescription*>(MetaClassDescription_Typed<Handle<Font>>::GetDescriptionAddress());
}

}  // namespace

void ZqOverlaySpriteParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqOverlaySpriteParams>(d, {}, META_MEMBER(ZqOverlaySpriteParams, mhSprite, 0),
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
