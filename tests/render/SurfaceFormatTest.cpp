// Surface formats, mip-chain arithmetic, block conversions, texture matrices and the texture base.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/math/Matrix4.h"
#include "render/TextureMatrix.h"
#include "render/TextureUtility.h"
#include "render/ZqSurfaceFormat.h"
#include "render/ZqTextureBase.h"

namespace {

TEST(SurfaceFormat, DescriptionsAndCompression) {
    struct Row {
        int32_t format;
        ZqSurfaceFormatDesc desc;
        bool compressed;
    };
    const Row rows[] = {
        {eSurface_ARGB8, {1, 1, 32, 32, 4}, false},
        {eSurface_RGBA32F, {1, 1, 128, 128, 16}, false},
        {38, {1, 1, 32, 32, 4}, false},
        {eSurface_DXT1, {4, 4, 64, 4, 8}, true},
        {eSurface_DXT5, {4, 4, 128, 8, 16}, true},
        {eSurface_PVRTC2, {4, 8, 64, 2, 32}, true},
        {eSurface_PVRTC4a, {4, 4, 64, 4, 32}, true},
        {96, {4, 4, 64, 4, 8}, false},
        {97, {4, 4, 128, 8, 16}, false},
        {98, {4, 4, 128, 8, 16}, false},
        {112, {4, 4, 64, 4, 8}, false},
        {115, {4, 4, 128, 8, 16}, false},
        {128, {1, 1, 32, 32, 4}, false},
        {9, {1, 1, 0, 0, 1}, false},
        {eSurface_Unknown, {1, 1, 0, 0, 1}, false},
        {72, {1, 1, 0, 0, 1}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.format);
        const ZqSurfaceFormatDesc d = ZqSurfaceFormat_GetDesc(static_cast<ZqSurfaceFormat>(row.format));
        EXPECT_EQ(d.mBlockWidth, row.desc.mBlockWidth);
        EXPECT_EQ(d.mBlockHeight, row.desc.mBlockHeight);
        EXPECT_EQ(d.mBitsPerBlock, row.desc.mBitsPerBlock);
        EXPECT_EQ(d.mBitsPerPixel, row.desc.mBitsPerPixel);
        EXPECT_EQ(d.mMinBytes, row.desc.mMinBytes);
        ZqTextureBase texture;
        texture.mSurfaceFormat = row.format;
        EXPECT_EQ(texture.IsCompressed(), row.compressed);
    }
}

TEST(SurfaceFormat, ChainBytesAndMipCounts) {
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_2D, eSurface_ARGB8, 4, 4, 0), 84u);
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_Cube, eSurface_ARGB8, 4, 4, 0), 504u);
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_2D, eSurface_DXT1, 8, 8, 0), 40u);
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_2D, eSurface_ARGB8, 4, 4, 1), 64u);
    // The largest size is still counted in full, past 32 bits: 65535^2 x 16 bytes x 6 faces.
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_Cube, eSurface_RGBA32F, 65535, 65535, 1),
              65535ull * 65535ull * 16ull * 6ull);
    // Refused: too large, negative, more levels than the size allows, unknown layout.
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_2D, eSurface_ARGB8, 70000, 70000, 0), 0u);
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_2D, eSurface_ARGB8, -4, 4, 0), 0u);
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_2D, eSurface_ARGB8, 4, 4, 4), 0u);
    EXPECT_EQ(ZqSurfaceFormat_GetSurfaceBytes(eTextureLayout_Unknown, eSurface_ARGB8, 4, 4, 0), 0u);

    EXPECT_EQ(TextureUtility::GetNumMipLevelsNeeded(eSurface_ARGB8, 256, 256), 9);
    EXPECT_EQ(TextureUtility::GetNumMipLevelsNeeded(eSurface_DXT1, 256, 256), 7);
    EXPECT_EQ(TextureUtility::GetNumMipLevelsNeeded(eSurface_ARGB8, 64, 1), 1);
    EXPECT_EQ(TextureUtility::GetNumMipLevelsNeeded(eSurface_PVRTC2, 64, 64), 4);  // 4 x 8 blocks

    struct MipCase {
        int width, height, mip, outWidth, outHeight;
    };
    for (const MipCase& c : {MipCase{10, 3, 2, 2, 1}, MipCase{10, 3, 0, 10, 3}, MipCase{10, 3, -1, 10, 3},
                             MipCase{10, 3, 0x7FFFFFFF, 1, 1}}) {
        int w = -1, h = -1;
        TextureUtility::GetMipSize(c.width, c.height, c.mip, w, h);
        EXPECT_EQ(w, c.outWidth) << c.mip;
        EXPECT_EQ(h, c.outHeight) << c.mip;
    }
}

