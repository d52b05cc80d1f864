#pragma once

#include <cstdint>

#include "reflection/MetaForward.h"
#include "render/ZqEffectTypes.h"

// The blend modes of materials, particles and overlays; the same numbers as the reflected BlendMode
// (particles/BlendMode.h), which names them.
enum ZqBlendMode : int32_t {
    eBlendMode_Default = -1,
    eBlendMode_Normal = 0,
    eBlendMode_Alpha = 1,
    eBlendMode_AlphaAlphaTest = 2,
    eBlendMode_AlphaTest = 3,
    eBlendMode_InverseAlphaTest = 4,
    eBlendMode_Add = 5,
    eBlendMode_Multiply = 6,
    eBlendMode_InverseMultiply = 7,
    eBlendMode_AlphaAdd = 8,
    eBlendMode_AlphaSubtract = 9,
    eBlendMode_AlphaInverseAlphaTest = 10,
    eBlendMode_AddAlphaTest = 11,
    eBlendMode_AddInverseAlphaTest = 12,
    eBlendMode_MultiplyAlphaTest = 13,
    eBlendMode_MultiplyInverseAlphaTest = 14,
    eBlendMode_Count = 15,
};

// The fixed-function state of a draw, 29 fields packed into three words in state order (a field that would
// cross bit 32 starts the next word). docs/effects.md lists the fields, their bits and their value codes.
enum ZqRenderState : uint32_t {
    eRenderState_PolygonOffset = 0,
    eRenderState_DepthTest = 1,
    eRenderState_DepthWrite = 2,
    eRenderState_DepthFunc = 3,
    eRenderState_CullMode = 4,
    eRenderState_CullFlip = 5,
    eRenderState_AlphaTest = 6,
    eRenderState_AlphaFunc = 7,
    eRenderState_AlphaRef = 8,
    eRenderState_Blend = 9,
    eRenderState_BlendOp = 10,
    eRenderState_SrcBlend = 11,
    eRenderState_DestBlend = 12,
    eRenderState_ColorWriteMask = 13,
    eRenderState_SeparateAlphaBlend = 14,
    eRenderState_AlphaBlendOp = 15,
    eRenderState_AlphaSrcBlend = 16,
    eRenderState_AlphaDestBlend = 17,
    eRenderState_StencilTest = 18,
    eRenderState_StencilFail = 19,
    eRenderState_StencilDepthFail = 20,
    eRenderState_StencilPass = 21,
    eRenderState_StencilFunc = 22,
    eRenderState_StencilRef = 23,
    eRenderState_StencilReadMask = 24,
    eRenderState_StencilWriteMask = 25,
    eRenderState_Reserved = 26,
    eRenderState_ShadowDepthBias = 27,
    eRenderState_TextDepthTest = 28,
    eRenderState_Count = 29,
};

// Value codes of the fields.
enum ZqCompareFunc : uint32_t {
    eCompare_Never,
    eCompare_Less,
    eCompare_Equal,
    eCompare_LessEqual,
    eCompare_Greater,
    eCompare_NotEqual,
    eCompare_GreaterEqual,
    eCompare_Always,
};
enum ZqBlendOp : uint32_t {
    eBlendOp_Add,
    eBlendOp_Subtract,
    eBlendOp_RevSubtract,
    eBlendOp_Min,
    eBlendOp_Max
};
enum ZqBlendFactor : uint32_t {
    eBlend_Zero,
    eBlend_One,
    eBlend_SrcColor,
    eBlend_InvSrcColor,
    eBlend_SrcAlpha,
    eBlend_InvSrcAlpha,
    eBlend_DestAlpha,
    eBlend_InvDestAlpha,
    eBlend_DestColor,
    eBlend_InvDestColor,
    eBlend_ConstantColor,
};

class ZqRenderStateBlock {
public:
    static constexpr char kMetaTypeName[] = "ZqRenderStateBlock";

    struct Entry {
        uint32_t mWord;
        uint32_t mShift;
        uint32_t mMask;  // in place
    };
    static const uint32_t smStateBitCount[eRenderState_Count];
    static Entry smEntries[eRenderState_Count];
    static ZqRenderStateBlock kDefault;        // filled by Initialize; zero before
    static const ZqRenderStateBlock kEmpty;    // as a mask, selects nothing
    static const ZqRenderStateBlock kInvalid;  // all ones: as a mask, selects everything

    uint32_t mData[3];

    // A new block holds kDefault.
    ZqRenderStateBlock() : mData{kDefault.mData[0], kDefault.mData[1], kDefault.mData[2]} {}
    constexpr ZqRenderStateBlock(uint32_t word0, uint32_t word1, uint32_t word2)
        : mData{word0, word1, word2} {}

    // Builds smEntries from the widths and fills kDefault; once at graphics start-up (again: same values).
    static void Initialize();

