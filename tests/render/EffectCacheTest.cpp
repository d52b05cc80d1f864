// The effect cache: shader packages read from bytes, bucket and variant lookups, program creation by jobs,
// drawing, eviction, and a quad drawn with the game's own package.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <atomic>
#include <chrono>
#include <thread>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../support/GamePackage.h"
#include "../support/ClipSpaceQuad.h"
#include "GFXPlatformSupport.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/LinearHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/text/CRC64.h"
#include "foundation/text/StringMask.h"
#include "foundation/text/TextBuffer.h"
#include "foundation/threads/CriticalSection.h"
#include "foundation/threads/Thread.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "reflection/Callbacks.h"
#include "reflection/Console.h"
#include "render/RenderConfiguration.h"
#include "render/RenderFrameUpdateList.h"
#include "render/RenderDevice.h"
#include "render/ZqEffectLightsUtil.h"
#include "render/ZqTexture.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterGroup.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqRenderInst.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceShippedLocations.h"
#include "stream/DataStreamFactory.h"

namespace {

// ---- Fixtures

// A location holding packages in memory; it opens each as a memory stream over its bytes.
class EctPackageLocation : public ResourceConcreteLocation {
public:
    explicit EctPackageLocation(const char* name)
        : ResourceConcreteLocation(Symbol(name), eResourceLocationList_Main), mAddress(String("/mem/") + name + "/") {}
    void Add(const char* name, std::vector<uint8_t> bytes) { mFiles[Symbol(name)] = {String(name), std::move(bytes)}; }

    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask* mask) override {
        for (const auto& [symbol, file] : mFiles)
            if (!mask || *mask == file.first) names.insert(symbol);
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mFiles.count(name) != 0; }
    ResourceAccessType GetAccess(const Symbol& name) override {
        return HasResource(name) ? eResourceAccess_Read : eResourceAccess_None;
    }
    bool SetAccess(const Symbol& name, ResourceAccessType) override { return HasResource(name); }
    bool Lock(const Symbol& name) override { return HasResource(name); }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override {
        if (!HasResource(name)) return false;
        info.mSize = mFiles[name].second.size();
        return true;
    }
    String GetResourceName(const Symbol& name) override {
        auto at = mFiles.find(name);
        return at == mFiles.end() ? String() : at->second.first;
    }
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType, ResourceOpenType) override {
        auto at = mFiles.find(name);
        if (at == mFiles.end()) return nullptr;
        return DataStreamFactory::CreateMemoryStream(name, at->second.second.data(), at->second.second.size());
    }
    bool Delete(const Symbol& name) override { return mFiles.erase(name) != 0; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }

private:
    ResourceAddress mAddress;
    std::map<Symbol, std::pair<String, std::vector<uint8_t>>> mFiles;
};

ShaderPack::Program EctProgram(ZqEffectType type, std::initializer_list<int> features, int quality,
                               std::vector<ShaderPack::Pass> passes = {ShaderPack::Pass{}}) {
    ShaderPack::Program program;
    program.mEffectType = uint32_t(type);
    for (int f : features) program.mFeatures[f >> 5] |= 1u << (f & 31);
    program.mQuality = quality;
    program.mPasses = std::move(passes);
    return program;
}

ShaderPack::Pass EctPass(int first, int second) {
    ShaderPack::Pass pass;
    pass.mShaders[0] = first;
    pass.mShaders[1] = second;
    return pass;
}

ShaderPack::Shader EctShader(uint32_t kind, const std::string& code) {
    ShaderPack::Shader shader;
    shader.mKind = kind;
    shader.mCode.assign(code.begin(), code.end());
    return shader;
}

ZqEffectDynamicFeatures EctDynamic(std::initializer_list<int> features) {
    ZqEffectDynamicFeatures set;
    for (int f : features) set.Set(ZqEffectFeature(f));
    return set;
}

int EctListed(int status) {
    return ZqEffectCacheInternal::GetContext()->mPrograms[status].mCount;
}

// Threads, memory and an effect cache; the job scheduler on demand.
class EffectCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        Thread::Initialize();
        Memory::Initialize();
        AsyncHeap::Initialize();
        ZqEffectUtil::Initialize();
        ZqEffectCache::Initialize();
        mpConsole = std::make_unique<RenderConsoleCapture>();
    }
    void TearDown() override {
        ZqEffectCache::Shutdown();
        mpConsole.reset();
        if (JobScheduler::IsInitialized()) JobScheduler::Shutdown();
        if (EventPool::IsInitialized()) EventPool::Shutdown();
        AsyncHeap::Shutdown();
        Memory::Shutdown();
        Thread::Shutdown();
    }
    void StartJobs() {
        EventPool::Initialize();
        JobScheduler::Initialize(2);
        JobScheduler::Get()->SetMaxRenderThreads(1);
    }
    ZqEffectCacheContext& Context() { return *ZqEffectCacheInternal::GetContext(); }
    bool Load(const std::vector<uint8_t>& content, const char* name = "test.zqfxpack") {
        mBytes.push_back(std::make_unique<std::vector<uint8_t>>(ShaderPack::Container(content)));
        const Ptr<DataStream> stream =
            DataStreamFactory::CreateMemoryStream(Symbol(name), mBytes.back()->data(), mBytes.back()->size());
        return ZqEffectCacheInternal::LoadPackage(Context(), stream, name);
    }
    bool Load(const ShaderPack::Package& package, const char* name = "test.zqfxpack") {
        return Load(ShaderPack::Content(package), name);
    }
    ZqEffectCacheProgram* Find(ZqEffectType type, std::initializer_list<int> dynamic, ZqEffectQuality quality,
                               std::initializer_list<int> statics = {}) {
        ZqEffectStaticFeatures s;
        for (int f : statics) s.Set(ZqEffectFeature(f));
        const ZqEffectCacheRef ref = ZqEffectCache::GetRef(type, s, 0, quality);
        return ZqEffectCacheInternal::GetProgram(Context(), ref, EctDynamic(dynamic), false);
    }

    std::unique_ptr<RenderConsoleCapture> mpConsole;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> mBytes;
};

// ---- Packages

TEST_F(EffectCacheTest, AHeaderOnlyPackageLoadsAndChangesNothing) {
    EXPECT_TRUE(Load(ShaderPack::Package{}));
    EXPECT_EQ(Context().mBuckets.mCount, 0);
    EXPECT_EQ(Context().mShaders.mCount, 0);
    EXPECT_TRUE(Context().mBucketKeys.empty());
    for (int s = 0; s < eProgramStatus_Count; ++s) EXPECT_EQ(EctListed(s), 0);
    EXPECT_TRUE(mpConsole->Lines().empty());
}

