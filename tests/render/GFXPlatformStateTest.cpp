// Render-state blocks and vertex states on GL, seen through the GL call recorder.
#include "GFXPlatformSupport.h"
#include "reflection/Console.h"

namespace {

ZqRenderStateBlock With(ZqRenderStateBlock block,
                        std::initializer_list<std::pair<uint32_t, uint32_t>> fields) {
    for (const auto& [field, value] : fields) block.InternalSetRenderState(field, value);
    return block;
}

}  // namespace

TEST_F(GFXPlatformOnContext, RenderStateIssuesOnlyTheCallsOfChangedFields) {
    StartPlatform(false, 1u << 11);
    GFXPlatformContext_GL& context = *GFXPlatform_GL::GetContext();
    const ZqRenderStateBlock base = FlatState();
    GLRecorder recorder;
    GFXPlatformBase_GL::SetRenderStateBlock(context, base);
    std::vector<std::string> first = recorder.Names();
    for (const char* call : {"glStencilFunc", "glStencilOp", "glStencilMask", "glDepthFunc", "glDepthMask",
                             "glBlendEquation", "glBlendFunc", "glColorMask", "glAlphaFunc"})
        EXPECT_NE(std::find(first.begin(), first.end(), call), first.end()) << call;

    using Names = std::vector<std::string>;
    struct Case {
        const char* mName;
        ZqRenderStateBlock mBlock;
        Names mCalls;
    } cases[] = {
        {"identical", base, {}},
        {"stencil reference", With(base, {{eRenderState_StencilRef, 3}}), {"glStencilFunc", "glDepthFunc"}},
        {"separate alpha on",
         With(base, {{eRenderState_SeparateAlphaBlend, 1}}),
         {"glDepthFunc", "glBlendEquationSeparate", "glBlendFuncSeparate"}},
        {"colour operation only",
         With(base, {{eRenderState_BlendOp, eBlendOp_Subtract}}),
         {"glDepthFunc", "glBlendEquation"}},
        {"cull 1", With(base, {{eRenderState_CullMode, 1}}), {"glDepthFunc", "glEnable", "glFrontFace"}},
        {"alpha reference", With(base, {{eRenderState_AlphaRef, 128}}), {"glDepthFunc", "glAlphaFunc"}},
    };
    for (const Case& c : cases) {
        GFXPlatformBase_GL::SetRenderStateBlock(context, base);
        recorder.Clear();
        GFXPlatformBase_GL::SetRenderStateBlock(context, c.mBlock);
        EXPECT_EQ(recorder.Names(), c.mCalls) << c.mName;
    }
    EXPECT_FLOAT_EQ(float(recorder.CallsOf(GLEntryPointId::AlphaFunc).back().mArgs[1]), 128.0f / 255.0f);
}

TEST_F(GFXPlatformOnContext, CullModesAndDepthFlipTranslate) {
    StartPlatform(true);
    GFXPlatformContext_GL& context = *GFXPlatform_GL::GetContext();
    GLRecorder recorder;
    struct Case {
        uint32_t mMode, mInvert;
        bool mEnabled;
        GLenum mFront;
    } cases[] = {{1, 0, true, GL_CCW}, {1, 1, true, GL_CW}, {2, 0, true, GL_CW},
                 {2, 1, true, GL_CCW}, {0, 0, false, 0},    {3, 1, false, 0}};
    for (const Case& c : cases) {
        context.mCurrentState = ZqRenderStateBlock::kInvalid;
        recorder.Clear();
        GFXPlatformBase_GL::SetRenderStateBlock(
            context,
            With(FlatState(), {{eRenderState_CullMode, c.mMode}, {eRenderState_CullFlip, c.mInvert}}));
        EXPECT_EQ(bool(glIsEnabled(GL_CULL_FACE)), c.mEnabled) << c.mMode << " " << c.mInvert;
        std::vector<GLRecordedCall> front = recorder.CallsOf(GLEntryPointId::FrontFace);
        if (c.mEnabled) {
            ASSERT_EQ(front.size(), 1u);
            EXPECT_EQ(GLenum(front[0].mArgs[0]), c.mFront) << c.mMode << " " << c.mInvert;
        }
    }
    // Flipped depth: "less" compares as greater, and the polygon offset pulls the other way.
    recorder.Clear();
    GFXPlatformBase_GL::SetRenderStateBlock(
        context,
        With(FlatState(), {{eRenderState_DepthFunc, eCompare_Less}, {eRenderState_PolygonOffset, 1}}));
    EXPECT_EQ(GLenum(recorder.CallsOf(GLEntryPointId::DepthFunc).back().mArgs[0]), GLenum(GL_GREATER));
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::PolygonOffset).back().mArgs[0], -1.0);
}

