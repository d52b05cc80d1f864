#include "render/ZqRenderStateBlock.h"

#include <cstddef>

#include "containers/SArray.h"
#include "reflection/MetaDescribe.h"

const uint32_t ZqRenderStateBlock::smStateBitCount[eRenderState_Count] = {
    1, 1, 1, 3, 2, 1, 1, 3, 8, 1, 3, 4, 4, 4, 1, 3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8, 2, 1, 1};
ZqRenderStateBlock::Entry ZqRenderStateBlock::smEntries[eRenderState_Count] = {};
constinit ZqRenderStateBlock ZqRenderStateBlock::kDefault{0, 0, 0};
constinit const ZqRenderStateBlock ZqRenderStateBlock::kEmpty{0, 0, 0};
constinit const ZqRenderStateBlock ZqRenderStateBlock::kInvalid{~0u, ~0u, ~0u};

void ZqRenderStateBlock::Initialize() {
    uint32_t position = 0;
    uint32_t word = 0;
    for (uint32_t state = 0; state < eRenderState_Count; ++state) {
        const uint32_t width = smStateBitCount[state];
        uint32_t shift = position;
        if (position + width > 32) {
            ++word;
            shift = 0;
        }
        smEntries[state] = {word, shift, ((1u << width) - 1u) << shift};
        position = shift + width;
    }

    ZqRenderStateBlock& d = kDefault;
    d.InternalSetRenderState(eRenderState_PolygonOffset, 0);
    d.InternalSetRenderState(eRenderState_DepthTest, 0);
    d.InternalSetRenderState(eRenderState_DepthWrite, 0);
    d.InternalSetRenderState(eRenderState_DepthFunc, eCompare_LessEqual);
    d.InternalSetRenderState(eRenderState_CullMode, 1);
    for (uint32_t state = eRenderState_CullFlip; state <= eRenderState_BlendOp; ++state)
        d.InternalSetRenderState(state, 0);
    d.InternalSetRenderState(eRenderState_SrcBlend, eBlend_One);
    d.InternalSetRenderState(eRenderState_DestBlend, eBlend_Zero);
    d.InternalSetRenderState(eRenderState_ColorWriteMask, 15);
    d.InternalSetRenderState(eRenderState_Reserved, 0);
}

void ZqRenderStateBlock::InternalSetRenderState(uint32_t state, uint32_t value) {
    if (state >= eRenderState_Count) return;
    const Entry& e = smEntries[state];
    mData[e.mWord] = (mData[e.mWord] & ~e.mMask) | (value << e.mShift);
}

uint32_t ZqRenderStateBlock::InternalGetRenderState(uint32_t state) const {
    if (state >= eRenderState_Count) return 0;
    const Entry& e = smEntries[state];
    return (mData[e.mWord] & e.mMask) >> e.mShift;
}

void ZqRenderStateBlock::SetStateMask(uint32_t state) {
    if (state < eRenderState_Count) mData[smEntries[state].mWord] |= smEntries[state].mMask;
}

void ZqRenderStateBlock::ClearStateMask(uint32_t state) {
    if (state < eRenderState_Count) mData[smEntries[state].mWord] &= ~smEntries[state].mMask;
}

namespace {

// What SetBlendMode writes for modes 0 to 14; a test function of 0 turns the alpha test off.
struct BlendModeStateRow {
    bool mBlend;
    uint32_t mOp;
    uint32_t mSource;
    uint32_t mDest;
    uint32_t mTestFunc;
};

constexpr BlendModeStateRow kBlendModeStateRows[eBlendMode_Count] = {
    {false, 0, 0, 0, 0},                                           // Normal
    {true, eBlendOp_Add, eBlend_SrcAlpha, eBlend_InvSrcAlpha, 0},  // Alpha
    {true, eBlendOp_Add, eBlend_SrcAlpha, eBlend_InvSrcAlpha, eCompare_Greater},
    {false, 0, 0, 0, eCompare_Greater},                            // Alpha Test
    {false, 0, 0, 0, eCompare_LessEqual},                          // Inverse Alpha Test
    {true, eBlendOp_Add, eBlend_SrcAlpha, eBlend_One, 0},          // Add
    {true, eBlendOp_Add, eBlend_DestColor, eBlend_Zero, 0},        // Multiply
    {true, eBlendOp_Add, eBlend_Zero, eBlend_InvSrcColor, 0},      // Inverse Multiply
    {true, eBlendOp_Add, eBlend_SrcAlpha, eBlend_One, 0},          // Alpha Add
    {true, eBlendOp_RevSubtract, eBlend_SrcAlpha, eBlend_One, 0},  // Alpha Subtract
    {true, eBlendOp_Add, eBlend_SrcAlpha, eBlend_InvSrcAlpha, eCompare_LessEqual},
    {true, eBlendOp_Add, eBlend_SrcAlpha, eBlend_One, eCompare_Greater},
    {true, eBlendOp_Add, eBlend_SrcAlpha, eBlend_One, eCompare_LessEqual},
    {true, eBlendOp_Add, eBlend_DestColor, eBlend_Zero, eCompare_Greater},
    {true, eBlendOp_Add, eBlend_DestColor, eBlend_Zero, eCompare_LessEqual},
};

constexpr uint32_t kAlphaTestReference = 127;

}  // namespace

