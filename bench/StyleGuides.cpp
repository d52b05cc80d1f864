// Style guide lookups: a palette class found by its last alternate name beside a plain case-insensitive scan
// of the same names, and the mapper's replacement lookup beside its fixed costs (the key's CRC-64 and one
// handle-cache lookup).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "acting/StyleGuide.h"
#include "acting/StyleGuideMapper.h"
#include "foundation/text/CRC64.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/HandleObjectInfoCache.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

constexpr int kClasses = 20;
constexpr int kAlternates = 3;

void Setup() {
    static const bool started = [] {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        MetaClassDescription_Typed<StyleGuide>::GetMetaClassDescription();
        return true;
    }();
    (void)started;
}

void FillGuide(StyleGuide& guide) {
    for (int c = 0; c < kClasses; ++c) {
        ActingPaletteClass* paletteClass = guide.AddPaletteClass(true);
        paletteClass->mName = String::Format("Class Name %02d", c);
        for (int a = 0; a < kAlternates; ++a)
            paletteClass->mAlternateNames.Push_Back(String::Format("Alternate Name %02d-%d", c, a));
    }
}

const String& Wanted() {
    static const String name = String::Format("alternate name %02d-%d", kClasses - 1, kAlternates - 1);
    return name;
}

void BM_StyleGuideFindPaletteClass(benchmark::State& state) {
    Setup();
    StyleGuide guide;
    FillGuide(guide);
    const String& wanted = Wanted();
    for (auto _ : state) benchmark::DoNotOptimize(guide.FindPaletteClass(wanted));
}
BENCHMARK(BM_StyleGuideFindPaletteClass)->UseRealTime();

// The same names in the same order, compared one by one.
void BM_BaselineEquivalentNameScan(benchmark::State& state) {
    Setup();
    std::vector<String> names;
    for (int c = 0; c < kClasses; ++c) names.push_back(String::Format("Class Name %02d", c));
    for (int c = 0; c < kClasses; ++c)
        for (int a = 0; a < kAlternates; ++a) names.push_back(String::Format("Alternate Name %02d-%d", c, a));
    const String& wanted = Wanted();
    for (auto _ : state) {
        const String* found = nullptr;
        for (const String& name : names)
            if (name.IsEquivalentTo(wanted)) {
                found = &name;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_BaselineEquivalentNameScan)->UseRealTime();

VH_BENCH_RATIO("BM_StyleGuideFindPaletteClass/real_time", "BM_BaselineEquivalentNameScan/real_time", 0.8);

PropertySet* BenchPreferences() {
    static PropertySet* prefs = [] {
        auto* set = new PropertySet();
        set->SetKeyValue<String>(Symbol("Style Guide Override Map"), String("bench.sgm"));
        return set;
    }();
    return prefs;
}

void BM_StyleGuideMapperGetOverriddenStyle(benchmark::State& state) {
    Setup();
    EngineProperties::InstallPreferencesGetter(&BenchPreferences);
    auto* mapper = new StyleGuideMapper();
    for (int i = 0; i < 16; ++i) {
        Handle<StyleGuide> key;
        key = Symbol(String::Format("guide%02d.style", i));
        mapper->mStyleGuideMap[key] = key;
    }
    const MetaClassDescription* type = MetaClassDescription_Typed<StyleGuideMapper>::GetMetaClassDescription();
    Handle<StyleGuideMapper> held(
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("bench.sgm")), mapper, type));
    Handle<StyleGuide> guide;
    guide = Symbol("guide07.style");
    for (auto _ : state) benchmark::DoNotOptimize(StyleGuideMapper::GetOverriddenStyle(guide));
    EngineProperties::InstallPreferencesGetter(nullptr);
}
BENCHMARK(BM_StyleGuideMapperGetOverriddenStyle)->UseRealTime();

void BM_BaselineKeyCrcAndFindCachedObject(benchmark::State& state) {
    Setup();
    PropertySet* set = new PropertySet();
    const MetaClassDescription* type = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    Handle<PropertySet> held(
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("bench-cached.prop")), set, type));
    const ResourceAddress address(Symbol("bench-cached.prop"));
    const char* key = "Style Guide Override Map";
    for (auto _ : state) {
        benchmark::DoNotOptimize(CRC64_CaseInsensitive(0, key));
        benchmark::DoNotOptimize(HandleObjectInfoCache::smSingleton->FindCachedObject(address));
    }
}
BENCHMARK(BM_BaselineKeyCrcAndFindCachedObject)->UseRealTime();

}  // namespace VH_BENCH_UNIT
