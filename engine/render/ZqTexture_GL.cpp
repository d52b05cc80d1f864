#include "render/ZqTexture_GL.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "reflection/Console.h"
#include "render/GLEntryPoints.h"
#include "render/RenderDevice.h"

namespace {
constexpr size_t kSurfaceAlignment = 32;

const RenderDevice::GLSurfaceFormat* GLFormatOf(int32_t format) {
    if (format < 0 || format >= RenderDevice::kNumGLSurfaceFormats) return nullptr;
    const RenderDevice::GLSurfaceFormat& entry = RenderDevice::smGLSurfaceFormat[format];
    return entry.mGLInternalFormat != 0 ? &entry : nullptr;
}

uint32_t RaiseToBlock(uint32_t size, int32_t block) {
    const uint32_t b = block > 0 ? uint32_t(block) : 1u;
    return (size + b - 1) / b * b;
}

uint32_t HalvedTimes(uint32_t size, int times) {
    for (int i = 0; i < times && size > 1; ++i) size /= 2;
    return size;
}

// The GL target a face of a texture is uploaded to: the 2D target, or a cube map's face in GL's order (+x,
// -x, +y, -y, +z, -z).
GLenum FaceTarget(bool cube, int face) {
    return cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : GLenum(GL_TEXTURE_2D);
}

GLenum WrapMode(uint32_t value) {
    switch (value) {
        case 1: return GL_REPEAT;
        case 2: return GL_CLAMP_TO_BORDER;
        default: return GL_CLAMP_TO_EDGE;
    }
}

int32_t MaxTextureSize() {
    if (ZqTexture_Mac::smMaxTextureSize > 0) return ZqTexture_Mac::smMaxTextureSize;
    GLint size = 0;
    gGL.GetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size;
}

// True when a top level of width x height fits GL and a surface of it fits 32 bits; otherwise one line.
bool LevelFits(ZqSurfaceFormat format, uint32_t width, uint32_t height) {
    const int32_t limit = MaxTextureSize();
    const bool sizeOk = limit <= 0 || (width <= uint32_t(limit) && height <= uint32_t(limit));
    const bool bytesOk = ZqTexture_Mac::GetSurfaceSize(format, width, height, nullptr) <=
                         std::numeric_limits<uint32_t>::max();
    if (sizeOk && bytesOk) return true;
    if (ConsoleBase::pgCon != nullptr)
        Console_Printf("texture: %u x %u is larger than this GPU allows (%d); not created\n", width, height, limit);
    return false;
}
}  // namespace

// --- ZqTextureBase_GL ---

void ZqTextureBase_GL::ResetGLSamplerCache() {
    mGLSamplerState = ZqSamplerStateBlock::kInvalid.mData;
    mGLBaseLevel = 0;
    mbGLAnisotropic = false;
}

uint32_t ZqTextureBase_GL::GLTarget() const {
    return mTextureLayout == eTextureLayout_Cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
}

void ZqTextureBase_GL::SetGLSamplerState(const ZqSamplerStateBlock& state, ZqEffectSamplerFilterType filter) {
    const GLenum target = GLTarget();
    const uint32_t baseLevel = mNumMipLevelsAllocated != 0 ? GetLOD() : 0;
    if (baseLevel != mGLBaseLevel) {
        gGL.TexParameteri(target, GL_TEXTURE_BASE_LEVEL, GLint(baseLevel));
        mGLBaseLevel = baseLevel;
    }
    const bool filtered = state.InternalGetSamplerState(eSamplerState_Filtered) != 0;
    if (state.mData != mGLSamplerState) {
        GLenum minFilter;
        GLenum magFilter;
        if (mNumMipLevels < 2) {
            minFilter = magFilter = filtered ? GL_LINEAR : GL_NEAREST;
        } else if (filtered) {
            minFilter = (RenderDevice::mRenderCaps & RenderDevice::eRenderCap_Trilinear) ? GL_LINEAR_MIPMAP_LINEAR
                                                                                         : GL_LINEAR_MIPMAP_NEAREST;
            magFilter = GL_LINEAR;
        } else {
            minFilter = GL_NEAREST_MIPMAP_NEAREST;
            magFilter = GL_NEAREST;
        }
        gGL.TexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
        gGL.TexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
        gGL.TexParameteri(target, GL_TEXTURE_WRAP_S,
                          GLint(WrapMode(state.InternalGetSamplerState(eSamplerState_WrapU))));
        gGL.TexParameteri(target, GL_TEXTURE_WRAP_T,
                          GLint(WrapMode(state.InternalGetSamplerState(eSamplerState_WrapV))));
        if (target == GL_TEXTURE_CUBE_MAP)
            gGL.TexParameteri(target, GL_TEXTURE_WRAP_R,
                              GLint(WrapMode(state.InternalGetSamplerState(eSamplerState_WrapU))));
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        gGL.TexParameterfv(target, GL_TEXTURE_BORDER_COLOR, state.GetBorderColor() == 1 ? white : clear);
        mGLSamplerState = state.mData;
    }
    if (RenderDevice::mRenderCaps & RenderDevice::eRenderCap_Anisotropic4x) {
        const bool anisotropic = filtered && filter == eEffectSamplerFilter_Anisotropic;
        if (anisotropic != mbGLAnisotropic) {
            gGL.TexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropic ? 4.0f : 1.0f);
            mbGLAnisotropic = anisotropic;
        }
    }
}