TEST_F(GFXPlatformOnContext, VertexStateBindsTheInputsTheProgramReads) {
    StartPlatform();
    GFXPlatformShader* vertex = MakeShader(
        "attribute vec4 A0_0;\nattribute vec2 A6_0;\nvarying vec2 uv;\n"
        "void main(){uv=A6_0;gl_Position=A0_0;}\n",
        false);
    GFXPlatformShader* pixel =
        MakeShader("varying vec2 uv;\nvoid main(){gl_FragColor=vec4(uv,0.0,1.0);}\n", true);
    GFXPlatformProgramParams programParams{vertex, pixel};
    auto* program = static_cast<GFXPlatformProgram_GL*>(GFXPlatform::CreateProgram(programParams, String()));
    ASSERT_NE(program, nullptr);
    GFXPlatformBufferParams bufferParams;
    bufferParams.mBufferUsage = eGFXPlatformBuffer_Vertex;
    bufferParams.mSize = 256;
    GFXPlatformBuffer* buffer = GFXPlatform::CreateBuffer(bufferParams);

    // An earlier state leaves an unrelated array (location 9) enabled.
    gGL.EnableVertexAttribArray(9);
    GFXPlatformVertexStateParams params;
    GFXPlatform::GetProgramInfo(params.mProgramInfo, program);
    params.mVertexBuffers[0] = {buffer, 32};
    auto entry = [](GFXPlatformVertexAttribute attribute, int format, uint32_t index, uint32_t slot,
                    uint32_t offset) {
        GFXPlatformAttributeParams a;
        a.mAttribute = attribute;
        a.mFormat = GFXPlatformVertexFormat(format);
        a.mAttributeIndex = index;
        a.mBufferIndex = slot;
        a.mBufferOffset = offset;
        return a;
    };
    const GFXPlatformAttributeParams entries[] = {
        entry(eGFXPlatformAttribute_Normal, 2, 0, 0, 12),    // not read by the program
        entry(eGFXPlatformAttribute_Position, 40, 0, 0, 0),  // format outside the table
        entry(eGFXPlatformAttribute_Position, 2, 0, 16, 0),  // slot past 15
        entry(eGFXPlatformAttribute_Position, 2, 0, 0, 0),   // bound
        entry(eGFXPlatformAttribute_Position, 3, 0, 0, 4),   // the same input again: ignored
        entry(eGFXPlatformAttribute_TexCoord, eGFXPlatformVertexFormat_Half2, 0, 0, 24),  // half floats
    };
    std::copy(std::begin(entries), std::end(entries), params.mAttributes);
    params.mAttributeCount = std::size(entries);
    GLRecorder recorder;
    GFXPlatformVertexState* state = GFXPlatform::CreateVertexState(params);
    ASSERT_NE(state, nullptr);
    std::vector<GLRecordedCall> pointers = recorder.CallsOf(GLEntryPointId::VertexAttribPointer);
    ASSERT_EQ(pointers.size(), 2u);
    EXPECT_EQ(pointers[0].mArgs[0], program->FindInputLocation(eGFXPlatformAttribute_Position, 0));
    EXPECT_EQ(pointers[0].mArgs[1], 3);
    EXPECT_EQ(GLenum(pointers[0].mArgs[2]), GLenum(GL_FLOAT));
    EXPECT_EQ(pointers[0].mArgs[5], 0);
    EXPECT_EQ(pointers[1].mArgs[0], program->FindInputLocation(eGFXPlatformAttribute_TexCoord, 0));
    EXPECT_EQ(GLenum(pointers[1].mArgs[2]), GLenum(GL_HALF_FLOAT));
    EXPECT_EQ(pointers[1].mArgs[4], 32);
    EXPECT_EQ(pointers[1].mArgs[5], 24);
    std::vector<GLRecordedCall> disabled = recorder.CallsOf(GLEntryPointId::DisableVertexAttribArray);
    EXPECT_TRUE(std::any_of(disabled.begin(), disabled.end(), [](const auto& c) { return c.mArgs[0] == 9; }));
    GFXPlatform::DestroyVertexState(state);

    // Packed 11/11/10 has no GL vertex type: the input stays unbound.
    params.mAttributes[0] =
        entry(eGFXPlatformAttribute_Position, eGFXPlatformVertexFormat_Packed111110, 0, 0, 0);
    params.mAttributeCount = 1;
    recorder.Clear();
    state = GFXPlatform::CreateVertexState(params);
    EXPECT_TRUE(recorder.CallsOf(GLEntryPointId::VertexAttribPointer).empty());
    GFXPlatform::DestroyVertexState(state);
    GFXPlatform::DestroyBuffer(buffer);
    GFXPlatform::DestroyProgram(program);
    GFXPlatform::DestroyShader(pixel);
    GFXPlatform::DestroyShader(vertex);
}