// Packages are read in name order, only from shipped locations; the first to provide a program keeps it,
// and the records after a skipped one still load.
TEST_F(EffectCacheTest, ShippedPackagesLoadInNameOrderAndTheFirstKeepsAProgram) {
    ResourceFinder::Initialize();
    EctPackageLocation shipped("ect_shipped");
    EctPackageLocation user("ect_user");
    ShaderPack::Package a, b, c;
    a.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 1, {ShaderPack::Pass{}})};
    b.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 1, {ShaderPack::Pass{}, ShaderPack::Pass{}}),
                   EctProgram(eEffectType_SceneText, {}, 1)};
    c.mPrograms = {EctProgram(eEffectType_FX_Copy, {}, 1)};
    shipped.Add("b.zqfxpack", ShaderPack::Container(ShaderPack::Content(b)));
    shipped.Add("a.zqfxpack", ShaderPack::Container(ShaderPack::Content(a)));
    shipped.Add("readme.txt", {1, 2, 3});
    user.Add("c.zqfxpack", ShaderPack::Container(ShaderPack::Content(c)));
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("ect_shipped"), 0, Ptr<ResourceLogicalLocation>(&shipped));
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("<User>"), 10000, Ptr<ResourceLogicalLocation>(&user));
    ResourceShippedLocations::Add(Symbol("ect_shipped"), 0);

    ZqEffectCache::InitializeResources();
    ZqEffectCache::InitializeResources();  // once only

    EXPECT_TRUE(ZqEffectCache::ResourcesInitialized());
    // Name symbols order by their hash: whichever of a and b comes first provides SceneSimple.
    const bool aFirst = Symbol("a.zqfxpack") < Symbol("b.zqfxpack");
    const ZqEffectCacheProgram* simple = Find(eEffectType_SceneSimple, {}, eEffectQuality_Low);
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->mPassCount, aFirst ? 1u : 2u);
    EXPECT_NE(Find(eEffectType_SceneText, {}, eEffectQuality_Low), nullptr);  // after b's skipped record
    EXPECT_EQ(Find(eEffectType_FX_Copy, {}, eEffectQuality_Low), nullptr);
    EXPECT_EQ(EctListed(eProgramStatus_NotBuilt), 2);
    std::vector<std::pair<Symbol, std::string>> names = {
        {Symbol("a.zqfxpack"), "Loading shader package a.zqfxpack"},
        {Symbol("b.zqfxpack"), "Loading shader package b.zqfxpack"},
        {Symbol("c.zqfxpack"), "Skipping shader package c.zqfxpack: it is not shipped game data"}};
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    for (const auto& entry : names) expected.push_back(entry.second);
    EXPECT_EQ(mpConsole->Lines(), expected);

    ResourceShippedLocations::Clear();
    ResourceFinder::GetMasterLocator()->ClearSets();
}

TEST_F(EffectCacheTest, SharedShaderRecordsGiveOneCacheShaderAndANegativeFirstShaderLoads) {
    ShaderPack::Package package;
    package.mShaders = {EctShader(0, "vertex"), EctShader(1, "pixel")};
    package.mShaders[0].mParameters[0] = 1u << eEffectParameter_BufferCamera;
    package.mShaders[1].mParameters[0] = 1u << eEffectParameter_BufferSimple;
    package.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 1, {EctPass(0, 1)}),
                         EctProgram(eEffectType_SceneSimple_Texture, {}, 1, {EctPass(0, 1)}),
                         EctProgram(eEffectType_SceneText, {}, 1, {EctPass(-1, 1)})};
    ASSERT_TRUE(Load(package));
    EXPECT_EQ(Context().mShaders.mCount, 2);
    const ZqEffectCacheProgram* simple = Find(eEffectType_SceneSimple, {}, eEffectQuality_Low);
    const ZqEffectCacheProgram* texture = Find(eEffectType_SceneSimple_Texture, {}, eEffectQuality_Low);
    const ZqEffectCacheProgram* text = Find(eEffectType_SceneText, {}, eEffectQuality_Low);
    ASSERT_TRUE(simple && texture && text);
    EXPECT_EQ(simple->mpPasses[0].mpShaders[0], texture->mpPasses[0].mpShaders[0]);
    EXPECT_EQ(text->mpPasses[0].mpShaders[0], nullptr);
    EXPECT_EQ(text->mStatus, eProgramStatus_NotBuilt);
    EXPECT_TRUE(simple->mParameters.Test(eEffectParameter_BufferCamera));
    EXPECT_TRUE(simple->mParameters.Test(eEffectParameter_BufferSimple));
    EXPECT_FALSE(text->mParameters.Test(eEffectParameter_BufferCamera));
}

// Hostile tables: each is refused with one console line naming the package and the field; refused records
// leave the good ones in place.
TEST_F(EffectCacheTest, HostileTablesAreRefusedWithALineNamingTheField) {
    struct Case {
        const char* mpName;
        void (*mpDamage)(std::vector<uint8_t>& content);
        bool mbLoads;
        int mPrograms;         // programs that still load
        const char* mpField;  // in the console line; null: no line
    };
    // Two shaders (records at 20 and 44), two programs: SceneSimple at 68 (one pass at 100), SceneText at 132.
    static const Case kCases[] = {
        {"magic", [](std::vector<uint8_t>& b) { b[0] ^= 1; }, false, 0, nullptr},
        {"table end 19", [](std::vector<uint8_t>& b) { b[16] = 19; }, false, 0, "table end"},
        {"table end past content", [](std::vector<uint8_t>& b) { b[18] = 1; }, false, 0, "table end"},
        {"shader count", [](std::vector<uint8_t>& b) { b[14] = 1; }, false, 0, "shader count"},
        {"program count", [](std::vector<uint8_t>& b) { b[10] = 1; }, false, 0, "program count"},
        {"pass count", [](std::vector<uint8_t>& b) { b[68 + 24] = 9; }, false, 0, "passes"},
        {"sampler count", [](std::vector<uint8_t>& b) { b[68 + 31] = 0x80; }, false, 0, "sampler"},
        {"effect type", [](std::vector<uint8_t>& b) { b[68] = 64; }, true, 1, "effect type"},
        {"quality", [](std::vector<uint8_t>& b) { b[68 + 20] = 2; }, true, 1, "quality"},
        {"shader index", [](std::vector<uint8_t>& b) { b[100 + 24] = 2; }, true, 1, "shader index"},
        {"code offset", [](std::vector<uint8_t>& b) { b[44 + 19] = 0x7F; }, true, 1, "code"},
        {"code size", [](std::vector<uint8_t>& b) { b[44 + 22] = 1; }, true, 1, "code"},
    };
    ShaderPack::Package package;
    package.mShaders = {EctShader(0, "vertex code"), EctShader(1, "pixel code")};
    package.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 1, {EctPass(0, 1)}),
                         EctProgram(eEffectType_SceneText, {}, 1, {EctPass(0, -1)})};
    const std::vector<uint8_t> good = ShaderPack::Content(package);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpName);
        ZqEffectCache::Shutdown();
        ZqEffectCache::Initialize();
        mpConsole->Lines().clear();
        std::vector<uint8_t> bytes = good;
        c.mpDamage(bytes);
        EXPECT_EQ(Load(bytes, "bad.zqfxpack"), c.mbLoads);
        EXPECT_EQ(EctListed(eProgramStatus_NotBuilt), c.mPrograms);
        if (c.mpField == nullptr) {
            EXPECT_TRUE(mpConsole->Lines().empty());
            continue;
        }
        // One line per refusal (a refused shader also refuses the program that uses it).
        ASSERT_FALSE(mpConsole->Lines().empty());
        for (const std::string& line : mpConsole->Lines())
            EXPECT_NE(line.find("bad.zqfxpack"), std::string::npos) << line;
        EXPECT_NE(mpConsole->Lines()[0].find("bad.zqfxpack"), std::string::npos) << mpConsole->Lines()[0];
        EXPECT_NE(mpConsole->Lines()[0].find(c.mpField), std::string::npos) << mpConsole->Lines()[0];
    }
}