TEST(SurfaceFormat, MipRecords) {
    using Mip = TextureUtility::MipSizeData::Mip;
    TextureUtility::MipSizeData data;
    const ZqSurfaceFormatDesc dxt1 = ZqSurfaceFormat_GetDesc(eSurface_DXT1);
    ASSERT_TRUE(data.ComputeMipsData(dxt1, 8, 8, 16, false, 1));
    const Mip expected[] = {
        {8, 8, 2, 2, 16, 0, 0}, {4, 4, 1, 1, 8, 1, 32}, {2, 2, 1, 1, 8, 2, 40}, {1, 1, 1, 1, 8, 3, 48}};
    ASSERT_EQ(data.mNumMips, 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        const Mip& m = data.mMips[i];
        const Mip& e = expected[i];
        EXPECT_EQ(std::vector<uint32_t>({m.mWidth, m.mHeight, m.mBlocksWide, m.mBlockRows, m.mRowBytes,
                                         m.mMipIndex, m.mOffset}),
                  std::vector<uint32_t>({e.mWidth, e.mHeight, e.mBlocksWide, e.mBlockRows, e.mRowBytes,
                                         e.mMipIndex, e.mOffset}))
            << i;
    }
    EXPECT_EQ(data.mTotalSize, 56u);

    ASSERT_TRUE(data.ComputeMipsData(dxt1, 8, 8, 16, true, 1));
    for (uint32_t i = 0; i < data.mNumMips; ++i) {
        EXPECT_EQ(data.mMips[i].mBlocksWide, 2);
        EXPECT_EQ(data.mMips[i].mRowBytes, 16u);
    }
    EXPECT_EQ(data.mTotalSize, 80u);

    // maxMips caps the records; more than 16 are never made.
    ASSERT_TRUE(data.ComputeMipsData(dxt1, 8, 8, 2, false, 1));
    EXPECT_EQ(data.mNumMips, 2u);
    EXPECT_EQ(data.mTotalSize, 40u);
    ASSERT_TRUE(data.ComputeMipsData(ZqSurfaceFormat_GetDesc(eSurface_A8), 32768, 32768, 100, false, 1));
    EXPECT_EQ(data.mNumMips, 16u);
    // A row wider than 65535 bytes keeps its size.
    ASSERT_TRUE(data.ComputeMipsData(ZqSurfaceFormat_GetDesc(eSurface_ARGB8), 16384, 1, 1, false, 1));
    EXPECT_EQ(data.mMips[0].mRowBytes, 65536u);

    // Refused without records: zero or too large sizes, a bad alignment, a chain past 32 bits.
    const ZqSurfaceFormatDesc rgba32f = ZqSurfaceFormat_GetDesc(eSurface_RGBA32F);
    EXPECT_FALSE(data.ComputeMipsData(dxt1, 0, 8, 16, false, 1));
    EXPECT_FALSE(data.ComputeMipsData(dxt1, 70000, 8, 16, false, 1));
    EXPECT_FALSE(data.ComputeMipsData(dxt1, 8, 8, 16, false, 3));
    EXPECT_FALSE(data.ComputeMipsData(dxt1, 8, 8, 16, false, 0));
    EXPECT_FALSE(data.ComputeMipsData(rgba32f, 65535, 65535, 16, false, 1));
    EXPECT_EQ(data.mNumMips, 0u);
    EXPECT_EQ(data.mTotalSize, 0u);
}

TEST(SurfaceFormat, DXT5BlockConversions) {
    // 5 x 5 texels are 2 x 2 blocks.
    std::vector<uint8_t> alpha(32);
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i + 1);
    std::vector<uint8_t> full(64 + 1, 0xCC);
    ASSERT_TRUE(TextureUtility::ConvertDXT5AToDXT5(full.data(), 64, alpha.data(), alpha.size(), 5, 5));
    for (int block = 0; block < 4; ++block)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(full[block * 16 + i], i < 8 ? alpha[block * 8 + i] : 0) << block << " " << i;
    EXPECT_EQ(full[64], 0xCC);  // nothing past the 64 bytes

    std::vector<uint8_t> back(32, 0);
    ASSERT_TRUE(TextureUtility::ConvertDXT5ToDXT5A(back.data(), back.size(), full.data(), 64, 5, 5));
    EXPECT_EQ(back, alpha);

    // A destination or source one byte short is left untouched.
    std::vector<uint8_t> small(63, 0xEE);
    EXPECT_FALSE(TextureUtility::ConvertDXT5AToDXT5(small.data(), small.size(), alpha.data(), 32, 5, 5));
    EXPECT_EQ(small, std::vector<uint8_t>(63, 0xEE));
    EXPECT_FALSE(TextureUtility::ConvertDXT5AToDXT5(full.data(), 64, alpha.data(), 31, 5, 5));
    EXPECT_FALSE(TextureUtility::ConvertDXT5ToDXT5A(small.data(), 31, full.data(), 64, 5, 5));
}

