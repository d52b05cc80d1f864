#pragma once
// The post effects (docs/shaders.md): full-screen passes that read the frame's targets through the post input
// samplers ("S29" = input 0 .. "S30" = input 7) and the named target samplers (the depth buffer "SA", the
// legacy depth-of-field blurs "S10".."S12"), with the pass's camera buffer (its target size in
// sBackbufferParams) and post buffer. Every program has one pass and blends nothing: a pass that writes a
// target it reads writes that target's other buffer.
#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "ShaderPackWriter.h"
#include "render/ZqEffectBufferContents.h"
#include "render/ZqEffectPostUtil.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"

namespace ShaderPack {

#define VH_POST_FIELD(name, type, buffer, field)                                 \
    (std::string("#define ") + name + " U" + std::to_string(int(buffer)) + "_" + \
     std::to_string(offsetof(type, field) / 4) + "\n")
#define VH_POST_CAMERA(name, field) VH_POST_FIELD(name, ZqEffectParameter_BufferCamera, 0, field)
#define VH_POST_POST(name, field) VH_POST_FIELD(name, ZqEffectParameter_BufferPost, 11, field)

// The names the post sources use for the buffer fields they read.
inline std::string PostPrelude() {
    return VH_POST_CAMERA("CAM_TEXEL", sBackbufferParams) + VH_POST_CAMERA("CAM_FAR", sCameraFar) +
           VH_POST_CAMERA("CAM_PROJECTION", sProjectionMatrix) + VH_POST_POST("PB_TONEMAP", sTonemapParams) +
           VH_POST_POST("PB_TOE", sTonemapToeCoeff) + VH_POST_POST("PB_SHOULDER", sTonemapShoulderCoeff) +
           VH_POST_POST("PB_FAR_TOE", sTonemapFarToeCoeff) +
           VH_POST_POST("PB_FAR_SHOULDER", sTonemapFarShoulderCoeff) +
           VH_POST_POST("PB_CUTOFF", sTonemapCutoff) + VH_POST_POST("PB_FAR_CUTOFF", sTonemapFarCutoff) +
           VH_POST_POST("PB_BLOOM_THRESHOLD", sBloomThreshold) +
           VH_POST_POST("PB_BLOOM_INTENSITY", sBloomIntensity) +
           VH_POST_POST("PB_LEVEL_SCALAR", sLevelScalar) + VH_POST_POST("PB_LEVEL_ADDER", sLevelAdder) +
           VH_POST_POST("PB_LEVEL_INTENSITY", sLevelIntensity) +
           VH_POST_POST("PB_DOF_NEAR", sDepthOfFieldNear) + VH_POST_POST("PB_DOF_FAR", sDepthOfFieldFar) +
           VH_POST_POST("PB_DOF_NEAR_RAMP", sDepthOfFieldNearRamp) +
           VH_POST_POST("PB_DOF_FAR_RAMP", sDepthOfFieldFarRamp) +
           VH_POST_POST("PB_DOF_NEAR_MAX", sDepthOfFieldNearMax) +
           VH_POST_POST("PB_DOF_FAR_MAX", sDepthOfFieldFarMax) +
           VH_POST_POST("PB_DOF_VIGNETTE_MAX", sDepthOfFieldVignetteMax) +
           VH_POST_POST("PB_VIGNETTE_TINT", sVignetteTint) + VH_POST_POST("PB_RADIAL_TINT", sRadialBlurTint) +
           VH_POST_POST("PB_RADIAL_IN_RADIUS", sRadialBlurInRadius) +
           VH_POST_POST("PB_RADIAL_INV_DELTA", sRadialBlurInvDeltaRadius) +
           VH_POST_POST("PB_RADIAL_INTENSITY", sRadialBlurIntensity) +
           VH_POST_POST("PB_RADIAL_SCALE", sRadialBlurScale) +
           VH_POST_POST("PB_RGB_TOE", sTonemapRGBToeCoeffs) +
           VH_POST_POST("PB_RGB_SHOULDER", sTonemapRGBShoulderCoeffs) +
           VH_POST_POST("PB_RGB_CUTOFF", sTonemapRGBCutoffs) +
           VH_POST_POST("PB_RGB_FAR_CUTOFF", sTonemapRGBFarCutoffs) +
           VH_POST_POST("PB_RGB_FAR_TOE", sTonemapRGBFarToeCoeffs) +
           VH_POST_POST("PB_RGB_FAR_SHOULDER", sTonemapRGBFarShoulderCoeffs) +
           VH_POST_POST("PB_VIGNETTE_START", sVignetteStart) +
           VH_POST_POST("PB_VIGNETTE_RANGE", sVignetteRange) +
           VH_POST_POST("PB_VIGNETTE_FALLOFF", sVignetteFalloff) +
           VH_POST_POST("PB_MOTION_SCALE", sMotionBlurScale) +
           VH_POST_POST("PB_MOTION_INTENSITY", sMotionBlurIntensity) +
           VH_POST_POST("PB_GAUSSIAN", sGaussianWeights) +
           VH_POST_POST("PB_DOF_MAX_COC", sDofMaxCocRadiusPixels) +
           VH_POST_POST("PB_DOF_NEAR_BLURRY_Z", sDofNearBlurryPlaneZ) +
           VH_POST_POST("PB_DOF_NEAR_SHARP_Z", sDofNearSharpPlaneZ) +
           VH_POST_POST("PB_DOF_FAR_SHARP_Z", sDofFarSharpPlaneZ) +
           VH_POST_POST("PB_DOF_FAR_BLURRY_Z", sDofFarBlurryPlaneZ);
}
#undef VH_POST_POST
#undef VH_POST_CAMERA
#undef VH_POST_FIELD

// Sampler types of the post passes.
inline constexpr int kPostInput0 = 57;
inline constexpr int kSamplerDepthBuffer = 26;
inline constexpr int kSamplerSmaaArea = 43;
inline constexpr int kSamplerSmaaSearch = 44;
inline constexpr int kSamplerLinearDepth = 27;
inline constexpr int kSamplerDofBlur1x = 32;
inline constexpr int kSamplerNewDofNearV = 38;
inline constexpr int kSamplerNewDofFarV1x = 40;
inline constexpr int kSamplerNewDofFarV2x = 42;

// The view distance of the pixel under `uv` over the far plane, from the depth buffer ("SA") through the
// camera's projection rows (a right-handed projection: the view z is negative ahead).
inline const char* kPostDepthCommon =
    "uniform sampler2D SA;\n"
    "uniform vec4 CAM_PROJECTION[4];\n"
    "uniform float CAM_FAR;\n"
    "float ViewDistance(vec2 uv) {\n"
    "    vec4 P2 = CAM_PROJECTION[2], P3 = CAM_PROJECTION[3];\n"
    "    float nz = texture2D(SA, uv).r * 2.0 - 1.0;\n"
    "    return -(P3.z - nz * P3.w) / (nz * P2.w - P2.z);\n"
    "}\n"
    "float Depth01(vec2 uv) { return ViewDistance(uv) / max(CAM_FAR, 0.0001); }\n";

// Legacy circle of confusion in [0, 1]: the blur grows linearly before the near focus and past the far focus,
// each up to its maximum (distances in units of the far plane, as the post buffer holds them).
inline const char* kPostCocCommon =
    "uniform float PB_DOF_NEAR;\n"
    "uniform float PB_DOF_FAR;\n"
    "uniform float PB_DOF_NEAR_RAMP;\n"
    "uniform float PB_DOF_FAR_RAMP;\n"
    "uniform float PB_DOF_NEAR_MAX;\n"
    "uniform float PB_DOF_FAR_MAX;\n"
    "float NearBlur(float z) { return clamp((PB_DOF_NEAR - z) * PB_DOF_NEAR_RAMP, 0.0, PB_DOF_NEAR_MAX); }\n"
    "float FarBlur(float z) { return clamp((z - PB_DOF_FAR) * PB_DOF_FAR_RAMP, 0.0, PB_DOF_FAR_MAX); }\n"
    "float Coc(float z) { return clamp(max(NearBlur(z), FarBlur(z)), 0.0, 1.0); }\n";

// The new depth of field's circles of confusion in [0, 1] from the view distance in world units: the near one
// from the near sharp plane to the near blurry plane, the far one from the far sharp plane to the far blurry
// plane (the post buffer holds the planes' view z, negative ahead), each times its maximum. The prepare pass
// stores far less near as 0.5 + 0.5 x that in alpha, so that any colour format holds it.
inline const char* kPostNewCocCommon =
    "uniform float PB_DOF_NEAR_BLURRY_Z;\n"
    "uniform float PB_DOF_NEAR_SHARP_Z;\n"
    "uniform float PB_DOF_FAR_SHARP_Z;\n"
    "uniform float PB_DOF_FAR_BLURRY_Z;\n"
    "float NewNearCoc(float d) {\n"
    "    float range = max(PB_DOF_NEAR_BLURRY_Z - PB_DOF_NEAR_SHARP_Z, 1.0e-4);\n"
    "    return clamp((-d - PB_DOF_NEAR_SHARP_Z) / range, 0.0, 1.0) * PB_DOF_NEAR_MAX;\n"
    "}\n"
    "float NewFarCoc(float d) {\n"
    "    float range = min(PB_DOF_FAR_BLURRY_Z - PB_DOF_FAR_SHARP_Z, -1.0e-4);\n"
    "    return clamp((-d - PB_DOF_FAR_SHARP_Z) / range, 0.0, 1.0) * PB_DOF_FAR_MAX;\n"
    "}\n";

// The separable Gaussian of the new depth of field: taps -7..7 texels (times the pass's spacing) along one
// axis with the post buffer's weights (a normal density of standard deviation 3), those beyond the maximum
// circle-of-confusion radius left out.
inline const char* kPostDofBlurCommon =
    "uniform float PB_GAUSSIAN[8];\n"
    "uniform float PB_DOF_MAX_COC;\n"
    "float DofWeight(int i) {\n"
    "    int a = i < 0 ? -i : i;\n"
    "    return float(a) <= PB_DOF_MAX_COC ? PB_GAUSSIAN[a] : 0.0;\n"
    "}\n";

inline const char* kPostVertexShader =
    "attribute vec4 A0_0;\n"
    "attribute vec4 A6_0;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_Position = vec4(A0_0.xy, 0.0, 1.0);\n"
    "    vTexCoord = A6_0.xy;\n"
    "}\n";

inline const char* kPostCopyPixelShader =
    "uniform sampler2D S29;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_FragColor = texture2D(S29, vTexCoord);\n"
    "}\n";

// The main colour target: at the high quality (render quality 0) it holds RGBM over a range of 8, as
// "FX_CreateBufferRGBM" writes it, so the effects that read it decode it and those that write it encode it
// again; at the low quality it holds the colour itself. The effects of PostUsesMain put this in front.
inline const char* kPostMainCommon =
    "#ifdef Zq_TECH_HIGH\n"
    "vec4 MainDecode(vec4 t) { return vec4(t.rgb * (t.a * 8.0), 1.0); }\n"
    "vec4 MainEncode(vec4 c) {\n"
    "    vec3 v = max(c.rgb, vec3(0.0)) / 8.0;\n"
    "    float m = clamp(max(max(v.r, v.g), max(v.b, 1.0e-6)), 0.0, 1.0);\n"
    "    m = ceil(m * 255.0) / 255.0;\n"
    "    return vec4(clamp(v / m, 0.0, 1.0), m);\n"
    "}\n"
    "#else\n"
    "vec4 MainDecode(vec4 t) { return t; }\n"
    "vec4 MainEncode(vec4 c) { return c; }\n"
    "#endif\n";

// Anti-aliasing in the directional form of the luma edge filter, luma estimated as green x 1.96 + red (the
// filter's cheap form, a range of about 3). Four diagonal taps half a texel out decide whether the pixel lies
// on an edge: a local contrast above max(1/32 of the luma range, 1/8 of the brightest tap); a pixel that does
// not keeps its colour exactly. On an edge the direction along it comes from the diagonal luma differences;
// two filtered taps half a texel along it each way are averaged and, unless the result leaves the local luma
// range, blended with two more taps up to two texels out (stretched as the edge lies nearer an axis, by the
// edge sharpness 8). No search loop: every pixel reads at most nine texels, which keeps it cheap on a
// software rasterizer. The input is sampled with filtering; texel sizes come from the target's size.
inline const char* kFxaaPixelShader =
    "uniform sampler2D S29;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "float Luma(vec3 c) { return c.g * 1.9632 + c.r; }\n"
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    vec2 uv = vTexCoord;\n"
    "    vec4 rgbM = texture2D(S29, uv);\n"
    "    vec2 h = 0.5 * t;\n"
    "    float lNW = Luma(texture2D(S29, uv + vec2(-h.x, h.y)).rgb);\n"
    "    float lNE = Luma(texture2D(S29, uv + h).rgb);\n"
    "    float lSW = Luma(texture2D(S29, uv - h).rgb);\n"
    "    float lSE = Luma(texture2D(S29, uv + vec2(h.x, -h.y)).rgb);\n"
    "    float lM = Luma(rgbM.rgb);\n"
    "    float lMax = max(max(lNW, lNE), max(lSW, lSE));\n"
    "    float lMin = min(min(lNW, lNE), min(lSW, lSE));\n"
    "    float range = max(lMax, lM) - min(lMin, lM);\n"
    "    if (range < max(0.0925, lMax * 0.125)) { gl_FragColor = rgbM; return; }\n"
    "    float sw = lSW - lNE, se = lSE - lNW;\n"
    "    vec2 dir = normalize(vec2(sw + se, sw - se) + vec2(1.0e-6, 0.0));\n"
    "    vec3 a = 0.5 * (texture2D(S29, uv - dir * h).rgb + texture2D(S29, uv + dir * h).rgb);\n"
    "    vec2 dir2 = clamp(dir / (min(abs(dir.x), abs(dir.y)) * 8.0 + 1.0e-6), -2.0, 2.0);\n"
    "    vec3 b = 0.5 * a + 0.25 * (texture2D(S29, uv - dir2 * t).rgb + texture2D(S29, uv + dir2 * t).rgb);\n"
    "    float lB = Luma(b);\n"
    "    gl_FragColor = vec4(lB < lMin || lB > lMax ? a : b, rgbM.a);\n"
    "}\n";

// Morphological anti-aliasing in three passes (SmaaLookups.h for the edge model and the two lookups).
// Edge detection: a pixel's red flag is set where its luma steps by more than 0.1 against the pixel one texel
// back along x, its green flag against the pixel one texel back along y (none against outside the frame).
inline const char* kSmaaEdgeDetectPixelShader =
    "uniform sampler2D S29;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "float Luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }\n"
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    vec2 uv = vTexCoord;\n"
    "    float l = Luma(texture2D(S29, uv).rgb);\n"
    "    float lx = Luma(texture2D(S29, uv - vec2(t.x, 0.0)).rgb);\n"
    "    float ly = Luma(texture2D(S29, uv - vec2(0.0, t.y)).rgb);\n"
    "    vec2 e = step(vec2(0.1), abs(vec2(l - lx, l - ly)));\n"
    "    if (uv.x < t.x) e.x = 0.0;\n"
    "    if (uv.y < t.y) e.y = 0.0;\n"
    "    gl_FragColor = vec4(e, 0.0, 1.0);\n"
    "}\n";

