#pragma once

#include <cstdint>

#include "chore/Chore.h"
#include "containers/DCArray.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "particles/runtime/ParticlePropertySamples.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class ZqTexture;

// The four property texture slots of a properties resource.
enum ParticlePropertiesTexture : int32_t {
    eParticlePropertiesTexture_0 = 0,
    eParticlePropertiesTexture_1 = 1,
    eParticlePropertiesTexture_2 = 2,
    eParticlePropertiesTexture_3 = 3,
    eParticlePropertiesTexture_Count = 4,
};

// How particles change over their life (".particle"): named property animations, each with a sample set
// (evaluated on the processor) and possibly a chore, and up to four property textures (evaluated on the
// graphics device). The object owns its sample sets and textures; the chores it reads are registered in the
// object cache, locked, until Clear. Loaded into a new object by the two stream passes, then only read.
// Not copyable: a copy would free the same samples, chores and textures twice.
class ParticleProperties {
public:
    static constexpr char kMetaTypeName[] = "ParticleProperties";

    // The position range of an animation: stored and copied, read by nothing else.
    struct AnimationParams {
        static constexpr char kMetaTypeName[] = "ParticleProperties::AnimationParams";
        Vector3 mPositionMin;
        Vector3 mPositionMax;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    struct Animation {
        static constexpr char kMetaTypeName[] = "ParticleProperties::Animation";
        enum : int32_t {
            eHasChore = 0x1,    // the stream carries a chore for the animation
            eHasSamples = 0x2,  // the stream carries a sample set
        };
        Symbol mName;
        AnimationParams mParams;
        Flags mDataFlags;
        ParticlePropertySamples* mpSamples = nullptr;  // freed by the owning properties object
        Handle<Chore> mhChore;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // The property-key symbols of particle curves.
    static const Symbol kPropKeyPosition;
    static const Symbol kPropKeyColor;
    static const Symbol kPropKeyAlpha;
    static const Symbol kPropKeyScale;
    static const Symbol kPropKeyScaleX;
    static const Symbol kPropKeyScaleY;
    static const Symbol kPropKeyShearX;
    static const Symbol kPropKeyShearY;
    static const Symbol kPropKeyRotation;
    static const Symbol kPropKeyRotation3D;

    static constexpr int kMaxTextureCount = eParticlePropertiesTexture_Count;

    ParticleProperties();
    ParticleProperties(const ParticleProperties&) = delete;
    ParticleProperties& operator=(const ParticleProperties&) = delete;
    ~ParticleProperties();

    // The texture of a slot (0 to 3); null when the slot is empty.
    ZqTexture* GetTexture(ParticlePropertiesTexture slot) const { return mpTextures[slot]; }
    // The index of the first animation of that name; -1 when there is none.
    int GetIndexForAnimation(const Symbol& name) const;
    // The object-cache name of the chore of the named animation: "<object number>:<name hash>.chore", the
    // object number unique to this object within the process.
    String GenerateChoreName(const Symbol& animationName) const;
    // Names the chore, registers it in the object cache and locks it there; the locked handle, or an empty
    // one when the cache refuses it (no cache, or the name is cached already): the chore is then the
    // caller's still.
    Handle<Chore> _AddChoreToCache(Chore* chore, const Symbol& animationName);
    // Frees the sample sets, releases and flushes the chores, destroys the textures and empties the
    // animation list; the name and the texture count stay, the texture flags become 0.
    void Clear();

    static MetaOpResult MetaOperation_SetObjectName(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    // The member pass, then per animation its chore (bit 0) and sample set (bit 1), then each flagged
    // texture slot below the texture count. A failed item fails the pass but the walk goes on; a texture
    // count above 4 fails it before anything else is read or written; writing a flagged item that is
    // missing fails the write.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    String mName;
    ZqTexture* mpTextures[kMaxTextureCount] = {};
    DCArray<Animation> mAnimations;
    Flags mTextureFlags;
    int32_t mTextureCount = kMaxTextureCount;

private:
    // Taken from a process-wide counter at construction: the first part of the chore names.
    uint64_t mCacheNumber;
};
