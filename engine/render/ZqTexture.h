#pragma once

#include "reflection/MetaForward.h"
#include "render/TextureUtility.h"
#include "render/ZqTexture_GL.h"

// A texture (".d3dtx"). So far its description and run-time creation; the texture resource fills the class
// in.
class ZqTexture : public ZqTexture_Mac {
public:
    static constexpr char kMetaTypeName[] = "ZqTexture";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    ~ZqTexture() override { InternalFree(); }

    // False for a zero size or when the platform cannot make the texture (the old storage is released then).
    bool CreateTexture(const CreateParams& params) {
        if (params.mWidth == 0 || params.mHeight == 0) return false;
        CreateParams adjusted = params;
        const int needed = TextureUtility::GetNumMipLevelsNeeded(static_cast<ZqSurfaceFormat>(params.mSurfaceFormat),
                                                                 params.mWidth, params.mHeight);
        if (adjusted.mNumMipLevels == 0 || adjusted.mNumMipLevels > needed)
            adjusted.mNumMipLevels = static_cast<uint16_t>(needed);
        InternalFree();
        SetGFXAllocationType(params.mResourceUsage == 3 ? GFXPlatformAllocationType(1) : GFXPlatformAllocationType(9));
        if (!InternalCreateTexture(adjusted)) return false;
        mNumMipLevelsAllocated = mNumMipLevels;
        mNumSurfacesLoaded = mNumSurfacesRequested = mNumSurfacesRequired = mNumMipLevels * GetNumFaces();
        if (params.mResourceUsage == 2) SetFlags(kFlag_NoGPUWait);
        return true;
    }
};
