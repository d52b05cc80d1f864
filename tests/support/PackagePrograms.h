#pragma once
// The programs of a shader package run straight on the current GL context, for the package's table test,
// the post effects' pixel tests and their benchmarks: the GLSL text and parameter set of a stored shader,
// a program linked from a package program's first pass, and a full-screen draw of it into a float target
// with float input textures bound to the samplers by their names ("S<k>") and the uniforms
// ("U<buffer>_<offset>") uploaded from whole buffers as the graphics platform does. The context must be
// current and gGL loaded.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "render/GLEntryPoints.h"
#include "render/ZqEffectParameterType.h"

namespace PackagePrograms {

// A stored shader's parts: the parameter set, the buffer entries and the GLSL text.
struct ShaderText {
    uint32_t mParameters[3] = {};
    std::vector<std::pair<uint16_t, uint16_t>> mBuffers;
    std::string mText;
};

inline uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return at + 4 <= b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                    uint32_t(b[at + 3]) << 24
                              : 0u;
}

inline ShaderText ReadShader(const ShaderPack::Shader& shader) {
    const std::vector<uint8_t>& b = shader.mCode;
    ShaderText out;
    const uint32_t length = Word(b, 0);
    for (int w = 0; w < 3; ++w) out.mParameters[w] = Word(b, 8 + 4 * w);
    const uint32_t entries = Word(b, 20);
    size_t at = 24 + (shader.mKind == 1 ? 4 : 0);
    for (uint32_t e = 0; e < entries && at + 4 <= b.size(); ++e, at += 4)
        out.mBuffers.push_back({uint16_t(b[at] | b[at + 1] << 8), uint16_t(b[at + 2] | b[at + 3] << 8)});
    if (at + length <= b.size()) out.mText.assign(reinterpret_cast<const char*>(b.data() + at), length);
    return out;
}

inline bool InSet(const uint32_t (&set)[3], int type) {
    return type >= 0 && type < 96 && (set[type >> 5] & (1u << (type & 31))) != 0;
}

// "U<buffer>_<offset>" or "S<hex>": the numbers, false for other names. Array names end in "[0]".
inline bool ParseUniform(const std::string& name, int& buffer, int& offset) {
    return std::sscanf(name.c_str(), "U%d_%d", &buffer, &offset) == 2 && name[0] == 'U';
}
inline bool ParseSampler(const std::string& name, int& sampler) {
    unsigned k = 0;
    if (name.size() < 2 || name[0] != 'S' || std::sscanf(name.c_str() + 1, "%X", &k) != 1) return false;
    sampler = int(k) + eEffectParameter_FirstSampler;
    return true;
}

struct ActiveUniform {
    std::string mName;
    GLenum mType = 0;
    GLint mSize = 0;
    GLint mLocation = -1;
};

// A linked program of a vertex and a pixel shader's text.
struct LinkedProgram {
    GLuint mProgram = 0;
    std::string mLog;
    std::vector<ActiveUniform> mUniforms;

    bool Link(const std::string& vertexText, const std::string& pixelText) {
        auto compile = [&](GLenum kind, const std::string& text) -> GLuint {
            const GLuint shader = gGL.CreateShader(kind);
            const GLchar* source = text.c_str();
            const GLint length = GLint(text.size());
            gGL.ShaderSource(shader, 1, &source, &length);
            gGL.CompileShader(shader);
            GLint ok = GL_FALSE;
            gGL.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
            if (ok == GL_FALSE) {
                char log[2048] = {};
                gGL.GetShaderInfoLog(shader, sizeof log, nullptr, log);
                mLog += std::string(kind == GL_VERTEX_SHADER ? "vertex: " : "pixel: ") + log;
                gGL.DeleteShader(shader);
                return 0;
            }
            return shader;
        };
        const GLuint vertex = compile(GL_VERTEX_SHADER, vertexText);
        const GLuint pixel = compile(GL_FRAGMENT_SHADER, pixelText);
        if (vertex == 0 || pixel == 0) {
            if (vertex) gGL.DeleteShader(vertex);
            if (pixel) gGL.DeleteShader(pixel);
            return false;
        }
        mProgram = gGL.CreateProgram();
        gGL.AttachShader(mProgram, vertex);
        gGL.AttachShader(mProgram, pixel);
        gGL.LinkProgram(mProgram);
        gGL.DeleteShader(vertex);
        gGL.DeleteShader(pixel);
        GLint ok = GL_FALSE;
        gGL.GetProgramiv(mProgram, GL_LINK_STATUS, &ok);
        if (ok == GL_FALSE) {
            char log[2048] = {};
            gGL.GetProgramInfoLog(mProgram, sizeof log, nullptr, log);
            mLog += std::string("link: ") + log;
            return false;
        }
        GLint count = 0;
        gGL.GetProgramiv(mProgram, GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i) {
            char name[128] = {};
            ActiveUniform u;
            GLsizei length = 0;
            gGL.GetActiveUniform(mProgram, GLuint(i), sizeof name, &length, &u.mSize, &u.mType, name);
            u.mName = name;
            const size_t bracket = u.mName.find('[');
            if (bracket != std::string::npos) u.mName.resize(bracket);
            u.mLocation = gGL.GetUniformLocation(mProgram, u.mName.c_str());
            mUniforms.push_back(u);
        }
        return true;
    }
    ~LinkedProgram() {
        if (mProgram != 0) gGL.DeleteProgram(mProgram);
    }
};