// ---- Lookups

TEST_F(EffectCacheTest, QualityMinusOneFollowsTheRenderQuality) {
    ShaderPack::Package package;
    package.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 0), EctProgram(eEffectType_SceneSimple, {}, 1)};
    ASSERT_TRUE(Load(package));
    const ZqEffectCacheRef low = ZqEffectCache::GetRef(eEffectType_SceneSimple, {}, 0, eEffectQuality_None);
    ASSERT_TRUE(low);
    EXPECT_EQ(low.mpBucket->mQuality, eEffectQuality_Low);  // no render configuration
    RenderConfiguration::Initialize();
    RenderConfiguration::SetQuality(eRenderQuality_0);
    const ZqEffectCacheRef high = ZqEffectCache::GetRef(eEffectType_SceneSimple, {}, 0, eEffectQuality_None);
    RenderConfiguration::SetQuality(eRenderQuality_1);
    const ZqEffectCacheRef again = ZqEffectCache::GetRef(eEffectType_SceneSimple, {}, 0, eEffectQuality_None);
    RenderConfiguration::Shutdown();
    ASSERT_TRUE(high);
    EXPECT_EQ(high.mpBucket->mQuality, eEffectQuality_High);
    EXPECT_EQ(again.mpBucket, low.mpBucket);
}

TEST_F(EffectCacheTest, BucketKeysAreTheCrc64OfTheNameAndReducedRequestsStoreOneAlias) {
    ShaderPack::Package package;
    package.mPrograms = {EctProgram(eEffectType_ScenePreZ, {}, 1)};
    ASSERT_TRUE(Load(package));
    ASSERT_EQ(Context().mBucketKeys.size(), 1u);
    EXPECT_EQ(Context().mBucketKeys[0].mKey, CRC64(0, "ScenePreZ_QLO", 13));

    ZqEffectStaticFeatures tool;
    tool.Set(eEffectFeature_VORNHOLM_TOOL);
    const ZqEffectCacheRef first = ZqEffectCache::GetRef(eEffectType_ScenePreZ, tool, 0, eEffectQuality_Low);
    EXPECT_EQ(first.mpBucket, Context().mBucketKeys[0].mpBucket);
    EXPECT_EQ(Context().mBucketKeys.size(), 2u);
    const ZqEffectCacheRef second = ZqEffectCache::GetRef(eEffectType_ScenePreZ, tool, 0, eEffectQuality_Low);
    EXPECT_EQ(second.mpBucket, first.mpBucket);
    EXPECT_EQ(Context().mBucketKeys.size(), 2u);

    for (int i = 0; i < 2; ++i) EXPECT_FALSE(ZqEffectCache::GetRef(eEffectType_SceneText, {}, 0, eEffectQuality_Low));
    EXPECT_EQ(Context().mBucketKeys.size(), 2u);
}

// Before the cache starts (or after it is gone) a lookup finds nothing instead of reaching for a cache.
TEST(EffectCacheNotRunning, LookupsAnswerEmptyReferences) {
    ZqEffectCache::Shutdown();  // whatever an earlier test of the program left running
    ASSERT_EQ(ZqEffectCacheInternal::GetContext(), nullptr);
    EXPECT_FALSE(ZqEffectCache::GetRef(eEffectType_SceneSimple, {}, 0, eEffectQuality_Low));
    LinearHeap heap(0x10000);
    RenderFrameUpdateList list(heap, 1);
    EXPECT_FALSE(
        ZqEffectCache::GetVariantRef(list, 1, eEffectType_SceneSimple, {}, {}, eBlendMode_Normal, eEffectQuality_Low));
    EXPECT_EQ(list.GetPendingJobOwnerWaits(), 0);
}

TEST_F(EffectCacheTest, DynamicFeaturesReduceToAStoredProgramAndRememberTheRequest) {
    ShaderPack::Package package;
    package.mPrograms = {EctProgram(eEffectType_Mesh, {31, 32, 34}, 1), EctProgram(eEffectType_Mesh, {}, 1)};
    ASSERT_TRUE(Load(package));
    const ZqEffectCacheRef ref = ZqEffectCache::GetRef(eEffectType_Mesh, {}, 0, eEffectQuality_Low);
    ASSERT_TRUE(ref);
    ASSERT_EQ(ref.mpBucket->mProgramKeys.size(), 2u);
    ZqEffectCacheProgram* program = ZqEffectCacheInternal::GetProgram(Context(), ref, EctDynamic({32, 34}), false);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->mDynamicFeatures.mWords[0], EctDynamic({31, 32, 34}).mWords[0]);
    EXPECT_EQ(ref.mpBucket->mProgramKeys.size(), 3u);
    EXPECT_EQ(ZqEffectCacheInternal::GetProgram(Context(), ref, EctDynamic({32, 34}), false), program);
    EXPECT_EQ(ref.mpBucket->mProgramKeys.size(), 3u);
}

