// Reads arbitrary bytes as stored material data through a meta stream over the input, then runs every
// pre-shader that survived the load's checks over a scalar array of the record's stated size: hostile counts,
// quality indices, offsets and programs must give a result, never a crash or a hang.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example materials there (the material
// writer's own: both quality records with parameters, a texture, a pass and a pre-shader; one record only).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "effects/ZqMaterialData.h"

namespace {

void MtFillRecord(ZqMaterialCompiledData& c, int tag) {
    c.mParameterBufferScalarSize[0] = 8;
    c.mParameterBufferScalarSize[1] = 12;
    c.mPreShaderParameterBufferScalarSize = 4;
    ZqMaterialParameter* p = c.mParameters.Push_Back();
    p->mName = Symbol("Material - Specular Power");
    p->mPropertyType = eMaterialProperty_SpecularPower;
    p->mValueType = eMaterialValue_Float;
    p->mScalarOffset[1] = 3 + tag;
    ZqMaterialTexture* t = c.mTextures.Push_Back();
    t->mName = Symbol("Diffuse Texture");
    t->mTextureIndex = 0;
    t->mPropertyType = eMaterialTextureProperty_Toon;
    ZqMaterialPassData* pass = c.mPasses.Push_Back();
    pass->mPassType = eMaterialPass_Main;
    pass->mMaterialCrc = 0x1234567890ull + uint64_t(tag);
    c.mMaterialPasses.mWords[0] = 1u << tag;
    // The pre-shader program the material tests store.
    const uint8_t program[] = {2, 0, 0, 0x80, 0x3F, 1};
    c.mPreShaderBuffer.SetData(sizeof program, program, 16);
    ZqMaterialPreShader* ps = c.mPreShaders.Push_Back();
    ps->mValueType = eMaterialValue_Float;
    ps->mPreShaderOffset = 0;
    ps->mScalarParameterOffset[0] = 2;
}

void WriteMaterialSeeds(const char* folder) {
    ZqMaterialData both;
    both.mMaterialName = Symbol("fuzz_material");
    ZqMaterialRuntimeProperty* runtime = both.mRuntimeProperties.Push_Back();
    runtime->mName = Symbol("a");
    runtime->mRuntimeName = Symbol("ra");
    MtFillRecord(both.mCompiledData[0], 0);
    MtFillRecord(both.mCompiledData[1], 1);
    WriteSeedFile(folder, "two_records", both, 0);
    ZqMaterialData one;
    MtFillRecord(one.mCompiledData[0], 0);
    WriteSeedFile(folder, "one_record", one, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce([] { StartPropertySetReading(); }, WriteMaterialSeeds);
    MetaStream stream;
    if (!AttachInput(stream, "fuzz.material", data, size)) return 0;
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
