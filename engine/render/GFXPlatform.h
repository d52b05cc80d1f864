#pragma once
// The graphics platform: the static interface through which the renderer creates and uses GPU objects
// (shaders, programs, buffers, vertex states), binds programs, parameter blocks and textures, and draws.
// This engine's back end is OpenGL (render/GFXPlatform_GL.h holds its records); the types here carry no GL.
//
// Every operation but Initialize, Shutdown and TryGetContext needs the context (GFXPlatform::Initialize) and
// does nothing and answers failure (null, false) without it. GL work runs on the thread that holds the GL
// context; creation, update and destruction called from another thread are handed to that thread and waited
// for (GFXPlatform_RunOnGLThread). Memory counters are changed with atomic additions from any thread.
#include <atomic>
#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "render/GFXResourceServices.h"
#include "render/ZqEffectParameterType.h"
#include "render/ZqRenderStateBlock.h"

class DataStream;
class String;
class ZqTexture;

// GFXPlatformAllocationType and GFXPlatformMemoryOwner {type, bytes in mUsage} come from the resource
// bookkeeping (render/GFXResourceServices.h); GFXUtility installs the platform's services there.
constexpr int eGFXPlatformAllocation_Count = 16;

// Bit numbers of the context's capability mask.
enum GFXPlatformCapability : int32_t {
    eGFXPlatformCap_MultipleRenderThreads = 0,  // render jobs may run on several threads (mNumRenderThreads)
    eGFXPlatformCap_ParameterBuffers = 1,       // effect parameter blocks are CPU-memory platform buffers
    eGFXPlatformCap_NoStreamingBuffer = 2,      // GFXUtility makes no streaming buffer
    eGFXPlatformCap_VertexStatePerProgram = 3,  // vertex states belong to one program and die with it
    eGFXPlatformCap_ReleaseShaders = 4,         // the effect cache releases shaders differently
};

enum GFXPlatformResourceType : int32_t {
    eGFXPlatformResource_Shader = 0,
    eGFXPlatformResource_Program = 1,
    eGFXPlatformResource_Buffer = 2,
    eGFXPlatformResource_VertexState = 3,
};

enum GFXPlatformVertexAttribute : int32_t {
    eGFXPlatformAttribute_Position = 0,
    eGFXPlatformAttribute_Normal = 1,
    eGFXPlatformAttribute_Tangent = 2,
    eGFXPlatformAttribute_BlendWeight = 3,
    eGFXPlatformAttribute_BlendIndex = 4,
    eGFXPlatformAttribute_Color = 5,
    eGFXPlatformAttribute_TexCoord = 6,
    eGFXPlatformAttribute_Count = 7,
};

enum GFXPlatformIndexFormat : int32_t {
    eGFXPlatformIndexFormat_None = -1,
    eGFXPlatformIndexFormat_U16 = 0,
    eGFXPlatformIndexFormat_U32 = 1,
    eGFXPlatformIndexFormat_Count = 2,
};

// 27 formats, 0-26 (the table is in GFXPlatform.cpp): 0-3 float x1-x4, 4-5 half x2/x4, 6-13 32-bit integers,
// 14-21 16-bit integers, 22-25 8-bit x4, 26 packed 11/11/10.
enum GFXPlatformVertexFormat : int32_t {
    eGFXPlatformVertexFormat_Unknown = -1,
    eGFXPlatformVertexFormat_Float1 = 0,
    eGFXPlatformVertexFormat_Float2 = 1,
    eGFXPlatformVertexFormat_Float3 = 2,
    eGFXPlatformVertexFormat_Float4 = 3,
    eGFXPlatformVertexFormat_Half2 = 4,
    eGFXPlatformVertexFormat_Half4 = 5,
    eGFXPlatformVertexFormat_UN8x4 = 25,
    eGFXPlatformVertexFormat_Packed111110 = 26,
    eGFXPlatformVertexFormat_Count = 27,
};

enum GFXPlatformVertexComponentType : int32_t {
    eGFXPlatformComponent_None = 0,
    eGFXPlatformComponent_Float = 1,
    eGFXPlatformComponent_Half = 2,
    eGFXPlatformComponent_S32 = 3,
    eGFXPlatformComponent_U32 = 4,
    eGFXPlatformComponent_S16 = 5,
    eGFXPlatformComponent_SN16 = 6,
    eGFXPlatformComponent_U16 = 7,
    eGFXPlatformComponent_UN16 = 8,
    eGFXPlatformComponent_S8 = 9,
    eGFXPlatformComponent_SN8 = 10,
    eGFXPlatformComponent_U8 = 11,
    eGFXPlatformComponent_UN8 = 12,
    eGFXPlatformComponent_Packed = 13,
};

