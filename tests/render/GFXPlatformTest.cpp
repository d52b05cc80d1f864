// The GL graphics platform: the shader data, compiling and linking, uploads, buffers and draws, read back
// from the headless context or seen through the GL call recorder.
#include <atomic>
#include <thread>

#include "GFXPlatformSupport.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"

namespace {

const char kLinkVertexText[] =
    "attribute vec4 A0_0;\nattribute vec2 A6_1;\nattribute vec4 A7_0;\n"
    "uniform vec4 U3_8;\nuniform mat4 U3_12;\nuniform vec4 U3_40;\nuniform vec4 U5_0;\n"
    "varying vec2 uv;\n"
    "void main(){uv=A6_1;gl_Position=U3_12*A0_0+U3_8+U3_40+U5_0+A7_0;}\n";
const char kLinkPixelText[] =
    "uniform sampler2D S0;\nuniform sampler2D SA;\nuniform sampler2D S5;\nvarying vec2 uv;\n"
    "void main(){gl_FragColor=texture2D(S0,uv)+texture2D(SA,uv)+texture2D(S5,uv);}\n";

std::string ShaderSourceText(GFXPlatformShader* shader) {
    char text[4096] = {};
    gGL.GetShaderSource(shader->mGLShader, sizeof text, nullptr, text);
    return text;
}

}  // namespace

TEST(ShaderStream, ReadsTheFieldsAndRefusesBadData) {
    const std::string text = "void main(){}";
    GFXPlatformShaderStreamData out;
    const char* error = nullptr;
    std::vector<uint8_t> pixel = ShaderStreamBytes(text, 0x21, {0x8, 0x10000}, {{3, 12}, {15, 2}}, true);
    ASSERT_TRUE(GFXPlatform_ReadShaderStream(pixel.data(), pixel.size(), true, out, &error)) << error;
    EXPECT_EQ(out.mExtensionFlags, 0x21u);
    EXPECT_EQ(out.mParameterTypes[1], 0x10000u);
    EXPECT_EQ(out.mBufferSize[3], 12);
    EXPECT_EQ(out.mBufferSize[15], 2);
    EXPECT_EQ(out.mBufferSize[4], 0);
    EXPECT_EQ(std::string(out.mpSource, out.mSourceLength), text);
    // Read as a vertex shader, the pixel shader's extra word shifts everything after the count.
    EXPECT_TRUE(!GFXPlatform_ReadShaderStream(pixel.data(), pixel.size(), false, out, &error) ||
                std::string(out.mpSource, out.mSourceLength) != text);

    struct Case {
        const char* mName;
        std::vector<uint8_t> mBytes;
    } cases[] = {
        {"source past the end", ShaderStreamBytes(text, 0, {}, {}, false, uint32_t(text.size() + 1))},
        {"17 entries", ShaderStreamBytes(text, 0, {},
                                         {{0, 1},
                                          {1, 1},
                                          {2, 1},
                                          {3, 1},
                                          {4, 1},
                                          {5, 1},
                                          {6, 1},
                                          {7, 1},
                                          {8, 1},
                                          {9, 1},
                                          {10, 1},
                                          {11, 1},
                                          {12, 1},
                                          {13, 1},
                                          {14, 1},
                                          {15, 1},
                                          {0, 2}},
                                         false)},
        {"buffer 16", ShaderStreamBytes(text, 0, {}, {{16, 4}}, false)},
        {"count past the data", ShaderStreamBytes(text, 0, {}, {}, false, UINT32_MAX, 4)},
        {"header cut", std::vector<uint8_t>(10, 0)},
    };
    for (const Case& c : cases) {
        error = nullptr;
        EXPECT_FALSE(GFXPlatform_ReadShaderStream(c.mBytes.data(), c.mBytes.size(), false, out, &error))
            << c.mName;
        EXPECT_NE(error, nullptr) << c.mName;
    }
}

