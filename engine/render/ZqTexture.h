#pragma once

// The engine's texture resource (".d3dtx"). It keeps a CPU-side description of the image (size, mip levels,
// layout, format, gamma, usage) with hints for materials, owns the platform texture through its base layers,
// and streams its mip levels from the stored file a few regions at a time, smallest mip first, driven by the
// render thread's update list. docs/render-textures.md has the stored form, the streaming rules and threads.
#include <atomic>
#include <cstdint>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/BinaryBuffer.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "containers/DCArray.h"
#include "jobs/JobCallbacks.h"
#include "reflection/Callbacks.h"
#include "reflection/EnumBase.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/ToolProps.h"
#include "render/ZqTexture_GL.h"
#include "stream/DataStream.h"

class RenderFrameUpdateList;

// The platform a stored resource was built for.
struct EnumPlatformType : EnumBase {
    static constexpr auto kMetaTypeName = MetaName{"EnumPlatformType"};
    int32_t mVal = 2;  // ePlatform_PC
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// One band of a toon ramp.
struct ZqToonGradientRegion {
    static constexpr auto kMetaTypeName = MetaName{"ZqToonGradientRegion"};
    Color mColor{0.0f, 0.0f, 0.0f, 1.0f};
    float mSize = 0.0f;
    float mGradientSize = 0.0f;
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Four channel indexes, stored as the members "mSwizzle[0]" .. "mSwizzle[3]".
struct RenderSwizzleParams {
    static constexpr auto kMetaTypeName = MetaName{"RenderSwizzleParams"};
    uint8_t mSwizzle[4] = {0, 1, 2, 3};
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

class ZqTexture : public ZqTexture_Mac {
public:
    static constexpr auto kMetaTypeName = MetaName{"ZqTexture"};

    enum TextureType : int32_t {
        eTxUnknown = 0,
        eTxLightmap_V0 = 1,
        eTxBumpmap = 2,
        eTxNormalMap = 3,
        eTxSubsurfaceScatteringMap_V0 = 6,
        eTxSubsurfaceScatteringMap = 7,
        eTxDetailMap = 8,
        eTxStaticShadowMap = 9,
        eTxLightmapHDR = 10,
        eTxSDFDetailMap = 11,
        eTxEnvMap = 12,
        eTxSpecularColor = 13,
        eTxToonLookup = 14,
        eTxStandard = 15,
        eTxOutlineDiscontinuity = 16,
        eTxLightmapHDRScaled = 17,
        eTxEmissiveMap = 18,
        eTxParticleProperties = 19,
        eTxNormalGlossMap = 22,
        eTxLookup = 23,
        eTxAmbientOcclusion = 24,
        eTxPrefilteredEnvCubeMap = 25,
        eTxBrushLookupMap = 26,
        eTxVector2Map = 27,
        eTxNormalDxDyMap = 28,
        eTxTypeCount = 29,
    };
    enum AlphaMode : int32_t { eTxAlphaUnkown = -1, eTxNoAlpha = 0, eTxAlphaTest = 1, eTxAlphaBlend = 2 };
    enum ColorMode : int32_t {
        eTxColorUnknown = -1,
        eTxColorFull = 0,
        eTxColorBlack = 1,
        eTxColorGrayscale = 2,
        eTxColorGrayscaleAlpha = 3,
    };

    // What the stored form carries after the members (12 bytes).
    struct StreamHeader {
        static constexpr auto kMetaTypeName = MetaName{"ZqTexture::StreamHeader"};
        int32_t mRegionCount = 0;
        int32_t mAuxDataCount = 0;
        int32_t mTotalDataSize = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    // One stored surface (20 bytes).
    struct RegionStreamHeader {
        static constexpr auto kMetaTypeName = MetaName{"ZqTexture::RegionStreamHeader"};
        int32_t mFaceIndex = 0;
        int32_t mMipIndex = 0;
        int32_t mMipCount = 1;
        int32_t mDataSize = 0;
        int32_t mPitch = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };
    // A tagged block of bytes carried along with the texture.
    struct AuxiliaryData {
        static constexpr auto kMetaTypeName = MetaName{"ZqTexture::AuxiliaryData"};
        Symbol mType;
        BinaryBuffer mData;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // The largest reads streaming issues, and the bytes one region header takes in a stream.
    static constexpr uint32_t kStreamReadLimit = 65536;
    static constexpr uint32_t kRegionHeaderBytes = 20;
    // The largest width or height a stored texture may name: what every GL 4 implementation accepts (and
    // Mesa's), so a size the GPU would refuse is refused when the file is read, off the GL thread.
    static constexpr uint32_t kMaxStoredSize = 16384;
    // The memory budget of one stored texture is kMaxTextureBytes (ZqTexture_GL.h).