// The per-frame lookup answers what a search of the sorted keys answers: the first entry of a key stored twice,
// nothing for a key not stored, at every size the table grows through and with keys that share their slots.
TEST_F(EffectCacheTest, ProgramLookupsAnswerTheFirstSortedEntryOfTheirKey) {
    std::vector<std::unique_ptr<ZqEffectCacheProgram>> programs;
    std::mt19937 random(7);
    for (uint32_t count : {0u, 1u, 2u, 3u, 7u, 64u, 65u, 300u}) {
        ZqEffectCacheBucket bucket;
        for (uint32_t i = 0; i < count; ++i) {
            programs.push_back(std::make_unique<ZqEffectCacheProgram>());
            // Keys from a small range, so that some occur twice, and multiples of a large power of two, which
            // a table taking the key's low bits would put in one slot.
            const uint32_t key = i % 3 == 0 ? uint32_t(random() % (2 * count + 1)) : (random() % 64) << 26;
            bucket.mProgramKeys.push_back(ZqEffectCacheProgramKey{programs.back().get(), key});
        }
        ZqEffectCacheInternal::SortProgramKeys(Context(), bucket);
        std::vector<uint32_t> asked;
        for (const ZqEffectCacheProgramKey& entry : bucket.mProgramKeys) asked.push_back(entry.mKey);
        for (uint32_t i = 0; i < 200; ++i) asked.push_back(random() % (4 * count + 4));
        asked.push_back(0xFFFFFFFFu);
        for (uint32_t key : asked) {
            const auto at = std::find_if(bucket.mProgramKeys.begin(), bucket.mProgramKeys.end(),
                                         [key](const ZqEffectCacheProgramKey& entry) { return entry.mKey == key; });
            ZqEffectCacheProgram* const expected = at != bucket.mProgramKeys.end() ? at->mpProgram : nullptr;
            EXPECT_EQ(ZqEffectCacheInternal::FindProgram(Context(), bucket, key), expected)
                << count << " keys, key " << key;
        }
    }
}

TEST_F(EffectCacheTest, ALookedUpBuiltProgramMovesToTheTailAndTheListingGoesByStatus) {
    ShaderPack::Package package;
    package.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 1), EctProgram(eEffectType_SceneText, {}, 1),
                         EctProgram(eEffectType_FX_Copy, {}, 1), EctProgram(eEffectType_FX_PostColor, {}, 1)};
    ASSERT_TRUE(Load(package));
    ZqEffectCacheProgram* simple = Find(eEffectType_SceneSimple, {}, eEffectQuality_Low);
    ZqEffectCacheProgram* text = Find(eEffectType_SceneText, {}, eEffectQuality_Low);
    ZqEffectCacheProgram* copy = Find(eEffectType_FX_Copy, {}, eEffectQuality_Low);
    ZqEffectCacheInternal::SetProgramStatus(Context(), *simple, eProgramStatus_Built);
    ZqEffectCacheInternal::SetProgramStatus(Context(), *text, eProgramStatus_Built);
    ZqEffectCacheInternal::SetProgramStatus(Context(), *copy, eProgramStatus_Failed);
    EXPECT_EQ(Context().mPrograms[eProgramStatus_Built].mpTail, text);
    EXPECT_EQ(Find(eEffectType_SceneSimple, {}, eEffectQuality_Low), simple);
    EXPECT_EQ(Context().mPrograms[eProgramStatus_Built].mpTail, simple);
    EXPECT_EQ(Context().mPrograms[eProgramStatus_Built].mpHead, text);

    mpConsole->Lines().clear();
    ZqEffectCache::DebugListShaders(StringMask(""));
    const std::vector<std::string> expected = {"DebugListShader matching ", "\tFX_Copy_QLO", "\tFX_PostColor_QLO",
                                               "\tSceneText_QLO", "\tSceneSimple_QLO"};
    EXPECT_EQ(mpConsole->Lines(), expected);
    mpConsole->Lines().clear();
    ZqEffectCache::DebugListShaders(StringMask("Scene*"));
    EXPECT_EQ(mpConsole->Lines().size(), 3u);
}

// ---- Eviction without GL

TEST_F(EffectCacheTest, EvictionReleasesFiftyIdleProgramsPerFrameInListOrder) {
    ShaderPack::Package package;
    for (int i = 0; i < 120; ++i) {
        ShaderPack::Program program = EctProgram(eEffectType_SceneSimple, {}, 1, {});
        program.mMaterialCrc = uint64_t(i + 1);
        package.mPrograms.push_back(program);
    }
    ASSERT_TRUE(Load(package));
    std::vector<ZqEffectCacheProgram*> order;
    while (ZqEffectCacheProgram* p = Context().mPrograms[eProgramStatus_NotBuilt].mpHead) {
        order.push_back(p);
        ZqEffectCacheInternal::SetProgramStatus(Context(), *p, eProgramStatus_Built);
    }
    order[119]->mLastUsedFrame = 500;  // recent
    ZqEffectCache::UpdateRenderThread(700, 0);
    EXPECT_EQ(EctListed(eProgramStatus_NotBuilt), 50);
    EXPECT_EQ(Context().mPrograms[eProgramStatus_NotBuilt].mpHead, order[0]);
    EXPECT_EQ(Context().mPrograms[eProgramStatus_NotBuilt].mpTail, order[49]);
    EXPECT_EQ(Context().mPrograms[eProgramStatus_Built].mpHead, order[50]);
    ZqEffectCache::UpdateRenderThread(700, 0);
    ZqEffectCache::UpdateRenderThread(700, 0);
    EXPECT_EQ(EctListed(eProgramStatus_NotBuilt), 119);  // the recent one stops the walk
    EXPECT_EQ(Context().mPrograms[eProgramStatus_Built].mpHead, order[119]);
}

TEST_F(EffectCacheTest, IdleVertexStatesGoThirtyTwoPerFrameOnlyFromFiveHundredTwelveOn) {
    auto& states = Context().mVertexStates;
    for (uint32_t i = 0; i < 530; ++i) states.push_back(ZqEffectCacheVertexState{{}, nullptr, nullptr, 0, i});
    states[1].mLastUsedFrame = 150;  // used 50 frames ago: kept
    states[2].mLastUsedFrame = 900;  // ahead of the completed frame: counts as used now
    ZqEffectCache::UpdateRenderThread(0, 200);
    EXPECT_EQ(states.size(), 500u);  // 32 steps: two kept, thirty gone
    EXPECT_EQ(states[0].mKey, 1u);
    EXPECT_EQ(states[1].mKey, 2u);
    ZqEffectCache::UpdateRenderThread(0, 200);
    EXPECT_EQ(states.size(), 500u);  // below 512: nothing more
}

// A program that can never be built is tried three times, then given up; the frame that waited for it
// still goes ahead.
TEST_F(EffectCacheTest, AProgramThatAlwaysFailsStopsAfterThreeAttemptsAndTheFrameExecutes) {
    StartJobs();
    ShaderPack::Package package;
    package.mShaders = {EctShader(1, "pixel")};
    package.mPrograms = {EctProgram(eEffectType_SceneText, {}, 1, {EctPass(-1, 0)})};
    ASSERT_TRUE(Load(package));
    LinearHeap heap(4096);
    RenderFrameUpdateList list(heap, 1);
    const ZqEffectCacheVariantRef ref =
        ZqEffectCache::GetVariantRef(list, 1, eEffectType_SceneText, {}, {}, eBlendMode_Normal, eEffectQuality_Low);
    ASSERT_TRUE(ref);
    RenderUpdateListResult result;
    int rounds = 0;
    while (list.BeginFrame(result, eRenderFrameWait_Block, 1) != 0 && rounds < 10) {
        list.ResubmitFailedJobs();
        ++rounds;
    }
    EXPECT_EQ(rounds, 3);
    EXPECT_EQ(ref.mpProgram->mStatus, eProgramStatus_Failed);
    EXPECT_EQ(ref.mpProgram->mFailures, ZqEffectCacheProgram::kMaxFailures);
    // A later frame neither submits nor waits for it.
    RenderFrameUpdateList next(heap, 2);
    EXPECT_EQ(ZqEffectCache::GetVariantRef(next, 2, eEffectType_SceneText, {}, {}, eBlendMode_Normal,
                                           eEffectQuality_Low),
              ref);
    EXPECT_EQ(next.GetPendingJobOwnerWaits(), 0);
}