TEST(SurfaceFormat, TextureMatrices) {
    TextureMatrix m;
    TextureMatrixUtil::BuildSubRect(m, {0.25f, 0.5f}, {0.75f, 1.0f}, {0.0f, 0.0f}, {1.0f, 1.0f});
    EXPECT_FLOAT_EQ(m.Transform({0, 0}).x, 0.25f);
    EXPECT_FLOAT_EQ(m.Transform({0, 0}).y, 0.5f);
    EXPECT_FLOAT_EQ(m.Transform({1, 1}).x, 0.75f);
    EXPECT_FLOAT_EQ(m.Transform({1, 1}).y, 1.0f);

    // Scale 2 about (0.5, 0.5), then a quarter turn about the origin, then offset (1, 0), then post scale 3.
    TextureMatrixParams p;
    p.mScale = {2.0f, 2.0f};
    p.mScalePivot = {0.5f, 0.5f};
    p.mRotationDegrees = 90.0f;
    p.mOffset = {1.0f, 0.0f};
    p.mPostScale = {3.0f, 3.0f};
    p.mPostOffset = {0.0f, 0.5f};
    TextureMatrixUtil::Build(m, p);
    // (1, 0.5) scales to (1.5, 0.5), turns to (-0.5, 1.5) or (0.5, -1.5) depending on the turn's sense.
    const Vector2 out = m.Transform({1.0f, 0.5f});
    const Vector2 scaled{1.5f, 0.5f};
    Matrix4 turn;
    MatrixRotation(turn, Quaternion(Vector3::Forward, 3.14159265f / 2));
    const Vector3 turned = TransformPoint(Vector3(scaled.x, scaled.y, 0.0f), turn);
    EXPECT_NEAR(out.x, (turned.x + 1.0f) * 3.0f, 1e-5f);
    EXPECT_NEAR(out.y, turned.y * 3.0f + 0.5f, 1e-5f);

    // Shear about its pivot: x' = x + 0.5 (y - 1), y' = y + 0.25 (x - 2).
    TextureMatrixParams s;
    s.mShear = {0.5f, 0.25f};
    s.mShearPivot = {2.0f, 1.0f};
    TextureMatrixUtil::Build(m, s);
    EXPECT_NEAR(m.Transform({3.0f, 5.0f}).x, 3.0f + 0.5f * 4.0f, 1e-5f);
    EXPECT_NEAR(m.Transform({3.0f, 5.0f}).y, 5.0f + 0.25f * 1.0f, 1e-5f);
}

TEST(SurfaceFormat, FormatSets) {
    ZqSurfaceFormatSet::Initialize();
    ZqSurfaceFormatSet set;
    set.AddFormat(eSurface_DXT5);
    set.AddFormat(eSurface_Unnamed128);
    EXPECT_TRUE(set.TestFormat(eSurface_DXT5));
    EXPECT_EQ(set.mBits[2], 1u << 2);
    EXPECT_EQ(set.mBits[4], 1u);
    set.RemoveFormat(eSurface_DXT5);
    EXPECT_FALSE(set.TestFormat(eSurface_DXT5));
    EXPECT_TRUE(ZqSurfaceFormatSet::smAllFormats.TestFormat(eSurface_ARGB8));
    EXPECT_FALSE(ZqSurfaceFormatSet::smEmptyFormats.TestFormat(eSurface_ARGB8));
    EXPECT_FALSE(ZqSurfaceFormatSet::smAllFormats.TestFormat(eSurface_Unknown));
    EXPECT_FALSE(ZqSurfaceFormatSet::smAllFormats.TestFormat(static_cast<ZqSurfaceFormat>(160)));
}