    ZqTexture();
    // A default texture, then CopyFrom(source, -1, every level).
    ZqTexture(const ZqTexture& source);
    ZqTexture& operator=(const ZqTexture& source);
    // Free(); the kept stream and the containers go with the object.
    ~ZqTexture() override;

    // Creation: false when nothing was created.
    bool CreateTexture(const CreateParams& params);
    bool CreateRenderTarget(uint32_t width, uint32_t height, ZqSurfaceFormat format, bool flag);
    bool CreateSolidTexture(const Color& color);
    // 64 x 1 texels in `steps` runs from `from` towards `to`; false for fewer than 1 step.
    bool CreateHorizontalGradientTexture(const Color& from, const Color& to, int steps);
    // Re-creates this texture as a raw-row copy of `source` in `format` (-1: the source's) with at most
    // `mipLimit` levels. Formats must share block size and bits per block.
    bool CopyFrom(ZqTexture* source, int32_t format, uint32_t mipLimit);
    bool ConvertToFormat(int32_t format);
    // Takes over the other texture's platform storage and description and frees the other.
    void CopyFromAndDiscard(ZqTexture& other);

    // Texels of one surface, or null: only one lock per texture is outstanding.
    void* Lock(LockContext& context, const LockParams& params);
    void Unlock(LockContext& context);

    // Releases everything but the stored description (see docs/render-textures.md).
    void Free();
    // Calls and clears the destroy callbacks.
    void OnDestroyFromMainThread() override;

    void SetName(const String& name) { mName = name; }
    void SetType(TextureType type) { mType = type; }
    void SetSpecularGlossExponent(float exponent) { mSpecularGlossExponent = exponent; }
    void SetAlphaMode(AlphaMode mode) { mAlphaMode = mode; }
    void SetColorMode(ColorMode mode) { mColorMode = mode; }
    int32_t GetAlphaMode(bool) const { return mAlphaMode; }
    int32_t GetColorMode(bool) const { return mColorMode; }
    bool IsEmpty() const { return mWidth == 0 || mHeight == 0 || mNumMipLevels == 0; }
    bool IsValidImmediate() const { return mGLTexture != 0; }
    bool IsValid();
    void ToolSynchronize() {}

    static int GetDefaultGammaForType(int32_t type);
    static const char* GetTextureTypeName(int32_t type);
    // The video-memory category a loaded texture of the type is counted in.
    static GFXPlatformAllocationType GetAllocationTypeForType(int32_t type);

    // Streaming -----------------------------------------------------------------------------------------
    // Render thread (or the thread standing in for it while no render thread runs).
    bool SetRequiredMipLevel(float mips);
    bool SetRequestedMipLevel(float mips);
    bool SetRequireFullTexture();
    // Blocking: every remaining surface, now.
    void LoadFullTexture();
    void ResumeAsyncLoading();
    void FinishAsyncLoading();
    // Any thread: the render thread ends the streaming while the main thread's frames ask (mbHasStream).
    bool IsStreaming() const {
        return mbHasStream.load(std::memory_order_acquire) && mRegionHeaders.GetSize() != 0;
    }
    bool IsFullyLoaded() const { return !IsStreaming() || mNumSurfacesLoaded == _GetNumSurfacesToLoad(); }
    bool IsAsyncLoading() const { return !mAsyncReadJob.IsEmpty(); }
    void UseForRenderingThisFrame() { mLastUsedFrame = smCurrentRenderFame; }
    bool IsUsedForRenderingThisFrame() const { return mLastUsedFrame == smCurrentRenderFame; }
    static void AdvanceRenderFame() { ++smCurrentRenderFame; }
    // The maximum surface count: the reduced mip count (texture quality) times the faces.
    uint32_t _GetNumSurfacesToLoad() const;
    bool _IsReadyToBeginAsyncRead() const;
    bool _SetRequiredSurfaces(uint32_t required, uint32_t requested);
    bool _BeginAsyncRead();