TEST_F(GFXPlatformOnContext, ShaderCompilesWithTheRequestedExtensionsOrAnswersNull) {
    StartPlatform();
    const std::string text =
        "void main(){gl_FragColor=texture2DLod(S0,vec2(0.0),0.0);}\nuniform sampler2D S0;\n";
    GFXPlatformShader* shader =
        MakeShader("uniform sampler2D S0;\nvoid main(){gl_FragColor=texture2DLod(S0,vec2(0.0),0.0);}\n", true,
                   {1u << 16}, {}, (1u << 0) | (1u << 5));
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(ShaderSourceText(shader),
              "#extension GL_ARB_shader_texture_lod:require\n"
              "uniform sampler2D S0;\nvoid main(){gl_FragColor=texture2DLod(S0,vec2(0.0),0.0);}\n");
    EXPECT_EQ(shader->mParameterTypes[0], 1u << 16);
    GFXPlatform::DestroyShader(shader);

    GLRecorder recorder;
    EXPECT_EQ(MakeShader("void main(){ this is not GLSL }\n", false), nullptr);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::DeleteShader).size(), 1u);
    recorder.Clear();
    ShaderSource bad{ShaderStreamBytes("void main(){}", 0, {}, {{16, 4}}, false)};
    EXPECT_EQ(bad.Create(false), nullptr);
    EXPECT_TRUE(recorder.CallsOf(GLEntryPointId::CreateShader).empty());
}

TEST_F(GFXPlatformOnContext, LinkingBuildsTheInputUniformAndSamplerTables) {
    StartPlatform();
    GFXPlatformShader* vertex =
        MakeShader(kLinkVertexText, false, {(1u << 3) | (1u << 5)}, {{3, 28}, {5, 4}});
    // Sampler types 16 (S0) and 26 (SA) are in the set; 21 (S5) is declared in GLSL but not in the set.
    GFXPlatformShader* pixel = MakeShader(kLinkPixelText, true, {(1u << 16) | (1u << 26)}, {{3, 4}});
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    GFXPlatformProgramParams params{vertex, pixel};
    auto* program = static_cast<GFXPlatformProgram_GL*>(GFXPlatform::CreateProgram(params, String()));
    ASSERT_NE(program, nullptr);

    // A7_0 names an attribute past 6: not an input.
    EXPECT_EQ(program->mAttributeMask, (uint64_t(1) << 0) | (uint64_t(1) << 14));
    EXPECT_EQ(program->mNumInputs, 2u);
    EXPECT_GE(program->FindInputLocation(6, 1), 0);
    EXPECT_EQ(program->FindInputLocation(7, 0), -1);
    // Buffer 3 (28 words): U3_8 and U3_12 fit, U3_40 lies outside. Buffer 5 keeps U5_0.
    EXPECT_EQ(program->mBuffers[3].mSize, 28);
    ASSERT_EQ(program->mBuffers[3].mUniformCount, 2);
    std::vector<int> offsets;
    for (int u = 0; u < 2; ++u)
        offsets.push_back(program->mUniforms[program->mBuffers[3].mFirstUniform + u].mOffset);
    std::sort(offsets.begin(), offsets.end());
    EXPECT_EQ(offsets, (std::vector<int>{8, 12}));
    EXPECT_EQ(program->mBuffers[5].mUniformCount, 1);
    EXPECT_EQ(program->mSamplerUnit[0], 0);
    EXPECT_EQ(program->mSamplerUnit[10], 1);
    EXPECT_EQ(program->mSamplerUnit[5], GFXPlatformProgram_GL::kNoSampler);

    // A matrix stored row by row (1..16) arrives in GL as columns: GLSL's [0][1] (column 0, row 1) is 5.
    float buffer[28] = {};
    for (int i = 0; i < 16; ++i) buffer[12 + i] = float(i + 1);
    GFXPlatform::BindProgram(program);
    GFXPlatform::BindProgramBufferData(eEffectParameter_BufferObject, buffer, sizeof buffer);
    float columns[16] = {};
    gGL.GetUniformfv(program->mGLProgram, gGL.GetUniformLocation(program->mGLProgram, "U3_12"), columns);
    EXPECT_EQ(columns[0 * 4 + 1], 5.0f);
    EXPECT_EQ(columns[1 * 4 + 0], 2.0f);
    // Data that ends before the matrix (a short bone palette, say) leaves it as it was: nothing is read
    // past the three vectors given.
    std::vector<float> shortData(12, 9.0f);
    GFXPlatform::BindProgramBufferData(eEffectParameter_BufferObject, shortData.data(), 3);
    gGL.GetUniformfv(program->mGLProgram, gGL.GetUniformLocation(program->mGLProgram, "U3_12"), columns);
    EXPECT_EQ(columns[0 * 4 + 1], 5.0f);
    float vector[4] = {};
    gGL.GetUniformfv(program->mGLProgram, gGL.GetUniformLocation(program->mGLProgram, "U3_8"), vector);
    EXPECT_EQ(vector[0], 9.0f) << "the vector the data holds is uploaded";

    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(pixel);
    GFXPlatform::DestroyShader(vertex);
}

