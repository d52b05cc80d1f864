#include "render/ZqOverlayInstance.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/ComputedValue.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "render/RenderDevice.h"
#include "render/RenderUtility.h"
#include "render/ZqTexture.h"

namespace {

// What is not there yet is said once per process, for engine developers: only when VORNHOLM_VERBOSE is "1".
void SayOnce(std::atomic<bool>& said, const char* text) {
    if (said.exchange(true, std::memory_order_relaxed)) return;
    const char* verbose = std::getenv("VORNHOLM_VERBOSE");
    if (verbose != nullptr && std::strcmp(verbose, "1") == 0) std::fprintf(stderr, "overlay: %s\n", text);
}
std::atomic<bool> sbSaidNoSpriteSheets{false};
std::atomic<bool> sbSaidNoDialogText{false};

void LockHandle(const HandleBase& handle) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->ModifyLockCount(1);
}
void UnlockHandle(const HandleBase& handle) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->ModifyLockCount(-1);
}

void DrawBillboardThroughUtility(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                                 const Vector2& size, float angle) {
    RenderUtility::DrawBillboad(pass, params, position, size, angle);
}
void DrawStringThroughUtility(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                              const String& text) {
    RenderUtility::DrawString(pass, params, position, text);
}
void DrawBackgroundThroughUtility(RenderViewPass& pass, const RenderPrimitiveParams2D& params, bool keepAspect,
                                  bool flipY) {
    RenderUtility::DrawBackground(pass, params, keepAspect, flipY);
}

// The render states of every overlay draw: no culling, no depth test or write, depth comparison
// less-or-equal.
void SetOverlayRenderStates(RenderPrimitiveParams2D& params) {
    params.mRenderState.InternalSetRenderState(eRenderState_CullMode, 0);
    params.mRenderState.InternalSetRenderState(eRenderState_DepthTest, 0);
    params.mRenderState.InternalSetRenderState(eRenderState_DepthWrite, 0);
    params.mRenderState.InternalSetRenderState(eRenderState_DepthFunc, eCompare_LessEqual);
}

void SetScreenSize(RenderPrimitiveParams2D& params) {
    int width = 0, height = 0;
    RenderDevice::GetDeviceResolution(width, height);
    params.mScreenWidth = width;
    params.mScreenHeight = height;
}

// One animated value of the object at time t, at the default contribution.
template <class T>
bool Evaluate(AnimationValueInterfaceBase* value, float t, ComputedValue<T>& out) {
    if (value == nullptr) return false;
    value->ComputeValue(&out, nullptr, t, kDefaultContribution);
    return true;
}

// f = f + additive + (v - f) x c
void BlendScalar(AnimationValueInterfaceBase* value, float t, float& state) {
    ComputedValue<float> result;
    if (Evaluate(value, t, result))
        state = state + result.mAdditiveValue + (result.mValue - state) * result.mContribution;
}

}  // namespace

const ZqOverlayDraws ZqOverlayDraws::kDefaults{&DrawBillboardThroughUtility, &DrawStringThroughUtility,
                                               &DrawBackgroundThroughUtility};
ZqOverlayDraws ZqOverlayDraws::sDraws = ZqOverlayDraws::kDefaults;

// ---- Sprite objects ------------------------------------------------------------------------------------

ZqOverlayObject_Sprite::ZqOverlayObject_Sprite(const Symbol& name, const ZqOverlaySpriteParams& params)
    : ZqOverlayObject(eKind_Sprite, name),
      mhSprite(params.mhSprite),
      mInitialPosition(params.mInitialPosition),
      mSize(params.mSize),
      mAnimation(params.mAnimation),
      mAnimationSpeed(params.mAnimationSpeed),
      mFlags(static_cast<uint32_t>(params.mFlags.mFlags)) {
    mPosition = Vector3(params.mInitialPosition.x, params.mInitialPosition.y, 0.0f);
    // The animation is chosen by name among the sheet's; one that is not there plays the first.
    ParticleSprite* sprite = mhSprite.GetObject();
    ZqOverlaySpriteSheet sheet;
    if (sprite != nullptr && ZqOverlayInstance::sSpriteSheets.mpDescribe != nullptr &&
        ZqOverlayInstance::sSpriteSheets.mpDescribe(*sprite, sheet)) {
        for (size_t i = 0; i < sheet.mAnimations.size(); ++i)
            if (sheet.mAnimations[i].mName == mAnimation) {
                mAnimationIndex = static_cast<int32_t>(i);
                break;
            }
        mhTexture = sheet.mhTexture;
    }
}

