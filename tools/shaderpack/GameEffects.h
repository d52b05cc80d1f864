#pragma once
// The game's own effects: one GLSL 1.10 source per effect, compiled per variant with a "#define <macro> 1"
// line for each feature and the quality. Names follow docs/effects.md ("The shaders' naming rule"). The
// program list holds, for each effect type and quality, every dynamic feature set that the light and blend
// code can ask for (after the reduction the cache applies), so that no draw finds its variant missing.
// Needs ZqEffectUtil::Initialize.
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "render/RenderConfiguration.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"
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
// Pixel shaders. U10_0 is the simple colour, S0 the diffuse map, S1F material input 0.
inline const char* kSimplePixelShader =
    "uniform vec4 U10_0;\n"
    "void main() {\n"
    "    gl_FragColor = U10_0;\n"
    "}\n";
// With VERTEX_COLOR the vertex colour multiplies the result (text quads carry their style colours). The
// texture coordinates go through the simple buffer's texture matrix (U10_8: a, b, c, d; U10_12: e, f), the
// identity unless a draw picks part of its texture (a frame of a sprite sheet).
inline const char* kSimpleTexturePixelShader =
    "uniform vec4 U10_0;\n"
    "uniform vec4 U10_8;\n"
    "uniform vec2 U10_12;\n"
    "uniform sampler2D S0;\n"
    "varying vec2 vTexCoord;\n"
    "#ifdef VERTEX_COLOR\n"
    "varying vec4 vColor;\n"
    "#endif\n"
    "void main() {\n"
    "    vec2 uv = vec2(vTexCoord.x * U10_8.x + vTexCoord.y * U10_8.z, vTexCoord.x * U10_8.y + vTexCoord.y * U10_8.w) + U10_12;\n"
    "    gl_FragColor = U10_0 * texture2D(S0, uv);\n"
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
// ---- The mesh passes (Mesh and the scene pass types a mesh batch pushes).
// One vertex source: position, normal and texture coordinates through the object's world rows, with the
// bone palette ("BufferSkinning", U6_0: three rows per bone, each a column of the bone matrix) when the
// variant is skinned: four weighted bones, or the first index alone under SKINNING_SINGLE. Blend indices
// arrive as plain numbers. MESH_VELOCITY also projects the previous position (previous world rows U3_12,
// previous view-projection U0_88).
#define VH_MESH_VERTEX_BODY                                                                  \
    "attribute vec4 A0_0;\n"                                                                 \
    "attribute vec4 A1_0;\n"                                                                 \
    "attribute vec4 A6_0;\n"                                                                 \
    "uniform mat4 U0_0;\n"                                                                   \
    "uniform vec4 U3_0[3];\n"                                                                \
    "varying vec2 vTexCoord;\n"                                                              \
    "varying vec3 vWorldPos;\n"                                                              \
    "varying vec3 vNormal;\n"                                                                \
    "#ifdef LGT_TEXTURE\n"                                                                   \
    "attribute vec4 A6_1;\n"                                                                 \
    "varying vec2 vLightmapCoord;\n"                                                         \
    "#endif\n"                                                                               \
    "#ifdef MESH_VELOCITY\n"                                                                 \
    "uniform mat4 U0_88;\n"                                                                  \
    "uniform vec4 U3_12[3];\n"                                                               \
    "varying vec4 vClip;\n"                                                                  \
    "varying vec4 vPrevClip;\n"                                                              \
    "#endif\n"                                                                               \
    "#ifdef SKINNING_ON\n"                                                                   \
    "attribute vec4 A3_0;\n"                                                                 \
    "attribute vec4 A4_0;\n"                                                                 \
    "uniform vec4 U6_0[192];\n"                                                              \
    "vec4 Bone(float index, vec4 v) {\n"                                                     \
    "    int i = int(clamp(index + 0.5, 0.0, 63.0)) * 3;\n"                                  \
    "    return vec4(dot(U6_0[i], v), dot(U6_0[i + 1], v), dot(U6_0[i + 2], v), v.w);\n"     \
    "}\n"                                                                                    \
    "vec4 Skin(vec4 v) {\n"                                                                  \
    "#ifdef SKINNING_SINGLE\n"                                                               \
    "    return Bone(A4_0.x, v);\n"                                                          \
    "#else\n"                                                                                \
    "    vec4 r = Bone(A4_0.x, v) * A3_0.x + Bone(A4_0.y, v) * A3_0.y + Bone(A4_0.z, v) * A3_0.z +\n" \
    "             Bone(A4_0.w, v) * A3_0.w;\n"                                                \
    "    r.w = v.w;\n"                                                                       \
    "    return r;\n"                                                                        \
    "#endif\n"                                                                               \
    "}\n"                                                                                    \
    "#else\n"                                                                                \
    "vec4 Skin(vec4 v) { return v; }\n"                                                      \
    "#endif\n"                                                                               \
    "void main() {\n"                                                                        \
    "    vec4 p = Skin(vec4(A0_0.xyz, 1.0));\n"                                              \
    "    vec4 n = Skin(vec4(A1_0.xyz, 0.0));\n"                                              \
    "    vec4 w = vec4(dot(U3_0[0], p), dot(U3_0[1], p), dot(U3_0[2], p), 1.0);\n"           \
    "    vWorldPos = w.xyz;\n"                                                               \
    "    vNormal = vec3(dot(U3_0[0], n), dot(U3_0[1], n), dot(U3_0[2], n));\n"               \
    "    vTexCoord = A6_0.xy;\n"                                                             \
    "#ifdef LGT_TEXTURE\n"                                                                   \
    "    vLightmapCoord = A6_1.xy;\n"                                                        \
    "#endif\n"                                                                               \
    "    gl_Position = w * U0_0;\n"                                                          \
    "#ifdef MESH_VELOCITY\n"                                                                 \
    "    vec4 q = vec4(dot(U3_12[0], p), dot(U3_12[1], p), dot(U3_12[2], p), 1.0);\n"        \
    "    vClip = gl_Position;\n"                                                             \
    "    vPrevClip = q * U0_88;\n"                                                           \
    "#endif\n"                                                                               \
    "}\n"

