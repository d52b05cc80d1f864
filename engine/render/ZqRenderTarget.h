#pragma once
// Render targets by number. While a frame is built (main thread) passes name the textures they draw into or
// read by a ZqRenderTargetID: the 40 constant IDs of the engine's fixed targets, described by a table that
// follows the render quality, and temporary IDs from 40 up that a frame context hands out. Passes count
// references to the IDs they use. When the frame is finalized the context becomes a ZqRenderTargetList,
// and while the frame executes on the render thread each ID takes a texture from the pool
// (ZqRenderTargetManager.h) on its first output fetch and gives it back once its last reference is
// released. docs/render-targets.md tells the frame's steps and the threads.
#include <atomic>
#include <cstdint>

#include "foundation/math/Color.h"
#include "render/RenderConfiguration.h"
#include "scene/LinkedList.h"

class LinearHeap;
class ZqTexture;

// The kind of texture a target is; ZqRenderTargetManager creates each kind with its own surface format.
enum ZqRenderTargetUsage : int32_t {
    eRenderTargetUsage_Unused = -1,
    eRenderTargetUsage_Default = 0,
    eRenderTargetUsage_RGBA8 = 1,
    eRenderTargetUsage_sRGBA8 = 2,
    eRenderTargetUsage_RGB565 = 3,
    eRenderTargetUsage_RGBA16F = 4,
    eRenderTargetUsage_RGBA32F = 5,
    eRenderTargetUsage_Format38 = 6,
    eRenderTargetUsage_Format39 = 7,
    eRenderTargetUsage_RG16F = 8,
    eRenderTargetUsage_R16F = 9,
    eRenderTargetUsage_R32F = 10,
    eRenderTargetUsage_RGBA16 = 11,
    eRenderTargetUsage_RG16 = 12,
    eRenderTargetUsage_R16 = 13,
    eRenderTargetUsage_ShadowMap16 = 14,
    eRenderTargetUsage_ShadowMap24 = 15,
    eRenderTargetUsage_Depth = 16,
    eRenderTargetUsage_DepthStencil = 17,
    eRenderTargetUsage_WriteOnlyDepthStencil = 18,
    eRenderTargetUsage_LinearDepth = 19,
};

// The enumerator's name for the named usages; "Unknown" for 6, 7, 9-13 and anything outside -1..19.
const char* ZqRenderTargetUsage_ToString(ZqRenderTargetUsage usage);

// -1 no target; 0..39 the constant targets; 40 and above the temporary targets of one frame context.
using ZqRenderTargetID = int32_t;
constexpr ZqRenderTargetID kRenderTargetID_None = -1;

enum ZqRenderTargetConstantID : int32_t {
    eRenderTargetID_BackBuffer = 0,
    eRenderTargetID_BackBufferHDR = 1,
    eRenderTargetID_BackBufferRGBM = 2,
    eRenderTargetID_DepthBuffer = 3,
    eRenderTargetID_GBuffer0 = 4,
    eRenderTargetID_GBuffer1 = 5,
    eRenderTargetID_Velocity = 6,
    eRenderTargetID_LinearDepth = 7,
    eRenderTargetID_AlphaMeshLinearDepth = 8,
    eRenderTargetID_LinearDepthExtruded = 9,
    eRenderTargetID_Occlusion = 10,
    eRenderTargetID_BackBufferQuarter = 11,
    eRenderTargetID_DepthBufferQuarter = 12,
    eRenderTargetID_LinearDepthQuarter = 13,
    eRenderTargetID_OutlineSrc = 14,
    eRenderTargetID_OutlineSrcQuarter = 15,
    eRenderTargetID_Outline = 16,
    eRenderTargetID_OutlineBlur1x = 17,
    eRenderTargetID_OutlineBlur2x = 18,
    eRenderTargetID_OutlineBlur3x = 19,
    eRenderTargetID_BrushOffset = 20,
    eRenderTargetID_GlowBlur1x = 21,
    eRenderTargetID_GlowBlur2x = 22,
    eRenderTargetID_GlowBlur3x = 23,
    eRenderTargetID_GlowBlur4x = 24,
    eRenderTargetID_DepthOfField = 25,
    eRenderTargetID_DofBlur1x = 26,
    eRenderTargetID_DofBlur2x = 27,
    eRenderTargetID_DofBlur3x = 28,
    eRenderTargetID_NewDepthOfField = 29,
    eRenderTargetID_NewDepthOfFieldHalf = 30,
    eRenderTargetID_NewDofNearH = 31,
    eRenderTargetID_NewDofNearV = 32,
    eRenderTargetID_NewDofFarH1x = 33,
    eRenderTargetID_NewDofFarV1x = 34,
    eRenderTargetID_NewDofFarH2x = 35,
    eRenderTargetID_NewDofFarV2x = 36,
    eRenderTargetID_RadialBlur = 37,
    eRenderTargetID_SMAA_Edges = 38,
    eRenderTargetID_SMAA_Blend = 39,
    eRenderTargetID_ConstantCount = 40,
};