// --- ZqTexture_Mac ---

ZqTexture_Mac::~ZqTexture_Mac() { FreeSurfaces(); }

uint64_t ZqTexture_Mac::GetSurfaceSize(ZqSurfaceFormat format, uint32_t width, uint32_t height, uint32_t* pitch) {
    const ZqSurfaceFormatDesc desc = ZqSurfaceFormat_GetDesc(format);
    const uint64_t blockWidth = desc.mBlockWidth > 0 ? uint64_t(desc.mBlockWidth) : 1;
    const uint64_t blockHeight = desc.mBlockHeight > 0 ? uint64_t(desc.mBlockHeight) : 1;
    const uint64_t blocksWide = (width + blockWidth - 1) / blockWidth;
    const uint64_t rowBytes = (blocksWide * uint64_t(desc.mBitsPerBlock > 0 ? desc.mBitsPerBlock : 0) + 7) / 8;
    const uint64_t rowPitch = (rowBytes + 3) / 4 * 4;
    uint64_t size = (height + blockHeight - 1) / blockHeight * rowPitch;
    if (rowPitch == 0) size = 0;
    else if (size < uint64_t(desc.mMinBytes > 0 ? desc.mMinBytes : 0)) size = uint64_t(desc.mMinBytes);
    if (pitch) *pitch = uint32_t(rowPitch);
    return size;
}

uint64_t ZqTexture_Mac::GetStorageBytes(ZqSurfaceFormat format, uint32_t width, uint32_t height, int skipped,
                                        int levels) {
    const ZqSurfaceFormatDesc desc = ZqSurfaceFormat_GetDesc(format);
    uint32_t w = HalvedTimes(RaiseToBlock(width, desc.mBlockWidth), skipped);
    uint32_t h = HalvedTimes(RaiseToBlock(height, desc.mBlockHeight), skipped);
    uint64_t total = 0;
    for (int level = 0; level < levels; ++level) {
        total += GetSurfaceSize(format, w, h, nullptr);
        w = HalvedTimes(w, 1);
        h = HalvedTimes(h, 1);
    }
    return total;
}

static_assert(ZqTexture_Mac::kMaxTextureBytes == 357913940ull, "8192 x 8192 ARGB8 with every level");

bool ZqTexture_Mac::AllocateSurface(Surface& surface, uint32_t width, uint32_t height) {
    uint32_t pitch = 0;
    const uint64_t size = GetSurfaceSize(ZqSurfaceFormat(mSurfaceFormat), width, height, &pitch);
    if (size == 0 || size > std::numeric_limits<uint32_t>::max()) return false;
    void* data = std::aligned_alloc(kSurfaceAlignment, (size + kSurfaceAlignment - 1) / kSurfaceAlignment *
                                                           kSurfaceAlignment);
    if (!data) return false;
    std::free(surface.mpData);
    surface = Surface{data, uint32_t(size), pitch, width, height};
    return true;
}

void ZqTexture_Mac::UploadSurface(const Surface& surface, int glLevel, int face) {
    const RenderDevice::GLSurfaceFormat& gl = RenderDevice::smGLSurfaceFormat[mSurfaceFormat];
    const GLenum target = FaceTarget(mTextureLayout == eTextureLayout_Cube, face);
    gGL.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (gl.mGLPixelFormat == 0)
        gGL.CompressedTexImage2D(target, glLevel, gl.mGLInternalFormat, GLsizei(surface.mWidth),
                                 GLsizei(surface.mHeight), 0, GLsizei(surface.mSize), surface.mpData);
    else
        gGL.TexImage2D(target, glLevel, GLint(gl.mGLInternalFormat), GLsizei(surface.mWidth),
                       GLsizei(surface.mHeight), 0, gl.mGLPixelFormat, gl.mGLPixelType, surface.mpData);
}

