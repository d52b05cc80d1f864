#pragma once
// The drawable form of an overlay resource: one ZqOverlayObject per background, sprite and text, animated by
// the overlay's chore ("Overlay - ..." property values of the chore agent named like the object) at the
// overlay's running time modulo the chore's length, and drawn in 2D into a pass on the render thread.
//
// The overlay runtime (RenderOverlay) creates and locks an instance on the main thread when it hands the
// overlay over, then updates and draws it on the render thread and applies show, hide and bump requests
// there; it unlocks it on the main thread when the overlay is given back. An instance is touched by one
// thread at a time. It draws while it is visible or while it has display time left; making an invisible
// instance with no time left visible, or bumping it, first gives it its minimum display time.
//
// Two neighbours stand above this folder and reach the instances through hooks:
// the sprite sheets (ZqOverlaySpriteSheets: texture, frame grid, frame size, blend mode, animations) and the
// dialog text of text objects (ZqOverlayDialogText). Without the sprite hook sprite objects draw nothing;
// without the dialog hook a text object without literal text shows nothing. Each is said once.
#include <cstdint>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "render/ZqOverlayData.h"

class AnimationValueInterfaceBase;
class RenderViewPass;

// What an object draws with: composed from its animated state by ZqOverlayInstance::UpdateRenderThread.
struct ZqOverlayAnimatedValues {
    float mTime = 0.0f;  // the instance's running time
    float mPositionX = 0.0f;
    float mPositionY = 0.0f;
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mRotation = 0.0f;  // radians
};

// Per update: the time step and the alpha factors the overlay runtime applies while it fades an overlay.
struct ZqOverlayRenderParams {
    float mTimeStep = 0.0f;
    float mObjectAlpha = 1.0f;            // sprites and texts
    float mBackgroundObjectAlpha = 1.0f;  // the background object
};

// One sprite sheet as an overlay reads it.
struct ZqOverlaySpriteSheet {
    struct Animation {
        Symbol mName;
        int32_t mStartFrame = 0;
        int32_t mFrameCount = 0;
    };
    Handle<ZqTexture> mhTexture;
    int32_t mTextureX = 0;  // frames across
    int32_t mTextureY = 0;  // frames down
    Vector2 mSpriteSize;    // one frame, in fractions of the screen
    int32_t mBlendMode = 0;
    std::vector<Animation> mAnimations;
};

// The hook through which sprite sheets reach overlays; the particle subsystem fills it when it is built.
// `Describe` fills `sheet` from a loaded sprite and answers whether it could.
struct ZqOverlaySpriteSheets {
    bool (*mpDescribe)(ParticleSprite& sprite, ZqOverlaySpriteSheet& sheet) = nullptr;
};

// The hook through which a text object's dialog line is found: the localized text of the text node named
// `node`, reached by evaluating the dialog without running it; false when there is none. Filled by the
// dialog runtime.
using ZqOverlayDialogText = bool (*)(const Handle<Dlg>& dialog, const Symbol& node, String& text);

// One drawable part of an overlay. Objects form the instance's list in drawing order.
class ZqOverlayObject {
public:
    enum Kind : int32_t { eKind_Sprite = 0, eKind_Text = 1, eKind_Background = 2 };
    // The animated values, in the order of ZqOverlayInstance's property keys.
    enum Value : int32_t {
        eValue_Position = 0,
        eValue_ScaleX,
        eValue_ScaleY,
        eValue_Scale,
        eValue_Rotation,
        eValue_Color,
        eValue_Alpha,
        eValue_Visible,
        eValue_Count,
    };

    ZqOverlayObject(Kind kind, const Symbol& name) : mKind(kind), mName(name) {}
    ZqOverlayObject(const ZqOverlayObject&) = delete;
    ZqOverlayObject& operator=(const ZqOverlayObject&) = delete;
    virtual ~ZqOverlayObject() = default;
    virtual void LockResources() = 0;
    virtual void UnlockResources() = 0;
    // Draws the object into the pass with the composed values (render thread).
    virtual void UpdateRenderThread(RenderViewPass& pass, const ZqOverlayAnimatedValues& values) = 0;

