#pragma once
// The particle effects: Particle (the main draw of a bucket) and Particle_LinearDepth (its linear-depth draw).
// A particle arrives as four vertices that carry the same record and their own corner ("TEXCOORD" 0, -1 or
// 1 on each axis). The vertex shader places the corner in view space around the particle's position through
// the shape matrix ("TANGENT" 0: m00, m01, m10, m11); a facing particle turns that offset toward its view-space
// velocity ("NORMAL" 0) and a streak also stretches along it by its speed times its speed scale; a 3D quad
// turns it by its orientation ("NORMAL" 1) in its own space first. The sprite cell is the frame of "COLOR" 1
// (z, and w for the smoothly blended second frame) in a grid of sTextureSheetParams cells. The colour is
// stored halved ("COLOR" 0), so it is doubled here.
//
// This device fetches no texture in the vertex stage: the property curves are applied on the processor, so
// the sources read no property texture. Each variant's code carries only the defines its source reads, so
// that the variants of one static set share their shader records.
#include <set>
#include <string>
#include <vector>

#include "render/ZqEffectParameterType.h"
#include "render/ZqEffectTypes.h"
#include "ShaderPackWriter.h"

namespace ShaderPack {

inline const char* kParticleVertexShader =
    "attribute vec4 A0_0;\n"
    "attribute vec4 A2_0;\n"
    "attribute vec4 A5_0;\n"
    "attribute vec4 A5_1;\n"
    "attribute vec4 A6_0;\n"
    "#ifdef PARTICLE_FACING\n"
    "attribute vec4 A1_0;\n"
    "#endif\n"
    "#ifdef PARTICLE_ROTATION_3D\n"
    "attribute vec4 A1_1;\n"
    "#endif\n"
    "uniform mat4 U0_40;\n"
    "uniform mat4 U0_56;\n"
    "uniform vec4 U3_0[3];\n"
    "uniform vec4 U9_0;\n"
    "varying vec2 vTexCoord;\n"
    "varying vec2 vTexCoord1;\n"
    "varying float vBlend;\n"
    "varying vec4 vColor;\n"
    "varying float vViewDepth;\n"
    "vec2 Cell(float frame, vec2 corner) {\n"
    "    vec2 grid = max(U9_0.xy, vec2(1.0));\n"
    "    float f = floor(frame + 0.0001);\n"
    "    vec2 cell = vec2(mod(f, grid.x), mod(floor(f / grid.x), grid.y));\n"
    "    return (cell + corner) / grid;\n"
    "}\n"
    "vec3 Turn(vec4 q, vec3 v) {\n"
    "    vec3 t = 2.0 * cross(q.xyz, v);\n"
    "    return v + q.w * t + cross(q.xyz, t);\n"
    "}\n"
    "void main() {\n"
    "    vec4 p = vec4(A0_0.xyz, 1.0);\n"
    "    vec4 w = vec4(dot(U3_0[0], p), dot(U3_0[1], p), dot(U3_0[2], p), 1.0);\n"
    "    vec4 v = w * U0_56;\n"
    "    vec2 c = (A6_0.xy - U9_0.zw) * 0.5;\n"
    "    vec2 offset = vec2(c.x * A2_0.x + c.y * A2_0.y, c.x * A2_0.z + c.y * A2_0.w);\n"
    "#ifdef PARTICLE_ROTATION_3D\n"
    "    vec3 local = Turn(A1_1, vec3(offset, 0.0));\n"
    "    vec4 lw = vec4(dot(U3_0[0].xyz, local), dot(U3_0[1].xyz, local), dot(U3_0[2].xyz, local), 0.0);\n"
    "    v.xyz += (lw * U0_56).xyz;\n"
    "#else\n"
    "#ifdef PARTICLE_FACING\n"
    "    vec4 dw = vec4(dot(U3_0[0].xyz, A1_0.xyz), dot(U3_0[1].xyz, A1_0.xyz), dot(U3_0[2].xyz, A1_0.xyz), 0.0);\n"
    "    vec2 d = (dw * U0_56).xy;\n"
    "    float len = length(d);\n"
    "    vec2 axis = len > 1.0e-6 ? d / len : vec2(1.0, 0.0);\n"
    "#ifdef PARTICLE_FACING_3D\n"
    "    offset.x *= 1.0 + len * A1_0.w;\n"
    "#endif\n"
    "    offset = vec2(offset.x * axis.x - offset.y * axis.y, offset.x * axis.y + offset.y * axis.x);\n"
    "#endif\n"
    "    v.xy += offset;\n"
    "#endif\n"
    "    gl_Position = v * U0_40;\n"
    "    vViewDepth = -v.z;\n"
    "    vec2 corner = vec2(A6_0.x * 0.5 + 0.5, 0.5 - A6_0.y * 0.5);\n"
    "    vTexCoord = Cell(A5_1.z, corner);\n"
    "    vTexCoord1 = Cell(A5_1.w, corner);\n"
    "    vBlend = fract(A5_1.z);\n"
    "    vColor = A5_0 * 2.0;\n"
    "}\n";

// The sprite texture times the doubled vertex colour and the lights' constant band; the batch's alpha
// reference (BufferBatch sAlphaRef, U4_26) under ALPHA_TEST. A soft particle (SOFT_DEPTH_TEST) fades its alpha
// by how far the scene lies behind it: the linear depth target ("SB", view distance in world units, read at
// the pixel through sBackbufferParams, U0_32) minus the particle's view depth, over kSoftParticleFadeDistance
// world units (docs/particles.md). A depth of 0 is no scene depth: nothing was drawn there, or the scene draws
// straight to the device and has no depth target; the particle then draws unfaded.
inline const char* kParticlePixelShader =
    "const float kSoftParticleFadeDistance = 1.0;\n"
    "uniform sampler2D S0;\n"
    "uniform vec4 U4_24;\n"
    "uniform vec4 U5_20;\n"
    "#ifdef SOFT_DEPTH_TEST\n"
    "uniform sampler2D SB;\n"
    "uniform vec4 U0_32;\n"
    "#endif\n"
    "varying vec2 vTexCoord;\n"
    "varying vec2 vTexCoord1;\n"
    "varying float vBlend;\n"
    "varying vec4 vColor;\n"
    "varying float vViewDepth;\n"
    "void main() {\n"
    "    vec4 t = texture2D(S0, vTexCoord);\n"
    "#ifdef PARTICLE_SMOOTH_ANIMATION\n"
    "    t = mix(t, texture2D(S0, vTexCoord1), vBlend);\n"
    "#endif\n"
    "    vec4 c = t * vColor;\n"
    "    c.rgb *= U5_20.rgb;\n"
    "#ifdef SOFT_DEPTH_TEST\n"
    "    float scene = texture2D(SB, gl_FragCoord.xy * abs(U0_32.xy)).r;\n"
    "    if (scene > 0.0) c.a *= clamp((scene - vViewDepth) / kSoftParticleFadeDistance, 0.0, 1.0);\n"
    "#endif\n"
    "#ifdef ALPHA_TEST\n"
    "    if (c.a < U4_24.z) discard;\n"
    "#endif\n"
    "    gl_FragColor = c;\n"
    "}\n";

// The view depth over the far plane (BufferCamera sCameraFar, U0_20.w) where the sprite covers the pixel.
inline const char* kParticleLinearDepthPixelShader =
    "uniform sampler2D S0;\n"
    "uniform vec4 U0_20;\n"
    "uniform vec4 U4_24;\n"
    "varying vec2 vTexCoord;\n"
    "varying vec2 vTexCoord1;\n"
    "varying float vBlend;\n"
    "varying vec4 vColor;\n"
    "varying float vViewDepth;\n"
    "void main() {\n"
    "    float a = texture2D(S0, vTexCoord).a * vColor.a;\n"
    "#ifdef ALPHA_TEST\n"
    "    if (a < U4_24.z) discard;\n"
    "#endif\n"
    "    float z = vViewDepth / max(U0_20.w, 0.0001);\n"
    "    gl_FragColor = vec4(z, z, z, 1.0);\n"
    "}\n";

// The features the sources read; the others leave no trace in the code.
inline constexpr int kParticleSourceFeatures[] = {eEffectFeature_PARTICLE_FACING, eEffectFeature_PARTICLE_FACING_3D,
                                                  eEffectFeature_PARTICLE_SMOOTH_ANIMATION,
                                                  eEffectFeature_PARTICLE_ROTATION_3D, eEffectFeature_ALPHA_TEST,
                                                  eEffectFeature_SOFT_DEPTH_TEST};

inline std::string ParticleVariantSource(const char* source, const ZqEffectFeatures& features) {
    std::string text;
    for (int f : kParticleSourceFeatures) {
        if (!features.Test(ZqEffectFeature(f))) continue;
        if (const ZqEffectFeatureDesc* desc = ZqEffectUtil::GetFeatureDesc(ZqEffectFeature(f)))
            text += std::string("#define ") + desc->mpMacro + " 1\n";
    }
    return text + source;
}

// The static sets a bucket asks on this device: one geometry set (sprite; facing; streak; quad; quad with a
// property texture in slot 3), with or without smooth animation, and for the main draw with or without the
// soft depth test.
inline std::vector<ZqEffectStaticFeatures> ParticleStaticSets(bool main) {
    std::vector<ZqEffectStaticFeatures> sets;
    const std::vector<std::vector<int>> geometry = {
        {},
        {eEffectFeature_PARTICLE_FACING},
        {eEffectFeature_PARTICLE_FACING, eEffectFeature_PARTICLE_FACING_3D},
        {eEffectFeature_PARTICLE_ROTATION_3D},
        {eEffectFeature_PARTICLE_ROTATION_3D, eEffectFeature_PARTICLE_ROTATION_3D_TEXTURE}};
    for (const std::vector<int>& g : geometry)
        for (int smooth = 0; smooth < 2; ++smooth)
            for (int soft = 0; soft < (main ? 2 : 1); ++soft) {
                ZqEffectStaticFeatures set;
                for (int f : g) set.Set(ZqEffectFeature(f));
                if (smooth != 0) set.Set(eEffectFeature_PARTICLE_SMOOTH_ANIMATION);
                if (soft != 0) set.Set(eEffectFeature_SOFT_DEPTH_TEST);
                sets.push_back(set);
            }
    return sets;
}

// The dynamic features a bucket's draws ask here: the lights' (a lit bucket), the blend mode's alpha test,
// the frame scene's colour correction and depth-output words, and (only the depth draw: the main draw adds it
// with framebuffer fetch, which this device lacks) the linear-depth blend.
inline constexpr int kParticleDynamicRequests[] = {31, 38, 40, 45, 48};

// Adds both effects at both qualities for every static set and reduced dynamic set above.
template <class FindShader>
inline void AddParticleEffects(Package& package, FindShader find) {
    const int platform = RenderConfiguration::spGetPlatformType ? RenderConfiguration::spGetPlatformType() : 0;
    struct Source {
        ZqEffectType mType;
        const char* mpPixel;
        std::vector<int> mPixelBuffers;
    };
    const Source sources[] = {
        {eEffectType_Particle, kParticlePixelShader,
         {eEffectParameter_BufferCamera, eEffectParameter_BufferBatch, eEffectParameter_BufferLights}},
        {eEffectType_Particle_LinearDepth, kParticleLinearDepthPixelShader,
         {eEffectParameter_BufferCamera, eEffectParameter_BufferBatch}}};
    const std::vector<int> vertexBuffers = {eEffectParameter_BufferCamera, eEffectParameter_BufferObject,
                                            eEffectParameter_BufferParticle};
    auto buffers = [](Shader& shader, const std::vector<int>& types) {
        std::vector<std::pair<uint16_t, uint16_t>> list;
        for (int t : types) {
            SetParameter(shader.mParameters, t);
            const ZqEffectParameterDesc* desc = ZqEffectParameterUtil::GetDesc(ZqEffectParameterType(t));
            list.push_back({uint16_t(t), uint16_t(desc != nullptr ? desc->mSize : 0)});
        }
        return list;
    };
    constexpr size_t kRequests = sizeof(kParticleDynamicRequests) / sizeof(kParticleDynamicRequests[0]);
    for (const Source& source : sources) {
        for (int q = 0; q < eEffectQuality_Count; ++q) {
            const ZqEffectQuality quality = ZqEffectQuality(q);
            std::set<uint32_t> seenStatics;
            for (const ZqEffectStaticFeatures& requested : ParticleStaticSets(source.mType == eEffectType_Particle)) {
                const ZqEffectStaticFeatures statics = ZqEffectUtil::GetValidStaticFeatures(source.mType, requested, quality);
                if (!seenStatics.insert(statics.mWords[0]).second) continue;
                std::set<uint32_t> seen;
                for (uint32_t subset = 0; subset < (1u << kRequests); ++subset) {
                    ZqEffectDynamicFeatures wanted;
                    for (size_t i = 0; i < kRequests; ++i)
                        if (subset & (1u << i)) wanted.Set(ZqEffectFeature(kParticleDynamicRequests[i]));
                    if (source.mType == eEffectType_Particle && wanted.Test(eEffectFeature_VAR_LINEAR_DEPTHFETCH_BLEND))
                        continue;
                    const ZqEffectDynamicFeatures dynamic =
                        ZqEffectUtil::GetValidDynamicFeatures(source.mType, statics, wanted, quality, platform);
                    if (!seen.insert(dynamic.mWords[0]).second) continue;
                    const ZqEffectFeatures features = ZqEffectUtil::GetFeatures(statics, dynamic);
                    Shader vertex;
                    vertex.mKind = 0;
                    const auto vertexList = buffers(vertex, vertexBuffers);
                    vertex.mCode = ShaderCode(ParticleVariantSource(kParticleVertexShader, features), false,
                                              vertex.mParameters, vertexList);
                    Shader pixel;
                    pixel.mKind = 1;
                    const auto pixelList = buffers(pixel, source.mPixelBuffers);
                    SetParameter(pixel.mParameters, eEffectParameter_SamplerDiffuseMap);
                    if (source.mType == eEffectType_Particle && features.Test(eEffectFeature_SOFT_DEPTH_TEST))
                        SetParameter(pixel.mParameters, eEffectParameter_FirstSampler + 11);
                    pixel.mCode =
                        ShaderCode(ParticleVariantSource(source.mpPixel, features), true, pixel.mParameters, pixelList);
                    Program program;
                    program.mEffectType = uint32_t(source.mType);
                    program.mFeatures[0] = features.mWords[0];
                    program.mFeatures[1] = features.mWords[1];
                    program.mQuality = int32_t(quality);
                    Pass pass;
                    pass.mShaders[0] = find(vertex);
                    pass.mShaders[1] = find(pixel);
                    program.mPasses.push_back(pass);
                    package.mPrograms.push_back(program);
                }
            }
        }
    }
}

}  // namespace ShaderPack