ZqOverlayObject_Sprite::~ZqOverlayObject_Sprite() { UnlockResources(); }

void ZqOverlayObject_Sprite::LockResources() {
    if (mpSprite != nullptr) return;
    LockHandle(mhSprite);
    ParticleSprite* sprite = mhSprite.GetObject();
    if (sprite == nullptr) {
        UnlockHandle(mhSprite);
        return;
    }
    mpSprite = sprite;
    if (ZqOverlayInstance::sSpriteSheets.mpDescribe == nullptr) {
        SayOnce(sbSaidNoSpriteSheets, "no sprite sheets are described (the particle floor is absent): sprite objects draw nothing");
    } else {
        mbHasSheet = ZqOverlayInstance::sSpriteSheets.mpDescribe(*sprite, mSheet);
        if (mbHasSheet) mhTexture = mSheet.mhTexture;
    }
    LockHandle(mhTexture);
    mpTexture = mhTexture.GetObject();
}

void ZqOverlayObject_Sprite::UnlockResources() {
    if (mpSprite == nullptr) return;
    mpSprite = nullptr;
    mpTexture = nullptr;
    mbHasSheet = false;
    mSheet = ZqOverlaySpriteSheet();
    UnlockHandle(mhTexture);
    UnlockHandle(mhSprite);
}

bool ZqOverlayObject_Sprite::GetFrame(float time, int32_t& frame, Vector2& uvOffset, Vector2& uvScale) const {
    if (!mbHasSheet || mSheet.mTextureX <= 0 || mSheet.mTextureY <= 0 || mSheet.mAnimations.empty()) return false;
    const size_t index = mAnimationIndex >= 0 && static_cast<size_t>(mAnimationIndex) < mSheet.mAnimations.size()
                             ? static_cast<size_t>(mAnimationIndex)
                             : 0;
    const ZqOverlaySpriteSheet::Animation& animation = mSheet.mAnimations[index];
    if (animation.mFrameCount <= 0) return false;
    // Frames counted from the animation's start: the truncated running time times the speed, wrapped when
    // the animation loops, held on the last frame otherwise. Done in double so that no time overflows.
    double step = std::trunc(static_cast<double>(time) * static_cast<double>(mAnimationSpeed));
    if (!(step >= 0.0)) step = 0.0;
    const double count = static_cast<double>(animation.mFrameCount);
    step = (mFlags & ZqOverlaySpriteParams::eOverlaySprite_AnimationLoop) != 0 ? std::fmod(step, count)
                                                                              : std::min(step, count - 1.0);
    frame = static_cast<int32_t>(step) + std::max(animation.mStartFrame, 0);
    const int32_t across = mSheet.mTextureX;
    uvScale = Vector2(1.0f / static_cast<float>(across), 1.0f / static_cast<float>(mSheet.mTextureY));
    uvOffset = Vector2(static_cast<float>(frame % across) * uvScale.x, static_cast<float>(frame / across) * uvScale.y);
    return true;
}

void ZqOverlayObject_Sprite::UpdateRenderThread(RenderViewPass& pass, const ZqOverlayAnimatedValues& values) {
    if (mpSprite == nullptr) return;
    int32_t frame = 0;
    RenderPrimitiveParams2D params;
    if (!GetFrame(values.mTime, frame, params.mUVOffset, params.mUVScale)) return;
    SetScreenSize(params);
    params.SetBlendMode(static_cast<ZqBlendMode>(mSheet.mBlendMode));
    SetOverlayRenderStates(params);
    params.mpTexture = mpTexture;
    params.mColor = values.mColor;
    const Vector2 size(static_cast<float>(params.mScreenWidth) * values.mScaleX * mSize.x * mSheet.mSpriteSize.x,
                       static_cast<float>(params.mScreenHeight) * values.mScaleY * mSize.y * mSheet.mSpriteSize.y);
    ZqOverlayDraws::sDraws.mpDrawBillboard(pass, params, Vector2(values.mPositionX, values.mPositionY), size,
                                           values.mRotation);
}