inline const char* kMeshVertexShader = VH_MESH_VERTEX_BODY;
inline const char* kMeshVelocityVertexShader = "#define MESH_VELOCITY 1\n" VH_MESH_VERTEX_BODY;
#undef VH_MESH_VERTEX_BODY

// The alpha test every mesh pass shares: the batch's reference (BufferBatch sAlphaRef, U4_26). The base colour
// is the material's first texture: material instances bind their textures as material inputs (S1F is input 0).
#define VH_MESH_ALPHA_TEST                  \
    "uniform vec4 U4_24;\n"                 \
    "uniform sampler2D S1F;\n"              \
    "varying vec2 vTexCoord;\n"             \
    "vec4 Base() {\n"                       \
    "    vec4 c = texture2D(S1F, vTexCoord);\n" \
    "#ifdef ALPHA_TEST\n"                   \
    "    if (c.a < U4_24.z) discard;\n"     \
    "#endif\n"                              \
    "    return c;\n"                       \
    "}\n"

// The main draw: the diffuse map lit by the lights buffer ("BufferLights", U5_*) and, under LGT_TEXTURE, the
// light map (S1, texture coordinates 1 through the batch's light-map transform U4_0, times its intensity). The constant band of the
// harmonics (U5_20) is the ambient light; VAR_SH adds the first band (the directional lights and the light
// probe folded in, U5_24); VAR_DIFFUSE_LIGHT adds the four point lights, packed lane-wise (minimum distance
// U5_0, inverse range U5_4, positions U5_8/12/16, wrap-around U5_64/68, colours U5_100/104/108) with a
// linear fall-off from the minimum to the maximum distance. VAR_FOG mixes the lit colour towards the scene's
// fog colour (BufferScene sFogColor U1_4, its alpha the fog's strength) linearly from the fog's start
// distance from the camera (U0_24) over its range (sFogParams U1_12: start, 1 / range).
// VAR_SPECULAR_LIGHT adds the four lanes' specular colours (U5_112/116/120) times the material's specular
// colour (its pixel constants, "BufferMaterialPixel" U15_0.rgb) times the Blinn-Phong term: the facing of
// the half vector between the light and the camera (U0_24) to the material's power, with the diffuse
// fall-off, for lights in front of the surface. The material hands the power times log2 10 (U15_0.w), which
// the program divides back out. MESH_SPECULAR_ENVIRONMENT (which comes only with both light features) adds
// the scene's reflection cube map (S7, "Sampler_sEnvironmentMap") along the reflected view ray: an RGBM map
// in gamma space, decoded with the lights buffer's reflection colour (U5_148: the square root of tint times
// intensity, times the range 6) and squared to linear, times the material's specular colour. VAR_RIM_LIGHT adds the primary rim light (colour
// U5_96, direction towards it U5_92, its wrap-around plus 1 U5_95): the wrapped facing towards the rim light
// times the square of one less the facing towards the camera, so it shows where the surface turns away from
// the viewer.
inline const char* kMeshLitPixelShader =
    VH_MESH_ALPHA_TEST
    "uniform vec4 U5_0;\n"
    "uniform vec4 U5_4;\n"
    "uniform vec4 U5_8;\n"
    "uniform vec4 U5_12;\n"
    "uniform vec4 U5_16;\n"
    "uniform vec4 U5_20;\n"
    "uniform vec4 U5_24[3];\n"
    "uniform vec4 U5_64;\n"
    "uniform vec4 U5_68;\n"
    "uniform vec4 U5_100;\n"
    "uniform vec4 U5_104;\n"
    "uniform vec4 U5_108;\n"
    "varying vec3 vWorldPos;\n"
    "varying vec3 vNormal;\n"
    "#ifdef LGT_TEXTURE\n"
    "uniform sampler2D S1;\n"
    "uniform vec4 U4_0;\n"
    "varying vec2 vLightmapCoord;\n"
    "#endif\n"
    "#if defined(VAR_FOG) || defined(VAR_RIM_LIGHT) || defined(VAR_SPECULAR_LIGHT)\n"
    "uniform vec4 U0_24;\n"
    "#endif\n"
    "#ifdef VAR_SPECULAR_LIGHT\n"
    "uniform vec4 U5_112;\n"
    "uniform vec4 U5_116;\n"
    "uniform vec4 U5_120;\n"
    "uniform vec4 U15_0;\n"
    "#endif\n"
    "#ifdef MESH_SPECULAR_ENVIRONMENT\n"
    "uniform vec4 U5_148;\n"
    "uniform samplerCube S7;\n"
    "#endif\n"
    "#ifdef VAR_FOG\n"
    "uniform vec4 U1_4;\n"
    "uniform vec4 U1_12;\n"
    "#endif\n"
    "#ifdef VAR_RIM_LIGHT\n"
    "uniform vec4 U5_92;\n"
    "uniform vec4 U5_96;\n"
    "#endif\n"
    "#if defined(VAR_SHADOW) && defined(Zq_TECH_HIGH)\n"
    "uniform sampler2D SF;\n"
    "uniform vec4 U0_36;\n"
    "#endif\n"
    "void main() {\n"
    "    vec4 c = Base();\n"
    "    vec3 n = normalize(vNormal);\n"
    "    vec3 light = U5_20.rgb;\n"
    "#ifdef LGT_TEXTURE\n"
    "    light += texture2D(S1, vLightmapCoord * U4_0.xy + U4_0.zw).rgb * U4_24.x;\n"
    "#endif\n"
    "#ifdef VAR_SH\n"
    "    light += U5_24[0].rgb * n.y + U5_24[1].rgb * n.z + U5_24[2].rgb * n.x;\n"
    "#endif\n"
    "#if defined(VAR_DIFFUSE_LIGHT) || defined(VAR_SPECULAR_LIGHT)\n"
    "    vec4 dx = U5_8 - vWorldPos.x;\n"
    "    vec4 dy = U5_12 - vWorldPos.y;\n"
    "    vec4 dz = U5_16 - vWorldPos.z;\n"
    "    vec4 d2 = dx * dx + dy * dy + dz * dz;\n"
    "    vec4 r = inversesqrt(max(d2, vec4(1.0e-8)));\n"
    "    vec4 d = d2 * r;\n"
    "    vec4 facing = (dx * n.x + dy * n.y + dz * n.z) * r;\n"
    "    vec4 falloff = clamp(d * U5_4 + U5_0, 0.0, 1.0);\n"
    "#endif\n"
    "#ifdef VAR_DIFFUSE_LIGHT\n"
    "    vec4 k = max(facing * U5_64 + U5_68, 0.0) * falloff;\n"
    "    light += vec3(dot(k, U5_100), dot(k, U5_104), dot(k, U5_108));\n"
    "#endif\n"
    "    c.rgb *= max(light, vec3(0.0));\n"
    "#ifdef VAR_SPECULAR_LIGHT\n"
    "    vec3 toCamera = normalize(U0_24.xyz - vWorldPos);\n"
    "    vec4 hx = dx * r + toCamera.x;\n"
    "    vec4 hy = dy * r + toCamera.y;\n"
    "    vec4 hz = dz * r + toCamera.z;\n"
    "    vec4 nh = (hx * n.x + hy * n.y + hz * n.z) * inversesqrt(max(hx * hx + hy * hy + hz * hz, vec4(1.0e-8)));\n"
    "    vec4 s = exp2(log2(max(nh, vec4(1.0e-6))) * (U15_0.w * 0.30103)) * falloff *\n"
    "             vec4(greaterThan(facing, vec4(0.0)));\n"
    "    c.rgb += U15_0.rgb * vec3(dot(s, U5_112), dot(s, U5_116), dot(s, U5_120));\n"
    "#endif\n"
    "#ifdef MESH_SPECULAR_ENVIRONMENT\n"
    "    vec4 e = textureCube(S7, reflect(-toCamera, n));\n"
    "    vec3 g = e.rgb * e.a * U5_148.rgb;\n"
    "    c.rgb += U15_0.rgb * g * g;\n"
    "#endif\n"
    "#ifdef VAR_RIM_LIGHT\n"
    "    vec3 v = normalize(U0_24.xyz - vWorldPos);\n"
    "    float edge = 1.0 - clamp(dot(n, v), 0.0, 1.0);\n"
    "    float wrapped = clamp((dot(n, U5_92.xyz) + U5_92.w - 1.0) / max(U5_92.w, 1.0e-4), 0.0, 1.0);\n"
    "    c.rgb += U5_96.rgb * wrapped * edge * edge;\n"
    "#endif\n"
    "#if defined(VAR_SHADOW) && defined(Zq_TECH_HIGH)\n"
    "    c.rgb *= vec3(1.0) - texture2D(SF, gl_FragCoord.xy * abs(U0_36.xy)).rgb;\n"
    "#endif\n"
    "#ifdef VAR_FOG\n"
    "    float fog = clamp((length(vWorldPos - U0_24.xyz) - U1_12.x) * U1_12.y, 0.0, 1.0) * U1_4.a;\n"
    "    c.rgb = mix(c.rgb, U1_4.rgb, fog);\n"
    "#endif\n"
    "#ifndef VAR_ALPHA\n"
    "    c.a = 1.0;\n"
    "#endif\n"
    "    gl_FragColor = c;\n"
    "}\n";
