#pragma once
// The OpenGL layers of a texture. ZqTextureBase_GL applies sampler state to the GL texture bound to the
// active unit and remembers what it applied, so that repeating a state sends nothing. ZqTexture_Mac owns the
// GL texture objects and one CPU copy ("surface") per resident mip level and face (a cube map's six faces are
// a cube-map texture's faces in GL): creation and mip growth upload from the surfaces, a lock hands out a
// surface to write and its unlock uploads it again. GL keeps its own
// copy of the texels; the surfaces stay because locking and growth re-upload from them.
//
// Every operation issues GL calls and runs where the GL context is current. The texture resource frees a
// texture (InternalFree) before it is destroyed; the destructor releases the CPU surfaces only.
#include <cstdint>
#include <vector>

#include "render/ZqEffectParameterType.h"
#include "render/ZqTextureBase.h"

class ZqTextureBase_GL : public ZqTextureBase {
public:
    // Base level, filters, wrapping, border colour and anisotropy, each sent only when it differs from what
    // was last applied to this texture's GL object.
    void SetGLSamplerState(const ZqSamplerStateBlock& state, ZqEffectSamplerFilterType filter);
    // Forgets what was applied: a new GL object has GL's defaults.
    void ResetGLSamplerCache();
    // GL_TEXTURE_CUBE_MAP for a cube map's layout, else GL_TEXTURE_2D.
    uint32_t GLTarget() const;

    uint32_t mGLSamplerState = ZqSamplerStateBlock::kInvalid.mData;
    uint32_t mGLBaseLevel = 0;
    bool mbGLAnisotropic = false;
};

class ZqTexture_Mac : public ZqTextureBase_GL {
public:
    // One mip level's texels: data 32-byte aligned, pitch a multiple of 4 bytes per row of blocks.
    struct Surface {
        void* mpData = nullptr;
        uint32_t mSize = 0;
        uint32_t mPitch = 0;
        uint32_t mWidth = 0;
        uint32_t mHeight = 0;
    };

    ZqTexture_Mac() = default;
    ~ZqTexture_Mac() override;
    ZqTexture_Mac(const ZqTexture_Mac&) = delete;
    ZqTexture_Mac& operator=(const ZqTexture_Mac&) = delete;

    // Makes the GL texture with every level; ordinary textures also get their surfaces. False, with nothing
    // allocated, when the format has no GL form or a level would exceed the GL size limit.
    bool InternalCreateTexture(const CreateParams& params);
    // Makes `count` levels resident (never fewer than now) in a new GL texture, re-uploading the surfaces it
    // had. True when there is nothing to do; false, with nothing changed, as for creation.
    bool InternalAllocateMipLevel(int count);
    // Whether `count` levels could ever be made resident: the format has a GL form, the largest of them fits
    // the GL size limit, and together they stay within the texture budget (said on the console when not).
    // Only running out of memory can fail an allocation this allows.
    bool CanAllocateMipLevels(int count) const;
    // Write access to one resident level's surface; false for a level that is not resident.
    bool InternalLock(LockContext& context, const LockParams& params);
    // Uploads the locked level when the lock was for writing.
    void InternalUnlock(LockContext& context);
    // Deletes the GL textures and the surfaces.
    void InternalFree();
    // Frees this texture's GL objects and surfaces, then takes the other's; the other is left empty.
    void InternalCopyFromAndDiscard(ZqTexture_Mac& other);
    // A render target's separate sampling texture (made once); true.
    bool CreateResolveTexture();

    // The byte size and pitch of a surface of width x height pixels in `format`; 0 for a format of 0 bits.
    static uint64_t GetSurfaceSize(ZqSurfaceFormat format, uint32_t width, uint32_t height, uint32_t* pitch);
    // Bytes of the surfaces of `levels` mip levels of a width x height texture in `format`, from the level
    // `skipped` below the top down to the smallest of them, as this layer allocates them (sizes raised to
    // whole blocks, then halved per level).
    static uint64_t GetStorageBytes(ZqSurfaceFormat format, uint32_t width, uint32_t height, int skipped,
                                    int levels);
    // The most memory one stored texture may need, every level of every face as surfaces hold them: what an
    // 8192 x 8192 ARGB8 texture with all its 14 levels takes, 4 x (8192^2 + 4096^2 + ... + 1) bytes
    // (341 MiB), more than a game's largest texture. A file claiming more is refused when it is read, before
    // anything is allocated, and streaming never allocates more surfaces than this for one texture.
    static constexpr uint64_t kMaxTextureBytes = 4ull * ((1ull << 28) - 1) / 3;
    // The largest width or height GL accepts; 0 asks the context (GL_MAX_TEXTURE_SIZE).
    static inline int32_t smMaxTextureSize = 0;

    uint32_t mGLTexture = 0;          // drawn into and uploaded to
    uint32_t mGLSamplingTexture = 0;  // the render texture, unless a resolve texture was made
    // The resolve texture holds what the render texture held when it was last resolved, and the render
    // texture has not been attached for drawing since: reads take the resolve texture, else the render one.
    bool mbGLResolveCurrent = false;
    // The last resolve copied only parts: once the render texture is detached, reads take it again.
    bool mbGLResolvePartial = false;
    // The GL texture reads of this texture sample.
    uint32_t GLReadTexture() const { return mbGLResolveCurrent ? mGLSamplingTexture : mGLTexture; }
    // Smallest level first, a level's faces in order: surface i is face i % faces of level
    // mip count - 1 - i / faces.
    std::vector<Surface> mSurfaces;

private:
    bool AllocateSurface(Surface& surface, uint32_t width, uint32_t height);
    void UploadSurface(const Surface& surface, int glLevel, int face);
    size_t SurfaceIndex(int level, int face) const {
        return size_t(int(mNumMipLevels) - 1 - level) * size_t(GetNumFaces()) + size_t(face);
    }
    void FreeSurfaces();
    void GenerateRenderTexture();
};

// Binds a texture to be created or uploaded on the active unit, keeping the graphics platform's record of
// bound textures true (a plain bind without a graphics platform context).
void GFXPlatform_BindTextureForUpdate(uint32_t name, bool cube = false);
// A deleted GL texture is unbound everywhere: the platform's record forgets it too.
void GFXPlatform_ForgetTexture(uint32_t name);
// Binds the sampling texture of `texture` to the unit of a sampler parameter of the bound program and
// applies the sampler state for that parameter's filter type. Nothing for a null texture.
void GFXPlatform_BindProgramTexture(ZqEffectParameterType type, ZqTexture_Mac* texture,
                                    const ZqSamplerStateBlock& state);
