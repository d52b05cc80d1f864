// The texture resource: creation, locking, its stored form (written and read back, hostile streams refused)
// and streaming of its surfaces through asynchronous reads. GL calls go to a recorder that forwards nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "../support/GLRecorder.h"
#include "ConsoleLineCapture.h"
#include "foundation/Metrics.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "render/RenderDevice.h"
#include "render/RenderFrameUpdateList.h"
#include "render/ZqTexture.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

// The device's GL forms of the formats used here, its capabilities and texture quality, put back afterwards.
class TextureResourceDevice {
public:
    TextureResourceDevice() {
        ZqRenderStateBlock::Initialize();
        ZqSamplerStateBlock::Initialize();
        std::memcpy(mSavedFormats, RenderDevice::smGLSurfaceFormat, sizeof mSavedFormats);
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
        RenderDevice::smGLSurfaceFormat[eSurface_A8] = {GL_UNSIGNED_BYTE, GL_ALPHA, GL_ALPHA8};
        RenderDevice::smGLSurfaceFormat[eSurface_L8] = {GL_UNSIGNED_BYTE, GL_LUMINANCE, GL_LUMINANCE8};
        mSavedCaps = RenderDevice::mRenderCaps;
        RenderDevice::mRenderCaps |= RenderDevice::eRenderCap_TextureResidency;
        mSavedQuality = RenderDevice::smTextureQuality;
        RenderDevice::smTextureQuality = 0;
        ZqTexture::InstallUpdateListServices();
    }
    ~TextureResourceDevice() {
        std::memcpy(RenderDevice::smGLSurfaceFormat, mSavedFormats, sizeof mSavedFormats);
        RenderDevice::mRenderCaps = mSavedCaps;
        RenderDevice::smTextureQuality = mSavedQuality;
        ZqTexture::RemoveUpdateListServices();
        ZqTexture::spResourceUpdateList = nullptr;
    }

private:
    RenderDevice::GLSurfaceFormat mSavedFormats[RenderDevice::kNumGLSurfaceFormats];
    uint32_t mSavedCaps;
    int32_t mSavedQuality;
};

// Texture names as GL would hand them out, so that created textures count as valid.
std::atomic<GLuint> gTextureResourceNextName{1};
void TextureResourceGenTextures(GLsizei count, GLuint* names) {
    for (GLsizei i = 0; i < count; ++i) names[i] = gTextureResourceNextName++;
}

class TextureTest : public ::testing::Test {
protected:
    // Meta streams write through the async heap and the memory allocators.
    void SetUp() override {
        gGL.GenTextures = &TextureResourceGenTextures;
        if (!AsyncHeap::IsInitialized()) {
            AsyncHeap::Initialize();
            mOwnHeap = true;
        }
        if (Memory::GetAsyncHeapAllocator() == nullptr) {
            Memory::Initialize();
            mOwnMemory = true;
        }
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
    }
    // Thread system, job scheduler and job callbacks, for the tests that stream.
    void StartJobs() {
        Thread::Initialize();
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobCallbacks::Initialize();
        mJobs = true;
    }
    void TearDown() override {
        if (mJobs) {
            JobCallbacks::Shutdown();
            JobScheduler::Shutdown();
            EventPool::Shutdown();
            Thread::Shutdown();
        }
        if (mOwnMemory) Memory::Shutdown();
        if (mOwnHeap) AsyncHeap::Shutdown();
    }

    TextureResourceDevice mDevice;
    GLRecorder mRecorder{false};
    bool mJobs = false;
    bool mOwnHeap = false;
    bool mOwnMemory = false;
};

ZqTextureBase::CreateParams TextureParams(ZqSurfaceFormat format, int width, int height, int mips,
                                          ZqTextureLayout layout = eTextureLayout_2D) {
    ZqTextureBase::CreateParams params;
    params.mTextureLayout = layout;
    params.mSurfaceFormat = format;
    params.mWidth = uint16_t(width);
    params.mHeight = uint16_t(height);
    params.mNumMipLevels = uint16_t(mips);
    return params;
}

// The bytes of one surface, row by row without the pitch padding.
std::vector<uint8_t> ReadSurface(ZqTexture& texture, int mip, int face = 0) {
    ZqTextureBase::LockParams params;
    params.mMipIndex = mip;
    params.mFaceIndex = face;
    params.mbReadAccess = true;
    ZqTextureBase::LockContext lock;
    const auto* texels = static_cast<const uint8_t*>(texture.Lock(lock, params));
    if (texels == nullptr) return {};
    std::vector<uint8_t> bytes;
    for (int row = 0; row < lock.mBlockRows; ++row)
        bytes.insert(bytes.end(), texels + row * lock.mPitch, texels + row * lock.mPitch + lock.GetRowBytes());
    texture.Unlock(lock);
    return bytes;
}

// Fills every surface with bytes that tell mip, face and position apart.
void FillSurfaces(ZqTexture& texture) {
    for (int face = 0; face < texture.GetNumFaces(); ++face)
        for (int mip = 0; mip < int(texture.mNumMipLevels); ++mip) {
            ZqTextureBase::LockParams params;
            params.mMipIndex = mip;
            params.mFaceIndex = face;
            params.mbWriteAccess = true;
            ZqTextureBase::LockContext lock;
            auto* texels = static_cast<uint8_t*>(texture.Lock(lock, params));
            ASSERT_NE(texels, nullptr);
            for (int i = 0; i < lock.mBlockRows * lock.mPitch; ++i) texels[i] = uint8_t(mip * 64 + face * 8 + i);
            texture.Unlock(lock);
        }
}

const MetaClassDescription* TextureType() { return MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription(); }

MetaOpResult Serialize(ZqTexture& texture, MetaStream& stream) {
    return PerformMetaOperation(&texture, TextureType(), nullptr, eMetaOpSerializeAsync,
                                &Meta::MetaOperation_SerializeAsync, &stream);
}