// Depth only (pre-pass, stencil marks): the alpha test decides coverage, the colour is black.
inline const char* kMeshDepthPixelShader =
    VH_MESH_ALPHA_TEST
    "void main() {\n"
    "    gl_FragColor = vec4(0.0, 0.0, 0.0, Base().a);\n"
    "}\n";
// Shadow map: only depth is kept, so the diffuse map is read only when its alpha decides coverage (an unread
// sample is not left out by the rasterizer on every device: on the software one it cost more than the caster's
// depth itself).
inline const char* kMeshShadowMapPixelShader =
    VH_MESH_ALPHA_TEST
    "void main() {\n"
    "#ifdef ALPHA_TEST\n"
    "    Base();\n"
    "#endif\n"
    "    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "}\n";
// G-buffer: the world normal in [0, 1], alpha 0 (the glow scene pass draws into the same target without a
// clear at the high quality: its draws mark their pixels with alpha 1, and only those glow). With
// VAR_OUTPUT_DEPTH (frames without a linear-depth effect) the second target takes the positive view distance
// (BufferCamera sTransposeViewZ U0_16: view z, negative in front), which the shadow application reads back.
inline const char* kMeshGBufferPixelShader =
    VH_MESH_ALPHA_TEST
    "varying vec3 vNormal;\n"
    "#ifdef VAR_OUTPUT_DEPTH\n"
    "uniform vec4 U0_16;\n"
    "varying vec3 vWorldPos;\n"
    "#endif\n"
    "void main() {\n"
    "    Base();\n"
    "    gl_FragData[0] = vec4(normalize(vNormal) * 0.5 + 0.5, 0.0);\n"
    "#ifdef VAR_OUTPUT_DEPTH\n"
    "    float d = -dot(U0_16, vec4(vWorldPos, 1.0));\n"
    "    gl_FragData[1] = vec4(d, d, d, 1.0);\n"
    "#endif\n"
    "}\n";
