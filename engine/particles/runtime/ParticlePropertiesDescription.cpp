#include <bit>
#include <cstring>

#include "animation/AnimationMixer.h"
#include "core/MetaInitialize.h"
#include "particles/runtime/ParticleProperties.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "render/ZqTexture.h"
#include "resource/HandleRegistration.h"
#include "stream/MetaStream.h"

namespace {

MetaOpResult PpRefuse(const String& name, const char* why) {
    Console_Printf("ParticleProperties %s: %s\n", name.c_str(), why);
    return eMetaOpResultFailure;
}

MetaOpResult PpRun(void* object, const MetaClassDescription* type, int id, MetaOperation fallback, void* stream) {
    return PerformMetaOperation(object, type, nullptr, id, fallback, stream);
}

MetaOperation PpDefault(int id) {
    return id == eMetaOpSerializeAsync ? &Meta::MetaOperation_SerializeAsync : &Meta::MetaOperation_SerializeMain;
}

// The items after the members, in stored order, through operation `id` (74 or 75).
bool PpWalkItems(ParticleProperties& properties, MetaStream& stream, int id) {
    const bool reading = stream.IsRead() && id == eMetaOpSerializeAsync;
    const MetaClassDescription* choreType = MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
    const MetaClassDescription* samplesType = MetaClassDescription_Typed<ParticlePropertySamples>::GetMetaClassDescription();
    const MetaClassDescription* textureType = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
    bool ok = true;
    for (int i = 0; i < properties.mAnimations.GetSize(); ++i) {
        ParticleProperties::Animation& animation = properties.mAnimations[i];
        const int32_t flags = animation.mDataFlags.mFlags;
        if ((flags & ParticleProperties::Animation::eHasChore) != 0) {
            if (reading) {
                Chore* chore = new (std::nothrow) Chore();
                if (chore == nullptr || PpRun(chore, choreType, id, PpDefault(id), &stream) != eMetaOpResultSuccess) {
                    delete chore;
                    ok = false;
                } else {
                    animation.mhChore = properties._AddChoreToCache(chore, animation.mName);
                    if (animation.mhChore.IsEmpty()) {
                        delete chore;
                        PpRefuse(properties.mName, "a chore of an animation could not be registered");
                        ok = false;
                    }
                }
            } else if (Chore* chore = animation.mhChore.GetObject()) {
                if (PpRun(chore, choreType, id, PpDefault(id), &stream) != eMetaOpResultSuccess) ok = false;
            } else {
                PpRefuse(properties.mName, "an animation flagged with a chore has none");
                ok = false;
            }
        }
        if ((flags & ParticleProperties::Animation::eHasSamples) != 0) {
            if (reading) {
                delete animation.mpSamples;
                animation.mpSamples = new (std::nothrow) ParticlePropertySamples();
            }
            if (animation.mpSamples == nullptr) {
                if (!reading) PpRefuse(properties.mName, "an animation flagged with samples has none");
                ok = false;
            } else if (PpRun(animation.mpSamples, samplesType, id, PpDefault(id), &stream) != eMetaOpResultSuccess) {
                ok = false;
            }
        }
    }
    const int count = properties.mTextureCount;
    for (int slot = 0; slot < count; ++slot) {
        if ((static_cast<uint32_t>(properties.mTextureFlags.mFlags) & (1u << (slot % 32))) == 0) continue;
        if (reading) {
            delete properties.mpTextures[slot];
            properties.mpTextures[slot] = new (std::nothrow) ZqTexture();
        }
        ZqTexture* texture = properties.mpTextures[slot];
        if (texture == nullptr) {
            if (!reading) PpRefuse(properties.mName, "a flagged texture slot is empty");
            ok = false;
        } else if (PpRun(texture, textureType, id, PpDefault(id), &stream) != eMetaOpResultSuccess) {
            ok = false;
        }
    }
    return ok;
}

MetaOpResult PpSerialize(void* obj, const MetaClassDescription* type, const MetaMemberDescription* member,
                         void* userData, int id) {
    auto* properties = static_cast<ParticleProperties*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (properties == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (id == eMetaOpSerializeAsync && stream->IsWrite() && properties->mTextureCount > ParticleProperties::kMaxTextureCount)
        return PpRefuse(properties->mName, "more than four texture slots");
    const MetaOpResult members = PpDefault(id)(obj, type, member, userData);
    // Checked before any slot is touched: the object has four.
    if (properties->mTextureCount > ParticleProperties::kMaxTextureCount)
        return PpRefuse(properties->mName, "more than four texture slots");
    const bool items = PpWalkItems(*properties, *stream, id);
    return members == eMetaOpResultSuccess && items ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

}  // namespace

void ParticleProperties::AnimationParams::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AnimationParams>(d, {}, META_MEMBER(AnimationParams, mPositionMin, 0),
                                  META_MEMBER(AnimationParams, mPositionMax, 0));
}

void ParticleProperties::Animation::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Animation>(d, {}, META_MEMBER(Animation, mName, 0), META_MEMBER(Animation, mParams, 0),
                            META_MEMBER(Animation, mDataFlags, 0));
}

