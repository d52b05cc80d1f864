// Reads arbitrary bytes as a stored particle sprite (".sprite"): the default member pass over its seven
// members, the texture handle inside its "SArray" object. Damaged input must give a refused read, never a
// crash or a hang; a sprite that is read answers its animation lookups, writes again and reads back equal.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example sprites there.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "particles/runtime/ParticleSprite.h"

namespace {

MetaOpResult ReadBoth(ParticleSprite& sprite, MetaStream& stream) {
    MetaOpResult result =
        PerformMetaOperation(&sprite, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    if (result == eMetaOpResultSuccess)
        result = PerformMetaOperation(&sprite, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &stream);
    return result;
}

void WriteParticleSpriteSeeds(const char* folder) {
    ParticleSprite plain;
    WriteBothPhasesSeedFile(folder, "default", plain);
    ParticleSprite sprite;
    sprite.mName = "smoke.sprite";
    sprite.mhTexture[0] = Symbol("smoke.d3dtx");
    sprite.mTextureX = 4;
    sprite.mTextureY = 2;
    sprite.mSpriteSize = Vector2(0.5f, 2.0f);
    sprite.mBlendMode.mVal = -1;
    for (int i = 0; i < 3; ++i) {
        ParticleSprite::Animation* a = sprite.mAnimations.Push_Back();
        a->mName = Symbol(i == 2 ? "puff" : i == 1 ? "spin" : "puff");
        a->mStartFrame = 2 * i;
        a->mFrameCount = 2;
    }
    WriteBothPhasesSeedFile(folder, "three_animations", sprite);
    WriteSeedFile(folder, "three_animations_cut", sprite, 70);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(&StartPropertySetReading, WriteParticleSpriteSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.sprite", data, size)) return 0;
    ParticleSprite sprite;
    const MetaOpResult read = ReadBoth(sprite, in);
    Check(in.GetPos() <= in.GetSize());
    // Every animation took at least its name from the input.
    Check(uint64_t(sprite.mAnimations.GetSize()) * 8 <= size);
    for (int i = 0; i < sprite.mAnimations.GetSize(); ++i)
        Check(sprite.GetIndexForAnimation(sprite.mAnimations[i].mName) <= i);
    if (read != eMetaOpResultSuccess) return 0;

    Ptr<DataStream> file = WriteBothPhases(sprite);
    Check(file.get() != nullptr);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ParticleSprite copy;
    Check(ReadBoth(copy, again) == eMetaOpResultSuccess);
    Check(copy.mTextureX == sprite.mTextureX && copy.mTextureY == sprite.mTextureY);
    Check(copy.mBlendMode.mVal == sprite.mBlendMode.mVal);
    Check(copy.mhTexture[0].GetHandleObjectInfo() == sprite.mhTexture[0].GetHandleObjectInfo());
    Check(copy.mAnimations.GetSize() == sprite.mAnimations.GetSize());
    for (int i = 0; i < copy.mAnimations.GetSize(); ++i)
        Check(copy.mAnimations[i].mName == sprite.mAnimations[i].mName &&
              copy.mAnimations[i].mStartFrame == sprite.mAnimations[i].mStartFrame);
    return 0;
}