void ZqRenderStateBlock::SetBlendMode(ZqBlendMode mode, bool alphaTest) {
    const BlendModeStateRow& row =
        kBlendModeStateRows[mode >= 0 && mode < eBlendMode_Count ? mode : eBlendMode_Normal];
    InternalSetRenderState(eRenderState_Blend, row.mBlend ? 1 : 0);
    if (row.mBlend) {
        InternalSetRenderState(eRenderState_BlendOp, row.mOp);
        InternalSetRenderState(eRenderState_SrcBlend, row.mSource);
        InternalSetRenderState(eRenderState_DestBlend, row.mDest);
    }
    if (alphaTest && row.mTestFunc != 0) {
        InternalSetRenderState(eRenderState_AlphaTest, 1);
        InternalSetRenderState(eRenderState_AlphaFunc, row.mTestFunc);
        InternalSetRenderState(eRenderState_AlphaRef, kAlphaTestReference);
    } else {
        InternalSetRenderState(eRenderState_AlphaTest, 0);
    }
}

bool ZqRenderStateBlock::GetDepthStencilEnable() const {
    return InternalGetRenderState(eRenderState_DepthTest) != 0 ||
           InternalGetRenderState(eRenderState_DepthWrite) != 0 ||
           InternalGetRenderState(eRenderState_StencilTest) != 0;
}

void ZqRenderStateBlock::CalculateStateCrc(uint32_t& crc, const uint32_t* widths, int count) {
    for (int i = 0; i < count; ++i) {
        for (int byte = 3; byte >= 0; --byte) {
            crc *= 16777619u;
            crc ^= (widths[i] >> (byte * 8)) & 0xFFu;
        }
    }
}

void ZqRenderStateBlock::CalculateStateCrc(uint32_t& crc) {
    CalculateStateCrc(crc, smStateBitCount, eRenderState_Count);
}

void ZqRenderStateBlock::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqRenderStateBlock>(
        d, {},
        MetaMemberSpec{"mData", static_cast<int32_t>(offsetof(ZqRenderStateBlock, mData)), 0,
                       &MetaClassDescription_Typed<SArray<uint32_t, 3>>::GetMetaClassDescription});
}

void ZqBlendMode_SetEffectFeatures(ZqBlendMode mode, ZqEffectDynamicFeatures& features) {
    switch (mode) {
        case eBlendMode_AlphaAlphaTest:
            features.Set(eEffectFeature_VAR_ALPHA);
            features.Set(eEffectFeature_ALPHA_TEST);
            break;
        case eBlendMode_AlphaTest:
        case eBlendMode_InverseAlphaTest:
        case eBlendMode_AddAlphaTest:
        case eBlendMode_AddInverseAlphaTest:
        case eBlendMode_MultiplyAlphaTest:
        case eBlendMode_MultiplyInverseAlphaTest:
            features.Set(eEffectFeature_ALPHA_TEST);
            break;
        case eBlendMode_Alpha:
        case eBlendMode_AlphaAdd:
        case eBlendMode_AlphaSubtract:
        case eBlendMode_AlphaInverseAlphaTest:
            features.Set(eEffectFeature_VAR_ALPHA);
            break;
        default:
            break;
    }
}

ZqBlendMode ZqBlendMode_EnableAlphaBlend(ZqBlendMode mode) {
    switch (mode) {
        case eBlendMode_Default:
        case eBlendMode_Normal:
            return eBlendMode_Alpha;
        case eBlendMode_AlphaTest:
            return eBlendMode_AlphaAlphaTest;
        case eBlendMode_InverseAlphaTest:
            return eBlendMode_AlphaInverseAlphaTest;
        case eBlendMode_Add:
            return eBlendMode_AlphaAdd;
        default:
            return mode;
    }
}

const uint32_t ZqSamplerStateBlock::smStateBitCount[eSamplerState_Count] = {4, 4, 1, 4, 1};
ZqSamplerStateBlock::Entry ZqSamplerStateBlock::smEntries[eSamplerState_Count] = {};
constinit ZqSamplerStateBlock ZqSamplerStateBlock::kDefault{0u};
constinit const ZqSamplerStateBlock ZqSamplerStateBlock::kEmpty{0u};
constinit const ZqSamplerStateBlock ZqSamplerStateBlock::kInvalid{~0u};

void ZqSamplerStateBlock::Initialize() {
    uint32_t shift = 0;
    for (uint32_t state = 0; state < eSamplerState_Count; ++state) {
        const uint32_t width = smStateBitCount[state];
        smEntries[state] = {shift, ((1u << width) - 1u) << shift};
        shift += width;
    }
    kDefault.mData = (kDefault.mData & ~0x3FFFu) | 0x111u;
}

void ZqSamplerStateBlock::InternalSetSamplerState(uint32_t state, uint32_t value) {
    if (state >= eSamplerState_Count) return;
    mData = (mData & ~smEntries[state].mMask) | (value << smEntries[state].mShift);
}

uint32_t ZqSamplerStateBlock::InternalGetSamplerState(uint32_t state) const {
    if (state >= eSamplerState_Count) return 0;
    return (mData & smEntries[state].mMask) >> smEntries[state].mShift;
}

void ZqSamplerStateBlock::SetStateMask(uint32_t state) {
    if (state < eSamplerState_Count) mData |= smEntries[state].mMask;
}

uint32_t ZqSamplerStateBlock::GetBorderColor() const {
    return InternalGetSamplerState(eSamplerState_BorderColor) == 1 ? 1u : 0u;
}

void ZqSamplerStateBlock::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ZqSamplerStateBlock>(d, {}, META_MEMBER(ZqSamplerStateBlock, mData, 0));
}