// The render thread's eviction runs just after the lookup has found a built program that was idle for long
// and moved it in the use order. The lookup for a frame marks the program used by that frame while still
// holding the lock, so the eviction waits and then leaves it: the frame draws it.
TEST_F(EffectCacheTest, AVariantHandedOutForAFrameIsNotEvictedUnderIt) {
    ShaderPack::Package package;
    package.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 1, {})};
    ASSERT_TRUE(Load(package));
    ZqEffectCacheProgram* program = Context().mPrograms[eProgramStatus_NotBuilt].mpHead;
    ASSERT_NE(program, nullptr);
    ZqEffectCacheInternal::SetProgramStatus(Context(), *program, eProgramStatus_Built);
    program->mLastUsedFrame = 1;  // idle past the eviction age by frame 10000

    static std::atomic<bool> sEvicted;
    static std::thread* spRender;
    sEvicted = false;
    std::thread render;
    spRender = &render;
    ZqEffectCacheInternal::spAfterGetProgram = [](ZqEffectCacheProgram*) {
        ZqEffectCacheInternal::spAfterGetProgram = nullptr;
        *spRender = std::thread([] {
            ZqEffectCache::UpdateRenderThread(10000, 0);
            sEvicted = true;
        });
        // The render thread gets its turn: it finishes unless the lookup still holds the program lock.
        for (int i = 0; i < 100 && !sEvicted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    LinearHeap heap(4096);
    RenderFrameUpdateList list(heap, 10000);
    const ZqEffectCacheRef ref = ZqEffectCache::GetRef(eEffectType_SceneSimple, {}, 0, eEffectQuality_Low);
    const ZqEffectCacheVariantRef variant = ZqEffectCache::GetVariantRef(list, 10000, ref, {}, eBlendMode_Normal);
    ZqEffectCacheInternal::spAfterGetProgram = nullptr;
    if (render.joinable()) render.join();
    EXPECT_EQ(variant.mpProgram, program);
    EXPECT_EQ(program->mStatus, eProgramStatus_Built) << "the program handed out for the frame was evicted";
    EXPECT_EQ(program->mLastUsedFrame.load(), 10000u);
}

// A program being evicted is busy: lookups answer null, preload and resubmission leave it alone.
TEST_F(EffectCacheTest, AProgramBeingEvictedIsNeitherFoundNorSubmitted) {
    ShaderPack::Package package;
    package.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 1)};
    ASSERT_TRUE(Load(package));
    ZqEffectCacheProgram* program = Find(eEffectType_SceneSimple, {}, eEffectQuality_Low);
    ASSERT_NE(program, nullptr);
    ZqEffectCacheInternal::SetProgramStatus(Context(), *program, eProgramStatus_Evicting);
    EXPECT_EQ(EctListed(eProgramStatus_NotBuilt), 0);
    EXPECT_EQ(Find(eEffectType_SceneSimple, {}, eEffectQuality_Low), nullptr);
    ZqEffectCache::Preload(eEffectType_SceneSimple, {}, 0.0f, eEffectQuality_Low);
    EXPECT_FALSE(ZqEffectCacheInternal::ProgramResubmitFailedJob(program, &Context()));
    EXPECT_EQ(program->mStatus, eProgramStatus_Evicting);
    EXPECT_TRUE(program->IsJobFinished());
    ZqEffectCacheInternal::SetProgramStatus(Context(), *program, eProgramStatus_NotBuilt);
}

// A program may wait for more shader creations than one combination takes: every handle counts, whichever
// chunk it lands in.
TEST_F(EffectCacheTest, WaitsBeyondSixteenHandlesAreCombinedInChunks) {
    for (size_t count : {size_t(15), size_t(16), size_t(17), size_t(33)}) {
        for (size_t failing = 0; failing + 1 < count; failing += 7) {
            SCOPED_TRACE(testing::Message() << count << " handles, failing " << failing);
            std::vector<JobHandleBase> handles(count, JobHandleBase::_GetStaticHandle(eJobResult_Success));
            handles[failing] = JobHandleBase::_GetStaticHandle(eJobResult_Failed);
            handles.back() = JobHandleBase::_GetStaticHandle(eJobResult_OutOfMemory);
            const JobHandleBase combined = ZqEffectCacheInternal::CombineWaits(handles.data(), handles.size());
            EXPECT_TRUE(JobHandleBase::IsFinished(combined));
            EXPECT_EQ(JobHandleBase::GetResult(combined), eJobResult_OutOfMemory);
            handles.back() = JobHandleBase::_GetStaticHandle(eJobResult_Success);
            EXPECT_EQ(JobHandleBase::GetResult(ZqEffectCacheInternal::CombineWaits(handles.data(), handles.size())),
                      eJobResult_Failed);
        }
    }
}

// ---- On the headless context

// The platform on the context, the job scheduler whose render jobs create the programs (their GL work runs
// on this thread, which holds the context), and the effect cache.
class EffectCacheOnContext : public RenderJobsOnContext {
protected:
    void TearDown() override {
        mpConsole.reset();
        RenderJobsOnContext::TearDown();
    }
    void Start() {
        StartWithJobs(true);
        mpConsole = std::make_unique<RenderConsoleCapture>();
    }
    ZqEffectCacheContext& Context() { return *ZqEffectCacheInternal::GetContext(); }
    bool Load(const ShaderPack::Package& package) {
        mBytes.push_back(std::make_unique<std::vector<uint8_t>>(ShaderPack::Container(ShaderPack::Content(package))));
        const Ptr<DataStream> stream =
            DataStreamFactory::CreateMemoryStream(Symbol("gl.zqfxpack"), mBytes.back()->data(), mBytes.back()->size());
        return ZqEffectCacheInternal::LoadPackage(Context(), stream, "gl.zqfxpack");
    }
    ZqEffectCacheProgram* Find(ZqEffectType type) {
        const ZqEffectCacheRef ref = ZqEffectCache::GetRef(type, {}, 0, eEffectQuality_Low);
        return ZqEffectCacheInternal::GetProgram(Context(), ref, {}, false);
    }
    // Looks the variant up for a frame and lets the frame wait for it (resubmitting failed builds).
    ZqEffectCacheVariantRef Build(ZqEffectType type, unsigned frame, int* rounds = nullptr,
                                  const ZqEffectDynamicFeatures& features = {}) {
        RenderFrameUpdateList list(mHeap, frame);
        const ZqEffectCacheVariantRef ref =
            ZqEffectCache::GetVariantRef(list, frame, type, {}, features, eBlendMode_Normal, eEffectQuality_Low);
        RenderUpdateListResult result;
        int tries = 0;
        while (list.BeginFrame(result, eRenderFrameWait_Block, frame) != 0 && tries < 10) {
            list.ResubmitFailedJobs();
            ++tries;
        }
        if (rounds) *rounds = tries;
        return ref;
    }