// Linear depth: the view depth (BufferCamera sTransposeViewZ U0_16) over the far plane (U0_20.w).
inline const char* kMeshLinearDepthPixelShader =
    VH_MESH_ALPHA_TEST
    "uniform vec4 U0_16;\n"
    "uniform vec4 U0_20;\n"
    "varying vec3 vWorldPos;\n"
    "void main() {\n"
    "    Base();\n"
    "    float z = dot(U0_16, vec4(vWorldPos, 1.0)) / max(U0_20.w, 0.0001);\n"
    "    gl_FragColor = vec4(z, z, z, 1.0);\n"
    "}\n";
// Glow: the diffuse colour, alpha 1 (what glows, for the glow's prepare pass).
inline const char* kMeshGlowPixelShader =
    VH_MESH_ALPHA_TEST
    "void main() {\n"
    "    gl_FragColor = vec4(Base().rgb, 1.0);\n"
    "}\n";
// Toon outline: black.
inline const char* kMeshOutlinePixelShader =
    VH_MESH_ALPHA_TEST
    "void main() {\n"
    "    Base();\n"
    "    gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0);\n"
    "}\n";
// Velocity: the screen motion since the previous frame, halved and centred on 0.5.
inline const char* kMeshVelocityPixelShader =
    VH_MESH_ALPHA_TEST
    "varying vec4 vClip;\n"
    "varying vec4 vPrevClip;\n"
    "void main() {\n"
    "    Base();\n"
    "    vec2 v = vClip.xy / vClip.w - vPrevClip.xy / vPrevClip.w;\n"
    "    gl_FragColor = vec4(v * 0.25 + 0.5, 0.0, 1.0);\n"
    "}\n";
