#include "render/ZqEffectParameterType.h"

#include <cstring>

namespace {

struct ParameterTypeSource {
    const char* mpName;
    int32_t mClass;
    int32_t mFilter;
    uint32_t mSize;
};

constexpr ParameterTypeSource kParameterTypeSource[eEffectParameter_Count] = {
    {"BufferCamera", 0, -1, 108},
    {"BufferScene", 0, -1, 16},
    {"BufferScene_Tool", 0, -1, 12},
    {"BufferObject", 0, -1, 36},
    {"BufferBatch", 0, -1, 28},
    {"BufferLights", 0, -1, 156},
    {"BufferSkinning", 0, -1, 768},
    {"BufferSkinning_Low", 0, -1, 336},
    {"BufferShadow", 0, -1, 56},
    {"BufferParticle", 0, -1, 4},
    {"BufferSimple", 0, -1, 16},
    {"BufferPost", 0, -1, 184},
    {"BufferBrush", 0, -1, 20},
    {"BufferMaterial_Tool", 0, -1, 4},
    {"BufferMaterialVertex", 0, -1, 0},
    {"BufferMaterialPixel", 0, -1, 0},
    {"Sampler_sDiffuseMap", 1, 1, 0},
    {"Sampler_sLightMap", 1, 0, 0},
    {"Sampler_sStaticShadowMap", 1, 0, 0},
    {"Sampler_sShadowMap", 1, 0, 0},
    {"Sampler_sProjectedMap", 1, 0, 0},
    {"Sampler_sBrushNearMap", 1, 0, 0},
    {"Sampler_sBrushFarMap", 1, 0, 0},
    {"Sampler_sEnvironmentMap", 1, 0, 0},
    {"Sampler_sRenderTargetMap", 1, 0, 0},
    {"Sampler_sRenderTargetHDRMap", 1, 0, 0},
    {"Sampler_sDepthBufferMap", 1, 0, 0},
    {"Sampler_sLinearDepthMap", 1, 0, 0},
    {"Sampler_sAlphaMeshLinearDepth", 1, 0, 0},
    {"Sampler_sGBuffer0Map", 1, 0, 0},
    {"Sampler_sGBuffer1Map", 1, 0, 0},
    {"Sampler_sOcclusionMap", 1, 0, 0},
    {"Sampler_sDofBlur1xMap", 1, 0, 0},
    {"Sampler_sDofBlur2xMap", 1, 0, 0},
    {"Sampler_sDofBlur3xMap", 1, 0, 0},
    {"Sampler_NewDepthOfField", 1, 0, 0},
    {"Sampler_NewDepthOfFieldHalf", 1, 0, 0},
    {"Sampler_NewDofNearH", 1, 0, 0},
    {"Sampler_NewDofNearV", 1, 0, 0},
    {"Sampler_NewDofFarH1x", 1, 0, 0},
    {"Sampler_NewDofFarV1x", 1, 0, 0},
    {"Sampler_NewDofFarH2x", 1, 0, 0},
    {"Sampler_NewDofFarV2x", 1, 0, 0},
    {"Sampler_sSMAAAreaLookup", 1, 0, 0},
    {"Sampler_sSMAASearchLookup", 1, 0, 0},
    {"Sampler_sRandomLookup", 1, 0, 0},
    {"Sampler_sDebugMipUsageMap", 1, 0, 0},
    {"Sampler_sMaterialInput0", 1, 1, 0},
    {"Sampler_sMaterialInput1", 1, 1, 0},
    {"Sampler_sMaterialInput2", 1, 1, 0},
    {"Sampler_sMaterialInput3", 1, 1, 0},
    {"Sampler_sMaterialInput4", 1, 1, 0},
    {"Sampler_sMaterialInput5", 1, 1, 0},
    {"Sampler_sMaterialInput6", 1, 1, 0},
    {"Sampler_sMaterialInput7", 1, 1, 0},
    {"Sampler_sFxaaConsole360TexExpBiasNegOne", 1, 0, 0},
    {"Sampler_sFxaaConsole360TexExpBiasNegTwo", 1, 0, 0},
    {"Sampler_sPostInput0", 1, 0, 0},
    {"Sampler_sPostInput1", 1, 0, 0},
    {"Sampler_sPostInput2", 1, 0, 0},
    {"Sampler_sPostInput3", 1, 0, 0},
    {"Sampler_sPostInput4", 1, 0, 0},
    {"Sampler_sPostInput5", 1, 0, 0},
    {"Sampler_sPostInput6", 1, 0, 0},
    {"Sampler_sPostInput7", 1, 0, 0},
    {"Sampler_sParticlePositionMap", 1, 0, 0},
    {"Sampler_sParticleOrientationMap", 1, 0, 0},
    {"Sampler_sParticleColorMap", 1, 0, 0},
    {"Sampler_sParticleRotation3DMap", 1, 0, 0},
};

struct ParameterFieldSource {
    const char* mpName;
    int32_t mBuffer;
    int32_t mClass;
    uint32_t mPrecision;
    uint32_t mArray;
    uint32_t mOffset;
};

constexpr ParameterFieldSource kParameterFieldSource[kEffectParameterFieldCount] = {
    {"sLightMinDistance", 5, 5, 1, 0, 0},                // 0
    {"sLightInvDeltaDistance", 5, 5, 1, 0, 4},           // 1
    {"sLightWrapAroundA", 5, 5, 0, 0, 64},               // 2
    {"sLightWrapAroundB", 5, 5, 0, 0, 68},               // 3
    {"sLightRimWrapAround", 5, 5, 1, 0, 136},            // 4
    {"sLightRimOcclusion", 5, 5, 1, 0, 140},             // 5
    {"sLightAmbientOcclusion", 5, 5, 1, 0, 76},          // 6
    {"sLightToonOpacity", 5, 5, 1, 0, 72},               // 7
    {"sLightPositionX", 5, 5, 2, 0, 8},                  // 8
    {"sLightPositionY", 5, 5, 2, 0, 12},                 // 9
    {"sLightPositionZ", 5, 5, 2, 0, 16},                 // 10
    {"sLightColorR", 5, 5, 0, 0, 100},                   // 11
    {"sLightColorG", 5, 5, 0, 0, 104},                   // 12
    {"sLightColorB", 5, 5, 0, 0, 108},                   // 13
    {"sLightSpecularColorR", 5, 5, 1, 0, 112},           // 14
    {"sLightSpecularColorG", 5, 5, 1, 0, 116},           // 15
    {"sLightSpecularColorB", 5, 5, 1, 0, 120},           // 16
    {"sLightRimColorR", 5, 5, 1, 0, 124},                // 17
    {"sLightRimColorG", 5, 5, 1, 0, 128},                // 18
    {"sLightRimColorB", 5, 5, 1, 0, 132},                // 19
    {"sLightColorCorrection", 5, 5, 0, 0, 80},           // 20
    {"sSHParam0", 5, 5, 1, 0, 20},                       // 21
    {"sSHParam123", 5, 5, 1, 3, 24},                     // 22
    {"sSHParam45678", 5, 5, 1, 5, 36},                   // 23
    {"sSHMin", 5, 5, 1, 0, 56},                          // 24
    {"sLightmapSpecularPosition", 5, 4, 1, 0, 152},      // 25
    {"sLightmapSpecularIntensity", 5, 2, 1, 0, 155},     // 26
    {"sLightReflectionSHParams", 5, 5, 1, 0, 144},       // 27
    {"sLightReflectionColor", 5, 4, 1, 0, 148},          // 28
    {"sLightReflectionMipCount", 5, 2, 1, 0, 151},       // 29
    {"sLight0Color", 5, 5, 0, 0, 84},                    // 30
    {"sLight0SpecularColor", 5, 5, 1, 0, 88},            // 31
    {"sLightPrimaryRimDirection", 5, 4, 1, 0, 92},       // 32
    {"sLightPrimaryRimColor", 5, 4, 1, 0, 96},           // 33
    {"sLightPrimaryRimWrapAround", 5, 2, 1, 0, 95},      // 34
    {"sLightPrimaryRimOcclusion", 5, 2, 1, 0, 99},       // 35
    {"sLightPrimaryShadowDirection", 5, 4, 2, 0, 60},    // 36
    {"sShadowLightIntensity", 8, 2, 1, 0, 3},            // 37
    {"sShadowLightColor", 8, 5, 1, 0, 4},                // 38
    {"sShadowDirection", 8, 4, 1, 0, 0},                 // 39
    {"sShadowColor", 1, 4, 1, 0, 8},                     // 40
    {"sShadowGutterColor", 8, 5, 1, 0, 8},               // 41
    {"sShadowMatrixRow0", 8, 5, 2, 0, 12},               // 42
    {"sShadowMatrixRow1", 8, 5, 2, 0, 16},               // 43
    {"sShadowMatrixRow2", 8, 5, 2, 0, 20},               // 44
    {"sShadowMatrixRow3", 8, 5, 2, 0, 24},               // 45
    {"sShadowPCFKernel", 8, 5, 1, 4, 28},                // 46
    {"sShadowTextureMatrix0", 8, 5, 1, 0, 44},           // 47
    {"sShadowTextureMatrix1", 8, 3, 1, 0, 48},           // 48
    {"sShadowMapOffset", 8, 3, 2, 0, 50},                // 49
    {"sShadowMapSize", 8, 3, 2, 0, 52},                  // 50
    {"sWorldMatrix", 3, 5, 2, 3, 0},                     // 51
    {"sPrevWorldMatrix", 3, 5, 2, 3, 12},                // 52
    {"sViewMatrix", 0, 6, 2, 0, 56},                     // 53
    {"sInvViewMatrix", 0, 6, 2, 0, 72},                  // 54
    {"sProjectionMatrix", 0, 6, 2, 0, 40},               // 55
    {"sViewProjectionMatrix", 0, 6, 2, 0, 0},            // 56
    {"sPrevViewProjectionMatrix", 0, 6, 2, 0, 88},       // 57
    {"sObjectAlpha", 3, 2, 2, 0, 24},                    // 58
    {"sObjectRimBumpDepth", 3, 2, 1, 0, 32},             // 59
    {"sRecieveShadowsIntensity", 3, 2, 1, 0, 26},        // 60
    {"sRecieveShadowsDoublesided", 3, 2, 1, 0, 27},      // 61
    {"sBatchLightmapIntensity", 4, 2, 1, 0, 24},         // 62
    {"sBatchLightMapGamma", 4, 2, 1, 0, 25},             // 63
    {"sAlphaRef", 4, 2, 0, 0, 26},                       // 64
    {"sMaterialSelectedColor_Tool", 13, 5, 1, 0, 0},     // 65
    {"sTransposeViewZ", 0, 5, 2, 0, 16},                 // 66
    {"sUnprojectDepthParam", 0, 3, 2, 0, 104},           // 67
    {"sTextureMatrix0", 10, 5, 2, 0, 8},                 // 68
    {"sTextureMatrix1", 10, 3, 2, 0, 12},                // 69
    {"sLightmapTransform", 4, 5, 2, 0, 0},               // 70
    {"sShadowmapTransform", 4, 5, 2, 0, 4},              // 71
    {"sTexCoordTransform0", 4, 5, 2, 0, 8},              // 72
    {"sTexCoordTransform1", 4, 5, 2, 0, 12},             // 73
    {"sTexCoordTransform2", 4, 5, 2, 0, 16},             // 74
    {"sTexCoordTransform3", 4, 5, 2, 0, 20},             // 75
    {"sCameraPosition", 0, 4, 2, 0, 24},                 // 76
    {"sBackbufferParams", 0, 5, 2, 0, 32},               // 77
    {"sInvGameSize", 0, 3, 2, 0, 36},                    // 78
    {"sTanCameraHFOV", 0, 2, 2, 0, 20},                  // 79
    {"sTanCameraVFOV", 0, 2, 2, 0, 21},                  // 80
    {"sCameraAspectRatio", 0, 2, 2, 0, 22},              // 81
    {"sCameraFar", 0, 2, 2, 0, 23},                      // 82
    {"sExposure", 0, 2, 1, 0, 106},                      // 83
    {"sInvExposure", 0, 2, 1, 0, 107},                   // 84
    {"sViewport", 0, 5, 2, 0, 28},                       // 85
    {"sFogParams", 1, 3, 1, 0, 12},                      // 86
    {"sClipPlane", 10, 5, 2, 0, 4},                      // 87
    {"sSharpDetailFilter", 0, 2, 1, 0, 27},              // 88
    {"sObjectBrushScale", 3, 2, 1, 0, 30},               // 89
    {"sObjectBrushNearDetailBias", 3, 2, 1, 0, 28},      // 90
    {"sObjectBrushFarDetailBias", 3, 2, 1, 0, 29},       // 91
    {"sObjectBrushScaleByVertex", 3, 2, 1, 0, 31},       // 92
    {"sObjectMaterialTime", 3, 2, 1, 0, 25},             // 93
    {"sTextureSheetParams", 9, 3, 1, 0, 0},              // 94
    {"sParticlePivotParams", 9, 3, 1, 0, 2},             // 95
    {"sDebugDiffuseMaterialOverride", 2, 5, 1, 0, 0},    // 96
    {"sDebugSpecularMaterialOverride", 2, 5, 1, 0, 4},   // 97
    {"sDebugDiffuseLightOverride", 2, 2, 1, 0, 11},      // 98
    {"sDebugEnable", 2, 2, 1, 0, 8},                     // 99
    {"sDebugDynamicLightScale", 2, 2, 1, 0, 10},         // 100
    {"sDebugStaticLightScale", 2, 2, 1, 0, 9},           // 101
    {"sFogColor", 1, 5, 1, 0, 4},                        // 102
    {"sColorPlaneColor", 1, 5, 1, 0, 0},                 // 103
    {"sHDRRange", 1, 2, 1, 0, 14},                       // 104
    {"sBrushMipBias", 1, 2, 1, 0, 11},                   // 105
    {"sTonemapParams", 11, 5, 1, 0, 16},                 // 106
    {"sTonemapShoulderCoeff", 11, 5, 1, 0, 24},          // 107
    {"sTonemapToeCoeff", 11, 5, 1, 0, 20},               // 108
    {"sTonemapCutoff", 11, 2, 1, 0, 36},                 // 109
    {"sTonemapFarShoulderCoeff", 11, 5, 1, 0, 32},       // 110
    {"sTonemapFarToeCoeff", 11, 5, 1, 0, 28},            // 111
    {"sTonemapFarCutoff", 11, 2, 1, 0, 37},              // 112
    {"sSimpleColor", 10, 5, 1, 0, 0},                    // 113
    {"sTextSmoothness", 10, 2, 1, 0, 14},                // 114
    {"sMipLevel", 10, 2, 1, 0, 15},                      // 115
    {"sDepthOfFieldFar", 11, 2, 1, 0, 45},               // 116
    {"sDepthOfFieldNear", 11, 2, 1, 0, 44},              // 117
    {"sDepthOfFieldFarRamp", 11, 2, 1, 0, 47},           // 118
    {"sDepthOfFieldNearRamp", 11, 2, 1, 0, 46},          // 119
    {"sDepthOfFieldNearMax", 11, 2, 1, 0, 48},           // 120
    {"sDepthOfFieldFarMax", 11, 2, 1, 0, 49},            // 121
    {"sDepthOfFieldVignetteMax", 11, 2, 1, 0, 50},       // 122
    {"sDofNearBlurRadiusPixels", 11, 2, 1, 0, 52},       // 123
    {"sDofInvNearBlurRadiusPixels", 11, 2, 1, 0, 53},    // 124
    {"sGaussianWeights", 11, 5, 0, 2, 164},              // 125
    {"sDofResolutionFraction", 11, 2, 1, 0, 51},         // 126
    {"sDofFarResolutionFraction", 11, 2, 1, 0, 162},     // 127
    {"sDofMaxCocRadiusPixels", 11, 2, 1, 0, 55},         // 128
    {"sDofStrength", 11, 2, 1, 0, 182},                  // 129
    {"sDofFarRadiusRescale", 11, 2, 1, 0, 56},           // 130
    {"sDofCoverageBoost", 11, 2, 1, 0, 163},             // 131
    {"sDofFarBlurRadius", 11, 2, 1, 0, 180},             // 132
    {"sDofFarGaussianWeights", 11, 5, 0, 2, 172},        // 133
    {"sDofDebug", 11, 2, 1, 0, 57},                      // 134
    {"sZRange", 11, 2, 1, 0, 54},                        // 135
    {"sZNearClip", 11, 2, 1, 0, 181},                    // 136
    {"sDofNearBlurryPlaneZ", 11, 2, 1, 0, 58},           // 137
    {"sDofNearSharpPlaneZ", 11, 2, 1, 0, 59},            // 138
    {"sDofFarSharpPlaneZ", 11, 2, 1, 0, 60},             // 139
    {"sDofFarBlurryPlaneZ", 11, 2, 1, 0, 61},            // 140
    {"sDofNearScale", 11, 2, 1, 0, 62},                  // 141
    {"sDofFarScale", 11, 2, 1, 0, 63},                   // 142
    {"sVignetteTint", 11, 5, 1, 0, 64},                  // 143
    {"sVignetteFalloff", 11, 2, 1, 0, 158},              // 144
    {"sVignetteStart", 11, 2, 1, 0, 156},                // 145
    {"sVignetteRange", 11, 2, 1, 0, 157},                // 146
    {"sLevelIntensity", 11, 2, 1, 0, 42},                // 147
    {"sLevelScalar", 11, 2, 1, 0, 40},                   // 148
    {"sLevelAdder", 11, 2, 1, 0, 41},                    // 149
    {"sCameraFilterSize", 0, 3, 2, 0, 38},               // 150
    {"sScreenSpaceDepthScale", 11, 2, 2, 0, 161},        // 151
    {"sScreenSpaceDepthOffset", 11, 2, 2, 0, 43},        // 152
    {"sBloomThreshold", 11, 2, 1, 0, 38},                // 153
    {"sBloomIntensity", 11, 2, 1, 0, 39},                // 154
    {"sMotionBlurScale", 11, 2, 1, 0, 159},              // 155
    {"sMotionBlurIntensity", 11, 2, 1, 0, 160},          // 156
    {"sFxaaConsoleRcpFrameOpt", 11, 5, 1, 0, 0},         // 157
    {"sFxaaConsoleRcpFrameOpt2", 11, 5, 1, 0, 4},        // 158
    {"sFxaaConsole360RcpFrameOpt2", 11, 5, 1, 0, 8},     // 159
    {"sFxaaConsole360ConstDir", 11, 5, 1, 0, 12},        // 160
    {"sRadialBlurTint", 11, 5, 1, 0, 68},                // 161
    {"sRadialBlurInRadius", 11, 2, 1, 0, 72},            // 162
    {"sRadialBlurInvDeltaRadius", 11, 2, 1, 0, 73},      // 163
    {"sRadialBlurIntensity", 11, 2, 1, 0, 74},           // 164
    {"sRadialBlurScale", 11, 2, 1, 0, 75},               // 165
    {"sBrushOutlineSize", 12, 2, 1, 0, 16},              // 166
    {"sBrushOutlineThreshold", 12, 2, 2, 0, 4},          // 167
    {"sBrushOutlineColorThreshold", 12, 2, 2, 0, 5},     // 168
    {"sBrushOutlineFalloff", 12, 2, 2, 0, 6},            // 169
    {"sBrushOutlineScale", 12, 2, 1, 0, 7},              // 170
    {"sBrushNearScale", 12, 2, 1, 0, 8},                 // 171
    {"sBrushNearDetail", 12, 2, 1, 0, 0},                // 172
    {"sBrushFarScale", 12, 2, 1, 0, 9},                  // 173
    {"sBrushFarDetail", 12, 2, 1, 0, 1},                 // 174
    {"sBrushFar", 12, 2, 1, 0, 2},                       // 175
    {"sBrushInvFar", 12, 2, 1, 0, 3},                    // 176
    {"sBrushFarRamp", 12, 2, 1, 0, 10},                  // 177
    {"sBrushFarMaxScale", 12, 2, 1, 0, 11},              // 178
    {"sBrushFarScaleBoost", 12, 2, 1, 0, 17},            // 179
    {"sBrushFilterSize", 12, 3, 1, 0, 12},               // 180
    {"sBrushFilterMax", 12, 3, 1, 0, 14},                // 181
    {"sSkinningMatrices", 6, 5, 2, 192, 0},              // 182
    {"sSkinningMatrices", 7, 5, 2, 84, 0},               // 183
    {"sTonemapRGBShoulderCoeffs", 11, 5, 1, 4, 92},      // 184
    {"sTonemapRGBToeCoeffs", 11, 5, 1, 4, 76},           // 185
    {"sTonemapRGBCutoffs", 11, 5, 1, 0, 108},            // 186
    {"sTonemapRGBFarShoulderCoeffs", 11, 5, 1, 4, 132},  // 187
    {"sTonemapRGBFarToeCoeffs", 11, 5, 1, 4, 116},       // 188
    {"sTonemapRGBFarCutoffs", 11, 5, 1, 0, 112},         // 189
    {"sTonemapRGBWhitePoint", 11, 4, 1, 0, 148},         // 190
    {"sTonemapRGBFarWhitePoint", 11, 4, 1, 0, 152},      // 191
    {"sTonemapWhitePoint", 11, 2, 1, 0, 151},            // 192
    {"sTonemapFarWhitePoint", 11, 2, 1, 0, 155},         // 193
};

// Group slots hold pointers: a buffer slot a pointer and a 32-bit value (padded to the pointer's alignment),
// a sampler slot a pointer. On this 64-bit host that is 4 and 2 words; every slot is aligned to 4 words.
constexpr uint32_t kBufferSlotWords =
    uint32_t((sizeof(void*) + sizeof(uint32_t) + alignof(void*) - 1) / alignof(void*) * alignof(void*) / 4);
constexpr uint32_t kSamplerSlotWords = uint32_t(sizeof(void*) / 4);

constexpr ZqEffectParameterClassDesc kParameterClassSource[eEffectParameterClass_Count] = {
    {kBufferSlotWords, 4}, {kSamplerSlotWords, 4}, {1, 4}, {2, 4}, {3, 4}, {4, 4}, {16, 4}};

// Scalars per element of each field class.
constexpr uint32_t kParameterClassScalars[eEffectParameterClass_Count] = {0, 0, 1, 2, 3, 4, 16};

ZqEffectParameterDesc sBufferDesc[eEffectParameter_Count];
ZqEffectParameterClassDesc sClassDesc[eEffectParameterClass_Count];
ZqEffectParameterFieldDesc sParameterDesc[kEffectParameterFieldCount];

// The default contents of each buffer type (the low skinning buffer reads the first part of the full one).
float sDefaultCamera[108];
float sDefaultScene[16];
float sDefaultSceneTool[12];
float sDefaultObject[36];
float sDefaultBatch[28];
float sDefaultLights[156];
float sDefaultSkinning[768];
float sDefaultShadow[56];
float sDefaultParticle[4];
float sDefaultSimple[16];
float sDefaultPost[184];
float sDefaultBrush[20];
float sDefaultMaterialTool[4];
float* const kParameterDefaultData[eEffectParameter_BufferCount] = {
    sDefaultCamera, sDefaultScene,        sDefaultSceneTool, sDefaultObject,
    sDefaultBatch,  sDefaultLights,       sDefaultSkinning,  sDefaultSkinning,
    sDefaultShadow, sDefaultParticle,     sDefaultSimple,    sDefaultPost,
    sDefaultBrush,  sDefaultMaterialTool, nullptr,           nullptr};

float* DefaultFieldData(ZqEffectParameterField field) {
    const ParameterFieldSource& f = kParameterFieldSource[field];
    return kParameterDefaultData[f.mBuffer] + f.mOffset;
}

// Sets the last component of every element of a float4 field.
void SetDefaultW(ZqEffectParameterField field, float value) {
    const uint32_t elements =
        kParameterFieldSource[field].mArray == 0 ? 1 : kParameterFieldSource[field].mArray;
    for (uint32_t e = 0; e < elements; ++e) DefaultFieldData(field)[e * 4 + 3] = value;
}

// Sets every scalar of a single-valued field.
void SetDefaultAll(ZqEffectParameterField field, float value) {
    for (uint32_t i = 0; i < kParameterClassScalars[kParameterFieldSource[field].mClass]; ++i)
        DefaultFieldData(field)[i] = value;
}

void SetDefaultIdentity(ZqEffectParameterField field) {
    for (int i = 0; i < 16; ++i) DefaultFieldData(field)[i] = i % 5 == 0 ? 1.0f : 0.0f;
}

void FillParameterDefaults() {
    for (uint32_t t = 0; t < eEffectParameter_BufferCount; ++t)
        if (kParameterDefaultData[t] && t != eEffectParameter_BufferSkinningLow)
            std::memset(kParameterDefaultData[t], 0, sizeof(float) * kParameterTypeSource[t].mSize);
    // Camera: the five matrices are identity.
    for (ZqEffectParameterField matrix : {56, 55, 53, 54, 57}) SetDefaultIdentity(matrix);
    // Colours are opaque black: sColorPlaneColor, sFogColor, the two debug material overrides, sLight0Color,
    // sLight0SpecularColor, sShadowLightColor, sShadowGutterColor, sSimpleColor, sVignetteTint,
    // sRadialBlurTint, sMaterialSelectedColor_Tool.
    for (ZqEffectParameterField colour : {103, 102, 96, 97, 30, 31, 38, 41, 113, 143, 161, 65})
        SetDefaultW(colour, 1.0f);
    // Lights: the spherical-harmonic vectors have a fourth component of 1.
    for (ZqEffectParameterField sh : {21, 22, 23, 24}) SetDefaultW(sh, 1.0f);
    // Post: white points and the screen-space depth scale are 1.
    for (ZqEffectParameterField one : {190, 192, 191, 193, 151}) SetDefaultAll(one, 1.0f);
}

bool ValidParameterType(ZqEffectParameterType type) {
    return type >= 0 && type < eEffectParameter_Count;
}

// `name` without a leading "samp_"; `length` the characters before its last '.'.
const char* ReduceParameterName(const char* name, uint32_t& length) {
    if (std::strncmp(name, "samp_", 5) == 0) name += 5;
    const char* dot = std::strrchr(name, '.');
    length = static_cast<uint32_t>(dot ? dot - name : std::strlen(name));
    return name;
}

}  // namespace

