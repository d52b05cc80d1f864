// The GL texture layers: surface sizes, creation, mip growth, locking, the sampler-state cache and binding
// through the graphics platform. Recorder tests without forwarding need no context; the pixel tests draw and
// read back on the headless context.
#include <cstring>
#include <set>
#include <utility>

#include "GFXPlatformSupport.h"
#include "render/ZqTexture_GL.h"

namespace {

// The device's GL forms of the formats used here, put back afterwards.
class TextureFormats {
public:
    TextureFormats() {
        ZqRenderStateBlock::Initialize();
        ZqSamplerStateBlock::Initialize();
        std::memcpy(mSaved, RenderDevice::smGLSurfaceFormat, sizeof mSaved);
        RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
        RenderDevice::smGLSurfaceFormat[eSurface_DXT1] = {0, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT};
        RenderDevice::smGLSurfaceFormat[eSurface_DXT3] = {};  // not available on this "GPU"
    }
    ~TextureFormats() { std::memcpy(RenderDevice::smGLSurfaceFormat, mSaved, sizeof mSaved); }

private:
    RenderDevice::GLSurfaceFormat mSaved[RenderDevice::kNumGLSurfaceFormats];
};

ZqTextureBase::CreateParams Params(ZqSurfaceFormat format, int width, int height, int mips, int usage = 0) {
    ZqTextureBase::CreateParams params;
    params.mSurfaceFormat = format;
    params.mWidth = uint16_t(width);
    params.mHeight = uint16_t(height);
    params.mNumMipLevels = uint16_t(mips);
    params.mResourceUsage = usage;
    return params;
}

// A texture that frees its GL objects at the end of the test.
struct ScopedTexture : ZqTexture_Mac {
    ~ScopedTexture() override { InternalFree(); }
};

std::vector<uint32_t> SurfaceSizes(const ZqTexture_Mac& texture) {
    std::vector<uint32_t> sizes;
    for (const ZqTexture_Mac::Surface& surface : texture.mSurfaces) sizes.push_back(surface.mSize);
    return sizes;
}

// {GL level, width} of every texture image the recorder saw defined.
std::set<std::pair<int, int>> SpecifiedLevels(const GLRecorder& recorder, GLEntryPointId entry) {
    std::set<std::pair<int, int>> levels;
    for (const GLRecordedCall& call : recorder.CallsOf(entry))
        levels.insert({int(call.mArgs[1]), int(call.mArgs[3])});
    return levels;
}

// The values sent for one texture parameter, in order.
std::vector<int> ParameterValues(const GLRecorder& recorder, GLenum name) {
    std::vector<int> values;
    for (const GLRecordedCall& call : recorder.CallsOf(GLEntryPointId::TexParameteri))
        if (GLenum(call.mArgs[1]) == name) values.push_back(int(call.mArgs[2]));
    return values;
}

TEST(TextureGL, SurfacesFollowTheBlockGeometry) {
    TextureFormats formats;
    GLRecorder recorder(false);
    ScopedTexture dxt;
    ASSERT_TRUE(dxt.InternalCreateTexture(Params(eSurface_DXT1, 256, 256, 9)));
    // Smallest level first.
    EXPECT_EQ(SurfaceSizes(dxt), (std::vector<uint32_t>{8, 8, 8, 32, 128, 512, 2048, 8192, 32768}));
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::CompressedTexImage2D).size(), 9u);
    for (const ZqTexture_Mac::Surface& surface : dxt.mSurfaces)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(surface.mpData) % 32, 0u);

    uint32_t pitch = 0;
    EXPECT_EQ(ZqTexture_Mac::GetSurfaceSize(eSurface_ARGB8, 100, 60, &pitch), 24000u);
    EXPECT_EQ(pitch, 400u);
    // The largest 16-bit size does not overflow.
    EXPECT_EQ(ZqTexture_Mac::GetSurfaceSize(eSurface_ARGB8, 65535, 65535, &pitch),
              65535ull * 65535ull * 4ull);

    // A format without a GL form is refused without a GL call.
    recorder.Clear();
    ScopedTexture unknown;
    EXPECT_FALSE(unknown.InternalCreateTexture(Params(eSurface_DXT3, 16, 16, 1)));
    EXPECT_TRUE(recorder.CallsOf(GLEntryPointId::GenTextures).empty());
}

