#pragma once
// The engine's one door to OpenGL. This is the only file that includes the GL headers (libepoxy's, for a
// compatibility-profile context: the renderer uses the fixed alpha test, quads and GLSL without a version
// line). Every GL call of the engine goes through the entry-point table `gGL`, a plain struct of function
// pointers: the engine fills it from libepoxy once, and a test may copy in another table (a recorder that
// logs each call, its arguments and its thread) and copy the saved one back afterwards.
//
// The entries are listed once, below, sorted by name with one per line; the struct, the names and the
// libepoxy table are all made from that list. Calling an entry needs a current GL context on the calling
// thread, as any GL call does.
#include <epoxy/gl.h>

#include <cstdint>

// X(Name): the GL function glName. Left unaligned, so that adding a line never touches another.
// clang-format off
#define VH_GL_ENTRY_POINTS(X) \
    X(ActiveTexture) \
    X(AlphaFunc) \
    X(AttachShader) \
    X(BindBuffer) \
    X(BindFramebuffer) \
    X(BindRenderbuffer) \
    X(BindTexture) \
    X(BindVertexArray) \
    X(BlendEquation) \
    X(BlendEquationSeparate) \
    X(BlendFunc) \
    X(BlendFuncSeparate) \
    X(BlitFramebuffer) \
    X(BufferData) \
    X(BufferSubData) \
    X(CheckFramebufferStatus) \
    X(Clear) \
    X(ClearColor) \
    X(ClearDepth) \
    X(ClearStencil) \
    X(Color4f) \
    X(ColorMask) \
    X(CompileShader) \
    X(CompressedTexImage2D) \
    X(CompressedTexSubImage2D) \
    X(CreateProgram) \
    X(CreateShader) \
    X(CullFace) \
    X(DeleteBuffers) \
    X(DeleteFramebuffers) \
    X(DeleteProgram) \
    X(DeleteRenderbuffers) \
    X(DeleteShader) \
    X(DeleteTextures) \
    X(DeleteVertexArrays) \
    X(DepthFunc) \
    X(DepthMask) \
    X(DepthRange) \
    X(Disable) \
    X(DisableVertexAttribArray) \
    X(DrawArrays) \
    X(DrawBuffer) \
    X(DrawBuffers) \
    X(DrawRangeElements) \
    X(Enable) \
    X(EnableVertexAttribArray) \
    X(Finish) \
    X(Flush) \
    X(FramebufferRenderbuffer) \
    X(FramebufferTexture2D) \
    X(FrontFace) \
    X(GenBuffers) \
    X(GenFramebuffers) \
    X(GenRenderbuffers) \
    X(GenTextures) \
    X(GenVertexArrays) \
    X(GetActiveAttrib) \
    X(GetActiveUniform) \
    X(GetAttribLocation) \
    X(GetBooleanv) \
    X(GetBufferParameteriv) \
    X(GetError) \
    X(GetFloatv) \
    X(GetIntegerv) \
    X(GetProgramInfoLog) \
    X(GetProgramiv) \
    X(GetShaderInfoLog) \
    X(GetShaderSource) \
    X(GetShaderiv) \
    X(GetString) \
    X(GetStringi) \
    X(GetTexImage) \
    X(GetUniformLocation) \
    X(GetUniformfv) \
    X(IsEnabled) \
    X(LinkProgram) \
    X(MapBuffer) \
    X(PixelStorei) \
    X(PolygonOffset) \
    X(ReadBuffer) \
    X(ReadPixels) \
    X(RenderbufferStorage) \
    X(Scissor) \
    X(ShaderSource) \
    X(StencilFunc) \
    X(StencilMask) \
    X(StencilOp) \
    X(TexImage2D) \
    X(TexParameterf) \
    X(TexParameterfv) \
    X(TexParameteri) \
    X(TexSubImage2D) \
    X(Uniform1fv) \
    X(Uniform1i) \
    X(Uniform2fv) \
    X(Uniform3fv) \
    X(Uniform4fv) \
    X(UniformMatrix4fv) \
    X(UseProgram) \
    X(VertexAttribPointer) \
    X(Viewport) \
    /* end of the list */
// clang-format on

// The table of GL entry points: member Name has the type of glName. A null member has no function.
struct GLEntryPoints {
#define VH_GL_ENTRY_MEMBER(name) decltype(epoxy_gl##name) name = nullptr;
    VH_GL_ENTRY_POINTS(VH_GL_ENTRY_MEMBER)
#undef VH_GL_ENTRY_MEMBER
};

// The position of each entry in the list, for code that names entries by number (a call recorder).
enum class GLEntryPointId : uint16_t {
#define VH_GL_ENTRY_ID(name) name,
    VH_GL_ENTRY_POINTS(VH_GL_ENTRY_ID)
#undef VH_GL_ENTRY_ID
    Count
};

// "glName" of an entry; "" for a value outside the list.
const char* GLEntryPointName(GLEntryPointId id);

// The table every GL call goes through. Starts as the libepoxy table.
extern GLEntryPoints gGL;

// With a context current: when gGL is the libepoxy table below, replaces each entry by the function libepoxy
// holds for it now (the driver's for every entry already used; libepoxy's resolver for the others, which
// still calls through correctly), saving one call per GL call. A swapped-in table is left alone.
void GLEntryPointsTakeResolved();

// The table whose entries call libepoxy's functions (resolved by libepoxy for the current context on first
// use). Copy it into gGL to undo a swap.
const GLEntryPoints& GLEntryPointsFromEpoxy();
