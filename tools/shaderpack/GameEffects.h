#pragma once
// The game's own effects: one GLSL 1.10 source per effect, compiled per variant with a "#define <macro> 1"
// line for each feature and the quality. Names follow docs/effects.md ("The shaders' naming rule"). The
// program list holds, for each effect type and quality, every dynamic feature set that the light and blend
// code can ask for (after the reduction the cache applies), so that no draw finds its variant missing.
// Needs ZqEffectUtil::Initialize.
#include <set>
#include <string>
#include <vector>

#include "render/RenderConfiguration.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectTypes.h"
#include "ShaderPackWriter.h"

namespace ShaderPack {

// Vertex shaders: position through the object's world rows and the camera's view-projection. The engine's
// matrices act on row vectors and reach GLSL as they are stored, so the vector multiplies from the left.
inline const char* kSceneVertexShader =
    "attribute vec4 A0_0;\n"
    "attribute vec4 A6_0;\n"
    "uniform mat4 U0_0;\n"
    "uniform vec4 U3_0[3];\n"
    "varying vec2 vTexCoord;\n"
    "#ifdef VERTEX_COLOR\n"
    "attribute vec4 A5_0;\n"
    "varying vec4 vColor;\n"
    "#endif\n"
    "void main() {\n"
    "    vec4 p = vec4(A0_0.xyz, 1.0);\n"
    "    vec4 w = vec4(dot(U3_0[0], p), dot(U3_0[1], p), dot(U3_0[2], p), 1.0);\n"
    "    gl_Position = w * U0_0;\n"
    "    vTexCoord = A6_0.xy;\n"
    "#ifdef VERTEX_COLOR\n"
    "    vColor = A5_0;\n"
    "#endif\n"
    "}\n";
// Full-screen passes: positions are already in clip space.
inline const char* kScreenVertexShader =
    "attribute vec4 A0_0;\n"
    "attribute vec4 A6_0;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_Position = vec4(A0_0.xy, 0.0, 1.0);\n"
    "    vTexCoord = A6_0.xy;\n"
    "}\n";

// Pixel shaders. U10_0 is the simple colour, S0 the diffuse map, S1F material input 0, U11_0 the post
// colour's first row.
inline const char* kSimplePixelShader =
    "uniform vec4 U10_0;\n"
    "void main() {\n"
    "    gl_FragColor = U10_0;\n"
    "}\n";
// With VERTEX_COLOR the vertex colour multiplies the result (text quads carry their style colours).
inline const char* kSimpleTexturePixelShader =
    "uniform vec4 U10_0;\n"
    "uniform sampler2D S0;\n"
    "varying vec2 vTexCoord;\n"
    "#ifdef VERTEX_COLOR\n"
    "varying vec4 vColor;\n"
    "#endif\n"
    "void main() {\n"
    "    gl_FragColor = U10_0 * texture2D(S0, vTexCoord);\n"
    "#ifdef VERTEX_COLOR\n"
    "    gl_FragColor *= vColor;\n"
    "#endif\n"
    "}\n";
// Only the texture's alpha counts (shadows: the colour is the vertex colour times the simple colour).
inline const char* kSimpleTextureAlphaOnlyPixelShader =
    "uniform vec4 U10_0;\n"
    "uniform sampler2D S0;\n"
    "varying vec2 vTexCoord;\n"
    "#ifdef VERTEX_COLOR\n"
    "varying vec4 vColor;\n"
    "#endif\n"
    "void main() {\n"
    "    vec4 c = vec4(U10_0.rgb, U10_0.a * texture2D(S0, vTexCoord).a);\n"
    "#ifdef VERTEX_COLOR\n"
    "    c *= vColor;\n"
    "#endif\n"
    "    gl_FragColor = c;\n"
    "}\n";
// Without VERTEX_COLOR: the simple colour with the texture's alpha. With it: a distance-field edge, the alpha
// stepping from 0 to 1 across 0.5 of the texture's alpha over a width of the smoothness (the third scalar
// after the texture rows of the simple buffer; 0 gives a hard edge).
inline const char* kTextPixelShader =
    "uniform vec4 U10_0[4];\n"
    "uniform sampler2D S0;\n"
    "varying vec2 vTexCoord;\n"
    "#ifdef VERTEX_COLOR\n"
    "varying vec4 vColor;\n"
    "#endif\n"
    "void main() {\n"
    "    float d = texture2D(S0, vTexCoord).a;\n"
    "#ifdef VERTEX_COLOR\n"
    "    float s = max(U10_0[3].z, 0.0001);\n"
    "    float a = smoothstep(0.5 - s * 0.5, 0.5 + s * 0.5, d);\n"
    "    gl_FragColor = vec4(U10_0[0].rgb, U10_0[0].a * a) * vColor;\n"
    "#else\n"
    "    gl_FragColor = vec4(U10_0[0].rgb, U10_0[0].a * d);\n"
    "#endif\n"
    "}\n";
inline const char* kMeshPixelShader =
    "uniform vec4 U10_0;\n"
    "uniform sampler2D S0;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec4 c = U10_0 * texture2D(S0, vTexCoord);\n"
    "#ifdef ALPHA_TEST\n"
    "    if (c.a < 0.5) discard;\n"
    "#endif\n"
    "#ifndef VAR_ALPHA\n"
    "    c.a = 1.0;\n"
    "#endif\n"
    "    gl_FragColor = c;\n"
    "}\n";
inline const char* kCopyPixelShader =
    "uniform sampler2D S0;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(S0, vTexCoord);\n"
    "}\n";
inline const char* kPostColorPixelShader =
    "uniform vec4 U11_0;\n"
    "uniform sampler2D S0;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(S0, vTexCoord) * U11_0;\n"
    "}\n";

struct EffectSource {
    ZqEffectType mType;
    const char* mpVertex;
    const char* mpPixel;
    bool mbScene;    // reads the camera and object buffers
    bool mbSimple;   // reads the simple buffer
    bool mbTexture;  // samples the diffuse map
    bool mbPost;     // reads the post buffer
    bool mbVertexColor = false;  // built with the static feature VERTEX_COLOR (vertex colours multiply)
};

inline const std::vector<EffectSource>& GameEffectSources() {
    static const std::vector<EffectSource> sources = {
        {eEffectType_Mesh, kSceneVertexShader, kMeshPixelShader, true, true, true, false},
        {eEffectType_SceneSimple, kSceneVertexShader, kSimplePixelShader, true, true, false, false},
        {eEffectType_SceneSimple_Texture, kSceneVertexShader, kSimpleTexturePixelShader, true, true, true, false},
        {eEffectType_SceneText, kSceneVertexShader, kTextPixelShader, true, true, true, false},
        {eEffectType_SceneSimple_Texture, kSceneVertexShader, kSimpleTexturePixelShader, true, true, true, false, true},
        {eEffectType_SceneSimple_Texture_AlphaOnly, kSceneVertexShader, kSimpleTextureAlphaOnlyPixelShader, true, true,
         true, false, true},
        {eEffectType_SceneText, kSceneVertexShader, kTextPixelShader, true, true, true, false, true},
        {eEffectType_FX_Copy, kScreenVertexShader, kCopyPixelShader, false, false, true, false},
        {eEffectType_FX_PostColor, kScreenVertexShader, kPostColorPixelShader, false, false, true, true},
    };
    return sources;
}

// The dynamic features the light and blend code add: diffuse, specular and SH light, fog, alpha test and
// alpha blending.
inline constexpr int kRequestedDynamicFeatures[] = {31, 32, 33, 37, 40, 41};

// Every distinct reduced dynamic set of the requests for a type and quality.
inline std::vector<ZqEffectDynamicFeatures> GameDynamicVariants(ZqEffectType type, ZqEffectQuality quality) {
    const int platform = RenderConfiguration::spGetPlatformType ? RenderConfiguration::spGetPlatformType() : 0;
    std::set<uint32_t> seen;
    std::vector<ZqEffectDynamicFeatures> variants;
    constexpr int count = int(sizeof kRequestedDynamicFeatures / sizeof kRequestedDynamicFeatures[0]);
    for (uint32_t subset = 0; subset < (1u << count); ++subset) {
        ZqEffectDynamicFeatures requested;
        for (int i = 0; i < count; ++i)
            if (subset & (1u << i)) requested.Set(ZqEffectFeature(kRequestedDynamicFeatures[i]));
        const ZqEffectDynamicFeatures valid =
            ZqEffectUtil::GetValidDynamicFeatures(type, ZqEffectStaticFeatures(), requested, quality, platform);
        if (seen.insert(valid.mWords[0]).second) variants.push_back(valid);
    }
    return variants;
}

inline void SetParameter(uint32_t (&mask)[3], int type) {
    mask[type >> 5] |= 1u << (type & 31);
}

// The source with a define line for every feature of the set and for the quality in front.
inline std::string VariantSource(const char* source, const ZqEffectFeatures& features, ZqEffectQuality quality) {
    std::string text;
    for (int f = 0; f < eEffectFeature_Count; ++f) {
        if (!features.Test(ZqEffectFeature(f))) continue;
        if (const ZqEffectFeatureDesc* desc = ZqEffectUtil::GetFeatureDesc(ZqEffectFeature(f)))
            text += std::string("#define ") + desc->mpMacro + " 1\n";
    }
    if (const ZqEffectQualityDesc* desc = ZqEffectUtil::GetQualityDesc(quality))
        text += std::string("#define ") + desc->mpMacro + " 1\n";
    return text + source;
}

}  // namespace ShaderPack