TEST_F(GFXPlatformOnContext, ProgramThatFailsToLinkAnswersNull) {
    StartPlatform();
    GFXPlatformShader* vertex = MakeShader("varying vec3 v;\nvoid main(){gl_Position=vec4(0.0);}\n", false);
    GFXPlatformShader* pixel = MakeShader("varying vec4 w;\nvoid main(){gl_FragColor=w;}\n", true);
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(pixel, nullptr);
    GLRecorder recorder;
    GFXPlatformProgramParams params{vertex, pixel};
    EXPECT_EQ(GFXPlatform::CreateProgram(params, String()), nullptr);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::DeleteProgram).size(), 1u);
    GFXPlatform::DestroyShader(pixel);
    GFXPlatform::DestroyShader(vertex);
}

TEST_F(GFXPlatformOnContext, BuffersUpdateWholeOrInPartAndFailCleanly) {
    StartPlatform();
    GFXPlatformMemoryStats& stats = GFXUtility::GetMemoryStats();
    const int32_t staticBefore = stats.mBytesByType[eGFXPlatformAllocation_StaticMesh];
    GFXPlatformBufferParams params;
    params.mBufferUsage = eGFXPlatformBuffer_Vertex;
    params.mSize = 64;
    GFXPlatformBuffer* buffer = GFXPlatform::CreateBuffer(params);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(stats.mBytesByType[eGFXPlatformAllocation_StaticMesh], staticBefore + 64);
    EXPECT_EQ(GFXUtility::GetResourceMemoryUsage(buffer), 64u);

    uint8_t data[80];
    for (int i = 0; i < 80; ++i) data[i] = uint8_t(i);
    {
        GLRecorder recorder;
        EXPECT_TRUE(GFXPlatform::UpdateBuffer(buffer, {data, 64, 0}));
        EXPECT_EQ(recorder.CallsOf(GLEntryPointId::BufferData).size(), 1u);
        EXPECT_TRUE(recorder.CallsOf(GLEntryPointId::BufferSubData).empty());
        recorder.Clear();
        // Past the end: cut at the end.
        EXPECT_TRUE(GFXPlatform::UpdateBuffer(buffer, {data, 40, 32}));
        std::vector<GLRecordedCall> sub = recorder.CallsOf(GLEntryPointId::BufferSubData);
        ASSERT_EQ(sub.size(), 1u);
        EXPECT_EQ(sub[0].mArgs[1], 32);
        EXPECT_EQ(sub[0].mArgs[2], 32);
        EXPECT_FALSE(GFXPlatform::UpdateBuffer(buffer, {data, 4, 64}));
    }
    uint8_t back[64] = {};
    gGL.BindBuffer(GL_ARRAY_BUFFER, static_cast<GFXPlatformBufferBase_GL*>(buffer)->mGLBuffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, 64, back);
    gGL.BindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(back[31], 31);
    EXPECT_EQ(back[32], 0);
    EXPECT_EQ(back[63], 31);
    GFXPlatform::DestroyBuffer(buffer);
    EXPECT_EQ(stats.mBytesByType[eGFXPlatformAllocation_StaticMesh], staticBefore);

    // The driver runs out of memory: null, the GL name deleted, the failed size counted.
    Memory::GetFailedVramAllocationSize();
    {
        GLRecorder recorder;
        recorder.QueueError(GL_NO_ERROR);
        recorder.QueueError(GL_OUT_OF_MEMORY);
        params.mSize = 4096;
        EXPECT_EQ(GFXPlatform::CreateBuffer(params), nullptr);
        std::vector<GLRecordedCall> generated = recorder.CallsOf(GLEntryPointId::GenBuffers);
        EXPECT_EQ(generated.size(), 1u);
        EXPECT_EQ(recorder.CallsOf(GLEntryPointId::DeleteBuffers).size(), 1u);
    }
    EXPECT_EQ(Memory::GetFailedVramAllocationSize(), 4096);

    // CPU memory holds real bytes; the parameter upload ignores a GL buffer.
    GFXPlatformBufferParams cpu;
    cpu.mBufferUsage = eGFXPlatformBuffer_CPUMemory;
    cpu.mpInitialData = data;
    cpu.mSize = 16;
    GFXPlatformBuffer* cpuBuffer = GFXPlatform::CreateBuffer(cpu);
    ASSERT_NE(cpuBuffer, nullptr);
    EXPECT_EQ(std::memcmp(GFXPlatform::GetBufferCPUMemory(cpuBuffer), data, 16), 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(GFXPlatform::GetBufferCPUMemory(cpuBuffer)) % 32, 0u);
    EXPECT_EQ(stats.mBytesByType[eGFXPlatformAllocation_EffectParameter], 16);
    GFXPlatform::DestroyBuffer(cpuBuffer);
    EXPECT_EQ(stats.mBytesByType[eGFXPlatformAllocation_EffectParameter], 0);
}