TEST(TextureBase, ConstructionLockContextAndCreateParams) {
    ZqSamplerStateBlock::Initialize();
    ZqTextureBase texture;
    EXPECT_EQ(texture.mSurfaceFormat, eSurface_Unknown);
    EXPECT_EQ(texture.mSurfaceGamma, -1);
    EXPECT_EQ(texture.mTextureLayout, eTextureLayout_2D);
    EXPECT_EQ(texture.mWidth, 0u);
    EXPECT_EQ(texture.mSamplerState, ZqSamplerStateBlock::kDefault);
    EXPECT_EQ(texture.mMemoryOwner.mUsage, 0u);

    ZqTextureBase::LockContext lock;
    lock.mPitch = 5;
    lock.mMipIndex = 3;
    lock.mbWriteAccess = true;
    lock.Reset();
    EXPECT_EQ(lock.mpData, nullptr);
    EXPECT_EQ(lock.mPitch, 0);
    EXPECT_EQ(lock.mSurfaceFormat, -1);
    EXPECT_EQ(lock.mMipIndex, -1);
    EXPECT_FALSE(lock.mbWriteAccess);
    lock.mBlocksWide = 3;
    lock.mBitsPerBlock = 12;
    EXPECT_EQ(lock.GetRowBytes(), 5u);  // ceil(36 / 8)

    ZqTextureBase::CreateParams create;
    create.mSurfaceFormat = eSurface_DXT1;
    create.mWidth = 256;
    create.mHeight = 256;
    EXPECT_TRUE(create.IsValid());
    EXPECT_EQ(create.GetNumMipLevels(), 7);
    create.mNumMipLevels = 7;
    EXPECT_TRUE(create.IsValid());
    create.mNumMipLevels = 8;
    EXPECT_FALSE(create.IsValid());
    create.mNumMipLevels = 0;
    create.mTextureLayout = 2;
    EXPECT_FALSE(create.IsValid());
}

TEST(TextureBase, TopLoadedLevel) {
    struct Case {
        int32_t layout;
        uint32_t allocated, loaded, lod;
    };
    // Largest loaded level within the allocated ones; nothing loaded points at the smallest.
    for (const Case& c : {Case{eTextureLayout_2D, 9, 9, 0}, Case{eTextureLayout_2D, 9, 3, 6},
                          Case{eTextureLayout_2D, 9, 0, 8}, Case{eTextureLayout_Cube, 4, 12, 2},
                          Case{eTextureLayout_Cube, 4, 5, 3}}) {
        ZqTextureBase texture;
        texture.mTextureLayout = c.layout;
        texture.mNumMipLevelsAllocated = c.allocated;
        texture.mNumSurfacesLoaded = c.loaded;
        EXPECT_EQ(texture.GetLOD(), c.lod) << c.allocated << " " << c.loaded;
    }
}

// Memory statistics double: records what the texture asks for.
struct MemoryStatsDouble {
    static inline int sCalls = 0;
    static inline bool sContext = true;
    static bool HasContext() { return sContext; }
    static void SetType(GFXPlatformMemoryOwner& owner, GFXPlatformAllocationType type) {
        ++sCalls;
        owner.mAllocationType = type;
    }
    static void SetUsage(GFXPlatformMemoryOwner& owner, uint32_t bytes) {
        ++sCalls;
        owner.mUsage = bytes;
    }
};

TEST(TextureBase, VideoMemoryAccounting) {
    const GFXResourceServices saved = GFXResourceServices::sServices;
    GFXResourceServices::sServices.mpHasGraphicsContext = &MemoryStatsDouble::HasContext;
    GFXResourceServices::sServices.mpSetAllocationType = &MemoryStatsDouble::SetType;
    GFXResourceServices::sServices.mpSetMemoryUsage = &MemoryStatsDouble::SetUsage;
    MemoryStatsDouble::sCalls = 0;
    MemoryStatsDouble::sContext = true;
    {
        ZqTextureBase texture;
        texture.SetGFXAllocationType(eGFXPlatformAllocation_DiffuseTexture);
        texture.SetEstimatedVramUsage(1000);
        texture.AddEstimatedVramUsage(24);
        EXPECT_EQ(texture.mMemoryOwner.mAllocationType, eGFXPlatformAllocation_DiffuseTexture);
        EXPECT_EQ(texture.mMemoryOwner.mUsage, 1024u);
        EXPECT_EQ(MemoryStatsDouble::sCalls, 3);
    }
    EXPECT_EQ(MemoryStatsDouble::sCalls, 4);  // the destructor took the usage out

    MemoryStatsDouble::sContext = false;
    {
        ZqTextureBase texture;
        texture.SetEstimatedVramUsage(1000);
        EXPECT_EQ(texture.mMemoryOwner.mUsage, 0u);
    }
    EXPECT_EQ(MemoryStatsDouble::sCalls, 4);
    GFXResourceServices::sServices = saved;
}

}  // namespace
