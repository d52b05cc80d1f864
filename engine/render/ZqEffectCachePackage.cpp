// Shader packages: reading and checking their tables and turning them into the cache's buckets, programs
// and shaders. The compiled code stays in the package and is read when a program is first built.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "containers/Map.h"
#include "foundation/text/String.h"
#include "foundation/text/StringMask.h"
#include "reflection/Console.h"
#include "render/ZqEffectCacheInternal.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceShippedLocations.h"
#include "stream/DataSequentialStream.h"
#include "stream/DataStream.h"
#include "stream/DataStreamContainer.h"

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// One refusal: a console line naming the package and the field; the text also lands in `error`.
void Refuse(String* error, const char* package, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Refuse(String* error, const char* package, const char* format, ...) {
    char detail[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(detail, sizeof detail, format, args);
    va_end(args);
    if (ConsoleBase::pgCon != nullptr) Console_Printf("Shader package %s: %s\n", package, detail);
    if (error != nullptr) *error = String(detail);
}

}  // namespace

bool ZqEffectCacheInternal::ReadPackageContents(const Ptr<DataStream>& content, const char* packageName,
                                                ZqEffectPackageContents& contents, String* error) {
    contents = ZqEffectPackageContents();
    if (!content) return false;
    const uint64_t contentSize = content->GetSize();
    DataSequentialStream reader(content, 0, nullptr);
    uint8_t header[kHeaderSize];
    if (!reader.ReadExactly(header, kHeaderSize)) {
        Refuse(error, packageName, "the header is cut short");
        return false;
    }
    if (ReadU32(header) != kPackageMagic) {
        if (error != nullptr) *error = String("the magic differs");
        return false;
    }
    const uint32_t programCount = ReadU32(header + 8);
    const uint32_t shaderCount = ReadU32(header + 12);
    const uint32_t tableEnd = ReadU32(header + 16);
    if (tableEnd < kHeaderSize || tableEnd > contentSize) {
        Refuse(error, packageName, "table end %u lies outside %u..%llu", tableEnd, kHeaderSize,
               (unsigned long long)contentSize);
        return false;
    }
    const uint32_t tableBytes = tableEnd - kHeaderSize;
    if (shaderCount > tableBytes / kShaderRecordSize) {
        Refuse(error, packageName, "shader count %u does not fit the %u table bytes", shaderCount, tableBytes);
        return false;
    }
    if (programCount > tableBytes / kProgramHeadSize) {
        Refuse(error, packageName, "program count %u does not fit the %u table bytes", programCount, tableBytes);
        return false;
    }
    std::vector<uint8_t> table(tableBytes);
    if (tableBytes != 0 && !reader.ReadExactly(table.data(), tableBytes)) {
        Refuse(error, packageName, "the tables are cut short");
        return false;
    }

    contents.mShaders.resize(shaderCount);
    for (uint32_t i = 0; i < shaderCount; ++i) {
        const uint8_t* p = table.data() + size_t(i) * kShaderRecordSize;
        ZqEffectPackageShaderRecord& shader = contents.mShaders[i];
        shader.mKind = ReadU32(p);
        for (int w = 0; w < 3; ++w) shader.mParameters[w] = ReadU32(p + 4 + 4 * w);
        shader.mCodeOffset = ReadU32(p + 16);
        shader.mCodeSize = ReadU32(p + 20);
        if (uint64_t(shader.mCodeOffset) + shader.mCodeSize > contentSize) {
            shader.mbValid = false;
            Refuse(error, packageName, "shader %u: code %u+%u lies outside the %llu content bytes", i,
                   shader.mCodeOffset, shader.mCodeSize, (unsigned long long)contentSize);
        }
    }

    uint64_t cursor = uint64_t(shaderCount) * kShaderRecordSize;
    for (uint32_t i = 0; i < programCount; ++i) {
        if (cursor + kProgramHeadSize > tableBytes) {
            Refuse(error, packageName, "program %u: its head lies past the table end", i);
            contents.mPrograms.clear();
            return false;
        }
        const uint8_t* p = table.data() + cursor;
        const uint32_t type = ReadU32(p);
        const uint32_t passCount = ReadU32(p + 24);
        const uint32_t samplerCount = ReadU32(p + 28);
        const uint64_t bodyBytes = uint64_t(samplerCount) * kSamplerEntrySize + uint64_t(passCount) * kPassSize;
        cursor += kProgramHeadSize;
        if (bodyBytes > tableBytes - cursor) {
            Refuse(error, packageName, "program %u: %u passes and %u sampler entries run past the table end", i,
                   passCount, samplerCount);
            contents.mPrograms.clear();
            return false;
        }
        const uint8_t* body = table.data() + cursor;
        cursor += bodyBytes;
        const int32_t quality = int32_t(ReadU32(p + 20));
        if (type >= uint32_t(eEffectType_Count)) {
            Refuse(error, packageName, "program %u: effect type %u is not below %d", i, type, int(eEffectType_Count));
            continue;
        }
        if (quality != eEffectQuality_High && quality != eEffectQuality_Low) {
            Refuse(error, packageName, "program %u: quality %d is neither 0 nor 1", i, quality);
            continue;
        }
        ZqEffectPackageProgramRecord record;
        record.mEffectType = ZqEffectType(type);
        record.mFeatures.mWords[0] = ReadU32(p + 4);
        record.mFeatures.mWords[1] = ReadU32(p + 8) & ((1u << (eEffectFeature_Count - 32)) - 1);
        record.mMaterialCrc = uint64_t(ReadU32(p + 12)) | uint64_t(ReadU32(p + 16)) << 32;
        record.mQuality = ZqEffectQuality(quality);
        record.mSamplers.resize(samplerCount);
        for (uint32_t s = 0; s < samplerCount; ++s) {
            const uint8_t* e = body + size_t(s) * kSamplerEntrySize;
            record.mSamplers[s].mSlot = ReadU32(e);
            record.mSamplers[s].mValues = ZqSamplerStateBlock(ReadU32(e + 4));
            record.mSamplers[s].mMask = ZqSamplerStateBlock(ReadU32(e + 8));
        }
        record.mPasses.resize(passCount);
        bool valid = true;
        for (uint32_t k = 0; k < passCount && valid; ++k) {
            const uint8_t* e = body + size_t(samplerCount) * kSamplerEntrySize + size_t(k) * kPassSize;
            ZqEffectPackagePassRecord& pass = record.mPasses[k];
            pass.mValues = ZqRenderStateBlock(ReadU32(e), ReadU32(e + 4), ReadU32(e + 8));
            pass.mMask = ZqRenderStateBlock(ReadU32(e + 12), ReadU32(e + 16), ReadU32(e + 20));
            for (int s = 0; s < 2; ++s) {
                const int32_t index = int32_t(ReadU32(e + 24 + 4 * s));
                pass.mShaders[s] = index < 0 ? -1 : index;
                if (index >= 0 && uint32_t(index) >= shaderCount) {
                    Refuse(error, packageName, "program %u, pass %u: shader index %d is not below %u", i, k, index,
                           shaderCount);
                    valid = false;
                } else if (index >= 0 && !contents.mShaders[size_t(index)].mbValid) {
                    Refuse(error, packageName, "program %u, pass %u: shader %d was refused", i, k, index);
                    valid = false;
                }
                if (!valid) break;
            }
        }
        if (valid) contents.mPrograms.push_back(std::move(record));
    }
    return true;
}

bool ZqEffectCacheInternal::LoadPackage(ZqEffectCacheContext& context, const Ptr<DataStream>& stream,
                                        const char* packageName) {
    if (!stream) return false;
    const Ptr<DataStream> content = DataStreamContainer::Read(stream, 0, nullptr);
    if (!content) return false;
    ZqEffectPackageContents contents;
    if (!ReadPackageContents(content, packageName, contents)) return false;

    std::vector<ZqEffectCacheShader*> shaders(contents.mShaders.size(), nullptr);
    std::vector<std::pair<ZqEffectCacheProgram*, uint32_t>> created;
    for (const ZqEffectPackageProgramRecord& record : contents.mPrograms) {
        ZqEffectCacheParams params;
        params.mStaticFeatures = ZqEffectUtil::GetStaticFeatures(record.mFeatures);
        params.mQuality = record.mQuality;
        params.mMaterialCrc = record.mMaterialCrc;
        ZqEffectCacheBucket* bucket = GetBucket(context, record.mEffectType, params, true);
        if (bucket == nullptr) return false;
        const ZqEffectDynamicFeatures dynamic = ZqEffectUtil::GetDynamicFeatures(record.mFeatures);
        const uint32_t key = GetProgramKey(dynamic);
        if (FindProgram(context, *bucket, key) != nullptr) continue;  // a package loaded earlier keeps it

        void* memory = AllocateHeap(context, sizeof(ZqEffectCacheProgram), 16);
        if (memory == nullptr) return false;
        auto* program = new (memory) ZqEffectCacheProgram();
        program->mpBucket = bucket;
        program->mDynamicFeatures = dynamic;
        program->mPassCount = uint32_t(record.mPasses.size());
        program->mSamplerCount = uint32_t(record.mSamplers.size());
        program->mpPackageStream = content;
        program->mStatus = eProgramStatus_None;
        if (!AllocateProgramMemory(context, *program)) {
            program->mPassCount = program->mSamplerCount = 0;
            program->mStatus = eProgramStatus_Failed;
            program->mFailures = ZqEffectCacheProgram::kMaxFailures;
            context.mPrograms[eProgramStatus_Failed].Append(program);
            return false;
        }
        for (uint32_t s = 0; s < program->mSamplerCount; ++s) program->mpSamplerStates[s] = record.mSamplers[s];
        for (uint32_t k = 0; k < program->mPassCount; ++k) {
            const ZqEffectPackagePassRecord& from = record.mPasses[k];
            ZqEffectCachePass& pass = program->mpPasses[k];
            pass.mRenderStateValues = from.mValues;
            pass.mRenderStateMask = from.mMask;
            for (int s = 0; s < 2; ++s) {
                if (from.mShaders[s] < 0) continue;
                const size_t index = size_t(from.mShaders[s]);
                if (shaders[index] == nullptr) {
                    void* block = AllocateHeap(context, sizeof(ZqEffectCacheShader), 16);
                    if (block == nullptr) return false;
                    auto* shader = new (block) ZqEffectCacheShader();
                    const ZqEffectPackageShaderRecord& stored = contents.mShaders[index];
                    shader->mShaderKind = stored.mKind;
                    for (int w = 0; w < 3; ++w) shader->mParameters.mWords[w] = stored.mParameters[w];
                    shader->mParameters &= ZqEffectParameterTypes::All();
                    shader->mCodeOffset = stored.mCodeOffset;
                    shader->mCodeSize = stored.mCodeSize;
                    context.mShaders.Append(shader);
                    shaders[index] = shader;
                }
                pass.mpShaders[s] = shaders[index];
                pass.mParameters |= shaders[index]->mParameters;
                program->mParameters |= shaders[index]->mParameters;
            }
        }
        created.emplace_back(program, key);
    }
    for (auto& [program, key] : created) {
        SetProgramStatus(context, *program, eProgramStatus_NotBuilt);
        program->mpBucket->mProgramKeys.push_back(ZqEffectCacheProgramKey{program, key});
    }
    for (ZqEffectCacheBucket* bucket = context.mBuckets.mpHead; bucket != nullptr; bucket = bucket->mpNext)
        SortProgramKeys(context, *bucket);
    return true;
}

void ZqEffectCache::InitializeResources() {
    ZqEffectCacheContext* context = ZqEffectCacheInternal::GetContext();
    if (context == nullptr || ResourcesInitialized()) return;
    Map<Symbol, Ptr<ResourceConcreteLocation>> holders;
    const StringMask mask("*.zqfxpack");
    ResourceFinder::GetResources(holders, &mask);
    for (const auto& [name, location] : holders) {
        if (!location) continue;
        const String text = location->GetResourceName(name);
        // Shader text reaches the driver: only the game's own shipped data may provide it.
        if (!ResourceShippedLocations::IsShipped(location->GetName())) {
            if (ConsoleBase::pgCon != nullptr)
                Console_Printf("Skipping shader package %s: it is not shipped game data\n", text.c_str());
            continue;
        }
        const Ptr<DataStream> stream = location->Open(name, eResourceAccess_Read, eResourceOpen_Existing);
        if (!stream) continue;
        if (ConsoleBase::pgCon != nullptr) Console_Printf("Loading shader package %s\n", text.c_str());
        ZqEffectCacheInternal::LoadPackage(*context, stream, text.c_str());
    }
    ZqEffectCacheInternal::SetResourcesInitialized(true);
}
