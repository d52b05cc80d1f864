#include "particles/runtime/ParticleSprite.h"

#include "render/ZqOverlayInstance.h"

ParticleSprite::ParticleSprite() { mBlendMode.mVal = 1; }

ParticleSprite::ParticleSprite(const ParticleSprite& other)
    : mName(other.mName),
      mhTexture(other.mhTexture),
      mTextureX(other.mTextureX),
      mTextureY(other.mTextureY),
      mSpriteSize(other.mSpriteSize),
      mBlendMode(other.mBlendMode),
      mAnimations(other.mAnimations) {}

ParticleSprite& ParticleSprite::operator=(const ParticleSprite& other) {
    if (this == &other) return *this;
    mName = other.mName;
    mhTexture = other.mhTexture;
    mTextureX = other.mTextureX;
    mTextureY = other.mTextureY;
    mSpriteSize = other.mSpriteSize;
    mBlendMode = other.mBlendMode;
    mAnimations = other.mAnimations;
    return *this;
}

ParticleSprite::~ParticleSprite() = default;

int ParticleSprite::GetIndexForAnimation(const Symbol& name) const {
    for (int i = 0; i < mAnimations.GetSize(); ++i)
        if (mAnimations[i].mName == name) return i;
    return -1;
}

namespace {

// What an overlay sprite object reads of a sprite: its texture, grid, size, blend mode and animations.
bool DescribeSpriteSheet(ParticleSprite& sprite, ZqOverlaySpriteSheet& sheet) {
    sheet.mhTexture = sprite.mhTexture[0];
    sheet.mTextureX = sprite.mTextureX;
    sheet.mTextureY = sprite.mTextureY;
    sheet.mSpriteSize = sprite.mSpriteSize;
    sheet.mBlendMode = sprite.mBlendMode.mVal;
    sheet.mAnimations.clear();
    sheet.mAnimations.reserve(static_cast<size_t>(sprite.mAnimations.GetSize()));
    for (int i = 0; i < sprite.mAnimations.GetSize(); ++i) {
        const ParticleSprite::Animation& a = sprite.mAnimations[i];
        sheet.mAnimations.push_back({a.mName, a.mStartFrame, a.mFrameCount});
    }
    return true;
}

[[maybe_unused]] const bool PsSpriteSheetsFilled = (ZqOverlayInstance::sSpriteSheets.mpDescribe = &DescribeSpriteSheet, true);

}  // namespace