    std::unique_ptr<RenderConsoleCapture> mpConsole;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> mBytes;
    LinearHeap mHeap{16384};
};

// A clip-space quad as a mesh vertex state: one buffer of float3 positions.
struct EctQuad {
    Ptr<ZqMeshBuffer> mpBuffer = new ZqMeshBuffer();
    Ptr<ZqMeshVertexState> mpState = new ZqMeshVertexState();

    EctQuad(float x0, float y0, float x1, float y1) { FillClipSpaceQuad(mpBuffer, *mpState, x0, y0, x1, y1); }
};

// Camera and object parameter buffers at identity (frame memory comes uncleared).
void EctIdentityCameraAndObject(float* camera, float* object) {
    std::memset(camera, 0, sizeof(ZqEffectParameter_BufferCamera));
    std::memset(object, 0, sizeof(ZqEffectParameter_BufferObject));
    for (int i = 0; i < 4; ++i) camera[i * 5] = 1.0f;
    for (int i = 0; i < 3; ++i) object[i * 5] = 1.0f;
}

// Draws `quad` as a triangle fan through `inst` (its parameters and state already set) with the variant `ref`
// on the bound target cleared to black; `frame` is the bound state's frame.
void EctDrawQuadOnBlack(ZqRenderInst& inst, const EctQuad& quad, const ZqEffectCacheVariantRef& ref, LinearHeap& heap,
                        uint32_t frame = 0) {
    inst.mpVertexState = quad.mpState.get();
    inst.mEffectRef = ref;
    inst.DrawPrimitive(eGFXPlatformPrimitive_TriangleFan, 0, 2, 1);
    inst.SetIndexRange(0, 3);
    ZqRenderInstManager manager;
    manager.AddRenderInst(&inst);
    gGL.ClearColor(0, 0, 0, 1);
    gGL.Clear(GL_COLOR_BUFFER_BIT);
    ZqEffectParameterBoundState bound;
    bound.mRenderFrame = frame;
    ZqEffectDrawParams params;
    params.mpBoundState = &bound;
    manager.Execute(heap, params);
}

const char* const kEctVertex = "attribute vec4 A0_0;\nvoid main(){gl_Position=vec4(A0_0.xyz,1.0);}\n";
const char* const kEctPixel = "uniform vec4 U10_0;\nvoid main(){gl_FragColor=U10_0;}\n";

ShaderPack::Shader EctGLShader(bool pixel, const char* text) {
    ShaderPack::Shader shader;
    shader.mKind = pixel ? 1 : 0;
    if (pixel) shader.mParameters[0] = 1u << eEffectParameter_BufferSimple;
    std::vector<std::pair<uint16_t, uint16_t>> buffers;
    if (pixel) buffers.push_back({eEffectParameter_BufferSimple, 16});
    shader.mCode = ShaderPack::ShaderCode(text, pixel, shader.mParameters, buffers);
    return shader;
}