void ZqEffectParameterBufferOffsets::SetParameters(ZqEffectParameterTypes& types) const {
    for (int t = 0; t < eEffectParameter_BufferCount; ++t)
        if (mOffset[t] >= 0) types.Set(static_cast<ZqEffectParameterType>(t));
}

void ZqEffectParameterUtil::Initialize() {
    for (int c = 0; c < eEffectParameterClass_Count; ++c) sClassDesc[c] = kParameterClassSource[c];
    FillParameterDefaults();
    for (int t = 0; t < eEffectParameter_Count; ++t) {
        const ParameterTypeSource& source = kParameterTypeSource[t];
        ZqEffectParameterDesc& row = sBufferDesc[t];
        row.mpName = source.mpName;
        row.mClass = static_cast<ZqEffectParameterClass>(source.mClass);
        row.mSamplerFilter = static_cast<ZqEffectSamplerFilterType>(source.mFilter);
        row.mSize = source.mSize;
        row.mpDefaultData = t < eEffectParameter_BufferCount ? kParameterDefaultData[t] : nullptr;
    }
    for (int f = 0; f < kEffectParameterFieldCount; ++f) {
        const ParameterFieldSource& source = kParameterFieldSource[f];
        ZqEffectParameterFieldDesc& row = sParameterDesc[f];
        row.mpName = source.mpName;
        row.mBuffer = static_cast<ZqEffectParameterType>(source.mBuffer);
        row.mClass = static_cast<ZqEffectParameterClass>(source.mClass);
        row.mPrecision = source.mPrecision;
        row.mArray = source.mArray;
        row.mOffset = source.mOffset;
    }
}