#undef VH_MESH_ALPHA_TEST

struct EffectSource {
    ZqEffectType mType;
    const char* mpVertex;
    const char* mpPixel;
    bool mbScene;    // reads the camera and object buffers
    bool mbSimple;   // reads the simple buffer
    bool mbTexture;  // samples the diffuse map
    bool mbPost;     // reads the post buffer
    bool mbVertexColor = false;  // built with the static feature VERTEX_COLOR (vertex colours multiply)
    int mTextureType = eEffectParameter_SamplerDiffuseMap;  // the sampler it reads when mbTexture
    // Reads its input one texel per pixel (an input of the output's size): sampled unfiltered, which gives the
    // same pixels as bilinear filtering at texel centres for a fraction of its cost on a software rasterizer.
    bool mbTexelInput = false;
};

inline const std::vector<EffectSource>& GameEffectSources() {
    static const std::vector<EffectSource> sources = {
        {eEffectType_SceneSimple, kSceneVertexShader, kSimplePixelShader, true, true, false, false},
        {eEffectType_SceneSimple_Texture, kSceneVertexShader, kSimpleTexturePixelShader, true, true, true, false},
        {eEffectType_SceneText, kSceneVertexShader, kTextPixelShader, true, true, true, false},
        {eEffectType_SceneSimple_Texture, kSceneVertexShader, kSimpleTexturePixelShader, true, true, true, false, true},
        {eEffectType_SceneSimple_Texture_AlphaOnly, kSceneVertexShader, kSimpleTextureAlphaOnlyPixelShader, true, true,
         true, false, true},
        {eEffectType_SceneText, kSceneVertexShader, kTextPixelShader, true, true, true, false, true},
    };
    return sources;
}

// The mesh passes: Mesh (the main draw) and the scene pass types of a batch's effect slots. Each is built
// for the static sets a batch asks for: none, skinned, skinned with one bone per vertex, each with a light
// map and with light and static shadow maps where the type offers them (the static shadow map is not read).
struct MeshPassSource {
    ZqEffectType mType;
    const char* mpVertex;
    const char* mpPixel;
    bool mbLights;  // the pixel shader reads the lights buffer
    bool mbCamera;  // the pixel shader reads the camera buffer
    bool mbFog = false;  // with VAR_FOG the pixel shader reads the camera and scene buffers
};