TEST_F(EffectCacheOnContext, ProgramsAreBuiltOnceByJobsDrawnWhenBuiltAndEvictedWhenIdle) {
    Start();
    ShaderPack::Package package;
    package.mShaders = {EctGLShader(false, kEctVertex), EctGLShader(true, kEctPixel)};
    package.mPrograms = {EctProgram(eEffectType_SceneSimple, {}, 1, {EctPass(0, 1)}),
                         EctProgram(eEffectType_SceneSimple_Texture, {}, 1, {EctPass(0, 1)}),
                         EctProgram(eEffectType_SceneText, {}, 1, {EctPass(-1, 1)})};
    // Sampler overrides: slot 3 takes them when the program is bound; slot 53 lies past the table.
    package.mPrograms[0].mSamplers = {{3, 0x100, 0x1FF}, {53, 0x1, 0xF}};
    ASSERT_TRUE(Load(package));
    GLRecorder recorder;
    const ZqEffectCacheVariantRef simple = Build(eEffectType_SceneSimple, 100);
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple.mpProgram->mStatus, eProgramStatus_Built);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::CompileShader).size(), 2u);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::LinkProgram).size(), 1u);
    const std::thread::id owner = std::this_thread::get_id();
    for (const GLRecordedCall& call : recorder.Calls()) EXPECT_EQ(call.mThread, owner) << call.Name();

    ZqEffectCacheVariantDesc desc;
    EXPECT_FALSE(ZqEffectCache::GetDesc(desc, ZqEffectCacheVariantRef{}));
    ASSERT_TRUE(ZqEffectCache::GetDesc(desc, simple));
    EXPECT_EQ(desc.mPassCount, 1u);
    EXPECT_TRUE(desc.mParameters.Test(eEffectParameter_BufferSimple));

    // The same two shaders: nothing compiled again. A preload starts the build without a frame.
    ZqEffectCache::Preload(eEffectType_SceneSimple_Texture, {}, 0.0f, eEffectQuality_Low);
    const ZqEffectCacheVariantRef preloaded{Find(eEffectType_SceneSimple_Texture)};
    ASSERT_TRUE(preloaded);
    EXPECT_NE(preloaded.mpProgram->mStatus, eProgramStatus_NotBuilt);
    EXPECT_EQ(preloaded.mpProgram->WaitJob(), eJobResult_Success);
    const ZqEffectCacheVariantRef texture = Build(eEffectType_SceneSimple_Texture, 100);
    EXPECT_EQ(texture, preloaded);
    EXPECT_EQ(texture.mpProgram->mStatus, eProgramStatus_Built);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::CompileShader).size(), 2u);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::LinkProgram).size(), 2u);
    EXPECT_EQ(simple.mpProgram->mpPasses[0].mpShaders[0]->mUserCount.load(), 2);

    // No first shader: failed (and given up after its retries).
    const ZqEffectCacheVariantRef text = Build(eEffectType_SceneText, 100);
    EXPECT_EQ(text.mpProgram->mStatus, eProgramStatus_Failed);

    // Drawing: only a built program's existing pass.
    EctQuad quad(-1, -1, 1, 1);
    ZqEffectParameterBoundState bound;
    ZqEffectDrawParams params;
    params.mpBoundState = &bound;
    ZqEffectCacheInternal::DrawCall call;
    call.mpVertexState = quad.mpState.get();
    call.mRenderState = FlatState();
    call.mPrimitiveType = eGFXPlatformPrimitive_TriangleFan;
    call.mPrimitiveCount = 2;
    call.mInstanceCount = 1;
    call.mMaxIndex = 3;
    call.mVariant = simple;
    bound.mSamplers[3].mOverrideValues = ZqSamplerStateBlock(0x7);
    const size_t usesBefore = recorder.CallsOf(GLEntryPointId::UseProgram).size();
    EXPECT_TRUE(ZqEffectCacheInternal::DrawPass(call, params));
    EXPECT_EQ(Context().mVertexStates.size(), 1u);
    EXPECT_EQ(bound.mpProgram, simple.mpProgram->mpPasses[0].mpProgram);
    EXPECT_EQ(bound.mSamplers[3].mOverrideValues.mData, 0x100u);
    EXPECT_EQ(bound.mSamplers[3].mOverrideMask.mData, 0x1FFu);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::UseProgram).size(), usesBefore + 1);
    EXPECT_TRUE(ZqEffectCacheInternal::DrawPass(call, params));  // bound already: not bound again
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::UseProgram).size(), usesBefore + 1);
    call.mPass = 1;
    EXPECT_FALSE(ZqEffectCacheInternal::DrawPass(call, params));
    call.mPass = 0;
    call.mVariant = text;
    EXPECT_FALSE(ZqEffectCacheInternal::DrawPass(call, params));
    {
        CriticalSectionGuard lock(&Context().mProgramLock);
        ZqEffectCacheInternal::SetProgramStatus(Context(), *texture.mpProgram, eProgramStatus_Building);
    }
    call.mVariant = texture;
    EXPECT_FALSE(ZqEffectCacheInternal::DrawPass(call, params));
    {
        CriticalSectionGuard lock(&Context().mProgramLock);
        ZqEffectCacheInternal::SetProgramStatus(Context(), *texture.mpProgram, eProgramStatus_Built);
    }

    // Last used on frame 100: kept while the safe frame is below 700, evicted at 700, built again on lookup.
    texture.mpProgram->mLastUsedFrame = 100;
    ZqEffectCache::UpdateRenderThread(699, 0);
    EXPECT_EQ(simple.mpProgram->mStatus, eProgramStatus_Built);
    recorder.Clear();
    ZqEffectCache::UpdateRenderThread(700, 0);
    EXPECT_EQ(simple.mpProgram->mStatus, eProgramStatus_NotBuilt);
    EXPECT_EQ(texture.mpProgram->mStatus, eProgramStatus_NotBuilt);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::DeleteProgram).size(), 2u);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::DeleteShader).size(), 2u);  // no pass uses them now
    EXPECT_EQ(simple.mpProgram->mpPasses[0].mpProgram, nullptr);
    const ZqEffectCacheVariantRef again = Build(eEffectType_SceneSimple, 800);
    EXPECT_EQ(again, simple);
    EXPECT_EQ(simple.mpProgram->mStatus, eProgramStatus_Built);
    EXPECT_EQ(recorder.CallsOf(GLEntryPointId::CompileShader).size(), 2u);
    // The mesh state's platform vertex states go with it.
    ZqEffectCache::ClearGFXVertexState(*quad.mpState);
    EXPECT_TRUE(Context().mVertexStates.empty());
}

// The game's own package, found at start-up in the shipped data: a SceneSimple quad pushed as a render
// instance and drawn by the pass manager has its colour inside and the clear colour outside.
TEST_F(EffectCacheOnContext, TheGamePackageDrawsASceneSimpleQuadThroughRenderInstances) {
    Start();
    ResourceFinder::Initialize();
    EctPackageLocation shipped("ect_game");
    shipped.Add("GameShaders.zqfxpack", testsupport::GamePackageBytes());
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("ect_game"), 0, Ptr<ResourceLogicalLocation>(&shipped));
    ResourceShippedLocations::Add(Symbol("ect_game"), 0);
    ZqEffectCache::InitializeResources();
    ResourceShippedLocations::Clear();
    ResourceFinder::GetMasterLocator()->ClearSets();

    const ZqEffectCacheVariantRef ref = Build(eEffectType_SceneSimple, 1);
    ASSERT_TRUE(ref);
    ASSERT_EQ(ref.mpProgram->mStatus, eProgramStatus_Built);

    // Camera and object at identity; the colour 51/255, 102/255, 204/255.
    LinearHeap frameHeap(16384);
    ZqEffectParameterTypes types;
    types.Set(eEffectParameter_BufferCamera);
    types.Set(eEffectParameter_BufferObject);
    types.Set(eEffectParameter_BufferSimple);
    ZqRenderInst inst;
    ZqEffectParameterGroup* group = inst.mParameters.AllocateParametersWithBuffer(frameHeap, types);
    ASSERT_NE(group, nullptr);
    auto* camera = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferCamera));
    auto* object = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferObject));
    auto* simple = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferSimple));
    ASSERT_TRUE(camera && object && simple);
    EctIdentityCameraAndObject(camera, object);
    simple[0] = 51 / 255.0f;
    simple[1] = 102 / 255.0f;
    simple[2] = 204 / 255.0f;
    simple[3] = 1.0f;
    EctQuad quad(-0.5f, -0.5f, 0.5f, 0.5f);
    inst.mRenderState = FlatState();
    EctDrawQuadOnBlack(inst, quad, ref, frameHeap);
    EXPECT_TRUE(GLRectHasColor(20, 20, 24, 24, {51, 102, 204, 255}));
    EXPECT_TRUE(GLRectHasColor(0, 0, 64, 12, {0, 0, 0, 255}));
    EXPECT_TRUE(GLRectHasColor(0, 52, 64, 12, {0, 0, 0, 255}));
}