// The values a target is cleared to when a pass asks for a clear.
struct ZqRenderTargetClear {
    float mColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mDepth = 1.0f;
    int32_t mStencil = 0;
};

// A constant target: its name, usage, whether scene passes (not a post effect) fill it, clear values, and
// its size as fractions of the game resolution times the render scale.
struct ZqRenderTargetDesc {
    const char* mpName = nullptr;
    ZqRenderTargetUsage mUsage = eRenderTargetUsage_Unused;
    int32_t mSceneFlag = 0;
    ZqRenderTargetClear mClear;
    float mWidthScale = 1.0f;
    float mHeightScale = 1.0f;
};

// Which IDs a pass draws into: four colour slots with their mip levels and a depth ID; -1 for no target.
struct ZqRenderTargetIDSet {
    static constexpr int kMaxColorTargets = 4;
    struct ColorSlot {
        ZqRenderTargetID mID = kRenderTargetID_None;
        int32_t mMipLevel = 0;
    };

    ColorSlot mColor[kMaxColorTargets];
    ZqRenderTargetID mDepthID = kRenderTargetID_None;

    ZqRenderTargetIDSet() = default;
    // Slot 0 holds `id` at `level`; every other slot and the depth are -1.
    explicit ZqRenderTargetIDSet(const ZqRenderTargetID& id, int level = 0);
    // Slot `slot` (0-3; others are ignored) holds `id` at `level`.
    void SetRenderTarget(const ZqRenderTargetID& id, int slot, int level);
    void SetDepthTarget(const ZqRenderTargetID& id) { mDepthID = id; }
};

// What the device draws into: up to four colour textures (each at a mip level), a depth texture and the
// size of the whole set. An empty set (no textures, size 0) stands for nothing bound.
struct ZqRenderTargetSet {
    static constexpr int kMaxColorTargets = 4;

    struct ColorSlot {
        ZqTexture* mpTexture = nullptr;
        int32_t mMipLevel = 0;
    };

    ColorSlot mColor[kMaxColorTargets];
    ZqTexture* mpDepthTexture = nullptr;
    int32_t mWidth = 0;
    int32_t mHeight = 0;

    ZqRenderTargetSet() = default;
    // Slot 0 holds `texture` at `level` and the size is the texture's size at that level; null gives the
    // empty set.
    ZqRenderTargetSet(ZqTexture* texture, int level);
    // Stores the texture and level in slot `slot` (0-3; others are ignored); a texture grows the set's size
    // to at least its size at that level.
    void SetRenderTarget(ZqTexture* texture, int slot, int level);
    // Stores the depth texture; a texture grows the set's size to at least its full size.
    void SetDepthTarget(ZqTexture* texture);

    bool operator==(const ZqRenderTargetSet& other) const;
    bool operator!=(const ZqRenderTargetSet& other) const { return !(*this == other); }
};

// What a clear touches and with what: a colour, a depth and a stencil value, each used only when its flag
// is set.
struct ZqRenderClear {
    float mColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mDepth = 1.0f;
    int32_t mStencil = 0;
    bool mbClearColor = false;
    bool mbClearDepth = false;
    bool mbClearStencil = false;
};

// Which colour slots of the current target stay attached: bit i for slot i (0-3).
struct ZqRenderTargetEnableFlags {
    uint32_t mFlags = 0xF;
};

// A pooled texture with its usage. Deleting the record deletes its texture at once.
class ZqRenderTarget : public ListNode<ZqRenderTarget, 0> {
public:
    ZqRenderTarget(ZqTexture* texture, ZqRenderTargetUsage usage) : mpTexture(texture), mUsage(usage) {}
    ~ZqRenderTarget();
    ZqRenderTarget(const ZqRenderTarget&) = delete;
    ZqRenderTarget& operator=(const ZqRenderTarget&) = delete;

