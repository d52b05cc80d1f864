#pragma once

#include <cstdint>

#include "containers/BitSet.h"
#include "foundation/text/String.h"

// The effect parameter vocabulary shared with the shader programs: 69 parameter types (16 uniform buffers,
// 53 samplers), the 194 fields of the uniform buffers with their scalar offsets, and the parameter classes.
// Buffer sizes and offsets count scalars (32-bit floats). The tables are filled by
// ZqEffectParameterUtil::Initialize (from ZqEffectUtil::Initialize) and only read afterwards.

enum ZqEffectParameterType : int32_t {
    eEffectParameter_None = -1,
    eEffectParameter_BufferCamera = 0,
    eEffectParameter_BufferScene = 1,
    eEffectParameter_BufferSceneTool = 2,
    eEffectParameter_BufferObject = 3,
    eEffectParameter_BufferBatch = 4,
    eEffectParameter_BufferLights = 5,
    eEffectParameter_BufferSkinning = 6,
    eEffectParameter_BufferSkinningLow = 7,
    eEffectParameter_BufferShadow = 8,
    eEffectParameter_BufferParticle = 9,
    eEffectParameter_BufferSimple = 10,
    eEffectParameter_BufferPost = 11,
    eEffectParameter_BufferBrush = 12,
    eEffectParameter_BufferMaterialTool = 13,
    eEffectParameter_BufferMaterialVertex = 14,
    eEffectParameter_BufferMaterialPixel = 15,
    eEffectParameter_BufferCount = 16,
    eEffectParameter_FirstSampler = 16,
    eEffectParameter_SamplerDiffuseMap = 16,
    eEffectParameter_SamplerShadowMap = 19,
    eEffectParameter_SamplerSMAAAreaLookup = 43,
    eEffectParameter_SamplerSMAASearchLookup = 44,
    eEffectParameter_SamplerRandomLookup = 45,
    eEffectParameter_SamplerMaterialInput0 = 47,
    eEffectParameter_Count = 69,
};

// A buffer field, 0 to 193 (numbered as the field table in docs/effects.md).
using ZqEffectParameterField = int32_t;
constexpr int32_t kEffectParameterFieldCount = 194;

enum ZqEffectParameterClass : int32_t {
    eEffectParameterClass_Buffer = 0,
    eEffectParameterClass_Sampler = 1,
    eEffectParameterClass_Float = 2,
    eEffectParameterClass_Float2 = 3,
    eEffectParameterClass_Float3 = 4,
    eEffectParameterClass_Float4 = 5,
    eEffectParameterClass_Float4x4 = 6,
    eEffectParameterClass_Count = 7,
};

// -1 for buffers; 0 standard, 1 anisotropic (4x where the device allows it) for samplers.
enum ZqEffectSamplerFilterType : int32_t {
    eEffectSamplerFilter_None = -1,
    eEffectSamplerFilter_Standard = 0,
    eEffectSamplerFilter_Anisotropic = 1,
};

using ZqEffectParameterTypes = BitSet<ZqEffectParameterType, 69, 0>;

class ZqEffectParameterBuffer;
class ZqEffectParameterGroupStack;
class ZqTextureBase;
struct ZqEffectParameterBoundState;
enum GFXPlatformResourceUsage : int32_t;

struct ZqEffectParameterDesc {
    const char* mpName = nullptr;
    ZqEffectParameterClass mClass = eEffectParameterClass_Buffer;
    ZqEffectSamplerFilterType mSamplerFilter = eEffectSamplerFilter_None;
    uint32_t mSize = 0;                    // scalars; 0 for samplers and the two material buffers
    const float* mpDefaultData = nullptr;  // mSize scalars; null for samplers and the material buffers
};

// Size and alignment of one parameter of a class inside a parameter group, in 32-bit words.
struct ZqEffectParameterClassDesc {
    uint32_t mSize = 0;
    uint32_t mAlign = 0;
};

struct ZqEffectParameterFieldDesc {
    const char* mpName = nullptr;
    ZqEffectParameterType mBuffer = eEffectParameter_None;
    ZqEffectParameterClass mClass = eEffectParameterClass_Buffer;
    uint32_t mPrecision = 0;  // 0 low, 1 medium, 2 high
    uint32_t mArray = 0;      // 0 a single value, N an array of N
    uint32_t mOffset = 0;     // scalars from the start of the buffer
};