#include "ShadowEffects.h"

namespace ShaderPack {

// The game's package: every effect above and the shadow effects at both qualities, material checksum 0.
inline Package BuildGamePackage() {
    Package package;
    for (const EffectSource& effect : GameEffectSources()) {
        for (int q = 0; q < eEffectQuality_Count; ++q) {
            const ZqEffectQuality quality = ZqEffectQuality(q);
            for (const ZqEffectDynamicFeatures& dynamic : GameDynamicVariants(effect.mType, quality)) {
                ZqEffectStaticFeatures statics;
                if (effect.mbVertexColor) statics.Set(eEffectFeature_VERTEX_COLOR);
                const ZqEffectFeatures features = ZqEffectUtil::GetFeatures(statics, dynamic);
                Shader vertex;
                vertex.mKind = 0;
                std::vector<std::pair<uint16_t, uint16_t>> vertexBuffers;
                if (effect.mbScene) {
                    SetParameter(vertex.mParameters, eEffectParameter_BufferCamera);
                    SetParameter(vertex.mParameters, eEffectParameter_BufferObject);
                    vertexBuffers = {{eEffectParameter_BufferCamera, sizeof(ZqEffectParameter_BufferCamera) / 4},
                                     {eEffectParameter_BufferObject, sizeof(ZqEffectParameter_BufferObject) / 4}};
                }
                vertex.mCode = ShaderCode(VariantSource(effect.mpVertex, features, quality), false,
                                          vertex.mParameters, vertexBuffers);
                Shader pixel;
                pixel.mKind = 1;
                std::vector<std::pair<uint16_t, uint16_t>> pixelBuffers;
                if (effect.mbSimple) {
                    SetParameter(pixel.mParameters, eEffectParameter_BufferSimple);
                    pixelBuffers.push_back({eEffectParameter_BufferSimple, sizeof(ZqEffectParameter_BufferSimple) / 4});
                }
                if (effect.mbPost) {
                    SetParameter(pixel.mParameters, eEffectParameter_BufferPost);
                    pixelBuffers.push_back({eEffectParameter_BufferPost, 4});
                }
                if (effect.mbTexture) SetParameter(pixel.mParameters, eEffectParameter_SamplerDiffuseMap);
                pixel.mCode = ShaderCode(VariantSource(effect.mpPixel, features, quality), true, pixel.mParameters,
                                         pixelBuffers);
                // Variants whose code is the same share one record.
                auto find = [&](const Shader& shader) {
                    for (size_t i = 0; i < package.mShaders.size(); ++i)
                        if (package.mShaders[i].mKind == shader.mKind && package.mShaders[i].mCode == shader.mCode)
                            return int32_t(i);
                    package.mShaders.push_back(shader);
                    return int32_t(package.mShaders.size() - 1);
                };
                Program program;
                program.mEffectType = uint32_t(effect.mType);
                program.mFeatures[0] = features.mWords[0];
                program.mFeatures[1] = features.mWords[1];
                program.mQuality = q;
                Pass pass;
                pass.mShaders[0] = find(vertex);
                pass.mShaders[1] = find(pixel);
                program.mPasses.push_back(pass);
                package.mPrograms.push_back(program);
            }
        }
    }
    AddShadowEffects(package, &VariantSource, [&](const Shader& shader) {
        for (size_t i = 0; i < package.mShaders.size(); ++i)
            if (package.mShaders[i].mKind == shader.mKind && package.mShaders[i].mCode == shader.mCode)
                return int32_t(i);
        package.mShaders.push_back(shader);
        return int32_t(package.mShaders.size() - 1);
    });
    return package;
}

}  // namespace ShaderPack