// ---- Text objects --------------------------------------------------------------------------------------

ZqOverlayObject_Text::ZqOverlayObject_Text(const Symbol& name, const ZqOverlayTextParams& params)
    : ZqOverlayObject(eKind_Text, name), mParams(params) {
    mPosition = Vector3(params.mInitialPosition.x, params.mInitialPosition.y, 0.0f);
}

ZqOverlayObject_Text::~ZqOverlayObject_Text() { UnlockResources(); }

void ZqOverlayObject_Text::LockResources() {
    if (mpFont != nullptr) return;
    LockHandle(mParams.mhFont);
    mpFont = mParams.mhFont.GetObject();
    if (mpFont == nullptr) {
        UnlockHandle(mParams.mhFont);
        return;
    }
    mDisplayString.clear();
    if (!mParams.mText.empty()) {
        mDisplayString = mParams.mText;
    } else if (mParams.mhDlg.GetObject() != nullptr) {
        String text;
        if (ZqOverlayInstance::spDialogText == nullptr)
            SayOnce(sbSaidNoDialogText, "no dialog runtime: dialog text objects show nothing");
        else if (ZqOverlayInstance::spDialogText(mParams.mhDlg, mParams.mDlgNodeName, text))
            mDisplayString = text;
    }
}

void ZqOverlayObject_Text::UnlockResources() {
    if (mpFont == nullptr) return;
    mpFont = nullptr;
    UnlockHandle(mParams.mhFont);
}

void ZqOverlayObject_Text::UpdateRenderThread(RenderViewPass& pass, const ZqOverlayAnimatedValues& values) {
    if (mDisplayString.empty()) return;
    RenderPrimitiveParams2D params;
    SetScreenSize(params);
    params.SetBlendMode(eBlendMode_Alpha);
    SetOverlayRenderStates(params);
    params.mpFont = mpFont;
    params.mColor = values.mColor;
    ZqOverlayDraws::sDraws.mpDrawString(pass, params, Vector2(values.mPositionX, values.mPositionY),
                                        mDisplayString);
}

// ---- The background ------------------------------------------------------------------------------------

ZqOverlayObject_Background::ZqOverlayObject_Background(const Handle<ZqTexture>& texture)
    : ZqOverlayObject(eKind_Background, Symbol("Background")), mhTexture(texture) {}

ZqOverlayObject_Background::~ZqOverlayObject_Background() { UnlockResources(); }

void ZqOverlayObject_Background::LockResources() {
    if (mpTexture != nullptr) return;
    LockHandle(mhTexture);
    mpTexture = mhTexture.GetObject();
    if (mpTexture == nullptr) UnlockHandle(mhTexture);
}

void ZqOverlayObject_Background::UnlockResources() {
    if (mpTexture == nullptr) return;
    mpTexture = nullptr;
    UnlockHandle(mhTexture);
}

void ZqOverlayObject_Background::UpdateRenderThread(RenderViewPass& pass, const ZqOverlayAnimatedValues& values) {
    RenderPrimitiveParams2D params;
    SetScreenSize(params);
    params.SetBlendMode(eBlendMode_Normal);
    SetOverlayRenderStates(params);
    params.mpTexture = mpTexture;
    // The background fades through black.
    const float a = values.mColor.a;
    params.mColor = Color(values.mColor.r * a, values.mColor.g * a, values.mColor.b * a, 1.0f);
    ZqOverlayDraws::sDraws.mpDrawBackground(pass, params, false, false);
}

// ---- The instance --------------------------------------------------------------------------------------