inline const ShaderPack::Program* FindProgram(const ShaderPack::Package& package, int type,
                                              const std::vector<int>& staticFeatures, int quality = 0) {
    uint32_t words[2] = {};
    for (int f : staticFeatures) words[f >> 5] |= 1u << (f & 31);
    for (const ShaderPack::Program& p : package.mPrograms)
        if (int(p.mEffectType) == type && p.mQuality == quality && p.mFeatures[0] == words[0] &&
            p.mFeatures[1] == words[1])
            return &p;
    return nullptr;
}

// An RGBA texture (float by default) of w x h texels from rows bottom to top.
inline GLuint MakeTexture(int w, int h, const std::vector<float>& rgba, bool filtered,
                          GLenum format = GL_RGBA32F) {
    GLuint texture = 0;
    gGL.GenTextures(1, &texture);
    gGL.BindTexture(GL_TEXTURE_2D, texture);
    gGL.TexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, GL_RGBA, GL_FLOAT, rgba.data());
    gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filtered ? GL_LINEAR : GL_NEAREST);
    gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filtered ? GL_LINEAR : GL_NEAREST);
    gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gGL.BindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// A colour target (float by default) of w x h to draw into, bound with its viewport.
struct FloatTarget {
    GLuint mTexture = 0;
    GLuint mFramebuffer = 0;
    int mWidth = 0, mHeight = 0;
    void Create(int w, int h, GLenum format = GL_RGBA32F) {
        mWidth = w;
        mHeight = h;
        gGL.GenTextures(1, &mTexture);
        gGL.BindTexture(GL_TEXTURE_2D, mTexture);
        gGL.TexImage2D(GL_TEXTURE_2D, 0, GLint(format), w, h, 0, GL_RGBA, GL_FLOAT, nullptr);
        gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gGL.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        gGL.BindTexture(GL_TEXTURE_2D, 0);
        gGL.GenFramebuffers(1, &mFramebuffer);
        Bind();
        gGL.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, mTexture, 0);
    }
    void Bind() const {
        gGL.BindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        gGL.Viewport(0, 0, mWidth, mHeight);
    }
    std::vector<float> Read() const {
        std::vector<float> out(size_t(mWidth) * mHeight * 4);
        gGL.BindFramebuffer(GL_FRAMEBUFFER, mFramebuffer);
        gGL.ReadPixels(0, 0, mWidth, mHeight, GL_RGBA, GL_FLOAT, out.data());
        return out;
    }
    void Destroy() {
        gGL.BindFramebuffer(GL_FRAMEBUFFER, 0);
        if (mFramebuffer) gGL.DeleteFramebuffers(1, &mFramebuffer);
        if (mTexture) gGL.DeleteTextures(1, &mTexture);
        mFramebuffer = mTexture = 0;
    }
};

// One draw of a linked program over the bound target: textures by sampler type, buffers by buffer type
// (whole buffers; a uniform reads its words from its offset, matrices stored row by row as the platform
// uploads them).
struct Draw {
    std::map<int, GLuint> mTextures;
    std::map<int, std::vector<float>> mBuffers;
    std::map<std::string, std::array<float, 4>>
        mAttributes;  // further vertex inputs, the same at each corner