// Blend weights: for each edge flag of the pixel, the run it belongs to is searched both ways (two flags per
// filtered fetch, decoded by the search lookup "S1C", at most 16 texels a side), the crossing edges at its ends
// read, and the area lookup ("S1B") gives what the pixel takes from its back neighbour and what that neighbour
// takes from it: red and blue for the x flag, green and alpha for the y flag. The edges are read filtered.
inline const char* kSmaaBlendWeightPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S1B;\n"
    "uniform sampler2D S1C;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "float Flag(vec4 e, bool x) { return x ? e.r : e.g; }\n"
    "float Search(vec2 uv, vec2 dir, bool x) {\n"
    "    float d = 0.0;\n"
    "    for (int i = 0; i < 8; ++i) {\n"
    "        float v = Flag(texture2D(S29, uv + dir * (2.0 * float(i) + 1.25)), x);\n"
    "        float n = floor(texture2D(S1C, vec2((floor(v * 4.0 + 0.5) + 0.5) / 8.0, 0.5)).r * 2.0 + 0.5);\n"
    "        d += n;\n"
    "        if (n < 1.5) break;\n"
    "    }\n"
    "    return min(d, 15.0);\n"
    "}\n"
    "float Crossing(vec2 uv, vec2 back, bool x) {\n"
    "    float b = step(0.5, Flag(texture2D(S29, uv + back), x));\n"
    "    float o = step(0.5, Flag(texture2D(S29, uv), x));\n"
    "    return b + 2.0 * o;\n"
    "}\n"
    "vec2 Run(vec2 uv, vec2 along, vec2 back, bool x) {\n"
    "    float d1 = Search(uv, -along, x);\n"
    "    float d2 = Search(uv, along, x);\n"
    "    float e1 = Crossing(uv - along * d1, back, !x);\n"
    "    float e2 = Crossing(uv + along * (d2 + 1.0), back, !x);\n"
    "    vec2 at = (vec2(e1, e2) * 16.0 + vec2(d1, d2) + 0.5) / 64.0;\n"
    "    return texture2D(S1B, at).rg;\n"
    "}\n"
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    vec2 uv = vTexCoord;\n"
    "    vec4 e = texture2D(S29, uv);\n"
    "    vec4 w = vec4(0.0);\n"
    "    if (e.r > 0.5) { vec2 a = Run(uv, vec2(0.0, t.y), vec2(-t.x, 0.0), true); w.rb = a; }\n"
    "    if (e.g > 0.5) { vec2 a = Run(uv, vec2(t.x, 0.0), vec2(0.0, -t.y), false); w.ga = a; }\n"
    "    gl_FragColor = w;\n"
    "}\n";