    // Clears the state's field and ORs the value in at the field; a value wider than the field spills into
    // the next bits, so callers pass values that fit. A state number past the table changes nothing (reads
    // 0).
    void InternalSetRenderState(uint32_t state, uint32_t value);
    uint32_t InternalGetRenderState(uint32_t state) const;
    // Sets or clears every bit of the state's field (masks are built this way).
    void SetStateMask(uint32_t state);
    void ClearStateMask(uint32_t state);
    // Word by word: this block's bits where `mask` is 0, `other`'s where it is 1.
    ZqRenderStateBlock Merge(const ZqRenderStateBlock& other, const ZqRenderStateBlock& mask) const {
        return {(mData[0] & ~mask.mData[0]) | (other.mData[0] & mask.mData[0]),
                (mData[1] & ~mask.mData[1]) | (other.mData[1] & mask.mData[1]),
                (mData[2] & ~mask.mData[2]) | (other.mData[2] & mask.mData[2])};
    }
    // Writes the blend fields (9-12) and the alpha test (6, and with the flag 7 and 8) for a blend mode;
    // -1, 0 and values past 14 act as Normal.
    void SetBlendMode(ZqBlendMode mode, bool alphaTest);
    // Depth test, depth write or stencil test on.
    bool GetDepthStencilEnable() const;

    // Folds the layout (the 29 widths) into `crc` with FNV-1, each width's four bytes from the most
    // significant on. Layout checks use it to notice a changed block.
    static void CalculateStateCrc(uint32_t& crc);
    static void CalculateStateCrc(uint32_t& crc, const uint32_t* widths, int count);

    friend bool operator==(const ZqRenderStateBlock& a, const ZqRenderStateBlock& b) {
        return a.mData[0] == b.mData[0] && a.mData[1] == b.mData[1] && a.mData[2] == b.mData[2];
    }
    friend bool operator!=(const ZqRenderStateBlock& a, const ZqRenderStateBlock& b) { return !(a == b); }

    // Stored as one member "mData", SArray<unsigned int, 3>; New and Construct give kDefault.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Adds the dynamic features a blend mode needs: ALPHA_TEST for 2, 3, 4, 11-14; VAR_ALPHA for 1, 2, 8, 9, 10.
void ZqBlendMode_SetEffectFeatures(ZqBlendMode mode, ZqEffectDynamicFeatures& features);
// The alpha-blended counterpart: Default and Normal give Alpha, Alpha Test gives Alpha Alpha Test, Inverse
// Alpha Test gives Alpha Inverse Alpha Test, Add gives Alpha Add; others are returned unchanged.
ZqBlendMode ZqBlendMode_EnableAlphaBlend(ZqBlendMode mode);

// A texture's sampling state in one word, stored in texture resources (the bit positions are a stored
// format): wrap U (bits 0-3), wrap V (4-7), filtered (8), border colour (9-12), reserved (13).
enum ZqSamplerState : uint32_t {
    eSamplerState_WrapU = 0,
    eSamplerState_WrapV = 1,
    eSamplerState_Filtered = 2,
    eSamplerState_BorderColor = 3,
    eSamplerState_Reserved = 4,
    eSamplerState_Count = 5,
};
// Wrap codes: 0 clamp to edge, 1 repeat, 2 clamp to the border colour. Border colours: 0 transparent black,
// 1 opaque white; other codes sample as 0.
enum ZqSamplerWrap : uint32_t { eSamplerWrap_Clamp, eSamplerWrap_Repeat, eSamplerWrap_Border };

class ZqSamplerStateBlock {
public:
    static constexpr char kMetaTypeName[] = "ZqSamplerStateBlock";

    struct Entry {
        uint32_t mShift;
        uint32_t mMask;  // in place
    };
    static const uint32_t smStateBitCount[eSamplerState_Count];
    static Entry smEntries[eSamplerState_Count];
    static ZqSamplerStateBlock kDefault;  // low bits 0x111 after Initialize
    static const ZqSamplerStateBlock kEmpty;
    static const ZqSamplerStateBlock kInvalid;

    uint32_t mData;

    ZqSamplerStateBlock() : mData(kDefault.mData) {}
    constexpr explicit ZqSamplerStateBlock(uint32_t word) : mData(word) {}

    static void Initialize();
    void InternalSetSamplerState(uint32_t state, uint32_t value);
    uint32_t InternalGetSamplerState(uint32_t state) const;
    void SetStateMask(uint32_t state);
    ZqSamplerStateBlock Merge(const ZqSamplerStateBlock& other, const ZqSamplerStateBlock& mask) const {
        return ZqSamplerStateBlock((mData & ~mask.mData) | (other.mData & mask.mData));
    }
    // The border colour to sample: 1 opaque white, 0 transparent black (also for codes above 1).
    uint32_t GetBorderColor() const;

    friend bool operator==(const ZqSamplerStateBlock& a, const ZqSamplerStateBlock& b) {
        return a.mData == b.mData;
    }

    // Stored as one member "mData" of type "uint32".
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