// The texture written to a new file.
Ptr<DataStream> WriteTexture(ZqTexture& texture, MetaOpResult expected = eMetaOpResultSuccess) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(Serialize(texture, out), expected);
    return out.CloseAndDetachStream();
}

// Reads `file` into `texture`, then runs the main step as loading does.
MetaOpResult ReadTexture(const Ptr<DataStream>& file, ZqTexture& texture) {
    MetaStream in;
    if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
    const MetaOpResult result = Serialize(texture, in);
    if (result == eMetaOpResultSuccess)
        PerformMetaOperation(&texture, TextureType(), nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                             &in);
    return result;
}

// A stored texture built field by field: its members as the texture gives them, then the header, the
// regions and the surface bytes as given (hostile files are made this way).
Ptr<DataStream> StoredTexture(ZqTexture& description, ZqTexture::StreamHeader header,
                              const std::vector<ZqTexture::RegionStreamHeader>& regions,
                              const std::vector<uint8_t>& bytes) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(Meta::MetaOperation_SerializeAsync(&description, TextureType(), nullptr, &out), eMetaOpResultSuccess);
    out.serialize_int32(header.mRegionCount);
    out.serialize_int32(header.mAuxDataCount);
    out.serialize_int32(header.mTotalDataSize);
    for (ZqTexture::RegionStreamHeader region : regions) {
        out.serialize_int32(region.mFaceIndex);
        out.serialize_int32(region.mMipIndex);
        out.serialize_int32(region.mMipCount);
        out.serialize_int32(region.mDataSize);
        out.serialize_int32(region.mPitch);
    }
    out.BeginAsyncSection();
    if (!bytes.empty()) out.WriteData(bytes.data(), unsigned(bytes.size()));
    out.EndAsyncSection();
    return out.CloseAndDetachStream();
}

// A 2 x 2 ARGB8 texture of one mip level, described but not created.
void DescribeTwoByTwo(ZqTexture& texture) {
    texture.mName = "two.d3dtx";
    texture.mWidth = texture.mHeight = 2;
    texture.mNumMipLevels = 1;
    texture.mSurfaceFormat = eSurface_ARGB8;
}

uint32_t Texel(ZqTexture& texture, int index) {
    const std::vector<uint8_t> bytes = ReadSurface(texture, 0);
    uint32_t texel = 0;
    if (bytes.size() >= size_t(index + 1) * 4) std::memcpy(&texel, bytes.data() + index * 4, 4);
    return texel;
}

// --- Creation -----------------------------------------------------------------------------------------

TEST_F(TextureTest, SolidAndGradientTexturesHoldTheirTexels) {
    ZqTexture solid;
    ASSERT_TRUE(solid.CreateSolidTexture(Color(2.0f, -1.0f, 0.5f, 1.0f)));
    EXPECT_EQ(Texel(solid, 0), 0xFFFF007Fu);
    EXPECT_EQ(solid.mAlphaMode, 0);
    EXPECT_EQ(solid.mColorMode, 0);
    EXPECT_FALSE(solid.IsStreaming());
    EXPECT_TRUE(solid.IsFullyLoaded());

    const Color black(0, 0, 0, 1);
    const Color white(1, 1, 1, 1);
    struct Case {
        int mSteps;
        std::vector<std::pair<int, uint32_t>> mRuns;  // run length, texel
        float mCutoff;
    };
    const Case cases[] = {
        {3, {{22, 0xFF000000u}, {22, 0xFF7F7F7Fu}, {20, 0xFFFFFFFFu}}, 1.0f / 3.0f + 1.0f / 256.0f},
        {1, {{64, 0xFF000000u}}, 1.0f + 1.0f / 256.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mSteps);
        ZqTexture ramp;
        ASSERT_TRUE(ramp.CreateHorizontalGradientTexture(black, white, c.mSteps));
        std::vector<uint32_t> expected;
        for (const auto& [length, texel] : c.mRuns) expected.insert(expected.end(), size_t(length), texel);
        const std::vector<uint8_t> bytes = ReadSurface(ramp, 0);
        std::vector<uint32_t> texels(bytes.size() / 4);
        std::memcpy(texels.data(), bytes.data(), bytes.size());
        EXPECT_EQ(texels, expected);
        EXPECT_FLOAT_EQ(ramp.mToonGradientCutoff, c.mCutoff);
        EXPECT_EQ(ramp.mType, ZqTexture::eTxToonLookup);
    }
    ZqTexture none;
    EXPECT_FALSE(none.CreateHorizontalGradientTexture(black, white, 0));
    EXPECT_TRUE(none.IsEmpty());
}

TEST_F(TextureTest, TypeTableNamesAndGammas) {
    EXPECT_STREQ(ZqTexture::GetTextureTypeName(29), "InvalidMap");
    EXPECT_STREQ(ZqTexture::GetTextureTypeName(-1), "InvalidMap");
    EXPECT_STREQ(ZqTexture::GetTextureTypeName(20), "BrushNormalMap");
    EXPECT_STREQ(ZqTexture::GetTextureTypeName(15), "DiffuseColorMap");
    EXPECT_STREQ(ZqTexture::GetTextureTypeName(28), "NormalDxDyMap");
    EXPECT_EQ(ZqTexture::GetDefaultGammaForType(15), 1);
    EXPECT_EQ(ZqTexture::GetDefaultGammaForType(11), 0);
    EXPECT_EQ(ZqTexture::GetAllocationTypeForType(20), eGFXPlatformAllocation_NormalmapTexture);
    EXPECT_EQ(ZqTexture::GetAllocationTypeForType(24), eGFXPlatformAllocation_AOTexture);
    EXPECT_EQ(ZqTexture::GetAllocationTypeForType(40), eGFXPlatformAllocation_MiscTexture);
}

