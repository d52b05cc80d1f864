// Reads arbitrary bytes as stored material data, then runs every pre-shader that survived the load's checks
// over a scalar array of the record's stated size: hostile counts, quality indices, offsets and programs
// must give a result, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteMetaStream.h"
#include "effects/ZqMaterialData.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteMetaStream stream(data, size);
    ZqMaterialData material;
    if (PerformMetaOperation(&material, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) !=
        eMetaOpResultSuccess)
        return 0;
    for (const ZqMaterialCompiledData& record : material.mCompiledData) {
        const uint32_t scalarCount = record.mPreShaderParameterBufferScalarSize < 4096
                                         ? record.mPreShaderParameterBufferScalarSize
                                         : 4096;
        const std::vector<float> scalars(scalarCount, 1.0f);
        ZqMaterialPreShaderContext context;
        context.mpScalars = scalars.data();
        context.mScalarCount = scalarCount;
        for (int i = 0; i < record.mPreShaders.GetSize() && i < 64; ++i) {
            const ZqMaterialPreShader& shader = record.mPreShaders[i];
            if (shader.mPreShaderOffset < 0) continue;
            if (shader.mPreShaderOffset >= record.mPreShaderBuffer.mDataSize) __builtin_trap();
            Vector4 result;
            ZqMaterialUtil::EvaluatePreShader(result, context, ZqMaterialPreShaderParams(),
                                              record.mPreShaderBuffer.mpData + shader.mPreShaderOffset,
                                              uint32_t(record.mPreShaderBuffer.mDataSize - shader.mPreShaderOffset));
        }
        for (int i = 0; i < record.mTextures.GetSize(); ++i)
            if (record.mTextures[i].mTextureIndex >= ZqMaterialTexture::kSlotCount) __builtin_trap();
    }
    return 0;
}