    // The update list that loading queues streaming requests in, set by whoever drives frames without the
    // render thread (tests, tools). Null: the list of the frame the render thread is building, once it runs
    // (RenderThread::GetCurrentResourceUpdateList); without either nothing is queued.
    static inline RenderFrameUpdateList* spResourceUpdateList = nullptr;
    // Installs the texture group of the frame update list's services and the graphics platform's texture
    // binding (the graphics platform does as it starts); Remove puts the defaults back.
    static void InstallUpdateListServices();
    static void RemoveUpdateListServices();

    // Reflection ----------------------------------------------------------------------------------------
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(SetObjectName);
    META_DECLARE_OPERATION(GetLength);
    META_DECLARE_OPERATION(AddToChoreInst);
    META_DECLARE_OPERATION(AddToCache);
    META_DECLARE_OPERATION(LoadDependantResources);
    META_DECLARE_OPERATION(Destroy);
    META_DECLARE_OPERATION(GetEstimatedVramUsage);

    CallbacksBase mDestroyCallbacks;
    bool mbLocked = false;
    int32_t mVersion = 0;
    String mImportName;
    float mImportScale = 1.0f;
    ToolProps mToolProps;
    EnumPlatformType mPlatform;
    int32_t mType = eTxStandard;
    float mSpecularGlossExponent = 8.0f;
    RenderSwizzleParams mSwizzle;
    int32_t mAlphaMode = eTxAlphaUnkown;
    int32_t mColorMode = eTxColorUnknown;
    float mHDRLightmapScale = 6.0f;
    float mToonGradientCutoff = -1.0f;
    Vector2 mUVOffset{0.0f, 0.0f};
    Vector2 mUVScale{1.0f, 1.0f};
    DCArray<ZqToonGradientRegion> mToonRegions;
    std::vector<AuxiliaryData> mAuxData;
    DCArray<RegionStreamHeader> mRegionHeaders;
    int32_t mFirstPendingRegion = 0;
    int32_t mPendingRegionEnd = 0;
    LockContext mStreamLockContext;
    int32_t mLastUsedFrame = -1;
    uint64_t mStreamOffset = 0;
    // The stored surfaces' bytes (kept privately: the flag below follows every change); set before the texture
    // streams, then the streaming thread's alone.
    void SetDataStream(const Ptr<DataStream>& stream) {
        mpDataStream = stream;
        mbHasStream.store(mpDataStream != nullptr, std::memory_order_release);
    }
    JobCallbacks::HandleBase mAsyncReadJob;
    float mStreamTime = 0.0f;

    static inline int32_t smCurrentRenderFame = 0;

private:
    // The texture type description (built on first use).
    static MetaClassDescription* TypeDescription();
    void CallDestroyCallbacks();
    // Waits until no read is in flight, running completions here when this thread serves them.
    void WaitForAsyncRead();
    static void OnAsyncReadComplete(void* data);
    void CompleteAsyncRead();
    // Ends streaming: the kept stream goes and system textures need no GPU wait any more.
    void DropStream();

    Ptr<DataStream> mpDataStream;  // set and cleared through SetDataStream only
    // Whether mpDataStream is kept: the one part of the stream that threads other than the streaming one read.
    std::atomic<bool> mbHasStream{false};
    bool mbCancellingRead = false;  // Free waits for the read in flight: its completion starts no next read
    bool mbReadInPlace = false;     // the read in flight writes into the surface locked for it
};