    ZqOverlayObject* mpPrev = nullptr;
    ZqOverlayObject* mpNext = nullptr;
    Kind mKind;
    Symbol mName;
    AnimationValueInterfaceBase* mpValues[eValue_Count] = {};  // null when the chore has none
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    Color mColor{1.0f, 1.0f, 1.0f, 1.0f};
    float mRotation = 0.0f;  // degrees
    float mScaleX = 1.0f;
    float mScaleY = 1.0f;
    float mScale = 1.0f;
    float mAlpha = 1.0f;
    bool mbVisible = true;
};

class Font;
struct RenderPrimitiveParams2D;

// A sprite object: frames of a sprite sheet's animation, drawn as a billboard.
class ZqOverlayObject_Sprite : public ZqOverlayObject {
public:
    ZqOverlayObject_Sprite(const Symbol& name, const ZqOverlaySpriteParams& params);
    ~ZqOverlayObject_Sprite() override;
    // Locks the sprite and, when its sheet can be described, the sheet's texture.
    void LockResources() override;
    void UnlockResources() override;
    void UpdateRenderThread(RenderViewPass& pass, const ZqOverlayAnimatedValues& values) override;

    // The frame of the sheet shown at `time`, and its texture rectangle (offset and size in texture
    // coordinates); false when nothing can be shown (no animation frames, a sheet without frames).
    bool GetFrame(float time, int32_t& frame, Vector2& uvOffset, Vector2& uvScale) const;

    Handle<ParticleSprite> mhSprite;
    Vector2 mInitialPosition;
    Vector2 mSize;
    Symbol mAnimation;
    float mAnimationSpeed;
    uint32_t mFlags;
    Handle<ZqTexture> mhTexture;
    ParticleSprite* mpSprite = nullptr;  // held while locked
    ZqTexture* mpTexture = nullptr;      // held while locked
    int32_t mAnimationIndex = 0;
    ZqOverlaySpriteSheet mSheet;  // valid while mbHasSheet
    bool mbHasSheet = false;
};

// A text object: a literal text, or a dialog's text node, in a font.
class ZqOverlayObject_Text : public ZqOverlayObject {
public:
    ZqOverlayObject_Text(const Symbol& name, const ZqOverlayTextParams& params);
    ~ZqOverlayObject_Text() override;
    // Locks the font and sets the display string: mText, else the dialog's text node.
    void LockResources() override;
    void UnlockResources() override;
    void UpdateRenderThread(RenderViewPass& pass, const ZqOverlayAnimatedValues& values) override;

    ZqOverlayTextParams mParams;
    Font* mpFont = nullptr;  // held while locked
    String mDisplayString;
};

// The full-screen background.
class ZqOverlayObject_Background : public ZqOverlayObject {
public:
    explicit ZqOverlayObject_Background(const Handle<ZqTexture>& texture);
    ~ZqOverlayObject_Background() override;
    void LockResources() override;
    void UnlockResources() override;
    void UpdateRenderThread(RenderViewPass& pass, const ZqOverlayAnimatedValues& values) override;

    Handle<ZqTexture> mhTexture;
    ZqTexture* mpTexture = nullptr;  // held while locked
};

// The 2D draws the objects make; RenderUtility's. Tests put recorders in.
struct ZqOverlayDraws {
    void (*mpDrawBillboard)(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                            const Vector2& size, float angle);
    void (*mpDrawString)(RenderViewPass& pass, const RenderPrimitiveParams2D& params, const Vector2& position,
                         const String& text);
    void (*mpDrawBackground)(RenderViewPass& pass, const RenderPrimitiveParams2D& params, bool keepAspect,
                             bool flipY);
    static ZqOverlayDraws sDraws;
    static const ZqOverlayDraws kDefaults;
};