// Neighbourhood blending: the pixel takes from its back neighbours by its own weights (red, green) and from
// its forward neighbours by theirs (the next pixel's blue along x, alpha along y); a pixel with no weight
// keeps its colour exactly. Weights that add up past 1 are scaled down to 1.
inline const char* kSmaaFinalPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    vec2 uv = vTexCoord;\n"
    "    vec4 c = texture2D(S29, uv);\n"
    "    vec4 w = texture2D(S2A, uv);\n"
    "    float wx = texture2D(S2A, uv + vec2(t.x, 0.0)).b;\n"
    "    float wy = texture2D(S2A, uv + vec2(0.0, t.y)).a;\n"
    "    float sum = w.r + w.g + wx + wy;\n"
    "    if (sum < 1.0e-5) { gl_FragColor = c; return; }\n"
    "    vec3 acc = w.r * texture2D(S29, uv - vec2(t.x, 0.0)).rgb + w.g * texture2D(S29, uv - vec2(0.0, t.y)).rgb +\n"
    "               wx * texture2D(S29, uv + vec2(t.x, 0.0)).rgb + wy * texture2D(S29, uv + vec2(0.0, t.y)).rgb;\n"
    "    float k = sum > 1.0 ? 1.0 / sum : 1.0;\n"
    "    gl_FragColor = vec4(c.rgb * (1.0 - sum * k) + acc * k, c.a);\n"
    "}\n";

// Glow prepare: what the glow scene pass wrote (input 1) plus the frame's colour above the bloom threshold
// times the bloom intensity (input 0), down-sampled by the filtered read.
inline const char* kGlowPreparePixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "uniform float PB_BLOOM_THRESHOLD;\n"
    "uniform float PB_BLOOM_INTENSITY;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec3 c = MainDecode(texture2D(S29, vTexCoord)).rgb;\n"
    "    vec3 bloom = max(c - vec3(PB_BLOOM_THRESHOLD), vec3(0.0)) * PB_BLOOM_INTENSITY;\n"
    "    vec4 g = texture2D(S2A, vTexCoord);\n"
    "    gl_FragColor = vec4(g.rgb * g.a + bloom, 1.0);\n"
    "}\n";

// Gaussian blur in one pass: 3 x 3 filtered taps one output texel apart with binomial weights (1 2 1)^2 / 16;
// read from an input twice the output's size, each tap averages 2 x 2 texels, so the footprint is a 6 x 6
// Gaussian-like kernel of the input.
inline const char* kGaussianBlurPixelShader =
    "uniform sampler2D S29;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int y = -1; y <= 1; ++y)\n"
    "        for (int x = -1; x <= 1; ++x) {\n"
    "            float w = (x == 0 ? 2.0 : 1.0) * (y == 0 ? 2.0 : 1.0);\n"
    "            sum += w * texture2D(S29, vTexCoord + vec2(float(x), float(y)) * t);\n"
    "        }\n"
    "    gl_FragColor = sum / 16.0;\n"
    "}\n";

// Glow composite: the frame's colour (input 0) with the second blur level (input 2, a quarter of the frame's
// size, blurred once more than the prepared glow) added; the smaller levels only lead to it in the chain. A
// pass that writes a target it reads writes the other buffer of that target (the read and written buffers
// swap), so every pass here writes its whole result and none blends.
inline const char* kGlowPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2B;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec4 c = MainDecode(texture2D(S29, vTexCoord));\n"
    "    gl_FragColor = MainEncode(vec4(c.rgb + texture2D(S2B, vTexCoord).rgb, c.a));\n"
    "}\n";

// Radial blur: eight filtered samples on the way from the pixel towards the screen centre, the farthest at
// the radial-blur scale of the way.
inline const char* kRadialBlurPixelShader =
    "uniform sampler2D S29;\n"
    "uniform float PB_RADIAL_SCALE;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 toCentre = (vec2(0.5) - vTexCoord) * PB_RADIAL_SCALE;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int i = 0; i < 8; ++i) sum += MainDecode(texture2D(S29, vTexCoord + toCentre * (float(i) / 7.0)));\n"
    "    gl_FragColor = sum * 0.125;\n"
    "}\n";

// Motion blur: eight samples back along the pixel's screen motion (the velocity target holds the motion in
// clip space times 0.25 around 0.5, and alpha 1 where something moved was drawn), scaled by the frame-time
// factor and the intensity.
inline const char* kMotionBlurPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "uniform float PB_MOTION_SCALE;\n"
    "uniform float PB_MOTION_INTENSITY;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec4 v = texture2D(S2A, vTexCoord);\n"
    "    vec2 motion = (v.xy - 0.5) * 2.0 * v.a * min(PB_MOTION_SCALE, 4.0) * PB_MOTION_INTENSITY;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int i = 0; i < 8; ++i) sum += MainDecode(texture2D(S29, vTexCoord - motion * (float(i) / 7.0)));\n"
    "    gl_FragColor = MainEncode(sum * 0.125);\n"
    "}\n";

// Linear depth: the positive view distance (the form the shadow application reads).
inline const char* kCreateLinearDepthPixelShader =
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    float d = ViewDistance(vTexCoord);\n"
    "    gl_FragColor = vec4(d, d, d, 1.0);\n"
    "}\n";

// Quarter-size depth: the farthest of the four depths under the output texel, as depth and as colour.
inline const char* kDownSampleDepthPixelShader =
    "uniform sampler2D S29;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 q = abs(CAM_TEXEL.xy) * 0.25;\n"
    "    float d = max(max(texture2D(S29, vTexCoord + vec2(-q.x, -q.y)).r, texture2D(S29, vTexCoord + "
    "vec2(q.x, -q.y)).r),\n"
    "                  max(texture2D(S29, vTexCoord + vec2(-q.x, q.y)).r, texture2D(S29, vTexCoord + "
    "vec2(q.x, q.y)).r));\n"
    "    gl_FragDepth = d;\n"
    "    gl_FragColor = vec4(d, d, d, 1.0);\n"
    "}\n";
inline const char* kLinearDownSampleDepthPixelShader =
    "uniform sampler2D SB;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 q = abs(CAM_TEXEL.xy) * 0.25;\n"
    "    float d = max(max(texture2D(SB, vTexCoord + vec2(-q.x, -q.y)).r, texture2D(SB, vTexCoord + "
    "vec2(q.x, -q.y)).r),\n"
    "                  max(texture2D(SB, vTexCoord + vec2(-q.x, q.y)).r, texture2D(SB, vTexCoord + vec2(q.x, "
    "q.y)).r));\n"
    "    gl_FragColor = vec4(d, d, d, 1.0);\n"
    "}\n";

// The quarter-size pass's colour (input 1) laid over the frame (input 0) by its alpha.
inline const char* kCompositeQuarterPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec4 c = MainDecode(texture2D(S29, vTexCoord));\n"
    "    vec4 q = texture2D(S2A, vTexCoord);\n"
    "    gl_FragColor = MainEncode(vec4(mix(c.rgb, q.rgb, q.a), c.a));\n"
    "}\n";