enum GFXPlatformVertexSizeType : int32_t {
    eGFXPlatformSize_8Bit = 0,
    eGFXPlatformSize_16Bit = 1,
    eGFXPlatformSize_32Bit = 2,
    eGFXPlatformSize_Packed = 3,
};

// 0 static, 1 and 2 dynamic (3: the streaming buffer's pages, drawn from once).
enum GFXPlatformResourceUsage : int32_t {
    eGFXPlatformUsage_Static = 0,
    eGFXPlatformUsage_Dynamic = 1,
    eGFXPlatformUsage_DynamicFrequent = 2,
    eGFXPlatformUsage_Stream = 3,
};

// Bits.
enum GFXPlatformBufferUsage : uint32_t {
    eGFXPlatformBuffer_Vertex = 1,
    eGFXPlatformBuffer_Index = 2,
    eGFXPlatformBuffer_CPUMemory = 4,
};

enum GFXPlatformPrimitiveType : int32_t {
    eGFXPlatformPrimitive_None = 0,
    eGFXPlatformPrimitive_Points = 1,
    eGFXPlatformPrimitive_Lines = 2,
    eGFXPlatformPrimitive_LineStrip = 3,
    eGFXPlatformPrimitive_Triangles = 4,
    eGFXPlatformPrimitive_TriangleStrip = 5,
    eGFXPlatformPrimitive_TriangleFan = 6,
    eGFXPlatformPrimitive_Quads = 7,
    eGFXPlatformPrimitive_Count = 8,
};

enum GFXPlatformShaderType : int32_t {
    eGFXPlatformShader_Vertex = 0,
    eGFXPlatformShader_Pixel = 1,
};

struct GFXPlatformMemoryStats {
    uint32_t mTotalVram = 0;  // the budget
    std::atomic<int32_t> mTotalBytes{0};
    std::atomic<int32_t> mBytesByType[eGFXPlatformAllocation_Count] = {};
};

// The head of every record handed out: its resource type and its memory owner.
// Destroying a record that still counts bytes takes them off the context's counters (when a context exists).
struct GFXPlatformResource {
    int32_t mResourceType;
    GFXPlatformMemoryOwner mMemoryOwner;

    explicit GFXPlatformResource(GFXPlatformResourceType type) : mResourceType(type) {}
    GFXPlatformResource(const GFXPlatformResource&) = delete;
    GFXPlatformResource& operator=(const GFXPlatformResource&) = delete;
    ~GFXPlatformResource();
};
struct GFXPlatformShader;
struct GFXPlatformProgram : GFXPlatformResource {
    GFXPlatformProgram() : GFXPlatformResource(eGFXPlatformResource_Program) {}
};
struct GFXPlatformBuffer : GFXPlatformResource {
    GFXPlatformBuffer() : GFXPlatformResource(eGFXPlatformResource_Buffer) {}
};
struct GFXPlatformVertexState : GFXPlatformResource {
    GFXPlatformVertexState() : GFXPlatformResource(eGFXPlatformResource_VertexState) {}
};

struct GFXPlatformAttributeDesc {
    const char* mpSemanticName;
    uint32_t mNumIndices;
};
struct GFXPlatformIndexFormatDesc {
    uint32_t mSize;
};
struct GFXPlatformVertexFormatDesc {
    uint32_t mSize;
    GFXPlatformVertexComponentType mComponentType;
    GFXPlatformVertexSizeType mSizeType;
    uint32_t mComponentCount;
};

class GFXPlatformStreamingBuffer;

// The platform-independent part of the context.
struct GFXPlatformContext {
    uint32_t mCapabilities = 0;
    int32_t mNumRenderThreads = 0;
    GFXPlatformMemoryStats mMemoryStats;
    GFXPlatformAttributeDesc mAttributeDesc[eGFXPlatformAttribute_Count];
    GFXPlatformIndexFormatDesc mIndexFormatDesc[eGFXPlatformIndexFormat_Count];
    GFXPlatformVertexFormatDesc mVertexFormatDesc[eGFXPlatformVertexFormat_Count];
    GFXPlatformStreamingBuffer* mpStreamingBuffer = nullptr;
    std::atomic<uint32_t> mFrameIndex{0};  // advanced by the context holder, read by any thread
};