ZqOverlayInstance* ZqOverlayInstance::Create(const Handle<ZqOverlayData>& overlay) {
    ZqOverlayData* data = overlay.GetObject();
    if (data == nullptr) return nullptr;
    auto* instance = new (std::nothrow) ZqOverlayInstance();
    if (instance == nullptr) return nullptr;
    instance->mName = overlay.GetObjectName();
    instance->mhOverlay = overlay;
    instance->mhBackgroundTexture = data->mParams.mhBackgroundTexture;
    instance->mhChore = data->mParams.mhChore;
    instance->mMinDisplayTime = data->mParams.mMinDisplayTime;
    instance->mFadeTime = data->mParams.mFadeTime;

    // Objects whose resource cannot be loaded are left out.
    if (instance->mhBackgroundTexture.GetObject() != nullptr) {
        instance->_AppendObject(new ZqOverlayObject_Background(instance->mhBackgroundTexture));
        instance->mbHasBackground = true;
    }
    for (int i = 0; i < data->mSpriteObjects.GetSize(); ++i) {
        const ZqOverlayObjectData_Sprite& sprite = data->mSpriteObjects[i];
        if (sprite.mParams.mhSprite.GetObject() != nullptr)
            instance->_AppendObject(new ZqOverlayObject_Sprite(sprite.mName, sprite.mParams));
    }
    for (int i = 0; i < data->mTextObjects.GetSize(); ++i) {
        const ZqOverlayObjectData_Text& text = data->mTextObjects[i];
        if (text.mParams.mhFont.GetObject() != nullptr)
            instance->_AppendObject(new ZqOverlayObject_Text(text.mName, text.mParams));
    }
    return instance;
}

ZqOverlayInstance* ZqOverlayInstance::Clone(const ZqOverlayInstance& other) {
    ZqOverlayInstance* instance = Create(other.mhOverlay);
    if (instance == nullptr) return nullptr;
    instance->mRemainingDisplayTime = other.mRemainingDisplayTime;
    instance->mTime = other.mTime;
    instance->mbVisible = other.mbVisible;
    return instance;
}

ZqOverlayInstance::~ZqOverlayInstance() {
    UnlockResources();
    while (ZqOverlayObject* object = mpFirstObject) {
        mpFirstObject = object->mpNext;
        delete object;
    }
    mpLastObject = nullptr;
    mObjectCount = 0;
}

void ZqOverlayInstance::_AppendObject(ZqOverlayObject* object) {
    object->mpPrev = mpLastObject;
    object->mpNext = nullptr;
    if (mpLastObject != nullptr)
        mpLastObject->mpNext = object;
    else
        mpFirstObject = object;
    mpLastObject = object;
    ++mObjectCount;
}

void ZqOverlayInstance::LockResources() {
    if (mbLocked) return;
    LockHandle(mhChore);
    Chore* chore = mhChore.GetObject();
    if (chore != nullptr) mChoreLength = std::max(chore->GetLength(), 0.000001f);

    static const Symbol kKeys[ZqOverlayObject::eValue_Count] = {kPropKeyPosition, kPropKeyScaleX, kPropKeyScaleY,
                                                                kPropKeyScale,    kPropKeyRotation, kPropKeyColor,
                                                                kPropKeyAlpha,    kPropKeyVisible};
    MetaClassDescription* floatType = MetaClassDescription_Typed<float>::GetMetaClassDescription();
    MetaClassDescription* const types[ZqOverlayObject::eValue_Count] = {
        MetaClassDescription_Typed<Vector3>::GetMetaClassDescription(), floatType, floatType, floatType, floatType,
        MetaClassDescription_Typed<Color>::GetMetaClassDescription(), floatType,
        MetaClassDescription_Typed<bool>::GetMetaClassDescription()};
    for (ZqOverlayObject* object = mpFirstObject; object != nullptr; object = object->mpNext) {
        const int agent = chore != nullptr ? chore->FindAgent(object->mName) : -1;
        if (agent >= 0) {
            Ptr<ChoreAgent> choreAgent = chore->GetAgent(agent);
            ChoreResource* resource = choreAgent ? choreAgent->GetAgentPropertiesResource() : nullptr;
            Animation* animation = resource != nullptr ? resource->GetControlAnimation() : nullptr;
            if (animation != nullptr)
                for (int i = 0; i < ZqOverlayObject::eValue_Count; ++i)
                    object->mpValues[i] = animation
                                              ->FindAnimatedValue(kKeys[i], types[i],
                                                                  AnimationValueInterfaceBase::eTypeProperty, 0)
                                              .get();
        }
        object->LockResources();
    }
    mbLocked = true;
}