// RGBM: colour over a range of 8, the multiplier rounded up to 1/255 steps so that the decode never clips.
inline const char* kCreateBufferRGBMPixelShader =
    "uniform sampler2D S29;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec3 c = texture2D(S29, vTexCoord).rgb / 8.0;\n"
    "    float m = clamp(max(max(c.r, c.g), max(c.b, 1.0e-6)), 0.0, 1.0);\n"
    "    m = ceil(m * 255.0) / 255.0;\n"
    "    gl_FragColor = vec4(clamp(c / m, 0.0, 1.0), m);\n"
    "}\n";

// Occlusion filter: a 3 x 3 box of the occlusion term.
inline const char* kOcclusionFilterPixelShader =
    "uniform sampler2D S29;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    vec4 sum = vec4(0.0);\n"
    "    for (int y = -1; y <= 1; ++y)\n"
    "        for (int x = -1; x <= 1; ++x) sum += texture2D(S29, vTexCoord + vec2(float(x), float(y)) * t);\n"
    "    gl_FragColor = sum / 9.0;\n"
    "}\n";

// The new depth of field: the frame's colour (input 0) with the signed circle of confusion of its depth in
// alpha. The merging form takes the nearer of the depth buffer's distance and that of the alpha meshes'
// linear depth (input 1: the view depth over the far plane where an alpha mesh drew, 0 elsewhere).
inline const char* kNewDofPreparePixelShader =
    "uniform sampler2D S29;\n"
    "#ifdef DOF_MERGE\n"
    "uniform sampler2D S2A;\n"
    "#endif\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    float d = ViewDistance(vTexCoord);\n"
    "#ifdef DOF_MERGE\n"
    "    float alphaMesh = texture2D(S2A, vTexCoord).r * CAM_FAR;\n"
    "    if (alphaMesh > 0.0) d = min(d, alphaMesh);\n"
    "#endif\n"
    "    gl_FragColor = vec4(MainDecode(texture2D(S29, vTexCoord)).rgb, 0.5 + 0.5 * (NewFarCoc(d) - NewNearCoc(d)));\n"
    "}\n";

// Half size: the filtered read of the prepared frame averages each 2 x 2 block.
inline const char* kNewDofPrepareHalfPixelShader = kPostCopyPixelShader;

// The first blur (horizontal) splits the half-size frame into a near and a far layer, each premultiplied by
// its circle of confusion (rgb = colour x coc, alpha = coc, then blurred), so that sharp pixels add nothing
// to the far layer and the near layer's coverage spreads past the edges of what is near. Outputs: the near
// layer, the far layer.
inline const char* kDofBlurH1xPixelShader =
    "uniform sampler2D S29;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 step = vec2(abs(CAM_TEXEL.x), 0.0);\n"
    "    vec4 nearSum = vec4(0.0), farSum = vec4(0.0);\n"
    "    float total = 0.0;\n"
    "    for (int i = -7; i <= 7; ++i) {\n"
    "        float w = DofWeight(i);\n"
    "        vec4 t = texture2D(S29, vTexCoord + step * float(i));\n"
    "        float s = t.a * 2.0 - 1.0;\n"
    "        float n = max(-s, 0.0), f = max(s, 0.0);\n"
    "        nearSum += w * vec4(t.rgb * n, n);\n"
    "        farSum += w * vec4(t.rgb * f, f);\n"
    "        total += w;\n"
    "    }\n"
    "    gl_FragData[0] = nearSum / max(total, 1.0e-6);\n"
    "    gl_FragData[1] = farSum / max(total, 1.0e-6);\n"
    "}\n";
// The second blur (vertical) of both premultiplied layers: near (input 0) and far (input 1).
inline const char* kDofBlurV1xPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 step = vec2(0.0, abs(CAM_TEXEL.y));\n"
    "    vec4 nearSum = vec4(0.0), farSum = vec4(0.0);\n"
    "    float total = 0.0;\n"
    "    for (int i = -7; i <= 7; ++i) {\n"
    "        float w = DofWeight(i);\n"
    "        nearSum += w * texture2D(S29, vTexCoord + step * float(i));\n"
    "        farSum += w * texture2D(S2A, vTexCoord + step * float(i));\n"
    "        total += w;\n"
    "    }\n"
    "    gl_FragData[0] = nearSum / max(total, 1.0e-6);\n"
    "    gl_FragData[1] = farSum / max(total, 1.0e-6);\n"
    "}\n";
// The wider far blur for far maxima above one half: the far layer blurred again along one axis with taps
// DOF_SPACING texels apart (2 where the layers are half size, 4 at render quality 0 where they are not).
inline const char* kDofBlurWidePixelShader =
    "uniform sampler2D S29;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "#ifdef DOF_VERTICAL\n"
    "    vec2 step = vec2(0.0, abs(CAM_TEXEL.y)) * DOF_SPACING;\n"
    "#else\n"
    "    vec2 step = vec2(abs(CAM_TEXEL.x), 0.0) * DOF_SPACING;\n"
    "#endif\n"
    "    vec4 sum = vec4(0.0);\n"
    "    float total = 0.0;\n"
    "    for (int i = -7; i <= 7; ++i) {\n"
    "        float w = DofWeight(i);\n"
    "        sum += w * texture2D(S29, vTexCoord + step * float(i));\n"
    "        total += w;\n"
    "    }\n"
    "    gl_FragColor = sum / max(total, 1.0e-6);\n"
    "}\n";

// Outlines. The source: the pixel's view distance over the far plane (from the depth buffer).
inline const char* kCreateOutlineSrcPixelShader =
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    float z = Depth01(vTexCoord);\n"
    "    gl_FragColor = vec4(z, z, z, 1.0);\n"
    "}\n";
// Half size in each direction by the filtered read (each output texel the mean of a 2 x 2 block).
inline const char* kCreateOutlineSrcQuarterPixelShader = kPostCopyPixelShader;
// The outline where the source's depth steps: the largest depth difference to the four neighbours one texel
// away, relative to the pixel's own depth, from 0 at a step of 10% to 1 at 20%. A surface that recedes
// smoothly keeps its neighbours within a few percent and takes none. Every channel holds the outline's
// strength.
inline const char* kCreateOutlinePixelShader =
    "uniform sampler2D S2A;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    float d = texture2D(S2A, vTexCoord).r;\n"
    "    float step = max(max(abs(texture2D(S2A, vTexCoord + vec2(t.x, 0.0)).r - d),\n"
    "                         abs(texture2D(S2A, vTexCoord - vec2(t.x, 0.0)).r - d)),\n"
    "                     max(abs(texture2D(S2A, vTexCoord + vec2(0.0, t.y)).r - d),\n"
    "                         abs(texture2D(S2A, vTexCoord - vec2(0.0, t.y)).r - d)));\n"
    "    float a = clamp((step / max(d, 1.0e-4) - 0.1) * 10.0, 0.0, 1.0);\n"
    "    gl_FragColor = vec4(a);\n"
    "}\n";
// Blur up: the finer level (input 0) widened by the coarser one (input 1, half its size, read filtered): the
// larger of the two.
inline const char* kBlurUpPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_FragColor = max(texture2D(S29, vTexCoord), texture2D(S2A, vTexCoord));\n"
    "}\n";

// The outline's strength at a point, shaped by the features (both brush programs read it through this).
#define VH_BRUSH_OUTLINE_FUNCTION                               \
    "float Outline(vec2 uv) {\n"                                 \
    "    float o = clamp(texture2D(S29, uv).r, 0.0, 1.0);\n"     \
    "#ifdef BRUSH_DEPTH_OF_FIELD\n"                              \
    "    o = sqrt(o);\n"                                         \
    "#endif\n"                                                   \
    "#ifdef DOF_VIGNETTE\n"                                      \
    "    o *= clamp(length(uv - vec2(0.5)) * 2.0, 0.0, 1.0);\n"  \
    "#endif\n"                                                   \
    "    return o;\n"                                            \
    "}\n"

// Brush passes: the painted look of the frame from the outline target (its strength in every channel).
// The simple form, in one pass: BRUSH_OUTLINE darkens the frame (input 1) by the outline (input 0, half
// size, read filtered); BRUSH_DEPTH_OF_FIELD softens it (the outline's square root: the blurred-up outline
// reaches further out); DOF_VIGNETTE fades it from the middle of the screen towards the corners, where it is
// whole. The full form writes an offset map (BrushOutline) that BrushOffsetApply reads.
inline const char* kBrushOutlineSimplePixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "varying vec2 vTexCoord;\n"
    VH_BRUSH_OUTLINE_FUNCTION
    "void main() {\n"
    "    vec4 c = MainDecode(texture2D(S2A, vTexCoord));\n"
    "#ifdef BRUSH_OUTLINE\n"
    "    c.rgb *= 1.0 - Outline(vTexCoord);\n"
    "#endif\n"
    "    gl_FragColor = MainEncode(c);\n"
    "}\n";