TEST_F(GFXPlatformOnContext, ParameterBufferUploadsOnlyFromCPUMemory) {
    StartPlatform();
    FlatProgram flat;
    ASSERT_NE(flat.mpProgram, nullptr);
    GFXPlatform::BindProgram(flat.mpProgram);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    GFXPlatformBufferParams params;
    params.mpInitialData = colour;
    params.mSize = sizeof colour;
    params.mBufferUsage = eGFXPlatformBuffer_Vertex;
    GFXPlatformBuffer* glBuffer = GFXPlatform::CreateBuffer(params);
    params.mBufferUsage = eGFXPlatformBuffer_CPUMemory;
    GFXPlatformBuffer* cpuBuffer = GFXPlatform::CreateBuffer(params);
    GLRecorder recorder;
    GFXPlatform::BindProgramBuffer(eEffectParameter_BufferSimple, glBuffer, 0);
    GFXPlatform::BindProgramBuffer(eEffectParameter_BufferObject, cpuBuffer, 0);  // no uniforms there
    EXPECT_TRUE(recorder.CallsOf(GLEntryPointId::Uniform4fv).empty());
    GFXPlatform::BindProgramBuffer(eEffectParameter_BufferSimple, cpuBuffer, 0);
    std::vector<GLRecordedCall> uploads = recorder.CallsOf(GLEntryPointId::Uniform4fv);
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].mArgs[1], 1);
    // An offset that leaves too few bytes in the buffer is not read.
    GFXPlatform::BindProgramBuffer(eEffectParameter_BufferSimple, cpuBuffer, 1);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::Uniform4fv).size(), 1u);
    GFXPlatform::DestroyBuffer(cpuBuffer);
    GFXPlatform::DestroyBuffer(glBuffer);
}