TEST_F(TextureTest, OneLockAtATimeAndEmptinessWithoutMips) {
    ZqTexture texture;
    ASSERT_TRUE(texture.CreateTexture(TextureParams(eSurface_ARGB8, 4, 4, 0)));
    EXPECT_EQ(texture.mNumMipLevels, 3u);
    EXPECT_EQ(texture.mNumSurfacesLoaded, 3u);
    ZqTextureBase::LockParams params;
    params.mbWriteAccess = true;
    ZqTextureBase::LockContext first;
    ZqTextureBase::LockContext second;
    ASSERT_NE(texture.Lock(first, params), nullptr);
    EXPECT_EQ(texture.Lock(second, params), nullptr);
    texture.Unlock(first);
    EXPECT_NE(texture.Lock(second, params), nullptr);
    texture.Unlock(second);
    EXPECT_FALSE(texture.CreateTexture(TextureParams(eSurface_ARGB8, 0, 4, 1)));
    EXPECT_EQ(texture.mWidth, 4u);

    ZqTexture described;
    described.mWidth = described.mHeight = 8;
    EXPECT_TRUE(described.IsEmpty());
    described.mNumMipLevels = 1;
    EXPECT_FALSE(described.IsEmpty());
}

TEST_F(TextureTest, ConversionBetweenAlphaAndLuminanceKeepsTheBytesAndFreeKeepsTheCounts) {
    ZqTexture texture;
    ASSERT_TRUE(texture.CreateTexture(TextureParams(eSurface_A8, 8, 4, 2)));
    FillSurfaces(texture);
    texture.mName = "alpha";
    texture.mUVScale = Vector2(2.0f, 2.0f);
    const std::vector<uint8_t> top = ReadSurface(texture, 0);
    const std::vector<uint8_t> small = ReadSurface(texture, 1);
    ASSERT_TRUE(texture.ConvertToFormat(eSurface_L8));
    EXPECT_EQ(texture.mSurfaceFormat, eSurface_L8);
    EXPECT_EQ(texture.mNumMipLevels, 2u);
    EXPECT_EQ(ReadSurface(texture, 0), top);
    EXPECT_EQ(ReadSurface(texture, 1), small);
    EXPECT_EQ(texture.mName, String("alpha"));

    ZqTexture copy(texture);
    EXPECT_EQ(ReadSurface(copy, 0), top);
    EXPECT_EQ(copy.mUVScale.x, 1.0f);  // the UV fields are not copied

    texture.Free();
    EXPECT_TRUE(texture.IsEmpty());
    EXPECT_EQ(texture.mSurfaceFormat, eSurface_Unknown);
    EXPECT_EQ(texture.mType, 0);
    EXPECT_EQ(texture.mNumSurfacesLoaded, 2u);
    EXPECT_EQ(texture._GetNumSurfacesToLoad(), 0u);
    EXPECT_FALSE(texture.IsValidImmediate());
}

TEST_F(TextureTest, ReflectedOperationsNameMeasureAndCountVideoMemory) {
    const MetaClassDescription* type = TextureType();
    EXPECT_STREQ(type->mpExtension, "d3dtx");
    EXPECT_NE(type->mClassFlags.load() & eClassFlagVideoMemory, 0u);
    ZqTexture texture;
    String name("renamed.d3dtx");
    EXPECT_EQ(PerformMetaOperation(&texture, type, nullptr, eMetaOpSetObjectName, &Meta::MetaOperation_SetObjectName,
                                   &name),
              eMetaOpResultSuccess);
    EXPECT_EQ(texture.mName, name);
    float length = 0.0f;
    EXPECT_EQ(PerformMetaOperation(&texture, type, nullptr, eMetaOpGetLength, &Meta::MetaOperation_GetLength, &length),
              eMetaOpResultSuccess);
    EXPECT_EQ(length, -1.0f);
    texture.mMemoryOwner.mUsage = 4096;
    uint32_t vram = 0;
    EXPECT_EQ(PerformMetaOperation(&texture, type, nullptr, eMetaOpGetEstimatedVramUsage,
                                   &Meta::MetaOperation_GetEstimatedVramUsage, &vram),
              eMetaOpResultSuccess);
    EXPECT_EQ(vram, 4096u);
    texture.mMemoryOwner.mUsage = 0;
}

std::vector<const ZqTexture*> gDestroyedTextures;
void RecordDestroyedTexture(ZqTexture& texture) { gDestroyedTextures.push_back(&texture); }

TEST_F(TextureTest, DestroyCallbacksRunOnceWhenATextureIsFreedOrDestroyed) {
    gDestroyedTextures.clear();
    ZqTexture freed;
    ZqTexture destroyed;
    for (ZqTexture* texture : {&freed, &destroyed}) {
        ASSERT_TRUE(texture->CreateSolidTexture(Color(1, 1, 1, 1)));
        texture->mDestroyCallbacks.AddCallbackBase(new FunctionImpl<void(ZqTexture&)>(&RecordDestroyedTexture));
    }
    freed.Free();
    freed.Free();
    destroyed.mResourceUsage = 2;
    destroyed.OnDestroyFromMainThread();
    EXPECT_EQ(gDestroyedTextures, (std::vector<const ZqTexture*>{&freed, &destroyed}));
    EXPECT_NE(destroyed.GetFlags() & ZqRenderResource::kFlag_NoGPUWait, 0u);
    EXPECT_EQ(freed.GetFlags() & ZqRenderResource::kFlag_NoGPUWait, 0u);
    gDestroyedTextures.clear();
}

// --- Stream -------------------------------------------------------------------------------------------