void ZqEffectParameterUtil::Shutdown() {}

const ZqEffectParameterDesc* ZqEffectParameterUtil::GetDesc(ZqEffectParameterType type) {
    return ValidParameterType(type) ? &sBufferDesc[type] : nullptr;
}

const ZqEffectParameterClassDesc* ZqEffectParameterUtil::GetClassDesc(ZqEffectParameterClass parameterClass) {
    return parameterClass >= 0 && parameterClass < eEffectParameterClass_Count ? &sClassDesc[parameterClass]
                                                                               : nullptr;
}

const ZqEffectParameterFieldDesc* ZqEffectParameterUtil::GetBufferFieldDesc(ZqEffectParameterField field) {
    return field >= 0 && field < kEffectParameterFieldCount ? &sParameterDesc[field] : nullptr;
}

ZqEffectParameterType ZqEffectParameterUtil::GetTypeByName(const char* name) {
    if (name == nullptr) return eEffectParameter_None;
    uint32_t length = 0;
    const char* reduced = ReduceParameterName(name, length);
    if (length == 0) return eEffectParameter_None;
    for (int t = 0; t < eEffectParameter_Count; ++t) {
        const char* typeName = sBufferDesc[t].mpName;
        if (typeName && std::strncmp(typeName, reduced, length) == 0)
            return static_cast<ZqEffectParameterType>(t);
    }
    return eEffectParameter_None;
}