    ZqTexture* mpTexture;
    ZqRenderTargetUsage mUsage;
};

// Where a registered target ends up: its owner waits (on any thread) until the pending count is 0, then
// owns the detached record and gives it back with ZqRenderTargetManager::ReattachRenderTarget.
struct ZqRenderTargetResult {
    std::atomic<int32_t> mPendingCount{0};
    ZqRenderTarget* mpRenderTarget = nullptr;
};

// The IDs one pass or view references, as nodes on a frame heap.
struct ZqRenderTargetReferences {
    struct Node : ListNode<Node, 0> {
        ZqRenderTargetID mID = kRenderTargetID_None;
    };
    LinkedList<Node, 0> mList;
};

// The frame builder's side: reference counts of the constant IDs and one record per temporary ID, all on
// the frame's heap. Belongs to the thread that builds the frame.
struct ZqRenderTargetContext {
    struct Temporary : ListNode<Temporary, 0> {
        const char* mpName = nullptr;
        ZqRenderTargetID mID = kRenderTargetID_None;
        uint32_t mWidth = 0;
        uint32_t mHeight = 0;
        ZqRenderTargetUsage mUsage = eRenderTargetUsage_Unused;
        ZqRenderTargetClear mClear;
        ZqRenderTargetResult* mpResult = nullptr;
        int32_t mReferenceCount = 0;
    };

    explicit ZqRenderTargetContext(LinearHeap& heap) : mpHeap(&heap) {}

    LinearHeap* mpHeap;
    int32_t mConstantReferences[eRenderTargetID_ConstantCount] = {};
    LinkedList<Temporary, 0> mTemporaries;
    ZqRenderTargetID mNextID = eRenderTargetID_ConstantCount;
};

// The executing frame's side: one entry per ID below the context's next ID. Render thread only.
struct ZqRenderTargetList {
    struct Entry {
        const char* mpName = nullptr;
        ZqTexture* mpOutput = nullptr;
        ZqTexture* mpInput = nullptr;
        ZqRenderTargetResult* mpResult = nullptr;
        ZqRenderTargetUsage mUsage = eRenderTargetUsage_Unused;
        ZqRenderTargetClear mClear;
        int32_t mReferenceCount = 0;
        int32_t mRemainingReferences = 0;
        uint32_t mWidth = 0;
        uint32_t mHeight = 0;
    };

    Entry* mpEntries = nullptr;
    int32_t mCount = 0;
    // The device's clear colour as the list's builder read it (RenderDevice::GetClearColor): a pass drawn to
    // the device clears to it.
    Color mBackground;
};

// The constant targets' entries (names, usages, clears and sizes) kept for lists built later on another
// thread: the render thread's own overlay frames take them from the last frame handed to it, never from the
// main thread's descriptions, game size, render scale and clear colour, which that thread changes at will.
struct ZqRenderTargetConstants {
    ZqRenderTargetList::Entry mEntries[eRenderTargetID_ConstantCount];
    Color mBackground;
    bool mbValid = false;
};