TEST_F(TextureTest, WritingStoresRegionsSmallestMipFirstAndReadingStreamsThemBack) {
    StartJobs();
    ZqTexture texture;
    ASSERT_TRUE(texture.CreateTexture(TextureParams(eSurface_ARGB8, 4, 4, 3)));
    texture.mName = "four.d3dtx";
    FillSurfaces(texture);
    const Ptr<DataStream> file = WriteTexture(texture);
    EXPECT_EQ(texture.mVersion, 7);

    ZqTexture back;
    ASSERT_EQ(ReadTexture(file, back), eMetaOpResultSuccess);
    ASSERT_EQ(back.mRegionHeaders.GetSize(), 3);
    const int mips[] = {2, 1, 0};
    const int pitches[] = {4, 8, 16};
    const int sizes[] = {4, 16, 64};
    int total = 0;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back.mRegionHeaders[i].mMipIndex, mips[i]);
        EXPECT_EQ(back.mRegionHeaders[i].mFaceIndex, 0);
        EXPECT_EQ(back.mRegionHeaders[i].mPitch, pitches[i]);
        EXPECT_EQ(back.mRegionHeaders[i].mDataSize, sizes[i]);
        total += back.mRegionHeaders[i].mDataSize;
    }
    EXPECT_EQ(total, 84);
    EXPECT_EQ(back.mName, String("four.d3dtx"));
    EXPECT_EQ(back.mNumMipLevels, 3u);
    EXPECT_TRUE(back.IsStreaming());
    EXPECT_EQ(back.mNumSurfacesLoaded, 0u);
    EXPECT_FALSE(back.IsValidImmediate());

    // The smallest level first (the texture is drawn this frame, so the merely requested second level
    // waits), then the rest when everything is asked for.
    back.UseForRenderingThisFrame();
    EXPECT_TRUE(back.SetRequiredMipLevel(1.0f));
    EXPECT_EQ(back.mNumSurfacesRequested, 2u);
    back.FinishAsyncLoading();
    EXPECT_EQ(back.mNumSurfacesLoaded, 1u);
    EXPECT_EQ(back.mNumMipLevelsAllocated, 3u);  // one level more than requested
    back.LoadFullTexture();
    EXPECT_TRUE(back.IsFullyLoaded());
    EXPECT_FALSE(back.IsStreaming());
    for (int mip = 0; mip < 3; ++mip) EXPECT_EQ(ReadSurface(back, mip), ReadSurface(texture, mip)) << mip;
}