TEST_F(GFXPlatformOnContext, TextureBindingIsCachedWithinAFrame) {
    StartPlatform();
    GFXPlatformShader* pixel = MakeShader(
        "uniform sampler2D S0;\nvoid main(){gl_FragColor=texture2D(S0,vec2(0.5));}\n", true, {1u << 16});
    GFXPlatformShader* vertex = MakeShader("attribute vec4 A0_0;\nvoid main(){gl_Position=A0_0;}\n", false);
    GFXPlatformProgramParams params{vertex, pixel};
    GFXPlatformProgram* program = GFXPlatform::CreateProgram(params, String());
    ASSERT_NE(program, nullptr);
    GLuint texture = 0;
    gGL.GenTextures(1, &texture);
    GFXPlatformTextureBinding saved = GFXPlatform::sTextureBinding;
    static GLuint sName;
    sName = texture;
    GFXPlatform::sTextureBinding.mpGetSamplingName = [](ZqTexture*) { return uint32_t(sName); };
    GFXPlatform::sTextureBinding.mpApplySamplerState = nullptr;
    GFXPlatform::sTextureBinding.mpIsCubeMap = nullptr;  // a 2D name
    auto* someTexture = reinterpret_cast<ZqTexture*>(&sName);
    {
        GLRecorder recorder;
        GFXPlatform::BindProgram(program);
        GFXPlatform::BindProgramTexture(ZqEffectParameterType(16), someTexture,
                                        ZqSamplerStateBlock::kDefault);
        GFXPlatform::BindProgramTexture(ZqEffectParameterType(16), someTexture,
                                        ZqSamplerStateBlock::kDefault);
        GFXPlatform::BindProgramTexture(ZqEffectParameterType(17), someTexture,
                                        ZqSamplerStateBlock::kDefault);
        EXPECT_EQ(recorder.CallsOf(GLEntryPointId::BindTexture).size(), 1u);
        GFXPlatform::EndFrame();  // unbinds unit 0
        EXPECT_EQ(recorder.CallsOf(GLEntryPointId::BindTexture).size(), 2u);
        GFXPlatform::BindProgram(program);
        GFXPlatform::BindProgramTexture(ZqEffectParameterType(16), someTexture,
                                        ZqSamplerStateBlock::kDefault);
        EXPECT_EQ(recorder.CallsOf(GLEntryPointId::BindTexture).size(), 3u);
    }
    GFXPlatform::EndFrame();
    GFXPlatform::sTextureBinding = saved;
    gGL.DeleteTextures(1, &texture);
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(vertex);
    GFXPlatform::DestroyShader(pixel);
}