struct GFXPlatformShaderParams {
    int32_t mUnused = 0;
    GFXPlatformShaderType mShaderType = eGFXPlatformShader_Vertex;
    Ptr<DataStream> mpStream;  // the compiled shader data (GFXPlatform_ReadShaderStream)
};

struct GFXPlatformProgramParams {
    GFXPlatformShader* mpVertexShader = nullptr;
    GFXPlatformShader* mpPixelShader = nullptr;
};

struct GFXPlatformProgramInfo {
    GFXPlatformProgram* mpProgram = nullptr;
    uint32_t mUnused = 0;
};

struct GFXPlatformBufferParams {
    GFXPlatformAllocationType mAllocationType = eGFXPlatformAllocation_Unknown;  // 0: derived
    GFXPlatformResourceUsage mResourceUsage = eGFXPlatformUsage_Static;
    GFXPlatformIndexFormat mIndexFormat = eGFXPlatformIndexFormat_None;
    uint32_t mBufferUsage = 0;  // GFXPlatformBufferUsage bits
    const void* mpInitialData = nullptr;
    uint32_t mSize = 0;  // bytes
};

struct GFXPlatformResourceUpdateParams {
    const void* mpSrc = nullptr;
    uint32_t mSize = 0;    // bytes
    uint32_t mOffset = 0;  // bytes into the buffer
};

struct GFXPlatformVertexBufferSlot {
    GFXPlatformBuffer* mpBuffer = nullptr;
    uint32_t mStride = 0;  // bytes
};

struct GFXPlatformAttributeParams {
    GFXPlatformVertexAttribute mAttribute = eGFXPlatformAttribute_Position;
    GFXPlatformVertexFormat mFormat = eGFXPlatformVertexFormat_Float3;
    int32_t mFrequency = 0;  // GFXPlatformVertexFrequency: 0 per vertex, 1 per instance
    uint32_t mAttributeIndex = 0;
    uint32_t mBufferIndex = 0;   // vertex-buffer slot
    uint32_t mBufferOffset = 0;  // bytes into the vertex
};

struct GFXPlatformVertexStateParams {
    static constexpr int kMaxVertexBuffers = 16;
    static constexpr int kMaxAttributes = 32;

    GFXPlatformProgramInfo mProgramInfo;
    GFXPlatformBuffer* mpIndexBuffer = nullptr;
    GFXPlatformVertexBufferSlot mVertexBuffers[kMaxVertexBuffers];
    GFXPlatformAttributeParams mAttributes[kMaxAttributes];
    GFXPlatformIndexFormat mIndexFormat = eGFXPlatformIndexFormat_None;
    uint32_t mVertexCountPerInstance = 0;
    uint32_t mVertexBufferCount = 0;
    uint32_t mAttributeCount = 0;
};

struct GFXPlatformDrawParams {
    GFXPlatformVertexState* mpVertexState = nullptr;
    ZqRenderStateBlock mRenderState;
    GFXPlatformPrimitiveType mPrimitiveType = eGFXPlatformPrimitive_Triangles;
    uint32_t mEffectData[6] = {};
    uint32_t mMinIndex = 0;
    uint32_t mMaxIndex = 0;
    uint32_t mStartIndex = 0;  // first index, or first vertex without an index buffer
    uint32_t mPrimitiveCount = 0;
    uint32_t mInstanceCount = 1;
};

struct GFXPlatformFrameInfo {
    uint32_t mCompletedFrame = 0;
};
struct GFXPlatformFrameInfoParams {
    bool mbWait = false;
};

// How a texture reaches GL, filled by the texture code: the GL name to sample and the sampler state to apply
// for a parameter's sampler filter type. Without it BindProgramTexture does nothing.
struct GFXPlatformTextureBinding {
    uint32_t (*mpGetSamplingName)(ZqTexture* texture) = nullptr;
    // Whether the texture is sampled as a cube map; null: never.
    bool (*mpIsCubeMap)(ZqTexture* texture) = nullptr;
    void (*mpApplySamplerState)(ZqTexture* texture, const ZqSamplerStateBlock& state,
                                int filterType) = nullptr;
};