void ZqTexture_Mac::FreeSurfaces() {
    for (Surface& surface : mSurfaces) std::free(surface.mpData);
    mSurfaces.clear();
}

void ZqTexture_Mac::GenerateRenderTexture() {
    GLuint name = 0;
    gGL.GenTextures(1, &name);
    mGLTexture = mGLSamplingTexture = name;
    ResetGLSamplerCache();
    GFXPlatform_BindTextureForUpdate(name, mTextureLayout == eTextureLayout_Cube);
}

bool ZqTexture_Mac::InternalCreateTexture(const CreateParams& params) {
    const RenderDevice::GLSurfaceFormat* gl = GLFormatOf(params.mSurfaceFormat);
    if (!gl) return false;
    const ZqSurfaceFormat format = ZqSurfaceFormat(params.mSurfaceFormat);
    const ZqSurfaceFormatDesc desc = ZqSurfaceFormat_GetDesc(format);
    uint32_t width = RaiseToBlock(params.mWidth, desc.mBlockWidth);
    uint32_t height = RaiseToBlock(params.mHeight, desc.mBlockHeight);
    if (!LevelFits(format, width, height)) return false;
    const int mips = params.GetNumMipLevels() > 0 ? params.GetNumMipLevels() : 1;

    mSurfaceFormat = params.mSurfaceFormat;
    mTextureLayout = params.mTextureLayout;
    mResourceUsage = params.mResourceUsage;
    mCreateTag = params.mCreateTag;
    mWidth = params.mWidth;
    mHeight = params.mHeight;
    mNumMipLevels = uint32_t(mips);
    mNumMipLevelsAllocated = uint32_t(mips);
    const uint64_t vram =
        ZqSurfaceFormat_GetSurfaceBytes(ZqTextureLayout(mTextureLayout), format, int(width), int(height), mips);

    const bool cube = mTextureLayout == eTextureLayout_Cube;
    const int faces = GetNumFaces();
    const GLenum target = GLTarget();
    GenerateRenderTexture();
    if (format == eSurface_DepthPCF16 || format == eSurface_DepthPCF24) {
        gGL.TexParameteri(target, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
        gGL.TexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_GREATER);
    }
    gGL.TexParameteri(target, GL_TEXTURE_MAX_LEVEL, mips - 1);
    SetGLSamplerState(mSamplerState, eEffectSamplerFilter_Standard);

    bool ok = true;
    if (mResourceUsage == 3) {
        for (int level = 0; level < mips; ++level) {
            for (int face = 0; face < faces; ++face)
                gGL.TexImage2D(FaceTarget(cube, face), level, GLint(gl->mGLInternalFormat), GLsizei(width),
                               GLsizei(height), 0, gl->mGLPixelFormat, gl->mGLPixelType, nullptr);
            width = HalvedTimes(width, 1);
            height = HalvedTimes(height, 1);
        }
    } else {
        mSurfaces.assign(size_t(mips) * size_t(faces), Surface{});
        for (int level = 0; level < mips && ok; ++level) {
            for (int face = 0; face < faces && ok; ++face) {
                Surface& surface = mSurfaces[SurfaceIndex(level, face)];
                ok = AllocateSurface(surface, width, height);
                if (ok) UploadSurface(surface, level, face);
            }
            width = HalvedTimes(width, 1);
            height = HalvedTimes(height, 1);
        }
    }
    GFXPlatform_BindTextureForUpdate(0, cube);
    if (!ok) {
        InternalFree();
        return false;
    }
    SetEstimatedVramUsage(int(vram > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                : vram));
    return true;
}

bool ZqTexture_Mac::CanAllocateMipLevels(int count) const {
    if (GLFormatOf(mSurfaceFormat) == nullptr) return false;
    const int n = std::clamp(count, 0, int(mNumMipLevels));
    const ZqSurfaceFormat format = ZqSurfaceFormat(mSurfaceFormat);
    const ZqSurfaceFormatDesc desc = ZqSurfaceFormat_GetDesc(format);
    const int skipped = int(mNumMipLevels) - n;
    if (!LevelFits(format, HalvedTimes(RaiseToBlock(mWidth, desc.mBlockWidth), skipped),
                   HalvedTimes(RaiseToBlock(mHeight, desc.mBlockHeight), skipped)))
        return false;
    // However the description came to be, streaming never makes one texture larger than the budget.
    const uint64_t storage = GetStorageBytes(format, mWidth, mHeight, skipped, n) * uint64_t(GetNumFaces());
    if (storage > kMaxTextureBytes) {
        if (ConsoleBase::pgCon != nullptr)
            Console_Printf("Texture \"%s\" not streamed: %d levels of %u x %u need %llu bytes, above the %llu a "
                           "texture may take\n",
                           mName.c_str(), n, mWidth, mHeight, (unsigned long long)storage,
                           (unsigned long long)kMaxTextureBytes);
        return false;
    }
    return true;
}

