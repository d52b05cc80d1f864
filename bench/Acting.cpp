// Acting values read through their inheritance chain beside a plain property-set read, and the stored form of
// a palette class beside the default serializer over the same members.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "acting/Acting.h"
#include "acting/ActingPaletteClass.h"
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "reflection/MetaDefaultOperations.h"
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

}  // namespace VH_BENCH_UNIT

VH_BENCH_RATIO("BM_ActingResourceGetPriority/real_time", "BM_BaselinePropertySetGetKeyValue/real_time", 0.3);
// Reported only: the class's own reading beside the default serializer over the same members.
VH_BENCH_RATIO("BM_ActingPaletteClassRead/real_time", "BM_BaselineDefaultSerializerRead/real_time", 0.0);
