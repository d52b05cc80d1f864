#pragma once
// An overlay (".overlay"): a full-screen 2D layer drawn over the game, such as the loading screen or the
// saving notice. The resource holds an optional background texture, sprite objects, text objects, a chore
// that animates the objects, a minimum display time and a fade time. The six types are plain values; their
// members are listed in stored order and each is read and written member by member. What is drawn from
// them is a ZqOverlayInstance (render/ZqOverlayInstance.h); the overlay runtime shows, bumps and hides them.
#include <cstdint>

#include "containers/DCArray.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Chore;
class Dlg;
class Font;
class ParticleSprite;
class ZqTexture;

// The settings of one sprite object.
struct ZqOverlaySpriteParams {
    static constexpr char kMetaTypeName[] = "ZqOverlaySpriteParams";
    // Bits of mFlags.
    enum : uint32_t { eOverlaySprite_AnimationLoop = 1 };

    Handle<ParticleSprite> mhSprite;
    Vector2 mInitialPosition{0.0f, 0.0f};  // fractions of the screen
    Vector2 mSize{1.0f, 1.0f};             // multiplies the sprite's own frame size
    Symbol mAnimation;                     // the name of one of the sprite's animations
    float mAnimationSpeed = 1.0f;          // frames per second of overlay time
    Flags mFlags;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

struct ZqOverlayObjectData_Sprite {
    static constexpr char kMetaTypeName[] = "ZqOverlayObjectData_Sprite";
    Symbol mName;  // the chore agent that animates the object
    ZqOverlaySpriteParams mParams;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The settings of one text object: the literal text, or else a text node of a dialog.
struct ZqOverlayTextParams {
    static constexpr char kMetaTypeName[] = "ZqOverlayTextParams";
    Handle<Font> mhFont;
    Handle<Dlg> mhDlg;
    Symbol mDlgNodeName;
    String mText;
    Vector2 mInitialPosition{0.0f, 0.0f};
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

struct ZqOverlayObjectData_Text {
    static constexpr char kMetaTypeName[] = "ZqOverlayObjectData_Text";
    Symbol mName;
    ZqOverlayTextParams mParams;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Whole-overlay settings.
struct ZqOverlayParams {
    static constexpr char kMetaTypeName[] = "ZqOverlayParams";
    Handle<ZqTexture> mhBackgroundTexture;
    Handle<Chore> mhChore;
    float mMinDisplayTime = 0.0f;  // seconds; 0: no minimum
    float mFadeTime = 0.5f;        // seconds of each phase of the screen transition
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

class ZqOverlayData {
public:
    static constexpr char kMetaTypeName[] = "ZqOverlayData";

    String mName;
    DCArray<ZqOverlayObjectData_Sprite> mSpriteObjects;  // drawn in this order, after the background
    DCArray<ZqOverlayObjectData_Text> mTextObjects;      // drawn in this order, after every sprite
    ZqOverlayParams mParams;

    ZqOverlayData() = default;
    ZqOverlayData(const ZqOverlayData& other) = default;
    ZqOverlayData& operator=(const ZqOverlayData& other) = default;

    // Operation 22 (SetObjectName): mName becomes the given name.
    static MetaOpResult MetaOperation_SetObjectName(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
