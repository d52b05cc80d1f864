// Acting values read through their inheritance chain beside a plain property-set read, the stored form of
// a palette class beside the default serializer over the same members, acting tags parsed beside splitting
// the same phrases alone, the agent map's checksum beside zlib's crc32 of the same bytes, and the per-frame
// sweep of the idle slots' palette class statuses beside one empty virtual call per status.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "acting/Acting.h"
#include "acting/ActingCommand.h"
#include "acting/AgentMap.h"
#include "acting/StyleGuide.h"
#include "acting/ActingPaletteClass.h"
#include "acting/PaletteClassStatus.h"
#include "support/HeapCount.h"
#include "support/OpaqueObjects.h"
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "foundation/text/CRC32.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/properties/EngineProperties.h"
#include "resource/HandleObjectInfoCache.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/EngineStart.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

void Setup() {
    static const bool started = [] {
        vhbench::StartHeapsAndStoredForms();
        vhbench::StartHandleCache();
        MetaClassDescription_Typed<ActingPaletteClass>::GetMetaClassDescription();
        MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
        return true;
    }();
    (void)started;
}

// A resource whose "Priority" lives three levels up: resource -> palette -> class -> guide.
void BM_ActingResourceGetPriority(benchmark::State& state) {
    Setup();
    ActingOverridablePropOwner guide;
    guide.CreateKeys();
    guide.SetPriority(10);
    ActingPaletteClass paletteClass;
    paletteClass.SetRuntimePropertyParent(guide.GetOverridableValuesHandle());
    ActingPalette* palette = paletteClass.AddPalette();
    ActingResource* resource = palette->AddResource(Symbol(), nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(resource->GetPriority());
}
BENCHMARK(BM_ActingResourceGetPriority)->UseRealTime();

void BM_BaselinePropertySetGetKeyValue(benchmark::State& state) {
    Setup();
    ActingOverridablePropOwner guide;
    guide.CreateKeys();
    guide.SetPriority(10);
    PropertySet& set = *guide.mpOverridableValues;
    for (auto _ : state) {
        int32_t value = 0;
        set.GetKeyValue<int32_t>(Acting::kPriorityKey, value);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_BaselinePropertySetGetKeyValue)->UseRealTime();

constexpr int kPalettes = 20;
constexpr int kResources = 8;
constexpr int kGroups = 5;

void Fill(ActingPaletteClass& c) {
    c.mName = "bench class";
    c.SetPriority(3);
    for (int g = 1; g < kGroups; ++g) c.AddActingPaletteGroup(String());
    for (int p = 0; p < kPalettes; ++p) {
        ActingPalette* palette = c.AddPalette();
        palette->mGroupMembershipUID = c.mPaletteGroupPtrs[p % kGroups]->miUniqueID;
        palette->SetFadeInOut(0.5f);
        for (int r = 0; r < kResources; ++r) palette->AddResource(Symbol(), nullptr);
    }
}

MetaOpResult Default(void* object, const MetaClassDescription* type, MetaStream& stream) {
    return Meta::MetaOperation_SerializeAsync(object, type, nullptr, &stream);
}

// The same members through the default serializer alone: the class's own members, then each palette's with
// its resources, then each group, into objects made beforehand.
void SerializeMembers(ActingPaletteClass& c, MetaStream& stream) {
    const MetaClassDescription* classType = MetaClassDescription_Typed<ActingPaletteClass>::GetMetaClassDescription();
    const MetaClassDescription* paletteType = MetaClassDescription_Typed<ActingPalette>::GetMetaClassDescription();
    const MetaClassDescription* resourceType = MetaClassDescription_Typed<ActingResource>::GetMetaClassDescription();
    const MetaClassDescription* groupType = MetaClassDescription_Typed<ActingPaletteGroup>::GetMetaClassDescription();
    Default(&c, classType, stream);
    for (int p = 0; p < c.mPalettePtrs.GetSize(); ++p) {
        ActingPalette* palette = c.mPalettePtrs[p].get();
        Default(palette, paletteType, stream);
        for (int r = 0; r < palette->mResourcePtrs.GetSize(); ++r) Default(palette->mResourcePtrs[r], resourceType, stream);
    }
    for (int g = 0; g < c.mPaletteGroupPtrs.GetSize(); ++g) Default(c.mPaletteGroupPtrs[g].get(), groupType, stream);
}

template <class F>
std::vector<uint8_t> Written(F write) {
    Setup();
    Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("bench-acting"), 0x40000, nullptr);
    {
        MetaStream stream;
        stream.Attach(target, eMetaStream_Write, MetaStreamParams{});
        write(stream);
        stream.Close();
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(target->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    target->Read(op);
    return bytes;
}

void BM_ActingPaletteClassRead(benchmark::State& state) {
    ActingPaletteClass source;
    Setup();
    Fill(source);
    const std::vector<uint8_t> bytes = Written([&](MetaStream& stream) {
        PerformMetaOperation(&source, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    });
    for (auto _ : state) {
        ActingPaletteClass c;
        MetaStream stream;
        stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench"), const_cast<uint8_t*>(bytes.data()),
                                                            bytes.size()),
                      eMetaStream_Read, MetaStreamParams{});
        PerformMetaOperation(&c, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        PerformMetaOperation(&c, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &stream);
        benchmark::DoNotOptimize(c.mPalettePtrs.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ActingPaletteClassRead)->UseRealTime();

void BM_BaselineDefaultSerializerRead(benchmark::State& state) {
    ActingPaletteClass source;
    Setup();
    Fill(source);
    const std::vector<uint8_t> bytes = Written([&](MetaStream& stream) { SerializeMembers(source, stream); });
    for (auto _ : state) {
        // The objects the read fills are made inside the loop, as the class serializer makes its own.
        ActingPaletteClass c;
        Fill(c);
        MetaStream stream;
        stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench"), const_cast<uint8_t*>(bytes.data()),
                                                            bytes.size()),
                      eMetaStream_Read, MetaStreamParams{});
        SerializeMembers(c, stream);
        benchmark::DoNotOptimize(c.mPalettePtrs.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_BaselineDefaultSerializerRead)->UseRealTime();

// ---- Acting tags

// A 100-entry agent map (AgentN plays ACTORN, all with the face guide "actors.style": happy, angry, "sad
// face") named by the preferences, made once.
PropertySet* gBenchPrefs = nullptr;
AgentMap* TagWorld() {
    static AgentMap* map = [] {
        Setup();
        auto* m = new AgentMap();
        for (int i = 0; i < 100; ++i) {
            const String agent = String::Format("Agent%d", i);
            m->MapActorToAgent(String::Format("ACTOR%d", i), agent);
            m->MapModelToAgent(String::Format("agent%d.d3dmesh", i), agent);
            m->MapGuideToAgent(String("actors.style"), agent);
        }
        const MetaClassDescription* mapType = MetaClassDescription_Typed<AgentMap>::GetMetaClassDescription();
        HandleObjectInfoCache::smSingleton->AddCachedObject(ResourceAddress(Symbol("bench.amap")), m,
                                                            mapType);
        auto* guide = new StyleGuide();
        for (const char* name : {"happy", "angry", "sad face"}) guide->AddPaletteClass(true)->mName = name;
        HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("actors.style")), guide,
            MetaClassDescription_Typed<StyleGuide>::GetMetaClassDescription());
        gBenchPrefs = new PropertySet();
        gBenchPrefs->SetKeyValue<String>(Symbol("Agent Map"), String("bench.amap"));
        gBenchPrefs->SetKeyValue<String>(Symbol("Actor to Agent Map"), String(""));
        EngineProperties::InstallPreferencesGetter([] { return gBenchPrefs; });
        return m;
    }();
    return map;
}

// 1,000 typical tags: looks, pauses, silent lines, stops, palette classes by speaker or named actor,
// modifiers, intensities, and a few with unmatched words.
std::vector<String> TagCorpus() {
    const char* forms[] = {"look at cam", "pause 2",          "happy",        "ACTOR%d angry",
                           "s 3.5",       "stop look",        "very happy",   "look at ACTOR%d",
                           "Intensity:2", "sad face",         "stop",         "immediately",
                           "alias 12",    "look towards cam", "ACTOR%d stop", "slowly turns happy"};
    std::vector<String> tags;
    for (int i = 0; i < 1000; ++i) tags.push_back(String::Format(forms[i % 16], (i * 7) % 100));
    return tags;
}

size_t SplitCount(const String& text) {
    size_t words = 0;
    const char* data = text.data();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (data[i] == ',' || data[i] == ' ')) ++i;
        const size_t start = i;
        while (i < text.size() && data[i] != ',' && data[i] != ' ') ++i;
        if (i > start) {
            String word(data + start, static_cast<String::size_type>(i - start));
            benchmark::DoNotOptimize(word.data());
            ++words;
        }
    }
    return words;
}

void BM_ActingInterpretCorpus(benchmark::State& state) {
    TagWorld();
    const std::vector<String> tags = TagCorpus();
    size_t words = 0;
    for (const String& tag : tags) words += SplitCount(tag);
    const uint64_t callsBefore = ActingCommand::ClassifierCalls();
    for (auto _ : state) {
        for (const String& tag : tags) {
            ActingCommand command(tag, String("ACTOR1"));
            benchmark::DoNotOptimize(command.mbValid);
        }
    }
    const double parses = static_cast<double>(state.iterations());
    state.counters["classifier_calls_per_word"] =
        static_cast<double>(ActingCommand::ClassifierCalls() - callsBefore) /
        (parses * static_cast<double>(words));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tags.size()));
}
BENCHMARK(BM_ActingInterpretCorpus)->UseRealTime();