bool ZqTexture_Mac::InternalAllocateMipLevel(int count) {
    if (count <= int(mNumMipLevelsAllocated) || mNumMipLevelsAllocated >= mNumMipLevels) return true;
    if (!CanAllocateMipLevels(count)) return false;
    const int n = count < int(mNumMipLevels) ? count : int(mNumMipLevels);
    const ZqSurfaceFormat format = ZqSurfaceFormat(mSurfaceFormat);
    const ZqSurfaceFormatDesc desc = ZqSurfaceFormat_GetDesc(format);
    const int skipped = int(mNumMipLevels) - n;
    uint32_t width = HalvedTimes(RaiseToBlock(mWidth, desc.mBlockWidth), skipped);
    uint32_t height = HalvedTimes(RaiseToBlock(mHeight, desc.mBlockHeight), skipped);
    const bool cube = mTextureLayout == eTextureLayout_Cube;
    const int faces = GetNumFaces();

    // The new levels' surfaces first, so that running out of memory leaves the texture as it was. Surfaces
    // go smallest level first, a level's faces in order: slot L (0 the smallest) is GL level n - 1 - L.
    const int had = int(mSurfaces.size()) / faces;
    const int newLevels = n - had;
    std::vector<Surface> added(size_t(newLevels) * size_t(faces));
    for (int k = 0; k < newLevels; ++k) {
        const int level = newLevels - 1 - k;
        for (int face = 0; face < faces; ++face) {
            if (!AllocateSurface(added[size_t(k * faces + face)], HalvedTimes(width, level),
                                 HalvedTimes(height, level))) {
                for (Surface& surface : added) std::free(surface.mpData);
                return false;
            }
        }
    }

    if (mGLSamplingTexture != mGLTexture) {
        GFXPlatform_ForgetTexture(mGLSamplingTexture);
        gGL.DeleteTextures(1, &mGLSamplingTexture);
    }
    if (mGLTexture != 0) {
        GFXPlatform_ForgetTexture(mGLTexture);
        gGL.DeleteTextures(1, &mGLTexture);
    }
    GenerateRenderTexture();
    gGL.TexParameteri(GLTarget(), GL_TEXTURE_MAX_LEVEL, n - 1);
    SetGLSamplerState(mSamplerState, eEffectSamplerFilter_Standard);
    for (int slot = 0; slot < had; ++slot)
        for (int face = 0; face < faces; ++face) UploadSurface(mSurfaces[size_t(slot * faces + face)], n - 1 - slot, face);
    // Largest first: the last slot is GL level 0.
    mSurfaces.insert(mSurfaces.end(), added.begin(), added.end());
    for (int slot = n - 1; slot >= had; --slot)
        for (int face = 0; face < faces; ++face) UploadSurface(mSurfaces[size_t(slot * faces + face)], n - 1 - slot, face);
    GFXPlatform_BindTextureForUpdate(0, cube);

    mNumMipLevelsAllocated = uint32_t(n);
    uint64_t total = 0;
    for (const Surface& surface : mSurfaces) total += surface.mSize;
    SetEstimatedVramUsage(int(total > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max()
                                                                                 : total));
    return true;
}

bool ZqTexture_Mac::InternalLock(LockContext& context, const LockParams& params) {
    const int level = params.mMipIndex;
    if (level < 0 || level >= int(mNumMipLevels)) return false;
    if (params.mFaceIndex < 0 || params.mFaceIndex >= GetNumFaces()) return false;
    const size_t index = SurfaceIndex(level, params.mFaceIndex);
    if (index >= mSurfaces.size() || mSurfaces[index].mpData == nullptr) return false;
    const Surface& surface = mSurfaces[index];
    const ZqSurfaceFormatDesc desc = ZqSurfaceFormat_GetDesc(ZqSurfaceFormat(mSurfaceFormat));
    const int32_t blockWidth = desc.mBlockWidth > 0 ? desc.mBlockWidth : 1;
    const int32_t blockHeight = desc.mBlockHeight > 0 ? desc.mBlockHeight : 1;
    context.mpData = surface.mpData;
    context.mPitch = int32_t(surface.mPitch);
    context.mSurfaceFormat = mSurfaceFormat;
    context.mMipIndex = level;
    context.mSurfaceCount = 1;
    context.mBlocksWide = (int32_t(surface.mWidth) + blockWidth - 1) / blockWidth;
    context.mBlockRows = (int32_t(surface.mHeight) + blockHeight - 1) / blockHeight;
    context.mBitsPerBlock = desc.mBitsPerBlock;
    context.mbReadAccess = params.mbReadAccess;
    context.mbWriteAccess = params.mbWriteAccess;
    return true;
}

