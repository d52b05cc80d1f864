#include "render/ZqEffectPostUtil.h"

#include <cstring>

#include "render/ZqEffectParameterType.h"

void ZqEffectPostUtil::SetParameters(float* buffer, const ZqEffectPostParams&) {
    const ZqEffectParameterDesc* desc = ZqEffectParameterUtil::GetDesc(eEffectParameter_BufferPost);
    if (buffer == nullptr || desc == nullptr || desc->mpDefaultData == nullptr) return;
    std::memcpy(buffer, desc->mpDefaultData, desc->mSize * sizeof(float));
}