TEST_F(GFXPlatformOnContext, WithoutAPixelShaderTheProgramWritesTransparentBlack) {
    StartPlatform();
    FlatProgram flat(false);
    ASSERT_NE(flat.mpProgram, nullptr);
    PositionGeometry quad(flat.mpProgram, QuadCorners(-1, -1, 1, 1));
    gGL.ClearColor(1, 0, 0, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    GFXPlatform::BindProgram(flat.mpProgram);
    GFXPlatformDrawParams draw;
    draw.mpVertexState = quad.mpState;
    draw.mRenderState = FlatState();
    draw.mPrimitiveType = eGFXPlatformPrimitive_Quads;
    draw.mPrimitiveCount = 1;
    GFXPlatform::Draw(draw);
    EXPECT_TRUE(GLRectHasColor(0, 0, 64, 64, {0, 0, 0, 0}));
}

TEST_F(GFXPlatformOnContext, QuadDrawsAsTwoTrianglesAndInstancesRepeatConsecutively) {
    StartPlatform();
    FlatProgram flat;
    ASSERT_NE(flat.mpProgram, nullptr);
    auto drawn = [&](const std::vector<float>& xy, GFXPlatformPrimitiveType type, uint32_t primitives,
                     uint32_t instances) {
        PositionGeometry geometry(flat.mpProgram, xy);
        gGL.ClearColor(0, 0, 0, 1);
        gGL.Clear(GL_COLOR_BUFFER_BIT);
        flat.Bind(0.2f, 0.4f, 0.6f, 1.0f);
        GFXPlatformDrawParams draw;
        draw.mpVertexState = geometry.mpState;
        draw.mRenderState = FlatState();
        draw.mPrimitiveType = type;
        draw.mPrimitiveCount = primitives;
        draw.mInstanceCount = instances;
        GFXPlatform::Draw(draw);
        return ReadGLPixels(0, 0, 64, 64);
    };
    const std::vector<uint8_t> quad =
        drawn(QuadCorners(-0.5f, -0.25f, 0.25f, 0.75f), eGFXPlatformPrimitive_Quads, 1, 1);
    const std::vector<uint8_t> triangles =
        drawn({-0.5f, -0.25f, 0.25f, -0.25f, 0.25f, 0.75f, -0.5f, -0.25f, 0.25f, 0.75f, -0.5f, 0.75f},
              eGFXPlatformPrimitive_Triangles, 2, 1);
    EXPECT_EQ(quad, triangles);
    EXPECT_TRUE(GLRectHasColor(16, 24, 24, 32, {51, 102, 153, 255}));
    EXPECT_TRUE(GLRectHasColor(0, 0, 16, 64, {0, 0, 0, 255}));

    // Three instances of one quad: the three quads that follow each other in the buffer.
    std::vector<float> three;
    for (float x : {-1.0f, -0.25f, 0.5f}) {
        std::vector<float> q = QuadCorners(x, -1, x + 0.25f, 1);
        three.insert(three.end(), q.begin(), q.end());
    }
    drawn(three, eGFXPlatformPrimitive_Quads, 1, 3);
    for (int x : {0, 24, 48}) EXPECT_TRUE(GLRectHasColor(x, 0, 8, 64, {51, 102, 153, 255})) << x;
    for (int x : {8, 32, 56}) EXPECT_TRUE(GLRectHasColor(x, 0, 8, 64, {0, 0, 0, 255})) << x;
    drawn(three, eGFXPlatformPrimitive_Quads, 1, 0);
    EXPECT_TRUE(GLRectHasColor(0, 0, 64, 64, {0, 0, 0, 255}));
}

TEST_F(GFXPlatformOnContext, IndexedDrawReadsTheIndexBufferFromItsStart) {
    StartPlatform();
    FlatProgram flat;
    ASSERT_NE(flat.mpProgram, nullptr);
    const std::vector<float> corners = QuadCorners(-1, -1, 0, 1);
    GFXPlatformBufferParams vertexParams;
    vertexParams.mBufferUsage = eGFXPlatformBuffer_Vertex;
    vertexParams.mpInitialData = corners.data();
    vertexParams.mSize = uint32_t(corners.size() * 4);
    GFXPlatformBuffer* vertices = GFXPlatform::CreateBuffer(vertexParams);
    // Two unused indices first: the draw starts at index 2.
    const uint16_t indices[] = {9, 9, 0, 1, 2, 0, 2, 3};
    GFXPlatformBufferParams indexParams;
    indexParams.mBufferUsage = eGFXPlatformBuffer_Index;
    indexParams.mIndexFormat = eGFXPlatformIndexFormat_U16;
    indexParams.mpInitialData = indices;
    indexParams.mSize = sizeof indices;
    GFXPlatformBuffer* indexBuffer = GFXPlatform::CreateBuffer(indexParams);
    GFXPlatformVertexStateParams params;
    GFXPlatform::GetProgramInfo(params.mProgramInfo, flat.mpProgram);
    params.mpIndexBuffer = indexBuffer;
    params.mIndexFormat = eGFXPlatformIndexFormat_U16;
    params.mVertexBuffers[0] = {vertices, 8};
    params.mAttributes[0].mFormat = eGFXPlatformVertexFormat_Float2;
    params.mAttributeCount = 1;
    GFXPlatformVertexState* state = GFXPlatform::CreateVertexState(params);
    ASSERT_NE(state, nullptr);
    gGL.ClearColor(0, 0, 0, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    flat.Bind(1, 1, 1, 1);
    GFXPlatformDrawParams draw;
    draw.mpVertexState = state;
    draw.mRenderState = FlatState();
    draw.mPrimitiveType = eGFXPlatformPrimitive_Triangles;
    draw.mStartIndex = 2;
    draw.mMaxIndex = 3;
    draw.mPrimitiveCount = 2;
    GFXPlatform::Draw(draw);
    EXPECT_TRUE(GLRectHasColor(0, 0, 32, 64, {255, 255, 255, 255}));
    EXPECT_TRUE(GLRectHasColor(32, 0, 32, 64, {0, 0, 0, 255}));
    // A vertex state or an index buffer made between draws leaves the next draw of the first state intact.
    GFXPlatformVertexState* another = GFXPlatform::CreateVertexState(params);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    GFXPlatform::Draw(draw);
    EXPECT_TRUE(GLRectHasColor(0, 0, 32, 64, {255, 255, 255, 255}));
    GFXPlatformBuffer* other = GFXPlatform::CreateBuffer(indexParams);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    GFXPlatform::Draw(draw);
    EXPECT_TRUE(GLRectHasColor(0, 0, 32, 64, {255, 255, 255, 255}));
    GFXPlatform::DestroyBuffer(other);
    GFXPlatform::DestroyVertexState(another);
    GFXPlatform::DestroyVertexState(state);
    GFXPlatform::DestroyBuffer(indexBuffer);
    GFXPlatform::DestroyBuffer(vertices);
}

TEST(GFXPlatformWithoutContext, EveryCallDoesNothingAndAnswersFailure) {
    ASSERT_EQ(GFXPlatform::TryGetContext(), nullptr);
    GFXPlatformBufferParams buffer;
    buffer.mBufferUsage = eGFXPlatformBuffer_CPUMemory;
    buffer.mSize = 16;
    EXPECT_EQ(GFXPlatform::CreateBuffer(buffer), nullptr);
    EXPECT_EQ(GFXPlatform::CreateProgram({}, String()), nullptr);
    EXPECT_EQ(GFXPlatform::CreateVertexState({}), nullptr);
    GFXPlatformFrameInfo info;
    EXPECT_FALSE(GFXPlatform::GetFrameInfo(info, {}));
    GFXPlatform::Draw({});
    GFXPlatform::EndFrame();
    EXPECT_FALSE(GFXUtility::TestCap(eGFXPlatformCap_NoStreamingBuffer));
    EXPECT_EQ(GFXUtility::GetMemoryStats().mTotalBytes, 0);
}

// Jobs compile, link, fill and destroy GPU objects while the owner of the context waits for them: every job
// finishes and every GL call runs on the owner.
TEST_F(GFXPlatformOnContext, JobsMakeProgramsAndBuffersWhileTheOwnerWaits) {
    StartPlatform();
    Thread::Initialize();
    EventPool::Initialize();
    JobScheduler::Initialize(3);
    struct Shared {
        std::atomic<int> mMade{0};
    } shared;
    constexpr int kJobs = 24;
    std::vector<JobHandleBase> handles;
    {
        GLRecorder recorder;
        for (int i = 0; i < kJobs; ++i) {
            handles.push_back(JobScheduler::Get()->AsyncExecute(
                [](void* data, JobThread*) {
                    FlatProgram flat;
                    if (!flat.mpProgram) return;
                    const float xy[8] = {0, 0, 1, 0, 1, 1, 0, 1};
                    GFXPlatformBufferParams params;
                    params.mBufferUsage = eGFXPlatformBuffer_Vertex;
                    params.mResourceUsage = eGFXPlatformUsage_Dynamic;
                    params.mSize = sizeof xy;
                    GFXPlatformBuffer* buffer = GFXPlatform::CreateBuffer(params);
                    if (!buffer) return;
                    const bool updated = GFXPlatform::UpdateBuffer(buffer, {xy, sizeof xy, 0}) &&
                                         GFXPlatform::UpdateBuffer(buffer, {xy, 8, 8});
                    GFXPlatform::DestroyBuffer(buffer);
                    if (updated) static_cast<Shared*>(data)->mMade.fetch_add(1);
                },
                &shared, JobScheduler::eJobType_Processing, JobPriorityKey{}, 0));
        }
        const JobHandleBase all = JobScheduler::CombineHandles(handles.data(), handles.size());
        EXPECT_EQ(JobScheduler::Get()->Wait(all, nullptr), eJobResult_Success);
        EXPECT_EQ(shared.mMade.load(), kJobs);
        const std::thread::id owner = std::this_thread::get_id();
        std::vector<GLRecordedCall> calls = recorder.Calls();
        EXPECT_GE(calls.size(), size_t(kJobs) * 10);
        EXPECT_EQ(
            std::count_if(calls.begin(), calls.end(), [&](const auto& c) { return c.mThread != owner; }), 0);
    }
    handles.clear();
    JobScheduler::Shutdown();
    EventPool::Shutdown();
    Thread::Shutdown();
    EXPECT_EQ(GFXUtility::GetMemoryStats().mTotalBytes, 0);
}