// The offset map: the outline's gradient (central differences one texel apart) as a screen offset around
// 0.5 in red and green, the outline (shaped as above) in alpha.
inline const char* kBrushOutlinePixelShader =
    "uniform sampler2D S29;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    VH_BRUSH_OUTLINE_FUNCTION
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    vec2 g = vec2(Outline(vTexCoord + vec2(t.x, 0.0)) - Outline(vTexCoord - vec2(t.x, 0.0)),\n"
    "                  Outline(vTexCoord + vec2(0.0, t.y)) - Outline(vTexCoord - vec2(0.0, t.y))) * 0.5;\n"
    "#ifdef BRUSH_OUTLINE\n"
    "    float a = Outline(vTexCoord);\n"
    "#else\n"
    "    float a = 0.0;\n"
    "#endif\n"
    "    gl_FragColor = vec4(clamp(g * 0.5 + 0.5, 0.0, 1.0), 0.0, a);\n"
    "}\n";
#undef VH_BRUSH_OUTLINE_FUNCTION
// Applying the offset map (input 1) to the frame (input 0): the frame read from the pixel pushed along the
// offset, by one texel per unit (BRUSH_QUALITY_0) or two (with BRUSH_QUALITY_1 too; none without either),
// then darkened by the outline in the map's alpha.
inline const char* kBrushOffsetApplyPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec4 m = texture2D(S2A, vTexCoord);\n"
    "#if defined(BRUSH_QUALITY_1)\n"
    "    float reach = 2.0;\n"
    "#elif defined(BRUSH_QUALITY_0)\n"
    "    float reach = 1.0;\n"
    "#else\n"
    "    float reach = 0.0;\n"
    "#endif\n"
    "    vec2 offset = (m.rg * 2.0 - 1.0) * 2.0 * reach * abs(CAM_TEXEL.xy);\n"
    "    vec4 c = MainDecode(texture2D(S29, vTexCoord + offset));\n"
    "    gl_FragColor = MainEncode(vec4(c.rgb * (1.0 - m.a), c.a));\n"
    "}\n";
// The outline filter at quality 0, two passes: the prepare pass keeps the frame (input 0) and draws only where
// the outline (input 1) is above one half, so that its stencil marks those pixels; the blur, drawn only on
// them, averages the 3 x 3 neighbours whose linear depth (input 2) lies within 10% of the pixel's.
inline const char* kBrushOutlineBlurPreparePixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2A;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    if (texture2D(S2A, vTexCoord).r <= 0.5) discard;\n"
    "    gl_FragColor = texture2D(S29, vTexCoord);\n"
    "}\n";
inline const char* kBrushOutlineBlurPixelShader =
    "uniform sampler2D S29;\n"
    "uniform sampler2D S2B;\n"
    "uniform vec4 CAM_TEXEL;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vec2 t = abs(CAM_TEXEL.xy);\n"
    "    float d = texture2D(S2B, vTexCoord).r;\n"
    "    vec4 sum = vec4(0.0);\n"
    "    float total = 0.0;\n"
    "    for (int y = -1; y <= 1; ++y)\n"
    "        for (int x = -1; x <= 1; ++x) {\n"
    "            vec2 uv = vTexCoord + vec2(float(x), float(y)) * t;\n"
    "            float w = abs(texture2D(S2B, uv).r - d) <= 0.1 * max(d, 1.0e-4) ? 1.0 : 0.0;\n"
    "            sum += w * MainDecode(texture2D(S29, uv));\n"
    "            total += w;\n"
    "        }\n"
    "    gl_FragColor = MainEncode(sum / max(total, 1.0));\n"
    "}\n";

// Legacy depth-of-field prepare: the frame's colour, down-sampled by the filtered read, for the blurs.
inline const char* kDepthOfFieldPreparePixelShader =
    "uniform sampler2D S29;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    gl_FragColor = MainDecode(texture2D(S29, vTexCoord));\n"
    "}\n";

// The final composite, in order: radial blur (its target mixed in from the inner to the outer radius,
// tinted), legacy depth of field (the blur level mixed in by the circle of confusion, DOF_VIGNETTE raising it
// towards the corners), the tone curve, levels, then the vignette tint. Tone curves: POST_TONEMAP alone maps
// black to 0 and white to 1 linearly (x sTonemapParams.w + .x); POST_TONEMAP_INTENSITY the rational curve (m
// x + b) / (x + F) of the intensity form, which meets the same two points; POST_TONEMAP_FILMIC the two-piece
// rational curve (a x + b) / (c x + d) of the toe below the cutoff and of the shoulder above it (the buffer
// holds the toe and the shoulder less the toe), clamped to [0, 1], with POST_TONEMAP_DOF blending towards the
// far curve by the far blur; POST_TONEMAP_RGB the same per channel.
inline const char* kPostColorPixelShader =
    "uniform sampler2D S29;\n"
    "varying vec2 vTexCoord;\n"
    "#if defined(POST_DEPTH_OF_FIELD_1X) || defined(POST_DEPTH_OF_FIELD_2X) || "
    "defined(POST_DEPTH_OF_FIELD_3X)\n"
    "#define POST_LEGACY_DOF 1\n"
    "#endif\n"
    "#if defined(POST_LEGACY_DOF) || defined(POST_TONEMAP_DOF) || defined(POST_NEW_DEPTH_OF_FIELD)\n"
    "#define POST_READS_DEPTH 1\n"
    "#endif\n"
    "#ifdef POST_NEW_DEPTH_OF_FIELD\n"
    "uniform sampler2D S16;\n"
    "uniform sampler2D S18;\n"
    "uniform sampler2D S1A;\n"
    "#endif\n"
    "float RadiusFromCentre(vec2 uv) { return length(uv - vec2(0.5)) * 2.0; }\n"
    "#ifdef POST_RADIAL_BLUR\n"
    "uniform sampler2D S2A;\n"
    "uniform vec4 PB_RADIAL_TINT;\n"
    "uniform float PB_RADIAL_IN_RADIUS;\n"
    "uniform float PB_RADIAL_INV_DELTA;\n"
    "uniform float PB_RADIAL_INTENSITY;\n"
    "#endif\n"
    "#ifdef POST_LEGACY_DOF\n"
    "#ifdef POST_DEPTH_OF_FIELD_1X\n"
    "uniform sampler2D S10;\n"
    "#define DOF_BLUR S10\n"
    "#elif defined(POST_DEPTH_OF_FIELD_2X)\n"
    "uniform sampler2D S11;\n"
    "#define DOF_BLUR S11\n"
    "#else\n"
    "uniform sampler2D S12;\n"
    "#define DOF_BLUR S12\n"
    "#endif\n"
    "#ifdef DOF_VIGNETTE\n"
    "uniform float PB_DOF_VIGNETTE_MAX;\n"
    "#endif\n"
    "#endif\n"
    "#ifdef POST_TONEMAP\n"
    "uniform vec4 PB_TONEMAP;\n"
    "#endif\n"
    "#if defined(POST_TONEMAP_FILMIC) || defined(POST_TONEMAP_RGB)\n"
    "float Rational(float x, vec4 toe, vec4 shoulderLessToe, float cutoff) {\n"
    "    vec4 k = x < cutoff ? toe : toe + shoulderLessToe;\n"
    "    return clamp((k.x * x + k.y) / (k.z * x + k.w), 0.0, 1.0);\n"
    "}\n"
    "#endif\n"
    "#ifdef POST_TONEMAP_FILMIC\n"
    "uniform vec4 PB_TOE;\n"
    "uniform vec4 PB_SHOULDER;\n"
    "uniform float PB_CUTOFF;\n"
    "#ifdef POST_TONEMAP_DOF\n"
    "uniform vec4 PB_FAR_TOE;\n"
    "uniform vec4 PB_FAR_SHOULDER;\n"
    "uniform float PB_FAR_CUTOFF;\n"
    "#endif\n"
    "#endif\n"
    "#ifdef POST_TONEMAP_RGB\n"
    "uniform vec4 PB_RGB_TOE[4];\n"
    "uniform vec4 PB_RGB_SHOULDER[4];\n"
    "uniform vec4 PB_RGB_CUTOFF;\n"
    "vec3 RationalRGB(vec3 x, vec4 toe[4], vec4 shoulder[4], vec3 cutoff) {\n"
    "    vec3 y;\n"
    "    y.r = Rational(x.r, vec4(toe[0].r, toe[1].r, toe[2].r, toe[3].r),\n"
    "                   vec4(shoulder[0].r, shoulder[1].r, shoulder[2].r, shoulder[3].r), cutoff.r);\n"
    "    y.g = Rational(x.g, vec4(toe[0].g, toe[1].g, toe[2].g, toe[3].g),\n"
    "                   vec4(shoulder[0].g, shoulder[1].g, shoulder[2].g, shoulder[3].g), cutoff.g);\n"
    "    y.b = Rational(x.b, vec4(toe[0].b, toe[1].b, toe[2].b, toe[3].b),\n"
    "                   vec4(shoulder[0].b, shoulder[1].b, shoulder[2].b, shoulder[3].b), cutoff.b);\n"
    "    return y;\n"
    "}\n"
    "#ifdef POST_TONEMAP_DOF\n"
    "uniform vec4 PB_RGB_FAR_TOE[4];\n"
    "uniform vec4 PB_RGB_FAR_SHOULDER[4];\n"
    "uniform vec4 PB_RGB_FAR_CUTOFF;\n"
    "#endif\n"
    "#endif\n"
    "#ifdef POST_LEVELS\n"
    "uniform float PB_LEVEL_SCALAR;\n"
    "uniform float PB_LEVEL_ADDER;\n"
    "uniform float PB_LEVEL_INTENSITY;\n"
    "#endif\n"
    "#ifdef POST_VIGNETTE_TINT\n"
    "uniform vec4 PB_VIGNETTE_TINT;\n"
    "uniform float PB_VIGNETTE_START;\n"
    "uniform float PB_VIGNETTE_RANGE;\n"
    "uniform float PB_VIGNETTE_FALLOFF;\n"
    "#endif\n"
    "void main() {\n"
    "    vec2 uv = vTexCoord;\n"
    "    vec4 c = MainDecode(texture2D(S29, uv));\n"
    "#ifdef POST_READS_DEPTH\n"
    "    float z = Depth01(uv);\n"
    "#endif\n"
    "#ifdef POST_RADIAL_BLUR\n"
    "    float radial = clamp((RadiusFromCentre(uv) - PB_RADIAL_IN_RADIUS) * PB_RADIAL_INV_DELTA, 0.0, 1.0) "
    "*\n"
    "                   clamp(PB_RADIAL_INTENSITY, 0.0, 1.0);\n"
    "    vec3 blurred = mix(texture2D(S2A, uv).rgb, PB_RADIAL_TINT.rgb, clamp(PB_RADIAL_TINT.a, 0.0, 1.0) * "
    "radial);\n"
    "    c.rgb = mix(c.rgb, blurred, radial);\n"
    "#endif\n"
    "#ifdef POST_LEGACY_DOF\n"
    "    float coc = Coc(z);\n"
    "#ifdef DOF_VIGNETTE\n"
    "    coc = max(coc, clamp(RadiusFromCentre(uv) - 1.0, 0.0, 1.0) * PB_DOF_VIGNETTE_MAX);\n"
    "#endif\n"
    "    c.rgb = mix(c.rgb, texture2D(DOF_BLUR, uv).rgb, clamp(coc, 0.0, 1.0));\n"
    "#endif\n"
    "#ifdef POST_NEW_DEPTH_OF_FIELD\n"
    "    float d = ViewDistance(uv);\n"
    "    float farCoc = NewFarCoc(d);\n"
    "    if (farCoc > 0.0) {\n"
    "        vec4 f = texture2D(S18, uv);\n"
    "        vec3 farColour = f.a > 1.0e-4 ? f.rgb / f.a : c.rgb;\n"
    "        if (farCoc > 0.5) {\n"
    "            vec4 f2 = texture2D(S1A, uv);\n"
    "            if (f2.a > 1.0e-4) farColour = mix(farColour, f2.rgb / f2.a, farCoc * 2.0 - 1.0);\n"
    "        }\n"
    "        c.rgb = mix(c.rgb, farColour, clamp(farCoc * 2.0, 0.0, 1.0));\n"
    "    }\n"
    "    vec4 nearLayer = texture2D(S16, uv);\n"
    "    if (nearLayer.a > 1.0e-4)\n"
    "        c.rgb = mix(c.rgb, nearLayer.rgb / nearLayer.a, clamp(nearLayer.a * 2.0, 0.0, 1.0));\n"
    "#endif\n"
    "#ifdef POST_TONEMAP\n"
    "#ifdef POST_TONEMAP_FILMIC\n"
    "    vec3 near = vec3(Rational(c.r, PB_TOE, PB_SHOULDER, PB_CUTOFF), Rational(c.g, PB_TOE, PB_SHOULDER, "
    "PB_CUTOFF),\n"
    "                     Rational(c.b, PB_TOE, PB_SHOULDER, PB_CUTOFF));\n"
    "#ifdef POST_TONEMAP_DOF\n"
    "    vec3 far = vec3(Rational(c.r, PB_FAR_TOE, PB_FAR_SHOULDER, PB_FAR_CUTOFF),\n"
    "                    Rational(c.g, PB_FAR_TOE, PB_FAR_SHOULDER, PB_FAR_CUTOFF),\n"
    "                    Rational(c.b, PB_FAR_TOE, PB_FAR_SHOULDER, PB_FAR_CUTOFF));\n"
    "    near = mix(near, far, clamp(FarBlur(z) / max(PB_DOF_FAR_MAX, 0.0001), 0.0, 1.0));\n"
    "#endif\n"
    "    c.rgb = near;\n"
    "#elif defined(POST_TONEMAP_INTENSITY)\n"
    "    c.rgb = clamp((PB_TONEMAP.x * c.rgb + PB_TONEMAP.y) / (c.rgb + PB_TONEMAP.w), 0.0, 1.0);\n"
    "#else\n"
    "    c.rgb = clamp(c.rgb * PB_TONEMAP.w + PB_TONEMAP.xyz, 0.0, 1.0);\n"
    "#endif\n"
    "#endif\n"
    "#ifdef POST_TONEMAP_RGB\n"
    "    vec3 nearRGB = RationalRGB(c.rgb, PB_RGB_TOE, PB_RGB_SHOULDER, PB_RGB_CUTOFF.rgb);\n"
    "#ifdef POST_TONEMAP_DOF\n"
    "    vec3 farRGB = RationalRGB(c.rgb, PB_RGB_FAR_TOE, PB_RGB_FAR_SHOULDER, PB_RGB_FAR_CUTOFF.rgb);\n"
    "    nearRGB = mix(nearRGB, farRGB, clamp(FarBlur(z) / max(PB_DOF_FAR_MAX, 0.0001), 0.0, 1.0));\n"
    "#endif\n"
    "    c.rgb = nearRGB;\n"
    "#endif\n"
    "#ifdef POST_LEVELS\n"
    "    c.rgb = pow(max(c.rgb * PB_LEVEL_SCALAR + PB_LEVEL_ADDER, vec3(0.0)), vec3(PB_LEVEL_INTENSITY));\n"
    "#endif\n"
    "#ifdef POST_VIGNETTE_TINT\n"
    "    float v = clamp((RadiusFromCentre(uv) - PB_VIGNETTE_START) / max(PB_VIGNETTE_RANGE, 0.0001), 0.0, "
    "1.0);\n"
    "    v = pow(v, max(PB_VIGNETTE_FALLOFF, 0.01));\n"
    "    c.rgb = mix(c.rgb, PB_VIGNETTE_TINT.rgb, v * clamp(PB_VIGNETTE_TINT.a, 0.0, 1.0));\n"
    "#endif\n"
    "    gl_FragColor = c;\n"
    "}\n";

struct PostEffectSource {
    ZqEffectType mType;
    const char* mpPixel;
    std::vector<int> mSamplers;  // sampler types the pixel shader may read (PostSamplers: those of a variant)
    bool mbDepth = false;        // uses the depth helpers (and the depth buffer)
    bool mbCoc = false;          // uses the circle-of-confusion helpers
    bool mbTexelInput = false;   // input 0 read one texel per pixel: unfiltered
    bool mbCamera = false;       // reads the camera buffer (the target's texel size, the projection)
    bool mbPostBuffer = false;   // reads the post buffer
    const char* mpDefines = "";  // macros in front of the source (one source, several passes)
    bool mbNewDof = false;       // uses the new depth of field's helpers (with the circle-of-confusion ones)
};

inline const std::vector<PostEffectSource>& PostEffectSources() {
    static const std::vector<PostEffectSource> sources = {
        {eEffectType_FX_Copy, kPostCopyPixelShader, {kPostInput0}},
        {eEffectType_FX_PostColor,
         kPostColorPixelShader,
         {kPostInput0, kPostInput0 + 1, kSamplerDepthBuffer, kSamplerDofBlur1x, kSamplerDofBlur1x + 1,
          kSamplerDofBlur1x + 2},
         true,
         true,
         true},
        {eEffectType_FX_FXAA, kFxaaPixelShader, {kPostInput0}, false, false, false, true},
        {eEffectType_FX_SMAA_EdgeDetect, kSmaaEdgeDetectPixelShader, {kPostInput0}, false, false, true, true},
        {eEffectType_FX_SMAA_BlendWeight,
         kSmaaBlendWeightPixelShader,
         {kPostInput0, kSamplerSmaaArea, kSamplerSmaaSearch},
         false,
         false,
         false,
         true},
        {eEffectType_FX_SMAA_Final, kSmaaFinalPixelShader, {kPostInput0, kPostInput0 + 1}, false, false, true,
         true},
        {eEffectType_FX_GlowPrepare,
         kGlowPreparePixelShader,
         {kPostInput0, kPostInput0 + 1},
         false,
         false,
         false,
         false,
         true},
        {eEffectType_FX_GaussianBlur, kGaussianBlurPixelShader, {kPostInput0}, false, false, false, true},
        {eEffectType_FX_Glow, kGlowPixelShader, {kPostInput0, kPostInput0 + 2}},
        {eEffectType_FX_RadialBlur, kRadialBlurPixelShader, {kPostInput0}, false, false, false, false, true},
        {eEffectType_FX_MotionBlur,
         kMotionBlurPixelShader,
         {kPostInput0, kPostInput0 + 1},
         false,
         false,
         false,
         false,
         true},
        {eEffectType_FX_DepthOfFieldPrepare, kDepthOfFieldPreparePixelShader, {kPostInput0}},
        {eEffectType_FX_CreateOutlineSrc, kCreateOutlineSrcPixelShader, {kSamplerDepthBuffer}, true, false, false,
         true},
        {eEffectType_FX_CreateOutlineSrcQuarter, kCreateOutlineSrcQuarterPixelShader, {kPostInput0}},
        {eEffectType_FX_CreateOutline, kCreateOutlinePixelShader, {kPostInput0 + 1}, false, false, false, true},
        {eEffectType_FX_GaussianBlur_Outline, kGaussianBlurPixelShader, {kPostInput0}, false, false, false, true},
        {eEffectType_FX_BlurUp, kBlurUpPixelShader, {kPostInput0, kPostInput0 + 1}},
        {eEffectType_FX_BrushOutline_Simple, kBrushOutlineSimplePixelShader, {kPostInput0, kPostInput0 + 1}},
        {eEffectType_FX_BrushOutline, kBrushOutlinePixelShader, {kPostInput0}, false, false, false, true},
        {eEffectType_FX_BrushOffsetApply, kBrushOffsetApplyPixelShader, {kPostInput0, kPostInput0 + 1}, false,
         false, false, true},
        {eEffectType_FX_BrushOutlineBlurPrepare, kBrushOutlineBlurPreparePixelShader,
         {kPostInput0, kPostInput0 + 1}},
        {eEffectType_FX_BrushOutlineBlur, kBrushOutlineBlurPixelShader, {kPostInput0, kPostInput0 + 2}, false,
         false, false, true},
        {eEffectType_FX_NewDepthOfFieldPrepare, kNewDofPreparePixelShader, {kPostInput0, kSamplerDepthBuffer},
         true, true, false, true, true, "", true},
        {eEffectType_FX_NewDepthOfFieldPrepareAndMerge, kNewDofPreparePixelShader,
         {kPostInput0, kPostInput0 + 1, kSamplerDepthBuffer}, true, true, false, true, true,
         "#define DOF_MERGE 1\n", true},
        {eEffectType_FX_NewDepthOfFieldPrepareHalf, kNewDofPrepareHalfPixelShader, {kPostInput0}},
        {eEffectType_FX_DepthOfFieldBlurH1x, kDofBlurH1xPixelShader, {kPostInput0}, false, true, false, true,
         true, "", true},
        {eEffectType_FX_DepthOfFieldBlurV1x, kDofBlurV1xPixelShader, {kPostInput0, kPostInput0 + 1}, false, true,
         false, true, true, "", true},
        {eEffectType_FX_DepthOfFieldBlurH2x2, kDofBlurWidePixelShader, {kPostInput0}, false, true, false, true,
         true, "#define DOF_SPACING 2.0\n", true},
        {eEffectType_FX_DepthOfFieldBlurV2x2, kDofBlurWidePixelShader, {kPostInput0}, false, true, false, true,
         true, "#define DOF_SPACING 2.0\n#define DOF_VERTICAL 1\n", true},
        {eEffectType_FX_DepthOfFieldBlurH2x4, kDofBlurWidePixelShader, {kPostInput0}, false, true, false, true,
         true, "#define DOF_SPACING 4.0\n", true},
        {eEffectType_FX_DepthOfFieldBlurV2x4, kDofBlurWidePixelShader, {kPostInput0}, false, true, false, true,
         true, "#define DOF_SPACING 4.0\n#define DOF_VERTICAL 1\n", true},
        {eEffectType_FX_CreateLinearDepth,
         kCreateLinearDepthPixelShader,
         {kSamplerDepthBuffer},
         true,
         false,
         false,
         true},
        {eEffectType_FX_DownSampleDepth,
         kDownSampleDepthPixelShader,
         {kPostInput0},
         false,
         false,
         false,
         true},
        {eEffectType_FX_LinearDownSampleDepth,
         kLinearDownSampleDepthPixelShader,
         {kSamplerLinearDepth},
         false,
         false,
         false,
         true},
        {eEffectType_FX_CompositeQuarter, kCompositeQuarterPixelShader, {kPostInput0, kPostInput0 + 1}},
        {eEffectType_FX_CreateBufferRGBM, kCreateBufferRGBMPixelShader, {kPostInput0}},
        {eEffectType_FX_OcclusionFilter,
         kOcclusionFilterPixelShader,
         {kPostInput0},
         false,
         false,
         false,
         true},
    };
    return sources;
}

// The samplers a variant reads: the composite's depth, radial-blur and depth-of-field inputs only with the
// features that read them. A sampler in the parameter set is bound by the pass, and a bound target is one the
// pass references (the depth buffer is also the composite's depth target).
inline std::vector<int> PostSamplers(const PostEffectSource& effect, const ZqEffectFeatures& features) {
    if (effect.mType != eEffectType_FX_PostColor) return effect.mSamplers;
    std::vector<int> samplers = {kPostInput0};
    if (features.Test(eEffectFeature_POST_RADIAL_BLUR)) samplers.push_back(kPostInput0 + 1);
    const bool dof1 = features.Test(eEffectFeature_POST_DEPTH_OF_FIELD_1X);
    const bool dof2 = features.Test(eEffectFeature_POST_DEPTH_OF_FIELD_2X);
    const bool dof3 = features.Test(eEffectFeature_POST_DEPTH_OF_FIELD_3X);
    const bool newDof = features.Test(eEffectFeature_POST_NEW_DEPTH_OF_FIELD);
    if (dof1 || dof2 || dof3 || newDof || features.Test(eEffectFeature_POST_TONEMAP_DOF))
        samplers.push_back(kSamplerDepthBuffer);
    if (newDof)  // the near layer, the far layer and its wider blur
        for (int s : {kSamplerNewDofNearV, kSamplerNewDofFarV1x, kSamplerNewDofFarV2x}) samplers.push_back(s);
    if (dof1)
        samplers.push_back(kSamplerDofBlur1x);
    else if (dof2)
        samplers.push_back(kSamplerDofBlur1x + 1);
    else if (dof3)
        samplers.push_back(kSamplerDofBlur1x + 2);
    return samplers;
}

// The buffers a variant reads. A draw whose program names a buffer that no group of its stack holds is not
// drawn, and the post buffer is there only while the scene has its after effects on: the copy and the plain
// composite name none, the other passes only what they read.
inline std::vector<int> PostBuffers(const PostEffectSource& effect, const ZqEffectFeatures& features) {
    const std::vector<int> samplers = PostSamplers(effect, features);
    const bool camera =
        effect.mbCamera || (effect.mType == eEffectType_FX_PostColor &&
                            std::count(samplers.begin(), samplers.end(), kSamplerDepthBuffer) > 0);
    bool post = effect.mbPostBuffer;
    if (effect.mType == eEffectType_FX_PostColor)
        for (int f = eEffectFeature_POST_LEVELS; f <= eEffectFeature_DOF_VIGNETTE; ++f)
            post = post || features.Test(ZqEffectFeature(f));
    std::vector<int> buffers;
    if (camera) buffers.push_back(eEffectParameter_BufferCamera);
    if (post) buffers.push_back(eEffectParameter_BufferPost);
    return buffers;
}

// The static feature sets the final composite is asked for: every tone-map form, levels, radial blur,
// vignette tint and the legacy depth-of-field levels.
inline std::vector<ZqEffectStaticFeatures> PostColorStaticSets() {
    std::vector<ZqEffectStaticFeatures> sets;
    std::set<uint32_t> seen;
    const int toneForms = 5;  // none, linear, intensity, filmic, filmic with depth of field
    const int rgbForms = 3;   // none, RGB, RGB with depth of field
    // none, legacy 1x, 2x, 3x, the new depth of field (the composite never asks for the depth-of-field
    // vignette)
    const int dofForms = 5;
    for (int tone = 0; tone < toneForms; ++tone)
        for (int rgb = 0; rgb < rgbForms; ++rgb)
            for (int dof = 0; dof < dofForms; ++dof)
                for (int rest = 0; rest < 8; ++rest) {
                    ZqEffectStaticFeatures f;
                    if (tone >= 1) f.Set(eEffectFeature_POST_TONEMAP);
                    if (tone == 2) f.Set(eEffectFeature_POST_TONEMAP_INTENSITY);
                    if (tone >= 3) f.Set(eEffectFeature_POST_TONEMAP_FILMIC);
                    if (tone == 4 || rgb == 2) f.Set(eEffectFeature_POST_TONEMAP_DOF);
                    if (rgb >= 1) f.Set(eEffectFeature_POST_TONEMAP_RGB);
                    if (dof >= 1 && dof <= 3)
                        f.Set(ZqEffectFeature(eEffectFeature_POST_DEPTH_OF_FIELD_1X + dof - 1));
                    if (dof == 4) f.Set(eEffectFeature_POST_NEW_DEPTH_OF_FIELD);
                    if (rest & 1) f.Set(eEffectFeature_POST_LEVELS);
                    if (rest & 2) f.Set(eEffectFeature_POST_RADIAL_BLUR);
                    if (rest & 4) f.Set(eEffectFeature_POST_VIGNETTE_TINT);
                    if (seen.insert(f.mWords[0]).second) sets.push_back(f);
                }
    return sets;
}

// Every subset of the brush features a brush pass may be asked for (the frame's brush flags).
inline std::vector<ZqEffectStaticFeatures> BrushStaticSets(const std::vector<ZqEffectFeature>& features) {
    std::vector<ZqEffectStaticFeatures> sets;
    for (uint32_t subset = 0; subset < (1u << features.size()); ++subset) {
        ZqEffectStaticFeatures f;
        for (size_t i = 0; i < features.size(); ++i)
            if (subset & (1u << i)) f.Set(features[i]);
        sets.push_back(f);
    }
    return sets;
}

// The effects that read or write the main colour target (where it is MAIN in their descriptors); the outline
// source's quarter reads it only at the low quality, where it holds the colour itself.
inline bool PostUsesMain(ZqEffectType type) {
    switch (type) {
        case eEffectType_FX_PostColor:
        case eEffectType_FX_Glow:
        case eEffectType_FX_GlowPrepare:
        case eEffectType_FX_DepthOfFieldPrepare:
        case eEffectType_FX_RadialBlur:
        case eEffectType_FX_MotionBlur:
        case eEffectType_FX_BrushOutline_Simple:
        case eEffectType_FX_BrushOffsetApply:
        case eEffectType_FX_BrushOutlineBlur:
        case eEffectType_FX_CompositeQuarter:
        case eEffectType_FX_NewDepthOfFieldPrepare:
        case eEffectType_FX_NewDepthOfFieldPrepareAndMerge:
            return true;
        default:
            return false;
    }
}

// Adds every post effect at both qualities. `variantSource` puts the feature and quality macros in front of a
// source; `find` stores a shader once and gives its index.
template <class VariantSource, class FindShader>
void AddPostEffects(Package& package, VariantSource variantSource, FindShader find) {
    const std::string prelude = PostPrelude();
    for (const PostEffectSource& effect : PostEffectSources()) {
        std::vector<ZqEffectStaticFeatures> statics = {ZqEffectStaticFeatures()};
        if (effect.mType == eEffectType_FX_PostColor) statics = PostColorStaticSets();
        if (effect.mType == eEffectType_FX_BrushOutline || effect.mType == eEffectType_FX_BrushOutline_Simple)
            statics = BrushStaticSets({eEffectFeature_DOF_VIGNETTE, eEffectFeature_BRUSH_OUTLINE,
                                       eEffectFeature_BRUSH_DEPTH_OF_FIELD});
        if (effect.mType == eEffectType_FX_BrushOffsetApply)
            statics = BrushStaticSets({eEffectFeature_BRUSH_QUALITY_0, eEffectFeature_BRUSH_QUALITY_1});
        for (int q = 0; q < eEffectQuality_Count; ++q) {
            const ZqEffectQuality quality = ZqEffectQuality(q);
            std::set<uint32_t> seen;  // one program per valid set
            for (const ZqEffectStaticFeatures& requested : statics) {
                const ZqEffectStaticFeatures valid =
                    ZqEffectUtil::GetValidStaticFeatures(effect.mType, requested, quality);
                if (!seen.insert(valid.mWords[0]).second) continue;
                const ZqEffectFeatures features = ZqEffectUtil::GetFeatures(valid, ZqEffectDynamicFeatures());

                Shader vertex;
                vertex.mKind = 0;
                vertex.mCode = ShaderCode(variantSource(kPostVertexShader, features, quality), false,
                                          vertex.mParameters, {});
                Shader pixel;
                pixel.mKind = 1;
                std::vector<std::pair<uint16_t, uint16_t>> pixelBuffers;
                for (int b : PostBuffers(effect, features)) {
                    SetParameter(pixel.mParameters, b);
                    pixelBuffers.push_back(
                        {uint16_t(b),
                         uint16_t(ZqEffectParameterUtil::GetDesc(ZqEffectParameterType(b))->mSize)});
                }
                for (int s : PostSamplers(effect, features)) SetParameter(pixel.mParameters, s);
                std::string text = prelude + effect.mpDefines;
                if (PostUsesMain(effect.mType)) text += kPostMainCommon;
                if (effect.mbDepth) text += kPostDepthCommon;
                if (effect.mbCoc) text += kPostCocCommon;
                if (effect.mbNewDof || effect.mType == eEffectType_FX_PostColor)
                    text += std::string(kPostNewCocCommon) + kPostDofBlurCommon;
                text += effect.mpPixel;
                pixel.mCode = ShaderCode(variantSource(text.c_str(), features, quality), true,
                                         pixel.mParameters, pixelBuffers);

                Program program;
                program.mEffectType = uint32_t(effect.mType);
                program.mFeatures[0] = features.mWords[0];
                program.mFeatures[1] = features.mWords[1];
                program.mQuality = q;
                if (effect.mbTexelInput) {
                    const uint32_t kFilteredBit =
                        1u << (ZqSamplerStateBlock::smStateBitCount[eSamplerState_WrapU] +
                               ZqSamplerStateBlock::smStateBitCount[eSamplerState_WrapV]);
                    program.mSamplers.push_back(
                        {uint32_t(kPostInput0 - eEffectParameter_FirstSampler), 0u, kFilteredBit});
                }
                Pass pass;
                pass.mShaders[0] = find(vertex);
                pass.mShaders[1] = find(pixel);
                program.mPasses.push_back(pass);
                package.mPrograms.push_back(program);
            }
        }
    }
}

}  // namespace ShaderPack