inline const std::vector<MeshPassSource>& GameMeshPassSources() {
    static const std::vector<MeshPassSource> sources = {
        {eEffectType_Mesh, kMeshVertexShader, kMeshLitPixelShader, true, false, true},
        {eEffectType_ScenePreZ, kMeshVertexShader, kMeshDepthPixelShader, false, false},
        {eEffectType_SceneForceLinearDepth, kMeshVertexShader, kMeshLinearDepthPixelShader, false, true},
        {eEffectType_SceneGlow, kMeshVertexShader, kMeshGlowPixelShader, false, false},
        {eEffectType_SceneShadowMap, kMeshVertexShader, kMeshShadowMapPixelShader, false, false},
        {eEffectType_SceneGBuffer, kMeshVertexShader, kMeshGBufferPixelShader, false, false},
        {eEffectType_SceneToonOutline2, kMeshVertexShader, kMeshOutlinePixelShader, false, false},
        {eEffectType_SceneToonOutline2_GBuffer, kMeshVertexShader, kMeshOutlinePixelShader, false, false},
        {eEffectType_SceneVelocity, kMeshVelocityVertexShader, kMeshVelocityPixelShader, false, false},
    };
    return sources;
}

// The dynamic features the light and blend code add: diffuse, specular and SH light, fog, alpha test and
// alpha blending; mesh batches that receive shadows add VAR_SHADOW, lit ones rim light.
inline constexpr int kRequestedDynamicFeatures[] = {31, 32, 33, 37, 40, 41};
// The G-buffer draws add the output of the linear depth (45) while no effect makes it.
inline constexpr int kRequestedMeshDynamicFeatures[] = {31, 32, 33, 34, 35, 36, 37, 40, 41, 45};

// The pixel constants of the game's materials ("BufferMaterialPixel", tools/vhpack/MaterialWriter.h): the
// specular colour in scalars 0-2 and the specular power (times log2 10, as the instance stores it) in 3.
inline constexpr uint16_t kMaterialPixelScalars = 4;

// Every distinct reduced dynamic set of the requests for a type, static set and quality.
template <size_t N>
inline std::vector<ZqEffectDynamicFeatures> DynamicVariants(const int (&requests)[N], ZqEffectType type,
                                                            const ZqEffectStaticFeatures& statics,
                                                            ZqEffectQuality quality) {
    const int platform = RenderConfiguration::spGetPlatformType ? RenderConfiguration::spGetPlatformType() : 0;
    std::set<uint32_t> seen;
    std::vector<ZqEffectDynamicFeatures> variants;
    for (uint32_t subset = 0; subset < (1u << N); ++subset) {
        ZqEffectDynamicFeatures requested;
        for (size_t i = 0; i < N; ++i)
            if (subset & (1u << i)) requested.Set(ZqEffectFeature(requests[i]));
        const ZqEffectDynamicFeatures valid =
            ZqEffectUtil::GetValidDynamicFeatures(type, statics, requested, quality, platform);
        if (seen.insert(valid.mWords[0]).second) variants.push_back(valid);
    }
    return variants;
}

inline std::vector<ZqEffectDynamicFeatures> GameDynamicVariants(ZqEffectType type, ZqEffectQuality quality) {
    return DynamicVariants(kRequestedDynamicFeatures, type, ZqEffectStaticFeatures(), quality);
}

inline void SetParameter(uint32_t (&mask)[3], int type) {
    mask[type >> 5] |= 1u << (type & 31);
}

// The source with a define line for every feature of the set and for the quality in front, leaving out the
// macros the source never names (they could change nothing): variants that differ only in those share one
// shader record (a skinned variant's pixel shader is the unskinned one's, both qualities share their code).
inline std::string VariantSource(const char* source, const ZqEffectFeatures& features, ZqEffectQuality quality) {
    std::string text;
    auto define = [&](const char* macro) {
        if (macro != nullptr && std::strstr(source, macro) != nullptr) text += std::string("#define ") + macro + " 1\n";
    };
    for (int f = 0; f < eEffectFeature_Count; ++f) {
        if (!features.Test(ZqEffectFeature(f))) continue;
        if (const ZqEffectFeatureDesc* desc = ZqEffectUtil::GetFeatureDesc(ZqEffectFeature(f))) define(desc->mpMacro);
    }
    if (const ZqEffectQualityDesc* desc = ZqEffectUtil::GetQualityDesc(quality)) define(desc->mpMacro);
    return text + source;
}

}  // namespace ShaderPack