void ZqTexture_Mac::InternalUnlock(LockContext& context) {
    if (!context.mbWriteAccess || mGLTexture == 0) return;
    const int level = context.mMipIndex;
    if (level < 0 || level >= int(mNumMipLevels)) return;
    // The face is the one whose surface the lock handed out.
    const bool cube = mTextureLayout == eTextureLayout_Cube;
    const int faces = GetNumFaces();
    int face = -1;
    for (int f = 0; f < faces && face < 0; ++f) {
        const size_t at = SurfaceIndex(level, f);
        if (at < mSurfaces.size() && mSurfaces[at].mpData == context.mpData) face = f;
    }
    if (face < 0) return;
    const Surface& surface = mSurfaces[SurfaceIndex(level, face)];
    const RenderDevice::GLSurfaceFormat& gl = RenderDevice::smGLSurfaceFormat[mSurfaceFormat];
    const int glLevel = int(mNumMipLevelsAllocated) - int(mNumMipLevels) + level;
    const GLenum target = FaceTarget(cube, face);
    GFXPlatform_BindTextureForUpdate(mGLTexture, cube);
    gGL.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (gl.mGLPixelFormat == 0)
        gGL.CompressedTexSubImage2D(target, glLevel, 0, 0, GLsizei(surface.mWidth), GLsizei(surface.mHeight),
                                    gl.mGLInternalFormat, GLsizei(surface.mSize), surface.mpData);
    else
        gGL.TexSubImage2D(target, glLevel, 0, 0, GLsizei(surface.mWidth), GLsizei(surface.mHeight),
                          gl.mGLPixelFormat, gl.mGLPixelType, surface.mpData);
    GFXPlatform_BindTextureForUpdate(0, cube);
}

void ZqTexture_Mac::InternalFree() {
    if (mGLSamplingTexture != 0 && mGLSamplingTexture != mGLTexture) {
        GFXPlatform_ForgetTexture(mGLSamplingTexture);
        gGL.DeleteTextures(1, &mGLSamplingTexture);
    }
    if (mGLTexture != 0) {
        GFXPlatform_ForgetTexture(mGLTexture);
        gGL.DeleteTextures(1, &mGLTexture);
    }
    mGLTexture = mGLSamplingTexture = 0;
    mbGLResolveCurrent = false;
    ResetGLSamplerCache();
    FreeSurfaces();
}

void ZqTexture_Mac::InternalCopyFromAndDiscard(ZqTexture_Mac& other) {
    if (&other == this) return;
    InternalFree();
    mGLTexture = other.mGLTexture;
    mGLSamplingTexture = other.mGLSamplingTexture;
    mbGLResolveCurrent = other.mbGLResolveCurrent;
    mSurfaces.swap(other.mSurfaces);
    // The applied state belongs to the GL object that moved.
    mGLSamplerState = other.mGLSamplerState;
    mGLBaseLevel = other.mGLBaseLevel;
    mbGLAnisotropic = other.mbGLAnisotropic;
    other.mGLTexture = other.mGLSamplingTexture = 0;
    other.mbGLResolveCurrent = false;
    other.ResetGLSamplerCache();
}

bool ZqTexture_Mac::CreateResolveTexture() {
    if (mGLTexture == 0 || mGLSamplingTexture != mGLTexture) return true;
    const RenderDevice::GLSurfaceFormat* gl = GLFormatOf(mSurfaceFormat);
    const uint32_t applied = mGLSamplerState;
    const ZqEffectSamplerFilterType filter =
        mbGLAnisotropic ? eEffectSamplerFilter_Anisotropic : eEffectSamplerFilter_Standard;
    GLuint name = 0;
    gGL.GenTextures(1, &name);
    mGLSamplingTexture = name;
    GFXPlatform_BindTextureForUpdate(name);
    gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    ResetGLSamplerCache();
    SetGLSamplerState(applied != ZqSamplerStateBlock::kInvalid.mData ? ZqSamplerStateBlock(applied) : mSamplerState,
                      filter);
    if (gl)
        gGL.TexImage2D(GL_TEXTURE_2D, 0, GLint(gl->mGLInternalFormat), GLsizei(mWidth), GLsizei(mHeight), 0,
                       gl->mGLPixelFormat, gl->mGLPixelType, nullptr);
    GFXPlatform_BindTextureForUpdate(0);
    return true;
}