TEST(TextureGL, TooLargeATextureIsRefusedBeforeAnythingIsAllocated) {
    TextureFormats formats;
    GLRecorder recorder(false);
    ZqTexture_Mac::smMaxTextureSize = 64;
    ScopedTexture texture;
    EXPECT_FALSE(texture.InternalCreateTexture(Params(eSurface_ARGB8, 128, 128, 1)));
    EXPECT_TRUE(texture.InternalCreateTexture(Params(eSurface_ARGB8, 64, 32, 1)));
    ZqTexture_Mac::smMaxTextureSize = 0;
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::GenTextures).size(), 1u);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::TexImage2D).size(), 1u);
    EXPECT_EQ(texture.mSurfaces.size(), 1u);
}

TEST(TextureGL, GrowthUploadsTheOldSurfacesBelowTheNewLevels) {
    TextureFormats formats;
    GLRecorder recorder(false);
    ScopedTexture texture;
    texture.mSurfaceFormat = eSurface_ARGB8;
    texture.mWidth = texture.mHeight = 512;
    texture.mNumMipLevels = 10;
    ASSERT_TRUE(texture.InternalAllocateMipLevel(4));
    std::vector<void*> old;
    for (const ZqTexture_Mac::Surface& surface : texture.mSurfaces) old.push_back(surface.mpData);
    recorder.Clear();

    ASSERT_TRUE(texture.InternalAllocateMipLevel(6));
    EXPECT_EQ(texture.mNumMipLevelsAllocated, 6u);
    EXPECT_EQ(SpecifiedLevels(recorder, GLEntryPointId::TexImage2D),
              (std::set<std::pair<int, int>>{{0, 32}, {1, 16}, {2, 8}, {3, 4}, {4, 2}, {5, 1}}));
    EXPECT_EQ(ParameterValues(recorder, GL_TEXTURE_MAX_LEVEL), std::vector<int>{5});
    // The new GL texture gets its filters, whatever the old one had.
    EXPECT_EQ(ParameterValues(recorder, GL_TEXTURE_MIN_FILTER).size(), 1u);
    ASSERT_EQ(texture.mSurfaces.size(), 6u);
    for (size_t i = 0; i < old.size(); ++i) EXPECT_EQ(texture.mSurfaces[i].mpData, old[i]);
    EXPECT_EQ(texture.mSurfaces[4].mWidth, 16u);
    EXPECT_EQ(texture.mSurfaces[5].mWidth, 32u);

    // Not above the resident count: nothing happens.
    recorder.Clear();
    EXPECT_TRUE(texture.InternalAllocateMipLevel(5));
    EXPECT_TRUE(recorder.Calls().empty());

    // Only resident levels can be locked (level 3 is 64 x 64, not resident).
    ZqTextureBase::LockContext lock;
    ZqTextureBase::LockParams params;
    params.mbWriteAccess = true;
    params.mMipIndex = 3;
    EXPECT_FALSE(texture.InternalLock(lock, params));
    params.mMipIndex = 4;
    ASSERT_TRUE(texture.InternalLock(lock, params));
    EXPECT_EQ(lock.mBlocksWide, 32);
    EXPECT_EQ(lock.mPitch, 128);
    EXPECT_EQ(lock.mBitsPerBlock, 32);
    params.mMipIndex = 10;
    EXPECT_FALSE(texture.InternalLock(lock, params));
}

class TextureGLOnContext : public GFXPlatformOnContext {
protected:
    TextureFormats mFormats;
};