void ZqOverlayInstance::UnlockResources() {
    if (!mbLocked) return;
    UnlockHandle(mhChore);
    for (ZqOverlayObject* object = mpFirstObject; object != nullptr; object = object->mpNext) {
        // The chore's animation owns the values: they are only forgotten.
        for (AnimationValueInterfaceBase*& value : object->mpValues) value = nullptr;
        object->UnlockResources();
    }
    mbLocked = false;
}

void ZqOverlayInstance::UpdateRenderThread(RenderViewPass& pass, const ZqOverlayRenderParams& params) {
    const float dt = params.mTimeStep;
    mRemainingDisplayTime = std::max(mRemainingDisplayTime - dt, 0.0f);
    if (mRemainingDisplayTime == 0.0f && !mbVisible) return;
    mTime += dt;
    // Without a chore there is nothing to animate, and no period.
    const float t = mChoreLength > 0.0f ? std::fmod(mTime, mChoreLength) : mTime;

    for (ZqOverlayObject* object = mpFirstObject; object != nullptr; object = object->mpNext) {
        AnimationValueInterfaceBase* const* values = object->mpValues;
        ComputedValue<bool> visible;
        if (Evaluate(values[ZqOverlayObject::eValue_Visible], t, visible) && visible.mContribution >= 0.5f)
            object->mbVisible = visible.mValue;
        if (!object->mbVisible) continue;

        ComputedValue<Vector3> position;
        if (Evaluate(values[ZqOverlayObject::eValue_Position], t, position)) {
            const float c = position.mContribution;
            Vector3& p = object->mPosition;
            p.x = p.x + (position.mValue.x - p.x) * c + position.mAdditiveValue.x;
            p.y = p.y + (position.mValue.y - p.y) * c + position.mAdditiveValue.y;
            p.z = p.z + (position.mValue.z - p.z) * c + position.mAdditiveValue.z;
        }
        BlendScalar(values[ZqOverlayObject::eValue_ScaleX], t, object->mScaleX);
        BlendScalar(values[ZqOverlayObject::eValue_ScaleY], t, object->mScaleY);
        BlendScalar(values[ZqOverlayObject::eValue_Scale], t, object->mScale);
        BlendScalar(values[ZqOverlayObject::eValue_Rotation], t, object->mRotation);
        ComputedValue<Color> color;
        if (Evaluate(values[ZqOverlayObject::eValue_Color], t, color)) {
            const float c = color.mContribution;
            Color& k = object->mColor;
            k.r += (color.mValue.r - k.r) * c;
            k.g += (color.mValue.g - k.g) * c;
            k.b += (color.mValue.b - k.b) * c;
            k.a += (color.mValue.a - k.a) * c;
        }
        BlendScalar(values[ZqOverlayObject::eValue_Alpha], t, object->mAlpha);

        ZqOverlayAnimatedValues draw;
        draw.mTime = mTime;
        draw.mPositionX = object->mPosition.x;
        draw.mPositionY = object->mPosition.y;
        draw.mScaleX = object->mScaleX * object->mScale;
        draw.mScaleY = object->mScale * object->mScaleY;
        const float factor = object->mKind == ZqOverlayObject::eKind_Background ? params.mBackgroundObjectAlpha
                                                                                 : params.mObjectAlpha;
        draw.mColor = Color(object->mColor.r, object->mColor.g, object->mColor.b,
                            object->mColor.a * object->mAlpha * factor);
        draw.mRotation = object->mRotation * 0.017453292f;
        if (draw.mColor.a > 0.000001f) object->UpdateRenderThread(pass, draw);
    }
}

void ZqOverlayInstance::_UpdateMinDisplayTime() {
    if (mMinDisplayTime > 0.0f && mRemainingDisplayTime <= 0.0f && !mbVisible)
        mRemainingDisplayTime = mMinDisplayTime;
}

void ZqOverlayInstance::SetVisible(bool visible) {
    if (visible) _UpdateMinDisplayTime();
    mbVisible = visible;
}

void ZqOverlayInstance::Hide() {
    mbVisible = false;
    mRemainingDisplayTime = 0.0f;
}

void ZqOverlayInstance::Bump(float seconds) {
    _UpdateMinDisplayTime();
    mRemainingDisplayTime = std::max(mRemainingDisplayTime, seconds);
}
