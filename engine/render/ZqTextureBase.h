#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "render/GFXResourceServices.h"
#include "render/ZqRenderResource.h"
#include "render/ZqRenderStateBlock.h"
#include "render/ZqSurfaceFormat.h"

// What every texture shares: its description, the records for creating and locking it, and its video-memory
// accounting. The platform layers and the texture resource build on it.
class ZqTextureBase : public ZqRenderResource {
public:
    struct CreateParams {
        int32_t mTextureLayout = eTextureLayout_2D;
        int32_t mSurfaceFormat = eSurface_Unknown;
        int32_t mSurfaceGamma = -1;
        int32_t mResourceUsage = 0;  // 0 static, 1 dynamic, 2 system, 3 render target
        int32_t mCreateTag = 0;
        uint16_t mWidth = 0;
        uint16_t mHeight = 0;
        uint16_t mNumMipLevels = 0;  // 0: every level the format allows
        uint16_t mCreateFlag = 0;

        // The mip count asked for, with 0 replaced by every level the format allows.
        int GetNumMipLevels() const;
        // False for an unknown layout or a mip count above what the format allows at this size (such
        // numbers come from texture files).
        bool IsValid() const;
    };

    struct LockParams {
        int32_t mSurfaceFormat = eSurface_Unknown;  // -1: the texture's own
        int32_t mMipIndex = 0;                      // 0 = largest level
        int32_t mFaceIndex = 0;
        bool mbReadAccess = false;
        bool mbWriteAccess = false;
        bool mbContextFlag = false;
    };

    struct LockContext {
        void* mpData;
        int32_t mPitch;  // bytes from one block row to the next
        int32_t mSurfaceFormat;
        int32_t mMipIndex;
        int32_t mSurfaceCount;
        int32_t mBlocksWide;
        int32_t mBlockRows;
        int32_t mBitsPerBlock;
        bool mbReadAccess;
        bool mbWriteAccess;
        bool mbContextFlag;

        LockContext() { Reset(); }
        // Everything 0, but the format and the mip index -1.
        void Reset();
        // ceil(blocks wide x bits per block / 8).
        uint64_t GetRowBytes() const;
    };

    ZqTextureBase();
    // Takes the texture's usage out of the memory statistics.
    ~ZqTextureBase() override;

    bool IsCompressed() const {
        return ZqSurfaceFormat_IsCompressed(static_cast<ZqSurfaceFormat>(mSurfaceFormat));
    }
    // The index, within the allocated levels, of the largest level that is loaded.
    uint32_t GetLOD() const;
    int GetNumFaces() const { return mTextureLayout == eTextureLayout_Cube ? 6 : 1; }

    // Recorded in the graphics context's memory statistics; nothing without a context.
    void SetGFXAllocationType(GFXPlatformAllocationType type);
    void SetEstimatedVramUsage(int bytes);
    void AddEstimatedVramUsage(int bytes);

    String mName;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mNumMipLevels = 0;
    int32_t mTextureLayout = eTextureLayout_2D;
    int32_t mSurfaceFormat = eSurface_Unknown;
    int32_t mSurfaceGamma = -1;
    int32_t mCreateTag = 0;
    int32_t mResourceUsage = 0;
    uint32_t mNumMipLevelsAllocated = 0;
    uint32_t mNumSurfacesRequested = 0;
    uint32_t mNumSurfacesRequired = 0;
    uint32_t mNumSurfacesLoaded = 0;
    ZqSamplerStateBlock mSamplerState;  // kDefault
    GFXPlatformMemoryOwner mMemoryOwner;
};