const char* ZqEffectParameterUtil::GetParameterTypeName(const char* name, uint32_t& length) {
    if (name == nullptr) {
        length = 0;
        return nullptr;
    }
    return ReduceParameterName(name, length);
}

ZqEffectParameterField ZqEffectParameterUtil::GetFieldByName(const char* name) {
    if (name == nullptr) return -1;
    for (int f = 0; f < kEffectParameterFieldCount; ++f)
        if (sParameterDesc[f].mpName && std::strcmp(sParameterDesc[f].mpName, name) == 0) return f;
    return -1;
}

int ZqEffectParameterUtil::GetCount(const ZqEffectParameterTypes& types) {
    return types.Count();
}

String ZqEffectParameterUtil::GetNames(const ZqEffectParameterTypes& types) {
    String names;
    for (int t = 0; t < eEffectParameter_Count; ++t) {
        if (!types.Test(static_cast<ZqEffectParameterType>(t)) || sBufferDesc[t].mpName == nullptr) continue;
        if (!names.empty()) names.append(", ", 2);
        names.append(sBufferDesc[t].mpName,
                     static_cast<String::size_type>(std::strlen(sBufferDesc[t].mpName)));
    }
    return names;
}

uint32_t ZqEffectParameterUtil::AllocateBuffer(uint32_t start, const ZqEffectParameterTypes& types,
                                               ZqEffectParameterBufferOffsets& offsets) {
    uint32_t offset = (start + 3u) & ~3u;
    for (int t = 0; t < eEffectParameter_BufferCount; ++t) {
        if (!types.Test(static_cast<ZqEffectParameterType>(t))) {
            offsets.mOffset[t] = -1;
            continue;
        }
        offsets.mOffset[t] = static_cast<int32_t>(offset);
        offset += (kParameterTypeSource[t].mSize + 3u) & ~3u;
    }
    return offset;
}