// The mesh pass programs of the game's package build on the context: every pass type plain, skinned and
// skinned with one bone (Mesh also with its light maps), with no dynamic feature and with every feature the batches ask for, both qualities.
TEST_F(EffectCacheOnContext, TheGamePackageMeshPassProgramsBuild) {
    Start();
    ASSERT_TRUE(Load(testsupport::GamePackage()));
    unsigned frame = 1;
    for (const ShaderPack::MeshPassSource& source : ShaderPack::GameMeshPassSources()) {
        for (int q = 0; q < eEffectQuality_Count; ++q) {
            for (int combination = 0; combination < 9; ++combination) {
                const int skinning = combination % 3;
                if (combination >= 3 && source.mType != eEffectType_Mesh) break;  // light maps: Mesh only
                ZqEffectStaticFeatures statics;
                if (skinning >= 1) statics.Set(eEffectFeature_SKINNING_ON);
                if (skinning == 2) statics.Set(eEffectFeature_SKINNING_SINGLE);
                if (combination >= 3) statics.Set(eEffectFeature_LGT_TEXTURE);
                if (combination >= 6) statics.Set(eEffectFeature_STATIC_SHADOW_TEXTURE);
                for (bool all : {false, true}) {
                    const ZqEffectDynamicFeatures dynamic =
                        all ? EctDynamic({31, 32, 33, 36, 37, 40, 41}) : ZqEffectDynamicFeatures();
                    SCOPED_TRACE(testing::Message() << source.mType << " q" << q << " statics " << combination << " " << all);
                    ++frame;
                    RenderFrameUpdateList list(mHeap, frame);
                    const ZqEffectCacheVariantRef ref = ZqEffectCache::GetVariantRef(
                        list, frame, source.mType, statics, dynamic, eBlendMode_Normal, ZqEffectQuality(q));
                    ASSERT_TRUE(ref);
                    RenderUpdateListResult result;
                    for (int tries = 0; tries < 10 && list.BeginFrame(result, eRenderFrameWait_Block, frame) != 0; ++tries)
                        list.ResubmitFailedJobs();
                    EXPECT_EQ(ref.mpProgram->mStatus, eProgramStatus_Built);
                    mHeap.FreeAll();
                }
            }
        }
    }
}

// The lit mesh draw: a white quad facing a point light in front is brighter than with the light off, and
// darker again with the light behind it; the corners keep the clear colour.
TEST_F(EffectCacheOnContext, TheMeshMainDrawIsLitByAPointLightInFront) {
    Start();
    ZqRenderStateBlock::Initialize();
    ASSERT_TRUE(Load(testsupport::GamePackage()));
    const RenderDevice::GLSurfaceFormat savedFormat = RenderDevice::smGLSurfaceFormat[eSurface_ARGB8];
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = {GL_UNSIGNED_INT_8_8_8_8_REV, GL_BGRA, GL_RGBA8};
    ZqTexture white;
    {
        ZqTextureBase::CreateParams create;
        create.mSurfaceFormat = eSurface_ARGB8;
        create.mWidth = create.mHeight = 1;
        create.mNumMipLevels = 1;
        ASSERT_TRUE(white.CreateTexture(create));
        ZqTextureBase::LockParams lockParams;
        lockParams.mbWriteAccess = true;
        ZqTextureBase::LockContext lock;
        auto* texel = static_cast<uint32_t*>(white.Lock(lock, lockParams));
        ASSERT_NE(texel, nullptr);
        *texel = 0xFFFFFFFFu;
        white.Unlock(lock);
        white.mSamplerState.mData = 0x11;  // repeat, unfiltered: one level is complete
    }
    // Normals toward -z, where the light stands in front.
    EctQuad quad(-0.5f, -0.5f, 0.5f, 0.5f);
    Ptr<ZqMeshBuffer> normals = new ZqMeshBuffer();
    {
        const float n[12] = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
        GFXPlatformBufferParams params;
        params.mBufferUsage = eGFXPlatformBuffer_Vertex;
        params.mpInitialData = n;
        params.mSize = sizeof n;
        normals->mpGFXBuffer = GFXPlatform::CreateBuffer(params);
        normals->mStride = 12;
        normals->mCount = 4;
        ZqMeshVertexState& state = *quad.mpState;
        state.mpVertexBuffer[1] = normals;
        state.mVertexBufferCount = 2;
        GFXPlatformAttributeParams& normal = state.mAttributes[1];
        normal.mAttribute = eGFXPlatformAttribute_Normal;
        normal.mFormat = eGFXPlatformVertexFormat_Float3;
        normal.mBufferIndex = 1;
        state.mAttributeCount = 2;
    }
    // Returns the centre pixel's red channel (the picture is grey) after drawing with the light at z.
    auto draw = [&](bool light, float z, unsigned frame) {
        ZqEffectDynamicFeatures features;
        if (light) features.Set(eEffectFeature_VAR_DIFFUSE_LIGHT);
        const ZqEffectCacheVariantRef ref = Build(eEffectType_Mesh, frame, nullptr, features);
        if (!ref || ref.mpProgram->mStatus != eProgramStatus_Built) return -1;
        LinearHeap heap(65536);
        ZqEffectParameterTypes types;
        for (int t : {eEffectParameter_BufferCamera, eEffectParameter_BufferObject, eEffectParameter_BufferBatch,
                      eEffectParameter_BufferLights, eEffectParameter_SamplerMaterialInput0})
            types.Set(ZqEffectParameterType(t));
        ZqRenderInst inst;
        ZqEffectParameterGroup* group = inst.mParameters.AllocateParametersWithBuffer(heap, types);
        if (group == nullptr) return -1;
        auto* camera = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferCamera));
        auto* object = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferObject));
        auto* batch = static_cast<float*>(group->GetParameterBufferData(eEffectParameter_BufferBatch));
        auto* lights = static_cast<ZqEffectParameter_BufferLights*>(group->GetParameterBufferData(eEffectParameter_BufferLights));
        EctIdentityCameraAndObject(camera, object);
        std::memset(batch, 0, sizeof(ZqEffectParameter_BufferBatch));
        ZqEffectLightsUtil::SetConstantColor(*lights, Color(0.1f, 0.1f, 0.1f, 1.0f));  // ambient
        const int lane = 3;  // slot 0
        lights->sLightPositionZ[lane] = z;
        lights->sLightMinDistance[lane] = 1.0f;  // full light up to 10 units
        lights->sLightInvDeltaDistance[lane] = -0.1f;
        lights->sLightWrapAroundA[lane] = 1.0f;
        lights->sLightColorR[lane] = lights->sLightColorG[lane] = lights->sLightColorB[lane] = 0.8f;
        group->SetTexture(eEffectParameter_SamplerMaterialInput0, &white);
        inst.mRenderState = ZqRenderStateBlock::kDefault;
        inst.mRenderState.InternalSetRenderState(eRenderState_CullMode, 0);
        inst.mRenderState.InternalSetRenderState(eRenderState_DepthTest, 0);
        EctDrawQuadOnBlack(inst, quad, ref, heap, frame);
        uint8_t pixel[4] = {};
        gGL.ReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        EXPECT_TRUE(GLRectHasColor(0, 0, 8, 8, {0, 0, 0, 255}));
        mHeap.FreeAll();
        return int(pixel[0]);
    };
    const int off = draw(false, -2.0f, 2);
    const int front = draw(true, -2.0f, 3);
    const int behind = draw(true, 2.0f, 4);
    RenderDevice::smGLSurfaceFormat[eSurface_ARGB8] = savedFormat;
    EXPECT_NEAR(off, 26, 2);  // the ambient 0.1
    EXPECT_GE(front - off, 150);  // the light adds 0.8 less its fall-off over 2 units
    EXPECT_NEAR(behind, off, 2);
}

}  // namespace