MetaOpResult ParticleProperties::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void* userData) {
    auto* properties = static_cast<ParticleProperties*>(obj);
    const auto* name = static_cast<const String*>(userData);
    if (properties == nullptr || name == nullptr) return eMetaOpResultFailure;
    properties->mName = *name;
    return eMetaOpResultSuccess;
}

MetaOpResult ParticleProperties::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                              const MetaMemberDescription* member, void* userData) {
    return PpSerialize(obj, type, member, userData, eMetaOpSerializeAsync);
}

MetaOpResult ParticleProperties::MetaOperation_SerializeMain(void* obj, const MetaClassDescription* type,
                                                             const MetaMemberDescription* member, void* userData) {
    return PpSerialize(obj, type, member, userData, eMetaOpSerializeMain);
}

void ParticleProperties::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The texture slots are no members: they follow the members in the stream.
    MetaDescribe<ParticleProperties>(d, {.mClassFlags = eClassFlagVideoMemory, .mpExtension = "particle"},
                                     META_MEMBER(ParticleProperties, mName, 0),
                                     META_MEMBER(ParticleProperties, mTextureFlags, 0),
                                     META_MEMBER(ParticleProperties, mTextureCount, 0),
                                     META_MEMBER(ParticleProperties, mAnimations, 0),
                                     MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName},
                                     MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
                                     MetaOp{eMetaOpSerializeMain, &MetaOperation_SerializeMain});
}

// --- The sample sets ---

MetaOpResult ParticlePropertySamples::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                                   const MetaMemberDescription* member,
                                                                   void* userData) {
    auto* samples = static_cast<ParticlePropertySamples*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (samples == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const bool writing = stream->IsWrite();
    const MetaOpResult members = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (members != eMetaOpResultSuccess) {
        if (!writing) samples->Clear();
        return members;
    }
    const int32_t count = samples->mSampleCount;
    if (!writing) {
        samples->mSampleCount = 0;
        if (count < 0) {
            Console_Printf("ParticlePropertySamples: negative sample count %d\n", count);
            return eMetaOpResultFailure;
        }
        if (uint64_t(count) > stream->GetBytesLeftToRead() / kSampleBytes) {
            Console_Printf("ParticlePropertySamples: %d samples do not fit in the stream\n", count);
            return eMetaOpResultFailure;
        }
        if (!samples->Create(count)) return eMetaOpResultOutOfMemory;
    }
    if (count <= 0) return eMetaOpResultSuccess;
    float* values = samples->GetSamples()[0].mValues;
    const size_t floats = size_t(count) * 12;
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t k = 0; k < floats; ++k) {
            uint32_t bits;
            std::memcpy(&bits, values + k, 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(values + k, &bits, 4);
        }
    }
    stream->serialize_bytes(values, static_cast<unsigned>(floats * 4));
    if constexpr (std::endian::native == std::endian::big) {
        for (size_t k = 0; k < floats; ++k) {
            uint32_t bits;
            std::memcpy(&bits, values + k, 4);
            bits = __builtin_bswap32(bits);
            std::memcpy(values + k, &bits, 4);
        }
    }
    if (!writing && stream->CheckForErrors()) {
        samples->Clear();
        Console_Printf("ParticlePropertySamples: the samples are cut short\n");
        return eMetaOpResultFailure;
    }
    return eMetaOpResultSuccess;
}

void ParticlePropertySamples::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ParticlePropertySamples>(d, {}, META_MEMBER(ParticlePropertySamples, mSampleCount, 0),
                                          MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
}

VH_DEFINE_HANDLE_REGISTRATION(ParticleProperties)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(ParticleProperties)
