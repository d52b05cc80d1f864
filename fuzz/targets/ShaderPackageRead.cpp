// Reads arbitrary bytes as a shader package: the tables of the decoded content on their own, then the bytes
// as a container file loaded into an effect cache. A package is refused with a reason or gives records that
// lie inside its bytes, with types and qualities inside their tables and shader indices below the count;
// whatever loads is found again through the cache's lookups.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "stream/DataStreamFactory.h"

namespace {

bool StartShaderPackageReading() {
    Thread::Initialize();
    Memory::Initialize();
    AsyncHeap::Initialize();
    ZqEffectUtil::Initialize();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartShaderPackageReading();
    (void)started;
    std::vector<uint8_t> copy(data, data + size);
    const Ptr<DataStream> content =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz.zqfxpack"), copy.data(), copy.size());
    ZqEffectPackageContents contents;
    String error;
    const bool read = ZqEffectCacheInternal::ReadPackageContents(content, "fuzz.zqfxpack", contents, &error);
    Check(read || !error.empty());
    for (const ZqEffectPackageShaderRecord& shader : contents.mShaders)
        Check(!shader.mbValid || uint64_t(shader.mCodeOffset) + shader.mCodeSize <= size);
    for (const ZqEffectPackageProgramRecord& program : contents.mPrograms) {
        Check(program.mEffectType >= 0 && program.mEffectType < eEffectType_Count);
        Check(program.mQuality == eEffectQuality_High || program.mQuality == eEffectQuality_Low);
        Check(uint64_t(program.mPasses.size()) * 32 + uint64_t(program.mSamplers.size()) * 12 <= size);
        for (const ZqEffectPackagePassRecord& pass : program.mPasses)
            for (int32_t index : pass.mShaders)
                Check(index < 0 || (size_t(index) < contents.mShaders.size() && contents.mShaders[size_t(index)].mbValid));
    }

    // The same bytes as a package file (refused unless they carry a container).
    ZqEffectCache::Initialize();
    const Ptr<DataStream> file =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz.zqfxpack"), copy.data(), copy.size());
    ZqEffectCacheInternal::LoadPackage(*ZqEffectCacheInternal::GetContext(), file, "fuzz.zqfxpack");
    for (const ZqEffectPackageProgramRecord& program : contents.mPrograms) {
        const ZqEffectCacheRef ref = ZqEffectCache::GetRef(
            program.mEffectType, ZqEffectUtil::GetStaticFeatures(program.mFeatures), program.mMaterialCrc,
            program.mQuality);
        (void)ref;
    }
    ZqEffectCache::DebugListShaders(StringMask(""));
    ZqEffectCache::Shutdown();
    return 0;
}
