#pragma once
// The shadow application's effects (docs/shadows.md): FX_Null, which marks the stencil buffer and writes
// no colour, and the four apply effects drawn over the grid cells where casters meet receivers.
//
// The apply effects rebuild the view-space position of the pixel under the quad from the depth buffer
// (Sampler_sDepthBufferMap) through the camera's projection rows (U0_40), or, with VAR_LINEAR_DEPTH_FETCH,
// from the linear-depth target (Sampler_sLinearDepthMap, the positive view distance), and move it with the
// shadow buffer's matrix (view space to map texture space, or to the projector's clip space for gobos); the
// parts linear in the screen position are moved once per vertex (kShadowApplyVertexShader).
// Shadow maps hold window depth; with VAR_PCF_SAMPLE the map compares in hardware (GL_GREATER: 1 where the
// pixel lies behind the caster). The shadow effects multiply what is below them (their pass blends the
// destination colour by the output): 1 where nothing shadows, 1 - intensity x colour where something does.
// "Gobo Color" draws the texture with the light's own blend mode (the entry's states), so its pass sets no
// blending.
#include <cstddef>
#include <string>
#include <vector>

#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectPostUtil.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"
#include "ShaderPackWriter.h"

namespace ShaderPack {

// "U<buffer>_<scalar offset>" of a field, from the buffer structure itself.
#define VH_SHADOW_UNIFORM(type, buffer, field) \
    (std::string("U") + std::to_string(int(buffer)) + "_" + std::to_string(offsetof(type, field) / 4))

inline std::string ShadowPrelude() {
    return "#define SHADOW_INTENSITY " + VH_SHADOW_UNIFORM(ZqEffectParameter_BufferShadow, 8, sShadowLightIntensity) +
           "\n#define SHADOW_COLOR " + VH_SHADOW_UNIFORM(ZqEffectParameter_BufferShadow, 8, sShadowLightColor) +
           "\n#define SHADOW_GUTTER " + VH_SHADOW_UNIFORM(ZqEffectParameter_BufferShadow, 8, sShadowGutterColor) +
           "\n#define SHADOW_MATRIX " + VH_SHADOW_UNIFORM(ZqEffectParameter_BufferShadow, 8, sShadowMatrixRow0) +
           "\n#define SHADOW_UV0 " + VH_SHADOW_UNIFORM(ZqEffectParameter_BufferShadow, 8, sShadowTextureMatrix0) +
           "\n#define SHADOW_UV1 " + VH_SHADOW_UNIFORM(ZqEffectParameter_BufferShadow, 8, sShadowTextureMatrix1) +
           "\n#define SHADOW_OFFSET " + VH_SHADOW_UNIFORM(ZqEffectParameter_BufferShadow, 8, sShadowMapOffset) +
           "\n#define SHADOW_SIZE " + VH_SHADOW_UNIFORM(ZqEffectParameter_BufferShadow, 8, sShadowMapSize) +
           "\n#define CAMERA_PROJECTION " +
           VH_SHADOW_UNIFORM(ZqEffectParameter_BufferCamera, 0, sProjectionMatrix) + "\n";
}

inline std::string NullPrelude() {
    return "#define POST_DEPTH_SCALE " +
           VH_SHADOW_UNIFORM(ZqEffectParameter_BufferPost, eEffectParameter_BufferPost, sScreenSpaceDepthScale) +
           "\n#define POST_DEPTH_OFFSET " +
           VH_SHADOW_UNIFORM(ZqEffectParameter_BufferPost, eEffectParameter_BufferPost, sScreenSpaceDepthOffset) +
           "\n";
}
#undef VH_SHADOW_UNIFORM

// The quads come in clip space with their depth; the screen position follows from x and y. A pixel's
// view-space position is its view depth vz times a ray plus a fixed part, both linear in the screen position
// (x = vz (ndc.x P2.w - P2.x) / P0.x + ndc.x P3.w / P0.x, y alike, z = vz), so its place in the shadow
// buffer's space is vz x vShadowRay + vShadowBase, both moved through the shadow matrix here and interpolated
// (the quads have w = 1): the pixel shader keeps only the depth fetch and four multiply-adds.
inline const char* kShadowApplyVertexShader =
    "attribute vec4 A0_0;\n"
    "uniform vec4 CAMERA_PROJECTION[4];\n"
    "uniform vec4 SHADOW_MATRIX[4];\n"
    "varying vec2 vScreen;\n"
    "varying vec4 vShadowRay;\n"
    "varying vec4 vShadowBase;\n"
    "void main() {\n"
    "    gl_Position = vec4(A0_0.xyz, 1.0);\n"
    "    vScreen = A0_0.xy * 0.5 + 0.5;\n"
    "    vec4 P0 = CAMERA_PROJECTION[0], P1 = CAMERA_PROJECTION[1];\n"
    "    vec4 P2 = CAMERA_PROJECTION[2], P3 = CAMERA_PROJECTION[3];\n"
    "    vec2 ndc = A0_0.xy;\n"
    "    vec2 ray = vec2((ndc.x * P2.w - P2.x) / P0.x, (ndc.y * P2.w - P2.y) / P1.y);\n"
    "    vec2 base = vec2(ndc.x * P3.w / P0.x, ndc.y * P3.w / P1.y);\n"
    "    vShadowRay = ray.x * SHADOW_MATRIX[0] + ray.y * SHADOW_MATRIX[1] + SHADOW_MATRIX[2];\n"
    "    vShadowBase = base.x * SHADOW_MATRIX[0] + base.y * SHADOW_MATRIX[1] + SHADOW_MATRIX[3];\n"
    "}\n";

// FX_Null: the depth of the quad is scaled and offset by the post buffer (the stencil marks put it at the
// light's shadow max distance).
inline const char* kNullVertexShader =
    "attribute vec4 A0_0;\n"
    "uniform float POST_DEPTH_SCALE;\n"
    "uniform float POST_DEPTH_OFFSET;\n"
    "void main() {\n"
    "    gl_Position = vec4(A0_0.xy, A0_0.z * POST_DEPTH_SCALE + POST_DEPTH_OFFSET, 1.0);\n"
    "}\n";
inline const char* kNullPixelShader =
    "void main() {\n"
    "    gl_FragColor = vec4(0.0);\n"
    "}\n";

// Shared by the four apply effects: the pixel's view-space position and its place in the shadow buffer's
// space. S3 is the shadow map, S4 the projected texture, SA the depth buffer, SB the linear depth.
inline const char* kShadowApplyCommon =
    "uniform vec4 CAMERA_PROJECTION[4];\n"
    "uniform vec4 SHADOW_MATRIX[4];\n"
    "uniform float SHADOW_INTENSITY;\n"
    "uniform vec4 SHADOW_COLOR;\n"
    "uniform vec4 SHADOW_GUTTER;\n"
    "varying vec2 vScreen;\n"
    "varying vec4 vShadowRay;\n"
    "varying vec4 vShadowBase;\n"
    "#ifdef VAR_LINEAR_DEPTH_FETCH\n"
    "uniform sampler2D SB;\n"
    "#else\n"
    "uniform sampler2D SA;\n"
    "#endif\n"
    "vec4 ShadowSpace() {\n"
    "#ifdef VAR_LINEAR_DEPTH_FETCH\n"
    "    float vz = -texture2D(SB, vScreen).r;\n"
    "#else\n"
    "    vec4 P2 = CAMERA_PROJECTION[2], P3 = CAMERA_PROJECTION[3];\n"
    "    float nz = texture2D(SA, vScreen).r * 2.0 - 1.0;\n"
    "    float vz = (P3.z - nz * P3.w) / (nz * P2.w - P2.z);\n"
    "#endif\n"
    "    return vz * vShadowRay + vShadowBase;\n"
    "}\n"
    // At the high quality (deferred) the passes draw into the occlusion target, which starts at 0 and holds
    // how much each pixel is shadowed: the output is that amount, and the pass blends it over what earlier
    // lights left as 1 - (1 - a)(1 - b) (the same product as the multiply of the low quality, on the lit
    // share). The lit meshes read it back.
    "#ifdef Zq_TECH_HIGH\n"
    "vec4 ShadowOut(vec4 lit) { return vec4(vec3(1.0) - lit.rgb, 1.0); }\n"
    "#else\n"
    "vec4 ShadowOut(vec4 lit) { return lit; }\n"
    "#endif\n";

inline const char* kDirectionalShadowPixelShader =
    "uniform vec2 SHADOW_OFFSET;\n"
    "uniform vec2 SHADOW_SIZE;\n"
    "#ifdef VAR_PCF_SAMPLE\n"
    "uniform sampler2DShadow S3;\n"
    "#else\n"
    "uniform sampler2D S3;\n"
    "#endif\n"
    "void main() {\n"
    "    vec4 s = ShadowSpace();\n"
    "    vec3 m = s.xyz / s.w;\n"
    "    float shadow = 0.0;\n"
    "    if (m.x >= 0.0 && m.x <= 1.0 && m.y >= 0.0 && m.y <= 1.0) {\n"
    "        vec2 uv = SHADOW_OFFSET + m.xy * SHADOW_SIZE;\n"
    "        float depth = min(m.z, 1.0);\n"  // a receiver past the map's far side lies behind every caster
    "#ifdef VAR_PCF_SAMPLE\n"
    "        shadow = shadow2D(S3, vec3(uv, depth)).r;\n"
    "#else\n"
    "        shadow = depth > texture2D(S3, uv).r ? 1.0 : 0.0;\n"
    "#endif\n"
    "    }\n"
    "    gl_FragColor = ShadowOut(vec4(vec3(1.0) - shadow * SHADOW_INTENSITY * (vec3(1.0) - SHADOW_GUTTER.rgb), 1.0));\n"
    "}\n";

// The projected texture through the light's texture matrix; the gutter colour outside the texture. The
// projection is a right-handed perspective whose w is minus the distance along the light's axis (the light
// shines down its +z), so points ahead of the light have w < 0.
inline const char* kProjectedTexturePixelShader =
    "uniform vec4 SHADOW_UV0;\n"
    "uniform vec2 SHADOW_UV1;\n"
    "uniform sampler2D S4;\n"
    "void main() {\n"
    "    vec4 s = ShadowSpace();\n"
    "    float ahead = -s.w;\n"
    "    vec2 c = s.xy / max(ahead, 0.0001);\n"
    "    vec2 uv = vec2(c.x * SHADOW_UV0.x + c.y * SHADOW_UV0.z + SHADOW_UV1.x,\n"
    "                   c.x * SHADOW_UV0.y + c.y * SHADOW_UV0.w + SHADOW_UV1.y);\n"
    "    bool inside = ahead > 0.0 && uv.x >= 0.0 && uv.x <= 1.0 && uv.y >= 0.0 && uv.y <= 1.0;\n"
    "    vec4 t = inside ? texture2D(S4, uv) : SHADOW_GUTTER;\n"
    "#ifdef PROJECTED_COLOR\n"
    "    gl_FragColor = vec4(t.rgb * SHADOW_COLOR.rgb * SHADOW_INTENSITY, t.a * SHADOW_COLOR.a);\n"
    "#else\n"
    "    gl_FragColor = ShadowOut(vec4(mix(vec3(1.0), t.rgb, clamp(SHADOW_INTENSITY, 0.0, 1.0)), 1.0));\n"
    "#endif\n"
    "}\n";

struct ShadowEffectSource {
    ZqEffectType mType;
    const char* mpDefine;  // extra macro in front of the pixel shader, or null
    const char* mpPixel;
    bool mbApply;          // an apply effect (not FX_Null)
    bool mbMultiply;       // its pass multiplies the destination by the output
};

inline const std::vector<ShadowEffectSource>& ShadowEffectSources() {
    static const std::vector<ShadowEffectSource> sources = {
        {eEffectType_FX_Null, nullptr, kNullPixelShader, false, false},
        {eEffectType_DirectionalLightShadow, nullptr, kDirectionalShadowPixelShader, true, true},
        {eEffectType_DirectionalLightShadow_High, nullptr, kDirectionalShadowPixelShader, true, true},
        {eEffectType_ProjectedTextureShadow, nullptr, kProjectedTexturePixelShader, true, true},
        {eEffectType_ProjectedTextureColor, "PROJECTED_COLOR", kProjectedTexturePixelShader, true, false},
    };
    return sources;
}

// The dynamic features the application asks for: PCF, sharp shadows, linear-depth fetch.
inline constexpr int kShadowDynamicFeatures[] = {43, 44, 46};

// Adds every shadow effect at both qualities, each reduced dynamic subset once. `variantSource` puts the
// feature and quality macros in front of a source.
template <class VariantSource, class FindShader>
void AddShadowEffects(Package& package, VariantSource variantSource, FindShader find) {
    const int platform = RenderConfiguration::spGetPlatformType ? RenderConfiguration::spGetPlatformType() : 0;
    for (const ShadowEffectSource& effect : ShadowEffectSources()) {
        for (int q = 0; q < eEffectQuality_Count; ++q) {
            const ZqEffectQuality quality = ZqEffectQuality(q);
            std::vector<uint32_t> seen;
            for (uint32_t subset = 0; subset < 8; ++subset) {
                ZqEffectDynamicFeatures requested;
                for (int i = 0; i < 3; ++i)
                    if (effect.mbApply && (subset & (1u << i)))
                        requested.Set(ZqEffectFeature(kShadowDynamicFeatures[i]));
                const ZqEffectDynamicFeatures dynamic = ZqEffectUtil::GetValidDynamicFeatures(
                    effect.mType, ZqEffectStaticFeatures(), requested, quality, platform);
                bool known = false;
                for (uint32_t w : seen) known = known || w == dynamic.mWords[0];
                if (known) continue;
                seen.push_back(dynamic.mWords[0]);
                const ZqEffectFeatures features = ZqEffectUtil::GetFeatures(ZqEffectStaticFeatures(), dynamic);

                Shader vertex;
                vertex.mKind = 0;
                std::vector<std::pair<uint16_t, uint16_t>> vertexBuffers;
                std::string vertexText;
                if (effect.mbApply) {
                    for (int buffer : {int(eEffectParameter_BufferCamera), int(eEffectParameter_BufferShadow)})
                        SetParameter(vertex.mParameters, buffer);
                    vertexBuffers = {{eEffectParameter_BufferCamera, sizeof(ZqEffectParameter_BufferCamera) / 4},
                                     {eEffectParameter_BufferShadow, sizeof(ZqEffectParameter_BufferShadow) / 4}};
                    vertexText = ShadowPrelude() + kShadowApplyVertexShader;
                } else {
                    SetParameter(vertex.mParameters, eEffectParameter_BufferPost);
                    vertexBuffers.push_back({eEffectParameter_BufferPost, sizeof(ZqEffectParameter_BufferPost) / 4});
                    vertexText = NullPrelude() + kNullVertexShader;
                }
                vertex.mCode = ShaderCode(variantSource(vertexText.c_str(), features, quality), false,
                                          vertex.mParameters, vertexBuffers);

                Shader pixel;
                pixel.mKind = 1;
                std::vector<std::pair<uint16_t, uint16_t>> pixelBuffers;
                std::string pixelText = effect.mpPixel;
                if (effect.mbApply) {
                    SetParameter(pixel.mParameters, eEffectParameter_BufferCamera);
                    SetParameter(pixel.mParameters, eEffectParameter_BufferShadow);
                    pixelBuffers = {{eEffectParameter_BufferCamera, sizeof(ZqEffectParameter_BufferCamera) / 4},
                                    {eEffectParameter_BufferShadow, sizeof(ZqEffectParameter_BufferShadow) / 4}};
                    SetParameter(pixel.mParameters, eEffectParameter_SamplerShadowMap);
                    SetParameter(pixel.mParameters, eEffectParameter_SamplerShadowMap + 1);  // projected map
                    SetParameter(pixel.mParameters, eEffectParameter_FirstSampler + 10);     // depth buffer
                    SetParameter(pixel.mParameters, eEffectParameter_FirstSampler + 11);     // linear depth
                    pixelText = ShadowPrelude() + (effect.mpDefine ? std::string("#define ") + effect.mpDefine + " 1\n"
                                                                   : std::string()) +
                                kShadowApplyCommon + pixelText;
                }
                pixel.mCode = ShaderCode(variantSource(pixelText.c_str(), features, quality), true,
                                         pixel.mParameters, pixelBuffers);

                Program program;
                program.mEffectType = uint32_t(effect.mType);
                program.mFeatures[0] = features.mWords[0];
                program.mFeatures[1] = features.mWords[1];
                program.mQuality = q;
                Pass pass;
                pass.mShaders[0] = find(vertex);
                pass.mShaders[1] = find(pixel);
                if (effect.mbMultiply) {
                    // destination x output; at the high quality output x (1 - destination) + destination
                    const bool high = quality == eEffectQuality_High;
                    ZqRenderStateBlock values(0, 0, 0), mask(0, 0, 0);
                    values.InternalSetRenderState(eRenderState_Blend, 1);
                    values.InternalSetRenderState(eRenderState_BlendOp, eBlendOp_Add);
                    values.InternalSetRenderState(eRenderState_SrcBlend, high ? eBlend_InvDestColor : eBlend_DestColor);
                    values.InternalSetRenderState(eRenderState_DestBlend, high ? eBlend_One : eBlend_Zero);
                    for (ZqRenderState s : {eRenderState_Blend, eRenderState_BlendOp, eRenderState_SrcBlend,
                                            eRenderState_DestBlend})
                        mask.SetStateMask(s);
                    for (int w = 0; w < 3; ++w) {
                        pass.mValues[w] = values.mData[w];
                        pass.mMask[w] = mask.mData[w];
                    }
                }
                program.mPasses.push_back(pass);
                package.mPrograms.push_back(program);
            }
        }
    }
}

}  // namespace ShaderPack