class ZqOverlayInstance {
public:
    static constexpr Symbol kPropKeyPosition{"Overlay - Position"};  // Vector3
    static constexpr Symbol kPropKeyScaleX{"Overlay - ScaleX"};      // float
    static constexpr Symbol kPropKeyScaleY{"Overlay - ScaleY"};      // float
    static constexpr Symbol kPropKeyScale{"Overlay - Scale"};        // float
    static constexpr Symbol kPropKeyRotation{"Overlay - Rotation"};  // float, degrees
    static constexpr Symbol kPropKeyColor{"Overlay - Color"};        // Color
    static constexpr Symbol kPropKeyAlpha{"Overlay - Alpha"};        // float
    static constexpr Symbol kPropKeyVisible{"Overlay - Visible"};    // bool

    // A new instance of the overlay, or null when the handle is empty or its data cannot be loaded. Objects
    // whose resource cannot be loaded are left out. Main thread.
    static ZqOverlayInstance* Create(const Handle<ZqOverlayData>& overlay);
    // A new instance of the same data with the other's remaining display time, running time and visibility.
    static ZqOverlayInstance* Clone(const ZqOverlayInstance& other);

    ZqOverlayInstance(const ZqOverlayInstance&) = delete;
    ZqOverlayInstance& operator=(const ZqOverlayInstance&) = delete;
    // Deletes the objects (head first); releases the handles. Unlock first.
    ~ZqOverlayInstance();

    // Locks the chore and every object's resource and finds the objects' animated values; unlocking undoes
    // it. Each does nothing when the instance is already in that state. Main thread.
    void LockResources();
    void UnlockResources();

    // Counts the display time down by the step, advances the running time and draws into the pass; does
    // nothing when the instance is invisible and has no display time left (render thread).
    void UpdateRenderThread(RenderViewPass& pass, const ZqOverlayRenderParams& params);

    // Making the instance visible first applies the minimum display time.
    void SetVisible(bool visible);
    // Invisible with no display time left, at once.
    void Hide();
    bool IsVisible() const { return mbVisible; }
    // True while the instance has display time left or is visible.
    bool IsRenderThreadActive() const { return mRemainingDisplayTime > 0.0f || mbVisible; }
    // Applies the minimum display time, then raises the remaining display time to at least `seconds`.
    void Bump(float seconds);
    // An invisible instance without display time left gets the minimum display time (when above 0).
    void _UpdateMinDisplayTime();

    const Symbol& GetName() const { return mName; }
    const Handle<ZqOverlayData>& GetOverlay() const { return mhOverlay; }
    bool HasBackground() const { return mbHasBackground; }
    bool IsLocked() const { return mbLocked; }
    float GetFadeTime() const { return mFadeTime; }
    float GetMinDisplayTime() const { return mMinDisplayTime; }
    float GetRemainingDisplayTime() const { return mRemainingDisplayTime; }
    float GetTime() const { return mTime; }
    float GetChoreLength() const { return mChoreLength; }
    int32_t GetObjectCount() const { return mObjectCount; }
    ZqOverlayObject* GetFirstObject() const { return mpFirstObject; }

    // The hooks above; null members mean the neighbour is absent.
    static inline ZqOverlaySpriteSheets sSpriteSheets;
    static constinit inline ZqOverlayDialogText spDialogText = nullptr;

private:
    ZqOverlayInstance() = default;
    void _AppendObject(ZqOverlayObject* object);

    Symbol mName;
    HandleLock<ZqOverlayData> mhOverlay;
    int32_t mObjectCount = 0;
    ZqOverlayObject* mpFirstObject = nullptr;
    ZqOverlayObject* mpLastObject = nullptr;
    Handle<ZqTexture> mhBackgroundTexture;
    Handle<Chore> mhChore;  // locked while the instance is locked
    float mMinDisplayTime = 0.0f;
    float mFadeTime = 0.5f;
    float mChoreLength = 0.0f;
    float mRemainingDisplayTime = 0.0f;
    float mTime = 0.0f;
    bool mbHasBackground = false;
    bool mbVisible = false;
    bool mbLocked = false;
};