#include "PostEffects.h"
#include "ShadowEffects.h"
#include "ParticleEffects.h"

namespace ShaderPack {

// Adds one program of one pass; variants whose code is the same share one shader record.
inline void AddProgram(Package& package, ZqEffectType type, const ZqEffectStaticFeatures& statics,
                       const ZqEffectDynamicFeatures& dynamic, ZqEffectQuality quality, const char* vertexSource,
                       const char* pixelSource, const std::vector<int>& vertexBufferTypes,
                       const std::vector<int>& pixelBufferTypes, bool texture,
                       int textureType = eEffectParameter_SamplerDiffuseMap, bool texelInput = false,
                       const std::vector<int>& pixelSamplers = {}) {
    const ZqEffectFeatures features = ZqEffectUtil::GetFeatures(statics, dynamic);
    auto buffers = [](Shader& shader, const std::vector<int>& types) {
        std::vector<std::pair<uint16_t, uint16_t>> list;
        for (int t : types) {
            SetParameter(shader.mParameters, t);
            const ZqEffectParameterDesc* desc = ZqEffectParameterUtil::GetDesc(ZqEffectParameterType(t));
            const uint16_t size = t == eEffectParameter_BufferMaterialPixel ? kMaterialPixelScalars
                                  : uint16_t(desc != nullptr ? desc->mSize : 0);
            list.push_back({uint16_t(t), size});
        }
        return list;
    };
    Shader vertex;
    vertex.mKind = 0;
    const auto vertexBuffers = buffers(vertex, vertexBufferTypes);
    vertex.mCode = ShaderCode(VariantSource(vertexSource, features, quality), false, vertex.mParameters, vertexBuffers);
    Shader pixel;
    pixel.mKind = 1;
    const auto pixelBuffers = buffers(pixel, pixelBufferTypes);
    if (texture) SetParameter(pixel.mParameters, textureType);
    for (int sampler : pixelSamplers) SetParameter(pixel.mParameters, sampler);
    if (statics.Test(eEffectFeature_LGT_TEXTURE)) SetParameter(pixel.mParameters, eEffectParameter_SamplerDiffuseMap + 1);
    pixel.mCode = ShaderCode(VariantSource(pixelSource, features, quality), true, pixel.mParameters, pixelBuffers);
    auto find = [&](const Shader& shader) { return StoreShader(package, shader); };
    Program program;
    program.mEffectType = uint32_t(type);
    program.mFeatures[0] = features.mWords[0];
    program.mFeatures[1] = features.mWords[1];
    program.mQuality = int32_t(quality);
    if (texelInput) {
        // The sampler state's "filtered" field (after the two wrap modes) cleared for the texture's sampler.
        const uint32_t kFilteredBit = 1u << (ZqSamplerStateBlock::smStateBitCount[eSamplerState_WrapU] +
                                             ZqSamplerStateBlock::smStateBitCount[eSamplerState_WrapV]);
        program.mSamplers.push_back({uint32_t(textureType - eEffectParameter_FirstSampler), 0u, kFilteredBit});
    }
    Pass pass;
    pass.mShaders[0] = find(vertex);
    pass.mShaders[1] = find(pixel);
    program.mPasses.push_back(pass);
    package.mPrograms.push_back(program);
}

// The game's package: every effect above, the mesh passes, the post effects and the shadow effects at both
// qualities, material checksum 0.
inline Package BuildGamePackage() {
    Package package;
    for (const EffectSource& effect : GameEffectSources()) {
        std::vector<int> vertexBuffers;
        if (effect.mbScene) vertexBuffers = {eEffectParameter_BufferCamera, eEffectParameter_BufferObject};
        std::vector<int> pixelBuffers;
        if (effect.mbSimple) pixelBuffers.push_back(eEffectParameter_BufferSimple);
        if (effect.mbPost) pixelBuffers.push_back(eEffectParameter_BufferPost);
        for (int q = 0; q < eEffectQuality_Count; ++q) {
            const ZqEffectQuality quality = ZqEffectQuality(q);
            ZqEffectStaticFeatures statics;
            if (effect.mbVertexColor) statics.Set(eEffectFeature_VERTEX_COLOR);
            for (const ZqEffectDynamicFeatures& dynamic : GameDynamicVariants(effect.mType, quality))
                AddProgram(package, effect.mType, statics, dynamic, quality, effect.mpVertex, effect.mpPixel,
                           vertexBuffers, pixelBuffers, effect.mbTexture, effect.mTextureType, effect.mbTexelInput);
        }
    }
    for (const MeshPassSource& effect : GameMeshPassSources()) {
        std::vector<int> pixelBuffers = {eEffectParameter_BufferBatch};
        if (effect.mbLights) pixelBuffers.push_back(eEffectParameter_BufferLights);
        if (effect.mbCamera) pixelBuffers.push_back(eEffectParameter_BufferCamera);
        for (int q = 0; q < eEffectQuality_Count; ++q) {
            const ZqEffectQuality quality = ZqEffectQuality(q);
            std::set<uint32_t> seenStatics;
            for (int combination = 0; combination < 9; ++combination) {
                const int skinning = combination % 3;
                const int lightMap = combination / 3;  // none, light map, light and static shadow maps
                ZqEffectStaticFeatures requested;
                if (skinning >= 1) requested.Set(eEffectFeature_SKINNING_ON);
                if (skinning == 2) requested.Set(eEffectFeature_SKINNING_SINGLE);
                if (lightMap >= 1) requested.Set(eEffectFeature_LGT_TEXTURE);
                if (lightMap == 2) requested.Set(eEffectFeature_STATIC_SHADOW_TEXTURE);
                const ZqEffectStaticFeatures statics = ZqEffectUtil::GetValidStaticFeatures(effect.mType, requested, quality);
                if (!seenStatics.insert(statics.mWords[0]).second) continue;
                std::vector<int> vertexBuffers = {eEffectParameter_BufferCamera, eEffectParameter_BufferObject};
                if (statics.Test(eEffectFeature_SKINNING_ON)) vertexBuffers.push_back(eEffectParameter_BufferSkinning);
                for (const ZqEffectDynamicFeatures& dynamic :
                     DynamicVariants(kRequestedMeshDynamicFeatures, effect.mType, statics, quality)) {
                    std::vector<int> buffers = pixelBuffers;
                    const bool fog = effect.mbFog && dynamic.Test(eEffectFeature_VAR_FOG);
                    const bool specular = effect.mbLights && dynamic.Test(eEffectFeature_VAR_SPECULAR_LIGHT);
                    const bool view =
                        effect.mbLights && (dynamic.Test(eEffectFeature_VAR_RIM_LIGHT) || specular);
                    const bool depthOut = dynamic.Test(eEffectFeature_VAR_OUTPUT_DEPTH);
                    // At the high quality the shadows of a receiving batch come from the occlusion target,
                    // read at the pixel's place in the frame (the camera buffer's texel size).
                    const bool occlusion = effect.mbLights && dynamic.Test(eEffectFeature_VAR_SHADOW) &&
                                           quality == eEffectQuality_High;
                    if ((fog || view || depthOut || occlusion) && !effect.mbCamera)
                        buffers.push_back(eEffectParameter_BufferCamera);
                    if (fog) buffers.push_back(eEffectParameter_BufferScene);
                    if (specular) buffers.push_back(eEffectParameter_BufferMaterialPixel);
                    std::vector<int> samplers;
                    if (effect.mbLights && dynamic.Test(eEffectFeature_MESH_SPECULAR_ENVIRONMENT))
                        samplers.push_back(eEffectParameter_FirstSampler + 7);  // the scene's reflection map
                    if (occlusion) samplers.push_back(eEffectParameter_FirstSampler + 15);
                    AddProgram(package, effect.mType, statics, dynamic, quality, effect.mpVertex, effect.mpPixel,
                               vertexBuffers, buffers, true, eEffectParameter_SamplerMaterialInput0, false,
                               samplers);
                }
            }
        }
    }
    auto find = [&](const Shader& shader) { return StoreShader(package, shader); };
    AddPostEffects(package, &VariantSource, find);
    AddShadowEffects(package, &VariantSource, find);
    AddParticleEffects(package, find);
    return package;
}

}  // namespace ShaderPack