TEST_F(TextureGLOnContext, SamplerStateAndBindingsAreSentOnce) {
    StartPlatform(false, RenderDevice::eRenderCap_Trilinear);
    GFXPlatformShader* pixel = MakeShader(
        "uniform sampler2D S0;\nvoid main(){gl_FragColor=texture2D(S0,vec2(0.5));}\n", true, {1u << 16});
    GFXPlatformShader* vertex = MakeShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false);
    GFXPlatformProgramParams programParams{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
    ASSERT_NE(program, nullptr);
    ZqSamplerStateBlock filtered = ZqSamplerStateBlock::kDefault;
    filtered.InternalSetSamplerState(eSamplerState_Filtered, 1);
    ZqSamplerStateBlock nearest = filtered;
    nearest.InternalSetSamplerState(eSamplerState_Filtered, 0);
    ZqSamplerStateBlock own = nearest;
    own.InternalSetSamplerState(eSamplerState_WrapU, 2);
    ScopedTexture single, chain;
    single.mSamplerState = chain.mSamplerState = own;
    ASSERT_TRUE(single.InternalCreateTexture(Params(eSurface_ARGB8, 4, 4, 1)));
    ASSERT_TRUE(chain.InternalCreateTexture(Params(eSurface_ARGB8, 4, 4, 3)));
    const ZqEffectParameterType sampler = ZqEffectParameterType(eEffectParameter_FirstSampler);

    GLRecorder recorder;
    GFXPlatform::BindProgram(program);
    recorder.Clear();
    GFXPlatform_BindProgramTexture(sampler, &single, filtered);
    EXPECT_EQ(ParameterValues(recorder, GL_TEXTURE_MIN_FILTER), std::vector<int>{GL_LINEAR});
    recorder.Clear();
    GFXPlatform_BindProgramTexture(sampler, &single, filtered);
    EXPECT_EQ(recorder.Names(), std::vector<std::string>{});

    GFXPlatform_BindProgramTexture(sampler, &chain, filtered);
    GFXPlatform_BindProgramTexture(sampler, &chain, nearest);
    EXPECT_EQ(ParameterValues(recorder, GL_TEXTURE_MIN_FILTER),
              (std::vector<int>{GL_LINEAR_MIPMAP_LINEAR, GL_NEAREST_MIPMAP_NEAREST}));
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::BindTexture).size(), 1u);

    // A freed texture's name may come back for a new one: the new one is bound, not taken as bound.
    chain.InternalFree();
    ScopedTexture next;
    ASSERT_TRUE(next.InternalCreateTexture(Params(eSurface_ARGB8, 4, 4, 1)));
    recorder.Clear();
    GFXPlatform_BindProgramTexture(sampler, &next, filtered);
    ASSERT_EQ(recorder.CallsOf(GLEntryPointId::BindTexture).size(), 1u);
    EXPECT_EQ(uint32_t(recorder.CallsOf(GLEntryPointId::BindTexture)[0].mArgs[1]), next.mGLTexture);

    // A resolve texture is made once; a copy takes the GL objects and the surfaces.
    ScopedTexture target;
    ASSERT_TRUE(target.InternalCreateTexture(Params(eSurface_ARGB8, 8, 8, 1, 3)));
    EXPECT_TRUE(target.mSurfaces.empty());
    recorder.Clear();
    EXPECT_TRUE(target.CreateResolveTexture());
    EXPECT_TRUE(target.CreateResolveTexture());
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::GenTextures).size(), 1u);
    EXPECT_NE(target.mGLSamplingTexture, target.mGLTexture);

    const uint32_t name = single.mGLTexture;
    ScopedTexture taker;
    taker.InternalCopyFromAndDiscard(single);
    EXPECT_EQ(taker.mGLTexture, name);
    EXPECT_EQ(taker.mSurfaces.size(), 1u);
    EXPECT_EQ(single.mGLTexture, 0u);
    EXPECT_EQ(single.mGLSamplingTexture, 0u);
    EXPECT_TRUE(single.mSurfaces.empty());

    GFXPlatform::EndFrame();
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(vertex);
    GFXPlatform::DestroyShader(pixel);
}

// Writes one ARGB8 texel (memory order blue, green, red, alpha).
void PutTexel(const ZqTextureBase::LockContext& lock, int x, int y, GLTestColor c) {
    uint8_t* p = static_cast<uint8_t*>(lock.mpData) + size_t(y) * size_t(lock.mPitch) + size_t(x) * 4;
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
    p[3] = c.a;
}

bool WriteLevel(ZqTexture_Mac& texture, int level, const std::vector<GLTestColor>& texels) {
    ZqTextureBase::LockContext lock;
    ZqTextureBase::LockParams params;
    params.mMipIndex = level;
    params.mbWriteAccess = true;
    if (!texture.InternalLock(lock, params)) return false;
    for (int i = 0; i < int(texels.size()); ++i)
        PutTexel(lock, i % lock.mBlocksWide, i / lock.mBlocksWide, texels[i]);
    texture.InternalUnlock(lock);
    return true;
}

