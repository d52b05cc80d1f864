#include "render/ZqTextureBase.h"

#include "render/TextureUtility.h"

int ZqTextureBase::CreateParams::GetNumMipLevels() const {
    return mNumMipLevels != 0 ? mNumMipLevels
                              : TextureUtility::GetNumMipLevelsNeeded(
                                    static_cast<ZqSurfaceFormat>(mSurfaceFormat), mWidth, mHeight);
}

bool ZqTextureBase::CreateParams::IsValid() const {
    if (mTextureLayout != eTextureLayout_2D && mTextureLayout != eTextureLayout_Cube) return false;
    return mNumMipLevels <= TextureUtility::GetNumMipLevelsNeeded(
                                static_cast<ZqSurfaceFormat>(mSurfaceFormat), mWidth, mHeight);
}

void ZqTextureBase::LockContext::Reset() {
    mpData = nullptr;
    mPitch = 0;
    mSurfaceFormat = eSurface_Unknown;
    mMipIndex = -1;
    mSurfaceCount = 0;
    mBlocksWide = 0;
    mBlockRows = 0;
    mBitsPerBlock = 0;
    mbReadAccess = false;
    mbWriteAccess = false;
    mbContextFlag = false;
}

uint64_t ZqTextureBase::LockContext::GetRowBytes() const {
    if (mBlocksWide <= 0 || mBitsPerBlock <= 0) return 0;
    return (static_cast<uint64_t>(mBlocksWide) * static_cast<uint64_t>(mBitsPerBlock) + 7) / 8;
}

ZqTextureBase::ZqTextureBase() : mSamplerState(ZqSamplerStateBlock::kDefault) {}

ZqTextureBase::~ZqTextureBase() {
    const GFXResourceServices& services = GFXResourceServices::sServices;
    if (mMemoryOwner.mUsage != 0 && services.mpHasGraphicsContext())
        services.mpSetMemoryUsage(mMemoryOwner, 0);
}

uint32_t ZqTextureBase::GetLOD() const {
    const uint32_t faces = static_cast<uint32_t>(GetNumFaces());
    const uint32_t byLoaded = mNumMipLevelsAllocated - mNumSurfacesLoaded / faces;
    const uint32_t top = mNumMipLevelsAllocated - 1;
    return byLoaded < top ? byLoaded : top;
}

void ZqTextureBase::SetGFXAllocationType(GFXPlatformAllocationType type) {
    const GFXResourceServices& services = GFXResourceServices::sServices;
    if (services.mpHasGraphicsContext()) services.mpSetAllocationType(mMemoryOwner, type);
}

void ZqTextureBase::SetEstimatedVramUsage(int bytes) {
    const GFXResourceServices& services = GFXResourceServices::sServices;
    if (services.mpHasGraphicsContext())
        services.mpSetMemoryUsage(mMemoryOwner, static_cast<uint32_t>(bytes));
}

void ZqTextureBase::AddEstimatedVramUsage(int bytes) {
    const GFXResourceServices& services = GFXResourceServices::sServices;
    if (services.mpHasGraphicsContext())
        services.mpSetMemoryUsage(mMemoryOwner, mMemoryOwner.mUsage + static_cast<uint32_t>(bytes));
}