// A scalar offset per buffer type; -1 for a type that is not present.
struct ZqEffectParameterBufferOffsets {
    int32_t mOffset[eEffectParameter_BufferCount];
    // Adds every buffer type with an offset of 0 or more; other bits stay.
    void SetParameters(ZqEffectParameterTypes& types) const;
};

struct ZqRenderTargetList;

class ZqEffectParameterUtil {
public:
    static void Initialize();
    static void Shutdown();

    // The rows; null for a value outside its table (numbers come from shader packages).
    static const ZqEffectParameterDesc* GetDesc(ZqEffectParameterType type);
    static const ZqEffectParameterClassDesc* GetClassDesc(ZqEffectParameterClass parameterClass);
    static const ZqEffectParameterFieldDesc* GetBufferFieldDesc(ZqEffectParameterField field);

    // Drops a leading "samp_" and everything from the last '.' on, then answers the first type (in type
    // order) whose name begins with what is left; -1 when none does (or when nothing is left).
    static ZqEffectParameterType GetTypeByName(const char* name);
    // The name after a leading "samp_"; `length` gets the characters before its last '.' (all without one).
    static const char* GetParameterTypeName(const char* name, uint32_t& length);
    // The first field whose name equals the text exactly; -1 when none.
    static ZqEffectParameterField GetFieldByName(const char* name);

    static int GetCount(const ZqEffectParameterTypes& types);
    // The names of the set's types in type order, joined by ", ".
    static String GetNames(const ZqEffectParameterTypes& types);

    // Lays the set's buffer types out one after another from `start` rounded up to 4 scalars, each taking
    // its size rounded up to 4 scalars; absent types (and samplers) get -1. Returns the end of the layout.
    static uint32_t AllocateBuffer(uint32_t start, const ZqEffectParameterTypes& types,
                                   ZqEffectParameterBufferOffsets& offsets);

    // ---- Parameter buffers (render/ZqEffectParameterBuffer.cpp). The set-up only records the size; the
    // platform buffer (or, without uniform-buffer support, the CPU copy) is made by the first update.
    static bool Initialize(ZqEffectParameterBuffer& buffer, uint32_t scalars, GFXPlatformResourceUsage usage);
    static bool InitializeForType(ZqEffectParameterBuffer& buffer, ZqEffectParameterType type,
                                  GFXPlatformResourceUsage usage);
    // Returns the size in scalars; `offsets` says where each buffer type of the set lives.
    static uint32_t InitializeForTypes(ZqEffectParameterBuffer& buffer, const ZqEffectParameterTypes& types,
                                       ZqEffectParameterBufferOffsets& offsets,
                                       GFXPlatformResourceUsage usage);
    // Render thread: copies `lengthBytes` of new contents to `offsetBytes` of the buffer; false when no
    // platform buffer or CPU copy could be made (the next update tries again).
    static bool UpdateGFXBuffer(ZqEffectParameterBuffer& buffer, const void* source, uint32_t lengthBytes,
                                uint32_t offsetBytes);

    // ---- Binding (render/ZqEffectParameterGroup.cpp), render thread.
    // Forgets every buffer and sampler binding; frames, streaming buffer and program stay.
    static void ResetBinding(ZqEffectParameterBoundState& state);
    // Binds every type of `needed` from the stack (topmost provider wins), the defaults for the rest, and
    // calls the platform only where the binding changes. Allocates nothing.
    static void BindEffectParameters(ZqEffectParameterBoundState& state,
                                     const ZqEffectParameterGroupStack& stack,
                                     const ZqEffectParameterTypes& needed);
    // The texture bound for a sampler that no group provides (the engine's black texture, marked used on
    // the render frame); null binds nothing. Installed by the render utilities.
    static inline ZqTextureBase* (*spGetDefaultTexture)(uint32_t renderFrame) = nullptr;
    // The input texture of a render-target id in the frame's list (ZqEffectParameterBoundState::
    // mpRenderTargets); null for an id out of range. ZqRenderTargetManager::Initialize installs the list's
    // own lookup; tests install doubles.
    static inline ZqTextureBase* (*spGetInputTarget)(ZqRenderTargetList* renderTargets, int32_t id) = nullptr;
};