// The RGBA bytes of one GL level of the texture.
std::vector<uint8_t> ReadLevel(const ZqTexture_Mac& texture, int glLevel, int texels) {
    std::vector<uint8_t> bytes(size_t(texels) * 4);
    GFXPlatform_BindTextureForUpdate(texture.mGLTexture);
    gGL.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gGL.GetTexImage(GL_TEXTURE_2D, glLevel, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    GFXPlatform_BindTextureForUpdate(0);
    return bytes;
}

std::vector<uint8_t> Bytes(const std::vector<GLTestColor>& colours) {
    std::vector<uint8_t> bytes;
    for (const GLTestColor& c : colours) bytes.insert(bytes.end(), {c.r, c.g, c.b, c.a});
    return bytes;
}

TEST_F(TextureGLOnContext, ATwoByTwoTextureDrawsItsFourTexels) {
    StartPlatform();
    GFXPlatformShader* vertex = MakeShader(
        "attribute vec4 A0_0;\nvarying vec2 uv;\nvoid main(){uv=A0_0.xy*0.5+0.5;gl_Position=A0_0;}\n", false);
    GFXPlatformShader* pixel =
        MakeShader("uniform sampler2D S0;\nvarying vec2 uv;\nvoid main(){gl_FragColor=texture2D(S0,uv);}\n",
                   true, {1u << 16});
    GFXPlatformProgramParams programParams{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
    ASSERT_NE(program, nullptr);
    ScopedTexture texture;
    ASSERT_TRUE(texture.InternalCreateTexture(Params(eSurface_ARGB8, 2, 2, 1)));
    const std::vector<GLTestColor> texels = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {51, 102, 153, 204}};
    ASSERT_TRUE(WriteLevel(texture, 0, texels));
    {
        PositionGeometry quad(program, QuadCorners(-1, -1, 1, 1));
        ZqSamplerStateBlock nearest = ZqSamplerStateBlock::kDefault;
        nearest.InternalSetSamplerState(eSamplerState_Filtered, 0);
        GFXPlatform::BindProgram(program);
        GFXPlatform_BindProgramTexture(ZqEffectParameterType(eEffectParameter_FirstSampler), &texture,
                                       nearest);
        GFXPlatformDrawParams draw;
        draw.mpVertexState = quad.mpState;
        draw.mRenderState = FlatState();
        draw.mPrimitiveType = eGFXPlatformPrimitive_Quads;
        draw.mPrimitiveCount = 1;
        GFXPlatform::Draw(draw);
        // Texel row 0 is the bottom row; each texel covers a 32 x 32 quarter.
        EXPECT_TRUE(GLRectHasColor(0, 0, 32, 32, texels[0]));
        EXPECT_TRUE(GLRectHasColor(32, 0, 32, 32, texels[1]));
        EXPECT_TRUE(GLRectHasColor(0, 32, 32, 32, texels[2]));
        EXPECT_TRUE(GLRectHasColor(32, 32, 32, 32, texels[3]));
    }
    GFXPlatform::EndFrame();
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(vertex);
    GFXPlatform::DestroyShader(pixel);
}

// A cube map keeps a surface per face: each face written through its own lock reaches its GL face, and a
// cube sampler looking along each axis reads that face's colour (six columns, one per direction in GL's
// face order). Growth keeps every face.
TEST_F(TextureGLOnContext, ACubeMapUploadsAndSamplesEachOfItsSixFaces) {
    StartPlatform();
    GFXPlatformShader* vertex = MakeShader(
        "attribute vec4 A0_0;\nvarying vec2 uv;\nvoid main(){uv=A0_0.xy*0.5+0.5;gl_Position=A0_0;}\n", false);
    GFXPlatformShader* pixel = MakeShader(
        "uniform samplerCube S0;\nvarying vec2 uv;\nvoid main(){\n"
        "float i=floor(uv.x*6.0);\n"
        "vec3 d=i<0.5?vec3(1,0,0):i<1.5?vec3(-1,0,0):i<2.5?vec3(0,1,0):i<3.5?vec3(0,-1,0):i<4.5?vec3(0,0,1):"
        "vec3(0,0,-1);\n"
        "gl_FragColor=textureCube(S0,d);}\n",
        true, {1u << 16});
    GFXPlatformProgramParams programParams{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(programParams, String());
    ASSERT_NE(program, nullptr);
    const GLTestColor faces[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                                  {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    ScopedTexture cube;
    ZqTextureBase::CreateParams params = Params(eSurface_ARGB8, 2, 2, 2);
    params.mTextureLayout = eTextureLayout_Cube;
    ASSERT_TRUE(cube.InternalCreateTexture(params));
    EXPECT_EQ(cube.mSurfaces.size(), 12u);
    for (int level = 0; level < 2; ++level) {
        for (int face = 0; face < 6; ++face) {
            ZqTextureBase::LockContext lock;
            ZqTextureBase::LockParams lockParams;
            lockParams.mMipIndex = level;
            lockParams.mFaceIndex = face;
            lockParams.mbWriteAccess = true;
            ASSERT_TRUE(cube.InternalLock(lock, lockParams)) << face;
            for (int t = 0; t < lock.mBlocksWide * lock.mBlockRows; ++t)
                PutTexel(lock, t % lock.mBlocksWide, t / lock.mBlocksWide, faces[face]);
            cube.InternalUnlock(lock);
        }
    }
    ZqTextureBase::LockContext lock;
    ZqTextureBase::LockParams outside;
    outside.mFaceIndex = 6;
    EXPECT_FALSE(cube.InternalLock(lock, outside));
    {
        PositionGeometry quad(program, QuadCorners(-1, -1, 1, 1));
        ZqSamplerStateBlock nearest = ZqSamplerStateBlock::kDefault;
        nearest.InternalSetSamplerState(eSamplerState_Filtered, 0);
        GFXPlatform::BindProgram(program);
        GFXPlatform_BindProgramTexture(ZqEffectParameterType(eEffectParameter_FirstSampler), &cube, nearest);
        GFXPlatformDrawParams draw;
        draw.mpVertexState = quad.mpState;
        draw.mRenderState = FlatState();
        draw.mPrimitiveType = eGFXPlatformPrimitive_Quads;
        draw.mPrimitiveCount = 1;
        GFXPlatform::Draw(draw);
        // Columns of 64 / 6 pixels: the middle 4 pixels of each.
        for (int face = 0; face < 6; ++face) {
            const int x = (2 * face + 1) * GLTestContext::kWidth / 12 - 2;
            EXPECT_TRUE(GLRectHasColor(x, 8, 4, GLTestContext::kHeight - 16, faces[face])) << "face " << face;
        }
    }
    GFXPlatform::EndFrame();
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(vertex);
    GFXPlatform::DestroyShader(pixel);

    // Streamed: the 1 x 1 faces first; once the 2 x 2 level is resident too they sit at GL level 1.
    ScopedTexture streamed;
    streamed.mSurfaceFormat = eSurface_ARGB8;
    streamed.mTextureLayout = eTextureLayout_Cube;
    streamed.mWidth = streamed.mHeight = 2;
    streamed.mNumMipLevels = 2;
    ASSERT_TRUE(streamed.InternalAllocateMipLevel(1));
    EXPECT_EQ(streamed.mSurfaces.size(), 6u);
    for (int face = 0; face < 6; ++face) {
        ZqTextureBase::LockContext small;
        ZqTextureBase::LockParams smallParams;
        smallParams.mMipIndex = 1;
        smallParams.mFaceIndex = face;
        smallParams.mbWriteAccess = true;
        ASSERT_TRUE(streamed.InternalLock(small, smallParams));
        PutTexel(small, 0, 0, faces[face]);
        streamed.InternalUnlock(small);
    }
    ASSERT_TRUE(streamed.InternalAllocateMipLevel(2));
    EXPECT_EQ(streamed.mSurfaces.size(), 12u);
    GFXPlatform_BindTextureForUpdate(streamed.mGLTexture, true);
    gGL.PixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int face = 0; face < 6; ++face) {
        std::vector<uint8_t> texel(4);
        gGL.GetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 1, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
        EXPECT_EQ(texel, Bytes({faces[face]})) << "face " << face;
    }
    GFXPlatform_BindTextureForUpdate(0, true);
}

TEST_F(TextureGLOnContext, LockedLevelsReachTheirGLLevelAndGrowthKeepsThem) {
    StartPlatform();
    const std::vector<GLTestColor> quarter = {
        {10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {130, 140, 150, 160}};
    ScopedTexture full;
    ASSERT_TRUE(full.InternalCreateTexture(Params(eSurface_ARGB8, 4, 4, 3)));
    ASSERT_TRUE(WriteLevel(full, 1, quarter));
    EXPECT_EQ(ReadLevel(full, 1, 4), Bytes(quarter));

    // Streamed: the smallest level first, then all three; the 1 x 1 texel moves to GL level 2.
    ScopedTexture streamed;
    streamed.mSurfaceFormat = eSurface_ARGB8;
    streamed.mWidth = streamed.mHeight = 4;
    streamed.mNumMipLevels = 3;
    ASSERT_TRUE(streamed.InternalAllocateMipLevel(1));
    ASSERT_TRUE(WriteLevel(streamed, 2, {{1, 2, 3, 4}}));
    EXPECT_EQ(ReadLevel(streamed, 0, 1), Bytes({{1, 2, 3, 4}}));
    ASSERT_TRUE(streamed.InternalAllocateMipLevel(3));
    EXPECT_EQ(ReadLevel(streamed, 2, 1), Bytes({{1, 2, 3, 4}}));
    ASSERT_TRUE(WriteLevel(streamed, 1, quarter));
    EXPECT_EQ(ReadLevel(streamed, 1, 4), Bytes(quarter));
}

}  // namespace