    void Run(const LinkedProgram& program) const {
        gGL.UseProgram(program.mProgram);
        int unit = 0;
        std::vector<bool> cubes;  // per unit: a cube sampler's
        for (const ActiveUniform& u : program.mUniforms) {
            int sampler = 0, buffer = 0, offset = 0;
            if (ParseSampler(u.mName, sampler)) {
                auto at = mTextures.find(sampler);
                gGL.ActiveTexture(GL_TEXTURE0 + unit);
                cubes.push_back(u.mType == GL_SAMPLER_CUBE);
                gGL.BindTexture(cubes.back() ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D,
                                at != mTextures.end() ? at->second : 0);
                gGL.Uniform1i(u.mLocation, unit++);
            } else if (ParseUniform(u.mName, buffer, offset)) {
                auto at = mBuffers.find(buffer);
                if (at == mBuffers.end()) continue;
                const std::vector<float>& b = at->second;
                auto fits = [&](size_t words) { return size_t(offset) + words <= b.size(); };
                const float* v = b.data() + offset;
                switch (u.mType) {
                    case GL_FLOAT:
                        if (fits(size_t(u.mSize))) gGL.Uniform1fv(u.mLocation, u.mSize, v);
                        break;
                    case GL_FLOAT_VEC2:
                        if (fits(2)) gGL.Uniform2fv(u.mLocation, 1, v);
                        break;
                    case GL_FLOAT_VEC3:
                        if (fits(3)) gGL.Uniform3fv(u.mLocation, 1, v);
                        break;
                    case GL_FLOAT_VEC4:
                        if (fits(4 * size_t(u.mSize))) gGL.Uniform4fv(u.mLocation, u.mSize, v);
                        break;
                    case GL_FLOAT_MAT4:
                        if (fits(16)) {
                            float columns[16];
                            for (int r = 0; r < 4; ++r)
                                for (int c = 0; c < 4; ++c) columns[c * 4 + r] = v[r * 4 + c];
                            gGL.UniformMatrix4fv(u.mLocation, 1, GL_FALSE, columns);
                        }
                        break;
                    default:
                        break;
                }
            }
        }
        // The full-screen quad as the render utility draws it: clip-space corners, texture coordinates 0..1.
        static const float kPositions[] = {-1, -1, 0, 1, 1, -1, 0, 1, 1, 1, 0, 1, -1, 1, 0, 1};
        static const float kCoords[] = {0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0};
        GLuint buffers[2] = {};
        gGL.GenBuffers(2, buffers);
        const GLint position = gGL.GetAttribLocation(program.mProgram, "A0_0");
        const GLint coord = gGL.GetAttribLocation(program.mProgram, "A6_0");
        GLuint vao = 0;
        gGL.GenVertexArrays(1, &vao);
        gGL.BindVertexArray(vao);
        const std::pair<GLint, const float*> attributes[] = {{position, kPositions}, {coord, kCoords}};
        for (int i = 0; i < 2; ++i) {
            gGL.BindBuffer(GL_ARRAY_BUFFER, buffers[i]);
            gGL.BufferData(GL_ARRAY_BUFFER, sizeof kPositions, attributes[i].second, GL_STATIC_DRAW);
            if (attributes[i].first < 0) continue;
            gGL.EnableVertexAttribArray(GLuint(attributes[i].first));
            gGL.VertexAttribPointer(GLuint(attributes[i].first), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        std::vector<GLuint> extra(mAttributes.size());
        if (!extra.empty()) gGL.GenBuffers(GLsizei(extra.size()), extra.data());
        size_t next = 0;
        for (const auto& [name, value] : mAttributes) {
            float corners[16];
            for (int c = 0; c < 4; ++c) std::copy(value.begin(), value.end(), corners + 4 * c);
            gGL.BindBuffer(GL_ARRAY_BUFFER, extra[next++]);
            gGL.BufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
            const GLint location = gGL.GetAttribLocation(program.mProgram, name.c_str());
            if (location < 0) continue;
            gGL.EnableVertexAttribArray(GLuint(location));
            gGL.VertexAttribPointer(GLuint(location), 4, GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        gGL.DrawArrays(GL_TRIANGLE_FAN, 0, 4);
        if (!extra.empty()) gGL.DeleteBuffers(GLsizei(extra.size()), extra.data());
        gGL.BindVertexArray(0);
        gGL.DeleteVertexArrays(1, &vao);
        gGL.BindBuffer(GL_ARRAY_BUFFER, 0);
        gGL.DeleteBuffers(2, buffers);
        for (int u = unit - 1; u >= 0; --u) {
            gGL.ActiveTexture(GL_TEXTURE0 + u);
            gGL.BindTexture(cubes[size_t(u)] ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
        }
        gGL.UseProgram(0);
    }
};

// The GLSL of one pass of a package program.
inline bool LinkPackagePass(const ShaderPack::Package& package, const ShaderPack::Pass& pass, LinkedProgram& linked) {
    if (pass.mShaders[0] < 0 || pass.mShaders[1] < 0) return false;
    return linked.Link(ReadShader(package.mShaders[size_t(pass.mShaders[0])]).mText,
                       ReadShader(package.mShaders[size_t(pass.mShaders[1])]).mText);
}

// The GLSL of a package program's first pass.
inline bool LinkPackageProgram(const ShaderPack::Package& package, const ShaderPack::Program& program,
                               LinkedProgram& linked) {
    return !program.mPasses.empty() && LinkPackagePass(package, program.mPasses[0], linked);
}

}  // namespace PackagePrograms