TEST_F(TextureTest, ACubeMapWritesSixRegionsPerMipLevel) {
    ZqTexture cube;
    ASSERT_TRUE(cube.CreateTexture(TextureParams(eSurface_ARGB8, 2, 2, 2, eTextureLayout_Cube)));
    EXPECT_EQ(cube.mNumSurfacesLoaded, 12u);
    ZqTexture back;
    ASSERT_EQ(ReadTexture(WriteTexture(cube), back), eMetaOpResultSuccess);
    ASSERT_EQ(back.mRegionHeaders.GetSize(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(back.mRegionHeaders[i].mFaceIndex, i % 6) << i;
        EXPECT_EQ(back.mRegionHeaders[i].mMipIndex, i < 6 ? 1 : 0) << i;
    }
}

TEST_F(TextureTest, UnloadedSurfacesAreNotWritten) {
    ZqTexture described;
    DescribeTwoByTwo(described);
    const Ptr<DataStream> file = WriteTexture(described, eMetaOpResultNotHandled);
    ASSERT_NE(file, nullptr);
    EXPECT_LT(file->GetSize(), 64u);  // the header alone: nothing of the texture
}

TEST_F(TextureTest, StoredTexturesWithoutRegionsVersionOrWithAuxRecordsReadAsStored) {
    LinearHeap heap(4096);
    RenderFrameUpdateList list(heap, 1);
    ZqTexture::spResourceUpdateList = &list;
    const std::vector<uint8_t> texels(16, 0xAB);
    const ZqTexture::RegionStreamHeader region{0, 0, 1, 16, 8};

    // A texture that names no image stores no regions and does not stream.
    ZqTexture nothing;
    nothing.mName = "nothing.d3dtx";
    ZqTexture noRegions;
    ASSERT_EQ(ReadTexture(StoredTexture(nothing, {0, 0, 0}, {}, {}), noRegions), eMetaOpResultSuccess);
    EXPECT_FALSE(noRegions.IsStreaming());
    EXPECT_TRUE(noRegions.IsFullyLoaded());
    EXPECT_EQ(list.GetPendingStreamingRequests(), 0);

    ZqTexture description;
    DescribeTwoByTwo(description);

    ZqTexture versionZero;
    ASSERT_EQ(ReadTexture(StoredTexture(description, {1, 0, 16}, {region}, texels), versionZero),
              eMetaOpResultSuccess);
    EXPECT_TRUE(versionZero.IsStreaming());
    EXPECT_EQ(list.GetPendingStreamingRequests(), 0);
    description.mVersion = 7;
    ZqTexture versionSeven;
    ASSERT_EQ(ReadTexture(StoredTexture(description, {1, 0, 16}, {region}, texels), versionSeven),
              eMetaOpResultSuccess);
    EXPECT_EQ(list.GetPendingStreamingRequests(), 1);
    list.CancelTextureStreaming(&versionSeven);

    ZqTexture withAux;
    ASSERT_TRUE(withAux.CreateTexture(TextureParams(eSurface_ARGB8, 2, 2, 1)));
    for (int i = 0; i < 3; ++i) {
        ZqTexture::AuxiliaryData aux;
        aux.mType = Symbol(("aux" + std::to_string(i)).c_str());
        const uint8_t data[3] = {uint8_t(i), 7, 9};
        aux.mData.SetData(i + 1, data, 8);
        withAux.mAuxData.push_back(aux);
    }
    ZqTexture auxBack;
    ASSERT_EQ(ReadTexture(WriteTexture(withAux), auxBack), eMetaOpResultSuccess);
    ASSERT_EQ(auxBack.mAuxData.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(auxBack.mAuxData[size_t(i)].mType, Symbol(("aux" + std::to_string(i)).c_str()));
        EXPECT_EQ(auxBack.mAuxData[size_t(i)].mData.mDataSize, i + 1);
    }
    EXPECT_EQ(auxBack.mRegionHeaders.GetSize(), 1);
    EXPECT_TRUE(auxBack.IsStreaming());
}

TEST_F(TextureTest, HostileStoredTexturesAreRefused) {
    const std::vector<uint8_t> texels(16, 1);
    struct Case {
        const char* mWhat;
        uint32_t mWidth;
        uint32_t mMips;
        ZqTexture::StreamHeader mHeader;
        ZqTexture::RegionStreamHeader mRegion;
        MetaOpResult mExpected;
    };
    const Case cases[] = {
        {"sound", 2, 1, {1, 0, 16}, {0, 0, 1, 16, 8}, eMetaOpResultSuccess},
        {"a stored mip count of 0 reads as 1", 2, 1, {1, 0, 16}, {0, 0, 0, 16, 8}, eMetaOpResultSuccess},
        {"more regions than bytes", 2, 1, {100000, 0, 16}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"negative region count", 2, 1, {-1, 0, 16}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"face outside a 2D layout", 2, 1, {1, 0, 16}, {1, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"mip above the mip count", 2, 1, {1, 0, 16}, {0, 1, 1, 16, 8}, eMetaOpResultFailure},
        {"negative mip", 2, 1, {1, 0, 16}, {0, -1, 1, 16, 8}, eMetaOpResultFailure},
        {"size not rows times pitch", 2, 1, {1, 0, 12}, {0, 0, 1, 12, 8}, eMetaOpResultFailure},
        {"pitch below the row bytes", 2, 1, {1, 0, 8}, {0, 0, 1, 8, 4}, eMetaOpResultFailure},
        {"sizes not adding up", 2, 1, {1, 0, 20}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"region of several surfaces", 2, 1, {1, 0, 16}, {0, 0, 2, 16, 8}, eMetaOpResultFailure},
        {"width above what GL accepts", 16385, 1, {1, 0, 16}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"width above 65535", 70000, 1, {1, 0, 16}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"zero width", 0, 1, {1, 0, 16}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"zero mips", 2, 0, {1, 0, 16}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"no region for the one level", 2, 1, {0, 0, 0}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
        {"more mips than needed", 2, 3, {1, 0, 16}, {0, 0, 1, 16, 8}, eMetaOpResultFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ZqTexture description;
        DescribeTwoByTwo(description);
        description.mWidth = c.mWidth;
        description.mNumMipLevels = c.mMips;
        ZqTexture back;
        EXPECT_EQ(ReadTexture(StoredTexture(description, c.mHeader, {c.mRegion}, texels), back), c.mExpected);
        if (c.mExpected == eMetaOpResultSuccess) {
            EXPECT_EQ(back.mRegionHeaders[0].mMipCount, 1);
            EXPECT_TRUE(back.IsStreaming());
        }
    }
}

// Every level of every face must be stored, one region each in the writer's order, and the async section must
// hold their bytes; the description must name a known format and layout.
TEST_F(TextureTest, EveryLevelAndFaceMustBeStoredInOrder) {
    // A 4 x 4 ARGB8 texture of 3 levels: mips 2, 1, 0 of 4, 16 and 64 bytes.
    const ZqTexture::RegionStreamHeader mip2{0, 2, 1, 4, 4}, mip1{0, 1, 1, 16, 8}, mip0{0, 0, 1, 64, 16};
    struct Case {
        const char* mWhat;
        int32_t mFormat;
        int32_t mLayout;
        ZqTexture::StreamHeader mHeader;
        std::vector<ZqTexture::RegionStreamHeader> mRegions;
        size_t mBytes;
        MetaOpResult mExpected;
    };
    const Case cases[] = {
        {"sound", eSurface_ARGB8, eTextureLayout_2D, {3, 0, 84}, {mip2, mip1, mip0}, 84, eMetaOpResultSuccess},
        {"the largest level missing", eSurface_ARGB8, eTextureLayout_2D, {2, 0, 20}, {mip2, mip1}, 20,
         eMetaOpResultFailure},
        {"only the smallest level", eSurface_ARGB8, eTextureLayout_2D, {1, 0, 4}, {mip2}, 4, eMetaOpResultFailure},
        {"largest level first", eSurface_ARGB8, eTextureLayout_2D, {3, 0, 84}, {mip0, mip1, mip2}, 84,
         eMetaOpResultFailure},
        {"one level twice", eSurface_ARGB8, eTextureLayout_2D, {3, 0, 36}, {mip2, mip1, mip1}, 36,
         eMetaOpResultFailure},
        {"async section shorter than the regions", eSurface_ARGB8, eTextureLayout_2D, {3, 0, 84},
         {mip2, mip1, mip0}, 80, eMetaOpResultFailure},
        {"no async bytes at all", eSurface_ARGB8, eTextureLayout_2D, {3, 0, 84}, {mip2, mip1, mip0}, 0,
         eMetaOpResultFailure},
        {"a cube of one face's regions", eSurface_ARGB8, eTextureLayout_Cube, {3, 0, 84}, {mip2, mip1, mip0}, 84,
         eMetaOpResultFailure},
        {"unknown layout", eSurface_ARGB8, eTextureLayout_Unknown, {3, 0, 84}, {mip2, mip1, mip0}, 84,
         eMetaOpResultFailure},
        {"unknown format", eSurface_Unknown, eTextureLayout_2D, {3, 0, 84}, {mip2, mip1, mip0}, 84,
         eMetaOpResultFailure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mWhat);
        ZqTexture description;
        description.mName = "four.d3dtx";
        description.mWidth = description.mHeight = 4;
        description.mNumMipLevels = 3;
        description.mSurfaceFormat = c.mFormat;
        description.mTextureLayout = c.mLayout;
        ConsoleLineCapture console;
        ZqTexture back;
        EXPECT_EQ(ReadTexture(StoredTexture(description, c.mHeader, c.mRegions, std::vector<uint8_t>(c.mBytes, 7)),
                              back),
                  c.mExpected);
        if (c.mExpected == eMetaOpResultSuccess) {
            EXPECT_TRUE(back.IsStreaming());
            EXPECT_TRUE(console.Lines().empty());
            continue;
        }
        ASSERT_EQ(console.Lines().size(), 1u);
        EXPECT_EQ(console.Lines()[0].rfind("Texture \"four.d3dtx\" refused: ", 0), 0u) << console.Lines()[0];
        // Nothing of the refused file stays: no regions, no stream, nothing to allocate later.
        EXPECT_EQ(back.mRegionHeaders.GetSize(), 0);
        EXPECT_FALSE(back.IsStreaming());
    }
}

// Files of a few hundred bytes whose headers claim 16384 x 16384 with every level and store only the 1 x 1
// one: each is refused with one line when read, and nothing is ever allocated for it.
TEST_F(TextureTest, TinyFilesClaimingHugeTexturesAreRefusedBeforeAnyAllocation) {
    StartJobs();
    for (const char* name : {"room_floor.d3dtx", "room_wall.d3dtx", "table_wood.d3dtx"}) {
        SCOPED_TRACE(name);
        std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/" + name, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(bytes.empty());
        EXPECT_LT(bytes.size(), 300u);
        const Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol(name), bytes.data(), bytes.size());
        LinearHeap heap(4096);
        RenderFrameUpdateList list(heap, 1);
        ZqTexture::spResourceUpdateList = &list;
        mRecorder.Clear();
        ConsoleLineCapture console;
        ZqTexture texture;
        EXPECT_EQ(ReadTexture(file, texture), eMetaOpResultFailure);
        ASSERT_EQ(console.Lines().size(), 1u);
        EXPECT_NE(console.Lines()[0].find(std::string("Texture \"") + name + "\" refused: 16384 x 16384 with 15 levels "
                                          "needs"),
                  std::string::npos)
            << console.Lines()[0];
        EXPECT_EQ(list.GetPendingStreamingRequests(), 0);
        // Asking for every level afterwards allocates nothing either.
        texture.LoadFullTexture();
        EXPECT_FALSE(texture.IsStreaming());
        EXPECT_EQ(texture.mNumMipLevelsAllocated, 0u);
        EXPECT_TRUE(texture.mSurfaces.empty());
        EXPECT_TRUE(mRecorder.CallsOf(GLEntryPointId::GenTextures).empty());
        EXPECT_TRUE(mRecorder.CallsOf(GLEntryPointId::TexImage2D).empty());
        ZqTexture::spResourceUpdateList = nullptr;
    }
}

// --- Streaming ----------------------------------------------------------------------------------------

// A described 2D or cube texture of 10 mip levels (512 x 512 ARGB8) that does not stream.
void DescribeTenLevels(ZqTexture& texture, ZqTextureLayout layout = eTextureLayout_2D) {
    texture.mWidth = texture.mHeight = 512;
    texture.mNumMipLevels = 10;
    texture.mSurfaceFormat = eSurface_ARGB8;
    texture.mTextureLayout = layout;
}

TEST_F(TextureTest, MipLevelsRoundToRequiredAndRequestedCountsThatOnlyGrow) {
    struct Case {
        float mLevel;
        uint32_t mRequired;
        uint32_t mRequested;
    };
    for (const Case& c : {Case{2.4f, 2, 3}, Case{2.6f, 3, 3}, Case{-3.0f, 0, 1}}) {
        SCOPED_TRACE(c.mLevel);
        ZqTexture texture;
        DescribeTenLevels(texture);
        EXPECT_TRUE(texture.SetRequiredMipLevel(c.mLevel));
        EXPECT_EQ(texture.mNumSurfacesRequired, c.mRequired);
        EXPECT_EQ(texture.mNumSurfacesRequested, c.mRequested);
    }
    ZqTexture texture;
    DescribeTenLevels(texture, eTextureLayout_Cube);
    texture.SetRequiredMipLevel(5.0f);
    texture.SetRequiredMipLevel(2.0f);
    EXPECT_EQ(texture.mNumSurfacesRequired, 30u);
    texture.SetRequestedMipLevel(7.0f);
    EXPECT_EQ(texture.mNumSurfacesRequired, 30u);
    EXPECT_EQ(texture.mNumSurfacesRequested, 42u);
    texture.SetRequiredMipLevel(40.0f);
    EXPECT_EQ(texture.mNumSurfacesRequired, 60u);  // capped at the maximum

    // Without step-by-step residency every request asks for everything.
    RenderDevice::mRenderCaps &= ~uint32_t(RenderDevice::eRenderCap_TextureResidency);
    ZqTexture all;
    DescribeTenLevels(all);
    all.SetRequestedMipLevel(1.0f);
    EXPECT_EQ(all.mNumSurfacesRequired, 10u);
    EXPECT_EQ(all.mNumSurfacesRequested, 10u);
}

TEST_F(TextureTest, TextureQualityDropsTopLevelsExceptForSomeTypes) {
    struct Case {
        int mQuality;
        ZqTextureLayout mLayout;
        int32_t mType;
        uint32_t mSurfaces;
    };
    const Case cases[] = {
        {2, eTextureLayout_2D, ZqTexture::eTxStandard, 8},  {2, eTextureLayout_Cube, ZqTexture::eTxStandard, 48},
        {2, eTextureLayout_2D, ZqTexture::eTxEnvMap, 10},   {2, eTextureLayout_2D, ZqTexture::eTxToonLookup, 10},
        {-5, eTextureLayout_2D, ZqTexture::eTxStandard, 10}, {20, eTextureLayout_2D, ZqTexture::eTxStandard, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mQuality << " " << c.mLayout << " " << c.mType);
        RenderDevice::smTextureQuality = c.mQuality;
        ZqTexture texture;
        DescribeTenLevels(texture, c.mLayout);
        texture.mType = c.mType;
        EXPECT_EQ(texture._GetNumSurfacesToLoad(), c.mSurfaces);
    }
}

// A texture streaming three regions of the given sizes from a memory stream, all of them required.
struct StreamingTexture {
    explicit StreamingTexture(std::initializer_list<int> sizes) {
        texture.mWidth = texture.mHeight = 128;
        texture.mNumMipLevels = int(sizes.size());
        texture.mSurfaceFormat = eSurface_ARGB8;
        int mip = int(sizes.size()) - 1;
        int total = 0;
        for (int size : sizes) {
            ZqTexture::RegionStreamHeader* region = texture.mRegionHeaders.Push_Back();
            *region = {0, mip--, 1, size, 0};
            total += size;
        }
        bytes.assign(size_t(total), 0x5A);
        texture.SetDataStream(DataStreamFactory::CreateMemoryStream(Symbol("regions"), bytes.data(), bytes.size()));
    }
    std::vector<uint8_t> bytes;
    ZqTexture texture;
};

TEST_F(TextureTest, ReadsTakeRegionsUpTo64KiBOrOneWhenTheAsyncHeapIsFull) {
    StartJobs();
    {
        StreamingTexture streaming({40000, 30000, 10});
        ASSERT_TRUE(streaming.texture.SetRequireFullTexture());
        EXPECT_EQ(streaming.texture.mPendingRegionEnd, 2);
        EXPECT_TRUE(streaming.texture.IsAsyncLoading());
        streaming.texture.LoadFullTexture();
        EXPECT_EQ(streaming.texture.mNumSurfacesLoaded, 3u);
        EXPECT_FALSE(streaming.texture.IsStreaming());
    }
    uint32_t used = 0;
    uint32_t capacity = 0;
    AsyncHeap::GetStats(used, capacity);
    void* filler = AsyncHeap::Allocate(capacity - capacity / 20, 32);
    ASSERT_TRUE(AsyncHeap::IsFull());
    {
        StreamingTexture streaming({40000, 30000, 10});
        ASSERT_TRUE(streaming.texture.SetRequireFullTexture());
        EXPECT_EQ(streaming.texture.mPendingRegionEnd, 1);
        // Freeing waits for the read in flight but starts no other.
        streaming.texture.Free();
        EXPECT_FALSE(streaming.texture.IsAsyncLoading());
        EXPECT_EQ(streaming.texture.mNumSurfacesLoaded, 1u);
    }
    AsyncHeap::Free(filler);
}

TEST_F(TextureTest, AFailedReadEndsStreamingForGood) {
    StartJobs();
    StreamingTexture streaming({16, 64, 256});
    streaming.texture.mWidth = streaming.texture.mHeight = 8;
    streaming.texture.SetDataStream(
        DataStreamFactory::CreateMemoryStream(Symbol("short"), streaming.bytes.data(), 10));
    ASSERT_TRUE(streaming.texture.SetRequiredMipLevel(1.0f));
    streaming.texture.FinishAsyncLoading();
    EXPECT_FALSE(streaming.texture.IsStreaming());
    EXPECT_TRUE(streaming.texture.IsFullyLoaded());
    EXPECT_EQ(streaming.texture.mNumSurfacesLoaded, 0u);
    EXPECT_TRUE(streaming.texture.SetRequiredMipLevel(3.0f));
    EXPECT_FALSE(streaming.texture.IsAsyncLoading());
}

// Stored regions that end before the texture's surfaces do end streaming once they are read.
TEST_F(TextureTest, StreamingEndsWithTheLastStoredRegion) {
    StartJobs();
    StreamingTexture streaming({16, 64, 256});
    streaming.texture.mWidth = streaming.texture.mHeight = 8;
    streaming.texture.mRegionHeaders.SetSize(1);
    streaming.texture.LoadFullTexture();
    EXPECT_EQ(streaming.texture.mNumSurfacesLoaded, 1u);
    EXPECT_FALSE(streaming.texture.IsStreaming());
    EXPECT_TRUE(streaming.texture.IsFullyLoaded());
    EXPECT_FALSE(streaming.texture.IsAsyncLoading());
}

// A description that did not come from a checked read (made in memory here) cannot make streaming allocate
// beyond the budget either: the allocation is refused with one line and nothing is made.
TEST_F(TextureTest, StreamingNeverAllocatesBeyondTheBudget) {
    StartJobs();
    StreamingTexture streaming({4, 16, 64});
    streaming.texture.mName = "huge.d3dtx";
    streaming.texture.mWidth = streaming.texture.mHeight = 16384;
    streaming.texture.mNumMipLevels = 15;
    ConsoleLineCapture console;
    EXPECT_FALSE(streaming.texture.SetRequireFullTexture());
    EXPECT_EQ(streaming.texture.mNumMipLevelsAllocated, 0u);
    EXPECT_TRUE(streaming.texture.mSurfaces.empty());
    EXPECT_TRUE(mRecorder.CallsOf(GLEntryPointId::GenTextures).empty());
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_EQ(console.Lines()[0].rfind("Texture \"huge.d3dtx\" not streamed: ", 0), 0u) << console.Lines()[0];
    // Such levels can never be had, so streaming ends rather than trying again on every request.
    EXPECT_FALSE(streaming.texture.IsStreaming());
    EXPECT_TRUE(streaming.texture.IsFullyLoaded());
    EXPECT_TRUE(streaming.texture.SetRequireFullTexture());
    EXPECT_FALSE(streaming.texture.IsAsyncLoading());
    EXPECT_EQ(console.Lines().size(), 1u);
    // The budget is what the largest texture it is made for takes: 8192 x 8192 ARGB8 with every level.
    EXPECT_EQ(ZqTexture_Mac::GetStorageBytes(eSurface_ARGB8, 8192, 8192, 0, 14), ZqTexture_Mac::kMaxTextureBytes);
}

// A stored format the device has no GL form for can never stream: loading it fully ends its streaming with
// nothing allocated, instead of leaving it streaming with no read ever started.
TEST_F(TextureTest, AFormatTheDeviceLacksEndsStreamingWithNothingAllocated) {
    StartJobs();
    StreamingTexture streaming({4, 16, 64});
    streaming.texture.mSurfaceFormat = eSurface_DXT1;
    RenderDevice::smGLSurfaceFormat[eSurface_DXT1] = {};
    streaming.texture.LoadFullTexture();
    EXPECT_FALSE(streaming.texture.IsStreaming());
    EXPECT_TRUE(streaming.texture.IsFullyLoaded());
    EXPECT_FALSE(streaming.texture.IsAsyncLoading());
    EXPECT_EQ(streaming.texture.mNumSurfacesLoaded, 0u);
    EXPECT_TRUE(streaming.texture.mSurfaces.empty());
}

TEST_F(TextureTest, TheUpdateListAppliesRequestsAndStartsRequestedReadsAtTheFrameEnd) {
    StartJobs();
    ZqTexture texture;
    ASSERT_TRUE(texture.CreateTexture(TextureParams(eSurface_ARGB8, 4, 4, 3)));
    FillSurfaces(texture);
    const Ptr<DataStream> file = WriteTexture(texture);

    LinearHeap heap(4096);
    RenderFrameUpdateList list(heap, 1);
    ZqTexture::spResourceUpdateList = &list;
    ZqTexture loaded;
    ASSERT_EQ(ReadTexture(file, loaded), eMetaOpResultSuccess);
    EXPECT_EQ(list.GetPendingStreamingRequests(), 1);  // every level required once loaded
    RenderUpdateListResult result;
    EXPECT_EQ(list.BeginFrame(result, eRenderFrameWait_Block, 1), 0);
    list.EndFrame(1);
    EXPECT_TRUE(loaded.IsFullyLoaded());
    for (int mip = 0; mip < 3; ++mip) EXPECT_EQ(ReadSurface(loaded, mip), ReadSurface(texture, mip)) << mip;

    // A requested level is read only after the frame that asked, as the texture is not drawn in it.
    ZqTexture requested;
    ASSERT_EQ(ReadTexture(file, requested), eMetaOpResultSuccess);
    list.CancelTextureStreaming(&requested);
    requested.UseForRenderingThisFrame();
    EXPECT_TRUE(requested.SetRequestedMipLevel(2.0f));
    EXPECT_FALSE(requested.IsAsyncLoading());
    ZqTexture::AdvanceRenderFame();
    requested.ResumeAsyncLoading();
    EXPECT_TRUE(requested.IsAsyncLoading());
    requested.FinishAsyncLoading();
    EXPECT_EQ(requested.mNumSurfacesLoaded, 2u);
}

}  // namespace

namespace {

// What the render-thread side of the stress test works on.
struct StreamingStressWork {
    std::vector<std::unique_ptr<ZqTexture>> mTextures;
};

int StreamOnRenderThread(void* data) {
    auto* work = static_cast<StreamingStressWork*>(data);
    for (auto& texture : work->mTextures) texture->SetRequireFullTexture();
    for (;;) {
        JobCallbacks::Get()->CallCallbacks(ZqRenderResource::kThreadType_Render);
        bool busy = false;
        for (auto& texture : work->mTextures) busy = busy || texture->IsAsyncLoading();
        if (!busy) return 0;
        std::this_thread::yield();
    }
}

// Reads run on job workers (writing into locked texels or read buffers) while their completions run on a
// render thread of their own: one region per read, many textures at once.
TEST_F(TextureTest, CompletionsOnTheRenderThreadInstallEverySurface) {
    StartJobs();
    ZqTexture source;
    ASSERT_TRUE(source.CreateTexture(TextureParams(eSurface_ARGB8, 64, 64, 0)));
    FillSurfaces(source);
    const Ptr<DataStream> file = WriteTexture(source);
    uint32_t used = 0;
    uint32_t capacity = 0;
    AsyncHeap::GetStats(used, capacity);
    void* filler = AsyncHeap::Allocate(capacity - capacity / 20, 32);
    ASSERT_TRUE(AsyncHeap::IsFull());
    for (int round = 0; round < 3; ++round) {
        StreamingStressWork work;
        for (int i = 0; i < 8; ++i) {
            work.mTextures.push_back(std::make_unique<ZqTexture>());
            ASSERT_EQ(ReadTexture(file, *work.mTextures.back()), eMetaOpResultSuccess);
        }
        ThreadParams params;
        params.mName = "TextureStress";
        params.mpEntryFunction = &StreamOnRenderThread;
        params.mpUserData = &work;
        params.mThreadType = ZqRenderResource::kThreadType_Render;
        params.mStackSize = 0x40000;
        Thread* thread = Thread::Create(params);
        thread->Wait();
        delete thread;
        for (auto& texture : work.mTextures) {
            ASSERT_TRUE(texture->IsFullyLoaded());
            EXPECT_EQ(texture->mNumSurfacesLoaded, 7u);
            for (int mip = 0; mip < 7; ++mip) EXPECT_EQ(ReadSurface(*texture, mip), ReadSurface(source, mip));
        }
    }
    AsyncHeap::Free(filler);
}

}  // namespace