class GFXPlatform {
public:
    // Creates the context once (a second call does nothing); needs a current GL context.
    static void Initialize();
    // Destroys the context; records still alive keep their GL objects (destroy them first).
    static void Shutdown();
    static GFXPlatformContext* TryGetContext();
    static void Reset() {}
    static void BeginFrame() {}
    // Forgets the frame's bindings (unbinding textures and the vertex array) and advances the frame index.
    static void EndFrame();
    // Completed frame: 0 for the first two frames, then the frame index - 1 (frames count as complete one
    // frame after they end). False without a context.
    static bool GetFrameInfo(GFXPlatformFrameInfo& info, const GFXPlatformFrameInfoParams& params);
    static int BeginResourceThread() { return -1; }
    static void EndResourceThread(int) {}

    // Null on a bad stream (GFXPlatform_ReadShaderStream) or a failed compile; nothing is printed.
    static GFXPlatformShader* CreateShader(const GFXPlatformShaderParams& params, const String& name);
    // Null when linking fails.
    static GFXPlatformProgram* CreateProgram(const GFXPlatformProgramParams& params, const String& name);
    static void DestroyShader(GFXPlatformShader* shader);
    static void DestroyProgram(GFXPlatformProgram* program);
    static void GetProgramInfo(GFXPlatformProgramInfo& info, GFXPlatformProgram* program);

    // Null when memory (CPU or GPU) runs out.
    static GFXPlatformBuffer* CreateBuffer(const GFXPlatformBufferParams& params);
    static void DestroyBuffer(GFXPlatformBuffer* buffer);
    // Writes bytes, cut at the buffer's end. False when the offset lies at or past the end, or when
    // re-specifying a whole GL buffer fails.
    static bool UpdateBuffer(GFXPlatformBuffer* buffer, const GFXPlatformResourceUpdateParams& params);
    // The CPU memory of a CPU-memory buffer; null for others.
    static void* GetBufferCPUMemory(GFXPlatformBuffer* buffer);

    static GFXPlatformVertexState* CreateVertexState(const GFXPlatformVertexStateParams& params);
    static void DestroyVertexState(GFXPlatformVertexState* state);

    // Makes the program current (not null).
    static void BindProgram(GFXPlatformProgram* program);
    // Uploads the bound program's uniforms of that parameter buffer from a CPU-memory buffer, `offset`
    // 4-byte words in; a buffer without CPU memory is ignored.
    static void BindProgramBuffer(ZqEffectParameterType type, GFXPlatformBuffer* buffer, unsigned offset);
    // Uploads them from `data`, `size` four-float vectors long: an array uniform gets the elements the data
    // holds, any other uniform only when the data holds it whole; nothing past the data is read.
    static void BindProgramBufferData(ZqEffectParameterType type, const void* data, unsigned size);
    static void BindProgramTexture(ZqEffectParameterType type, ZqTexture* texture,
                                   const ZqSamplerStateBlock& state);
    // Applies the render state, binds the vertex state and draws.
    static void Draw(const GFXPlatformDrawParams& params);

    static GFXPlatformTextureBinding sTextureBinding;
};

// The parts of a compiled shader's data (all integers little-endian): source length, extension request
// flags (bit n asks for GLSL extension n), the parameter-type set as three words, the count of buffer
// entries, for pixel shaders one ignored word, then {uint16 buffer index, uint16 size in words} per entry,
// then the GLSL text.
struct GFXPlatformShaderStreamData {
    uint32_t mExtensionFlags = 0;
    uint32_t mParameterTypes[3] = {};
    uint16_t mBufferSize[eEffectParameter_BufferCount] = {};
    const char* mpSource = nullptr;  // inside the bytes read
    uint32_t mSourceLength = 0;
};

// Reads shader data from `size` bytes. False (with `error` set) when the data ends early, the source runs
// past the data, more than 16 entries are listed or an entry names a buffer of 16 or more.
bool GFXPlatform_ReadShaderStream(const uint8_t* data, size_t size, bool pixelShader,
                                  GFXPlatformShaderStreamData& out, const char** error);

// Runs fn(data) on the thread that holds the GL context and answers whether it ran: at once on that thread;
// from another thread the call is handed over and waited for.
bool GFXPlatform_RunOnGLThread(void (*fn)(void*), void* data);

// The built-in description of a vertex format (the table every context starts from), usable without a
// context; valid values only.
const GFXPlatformVertexFormatDesc& GFXPlatform_GetVertexFormatDesc(GFXPlatformVertexFormat format);