void BM_BaselineSplitCorpus(benchmark::State& state) {
    const std::vector<String> tags = TagCorpus();
    for (auto _ : state)
        for (const String& tag : tags) benchmark::DoNotOptimize(SplitCount(tag));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * tags.size()));
}
BENCHMARK(BM_BaselineSplitCorpus)->UseRealTime();

void BM_AgentMapGetCRC(benchmark::State& state) {
    const AgentMap* map = TagWorld();
    for (auto _ : state) benchmark::DoNotOptimize(map->GetCRC());
}
BENCHMARK(BM_AgentMapGetCRC)->UseRealTime();

void BM_BaselineZlibCrc32(benchmark::State& state) {
    const AgentMap* map = TagWorld();
    std::string bytes;
    for (const auto& [key, entry] : map->maAgents) {
        bytes.append(entry.mzName.c_str(), entry.mzName.size());
        bytes.append(entry.mzActor.c_str(), entry.mzActor.size());
        for (const String& model : entry.mazModels) bytes.append(model.c_str(), model.size());
    }
    if (static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                    static_cast<uInt>(bytes.size()))) != map->GetCRC())
        state.SkipWithError("the checksums differ");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}
BENCHMARK(BM_BaselineZlibCrc32)->UseRealTime();

// The floor of the checksum: what any build must do, which is to visit every name where the map keeps it (the
// walk of the entries and their model sets, touching each name's bytes) and run the engine's own CRC32, whose
// values the checksum must give, over the same bytes (here already laid end to end).
void BM_FloorEngineCrc32(benchmark::State& state) {
    const AgentMap* map = TagWorld();
    std::string bytes;
    for (const auto& [key, entry] : map->maAgents) {
        bytes.append(entry.mzName.c_str(), entry.mzName.size());
        bytes.append(entry.mzActor.c_str(), entry.mzActor.size());
        for (const String& model : entry.mazModels) bytes.append(model.c_str(), model.size());
    }
    if (CRC32(0, bytes.data(), static_cast<uint32_t>(bytes.size())) != map->GetCRC())
        state.SkipWithError("the checksums differ");
    for (auto _ : state) {
        size_t touched = 0;
        for (const auto& [key, entry] : map->maAgents) {
            touched += static_cast<unsigned char>(entry.mzName.data()[0]) + entry.mzName.size();
            touched += static_cast<unsigned char>(entry.mzActor.data()[0]) + entry.mzActor.size();
            for (const String& model : entry.mazModels)
                touched += static_cast<unsigned char>(model.data()[0]) + model.size();
        }
        benchmark::DoNotOptimize(touched);
        benchmark::DoNotOptimize(CRC32(0, bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
}
BENCHMARK(BM_FloorEngineCrc32)->UseRealTime();

// 25 agents with a status in each of the four idle slots (active, without a controller): one frame of theirs,
// each status's periodic step and then the monitor's sweep for finished statuses, which must allocate nothing.
constexpr int kStatusAgents = 25;

void BM_PaletteClassStatusUpdate(benchmark::State& state) {
    Setup();
    static ActingPaletteClass idleClass;
    Handle<StyleGuide> noGuide;
    for (int agent = 0; agent < kStatusAgents; ++agent)
        for (int slot = 1; slot <= 4; ++slot)
            ActingPaletteClass::AgentTransitionPaletteClass(slot, String("Agent") + String(agent), noGuide,
                                                            Ptr<ActingPaletteClass>(&idleClass), false, -1, -1);
    std::vector<Periodic*> statuses;
    for (ActingPaletteClass::StatusMap* map :
         {&ActingPaletteClass::msPaletteClassStatusMap, &ActingPaletteClass::msPaletteClassStatusMap2,
          &ActingPaletteClass::msPaletteClassStatusMap3, &ActingPaletteClass::msPaletteClassStatusMap4})
        for (auto& [name, array] : *map)
            for (auto& status : array) statuses.push_back(status.get());
    ActingPaletteClass::Update();  // warm-up
    const int64_t before = vhbench::gHeapBlocks.load();
    for (auto _ : state) {
        for (Periodic* status : statuses) {
            benchmark::DoNotOptimize(status);
            status->PeriodicCall();
        }
        ActingPaletteClass::Update();
    }
    const double allocations = double(vhbench::gHeapBlocks.load() - before);
    state.counters["heap_allocs_per_frame"] = allocations / double(state.iterations() > 0 ? state.iterations() : 1);
    if (allocations != 0.0) state.SkipWithError("the sweep allocated");
    ActingPaletteClass::DeleteAllPaletteClassStatus();
}
BENCHMARK(BM_PaletteClassStatusUpdate)->UseRealTime();

// One virtual call per status into a kind the loop cannot see (support/OpaqueObjects.h), whose body does next
// to nothing.
void BM_BaselineVirtualCallPerStatus(benchmark::State& state) {
    std::vector<std::unique_ptr<vhbench::Updatable>> steps;
    for (int i = 0; i < kStatusAgents * 4; ++i) steps.push_back(vhbench::MakeCounter());
    for (auto _ : state) {
        for (auto& step : steps) {
            vhbench::Updatable* target = step.get();
            benchmark::DoNotOptimize(target);
            target->Update();
        }
    }
}
BENCHMARK(BM_BaselineVirtualCallPerStatus)->UseRealTime();

}  // namespace VH_BENCH_UNIT

VH_BENCH_RATIO("BM_ActingResourceGetPriority/real_time", "BM_BaselinePropertySetGetKeyValue/real_time", 0.3);
// Reported only: the class's own reading beside the default serializer over the same members.
VH_BENCH_RATIO("BM_ActingPaletteClassRead/real_time", "BM_BaselineDefaultSerializerRead/real_time", 0.0);
// Reported only: parsing tags beside splitting them (the pending-phrase rule makes unmatched words cost
// more).
VH_BENCH_RATIO("BM_ActingInterpretCorpus/real_time", "BM_BaselineSplitCorpus/real_time", 0.0);
VH_BENCH_RATIO("BM_AgentMapGetCRC/real_time", "BM_BaselineZlibCrc32/real_time", 0.5);
// The same goal against the floor: what any checksum giving the engine's CRC32 values must spend.
VH_BENCH_RATIO("BM_AgentMapGetCRC/real_time", "BM_FloorEngineCrc32/real_time", 0.5);
VH_BENCH_RATIO("BM_PaletteClassStatusUpdate/real_time", "BM_BaselineVirtualCallPerStatus/real_time", 0.5);