namespace ZqRenderTargetUtil {

// --- Descriptions ---
// Fills the constant targets' table for a render quality (usages by the argument; the scales of the
// new depth-of-field buffers by the quality the render configuration holds, a missing one counting as a
// higher level). Called at start-up and whenever the quality changes.
void Initialize(RenderQualityType quality);
// The description of a constant ID (0..39 only).
const ZqRenderTargetDesc& GetDesc(ZqRenderTargetConstantID id);
// truncate(game size x render scale x the description's scale), then its size at mip level `mip`.
void GetResolution(const ZqRenderTargetDesc& desc, int gameWidth, int gameHeight, float scale, int mip,
                   int& width, int& height);

// --- Building a frame (the context) ---
// A new temporary ID with that size, usage and clear, and no references.
ZqRenderTargetID AllocateTemporaryTarget(ZqRenderTargetContext& context, unsigned width, unsigned height,
                                         ZqRenderTargetUsage usage, const ZqRenderTargetClear& clear);
// As above with one reference, handing its texture to `result` when the executed frame ends; the result's
// pending count is raised by 1.
ZqRenderTargetID RegisterTarget(ZqRenderTargetContext& context, ZqRenderTargetResult& result, unsigned width,
                                unsigned height, ZqRenderTargetUsage usage, const ZqRenderTargetClear& clear);
// Names a temporary target (printf form, at most 1023 characters); a constant or unknown ID is ignored.
void SetRenderTargetName(ZqRenderTargetContext& context, const ZqRenderTargetID& id, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// One more reference on the ID; -1 and unknown temporary IDs are ignored. The set form counts its four
// colour IDs and its depth ID.
void AddReference(ZqRenderTargetContext& context, const ZqRenderTargetID& id);
void AddReference(ZqRenderTargetContext& context, const ZqRenderTargetIDSet& set);
// Appends a node with the ID to `references` (on `heap`) and adds the reference on the context.
void AddReference(LinearHeap& heap, ZqRenderTargetReferences& references, ZqRenderTargetContext& context,
                  const ZqRenderTargetID& id);
// Whether any pass references the ID (false for -1 and unknown IDs).
bool HasReferences(const ZqRenderTargetContext& context, const ZqRenderTargetID& id);
// The ID's size at mip level `mip`: a constant's at the game resolution and render scale, a temporary's
// own. False for -1 and unknown IDs. The set form gives the largest width and height over its colour slots
// (each at its level) and its depth (level 0), skipping slots without a size; never negative.
bool GetResolution(const ZqRenderTargetContext& context, const ZqRenderTargetID& id, int mip, int& width,
                   int& height);
void GetResolution(const ZqRenderTargetContext& context, const ZqRenderTargetIDSet& set, int& width,
                   int& height);

// --- Executing a frame (the list) ---
// Turns the context into the frame's list on `heap`; the context's temporary list is empty afterwards.
// False, with an empty list, when the heap has no room.
bool InitializeList(ZqRenderTargetList& list, LinearHeap& heap, ZqRenderTargetContext& context);
// The same with the constant entries taken from `constants` when it is valid.
bool InitializeList(ZqRenderTargetList& list, LinearHeap& heap, ZqRenderTargetContext& context,
                    const ZqRenderTargetConstants* constants);
// The constant entries as InitializeList makes them now (the main thread's state).
void CaptureConstants(ZqRenderTargetConstants& constants);
// The constant entries of a built list; false, leaving `constants` as it was, when the list lacks them.
bool CaptureConstants(ZqRenderTargetConstants& constants, const ZqRenderTargetList& list);
// Every entry's remaining references become its reference count.
void ResetList(ZqRenderTargetList& list);
// The textures of the set's IDs (an output texture is taken from the pool on first use and marked busy on
// GPU frame `gpuFrame`); the clear colour of the last colour entry, depth and stencil of the depth entry.
void GetOutputTargetSet(ZqRenderTargetList& list, ZqRenderTargetSet& set, ZqRenderTargetClear& clear,
                        const ZqRenderTargetIDSet& ids, unsigned gpuFrame);
// One ID's output texture, fetched as above; null for an ID outside the list or when the pool fails.
ZqTexture* GetOutputTarget(ZqRenderTargetList& list, const ZqRenderTargetID& id, unsigned gpuFrame);
// The ID's input texture if it has one, else its output; null for an ID outside the list.
ZqTexture* GetInputTarget(ZqRenderTargetList& list, const ZqRenderTargetID& id);
// Exchanges output and input; a former input that becomes the output goes back to the pool, so the next
// output fetch takes a fresh texture while the one just written is read as input.
void SwapTarget(ZqRenderTargetList& list, const ZqRenderTargetID& id);
// One reference fewer; at 0 the input, then the output go back to the pool. IDs outside the list are
// ignored. The set form releases its four colour IDs and its depth ID; the list form every node in order.
void ReleaseReference(ZqRenderTargetList& list, const ZqRenderTargetID& id);
void ReleaseReference(ZqRenderTargetList& list, const ZqRenderTargetIDSet& set);
void ReleaseReferences(ZqRenderTargetReferences& references, ZqRenderTargetList& list);
// End of the executed frame: registered targets go to their results, every other texture to the pool.
void ReleaseList(ZqRenderTargetList& list);
// The entry's size at mip level `mip` (false outside the list); the set form takes maxima as above.
bool GetResolution(const ZqRenderTargetList& list, const ZqRenderTargetID& id, int mip, int& width,
                   int& height);
void GetResolution(const ZqRenderTargetList& list, const ZqRenderTargetIDSet& set, int& width, int& height);

}  // namespace ZqRenderTargetUtil
