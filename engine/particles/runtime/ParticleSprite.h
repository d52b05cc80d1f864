#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "containers/SArray.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "particles/BlendMode.h"
#include "reflection/MetaForward.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"

// The one texture handle of a sprite, as a fixed array of one element. Its stored form brackets the handle in
// the object "SArray" marked as an array; the main pass succeeds only when the handle's does.
template <>
class SArray<Handle<ZqTexture>, 1> {
public:
    Handle<ZqTexture> mData[1];

    Handle<ZqTexture>& operator[](int index) { return mData[index]; }
    const Handle<ZqTexture>& operator[](int index) const { return mData[index]; }
    static constexpr int GetSize() { return 1; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// The picture of particles (".sprite"): one texture cut into a grid of equal cells, a base size that
// multiplies every particle's size, the blend mode of buckets that ask for the sprite's own, and named runs
// of consecutive cells. Loaded by the default member pass, then only read (by buckets, emitters and overlay
// sprite objects), from any thread.
class ParticleSprite {
public:
    static constexpr char kMetaTypeName[] = "ParticleSprite";

    // One named run of cells: mFrameCount cells from mStartFrame (cells count from 0).
    struct Animation {
        static constexpr char kMetaTypeName[] = "ParticleSprite::Animation";
        Symbol mName;
        int32_t mStartFrame = 0;
        int32_t mFrameCount = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    ParticleSprite();
    // The copy refers to the same texture and has its own list of animations.
    ParticleSprite(const ParticleSprite& other);
    ParticleSprite& operator=(const ParticleSprite& other);
    ~ParticleSprite();

    // The index of the first animation of that name; -1 when there is none.
    int GetIndexForAnimation(const Symbol& name) const;

    static MetaOpResult MetaOperation_SetObjectName(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    String mName;
    SArray<Handle<ZqTexture>, 1> mhTexture;
    int32_t mTextureX = 1;  // cell columns
    int32_t mTextureY = 1;  // cell rows
    Vector2 mSpriteSize{1.0f, 1.0f};
    BlendMode mBlendMode;  // "Alpha" when new
    DCArray<Animation> mAnimations;
};
