// Legacy dialog lines: 10,000 stored lines read through the element base's stored layout beside the default
// serializer over the same members (the goal: at least 0.8 times as fast), and the export rows of 10,000
// marked-up lines beside joining the same six fields (the ratio reported). A whole resource of 20,000 lines
// of which about 1% are orphans, loaded with its clean-up beside the same load without it (the goal: at
// least 0.8 times as fast); the export of a whole resource of 10,000 lines (the ratio reported).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "chore/Chore.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "legacydialog/DialogLine.h"
#include "legacydialog/DialogResource.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "support/Ratio.h"

// The element base's eight members and a line's proxy, described plainly: the default serializer alone.
struct BenchPlainLineBase {
    static constexpr char kMetaTypeName[] = "BenchPlainLineBase";
    int32_t mDialogElemType = 0;
    uint32_t mUID = 0;
    Handle<Chore> mhBackgroundChore;
    bool mbHasStyleGuides = false;
    String mDependentVisBranch;
    String mDescriptiveName;
    Flags mFlags;
    uint32_t mTaskID = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<BenchPlainLineBase>(
            d, {}, META_MEMBER(BenchPlainLineBase, mDialogElemType, eMemberFlagEnum),
            META_MEMBER(BenchPlainLineBase, mUID, 0), META_MEMBER(BenchPlainLineBase, mhBackgroundChore, 0),
            META_MEMBER(BenchPlainLineBase, mbHasStyleGuides, 0),
            META_MEMBER(BenchPlainLineBase, mDependentVisBranch, 0),
            META_MEMBER(BenchPlainLineBase, mDescriptiveName, 0), META_MEMBER(BenchPlainLineBase, mFlags, 0),
            META_MEMBER(BenchPlainLineBase, mTaskID, 0));
    }
};

struct BenchPlainLine : BenchPlainLineBase {
    static constexpr char kMetaTypeName[] = "BenchPlainLine";
    LanguageResourceProxy mLangResProxy;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<BenchPlainLine>(d, {}, META_BASE_CLASS(BenchPlainLine, BenchPlainLineBase),
                                     META_MEMBER(BenchPlainLine, mLangResProxy, 0));
    }
};

namespace VH_BENCH_UNIT {

constexpr int kLines = 10000;

void Setup() {
    static const bool once = [] {
        Thread::Initialize();
        Memory::Initialize();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        ResourceFinder::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        return true;
    }();
    (void)once;
}

template <class Line>
std::vector<uint8_t> StoredLines() {
    Setup();
    MetaStream out;
    out.AttachToTempStream(ResourceAddress(), MetaStreamParams());
    for (int i = 0; i < kLines; ++i) {
        Line line;
        line.mDialogElemType = 0;
        line.mUID = static_cast<uint32_t>(1000 + i);
        line.mDescriptiveName = "line";
        line.mTaskID = static_cast<uint32_t>(i);
        line.mLangResProxy.mLangID = 4000 + i;
        PerformMetaOperation(&line, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    }
    Ptr<DataStream> file = out.CloseAndDetachStream();
    std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    file->Read(op);
    return bytes;
}

template <class Line>
void ReadLines(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    std::vector<Line> lines(kLines);
    for (auto _ : state) {
        MetaStream in;
        in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench.lines"),
                                                        const_cast<uint8_t*>(bytes.data()), bytes.size()),
                  eMetaStream_Read, MetaStreamParams{});
        for (Line& line : lines) {
            if (PerformMetaOperation(&line, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                     &in) != eMetaOpResultSuccess) {
                state.SkipWithError("a stored line did not read");
                return;
            }
        }
        benchmark::DoNotOptimize(lines.back().mLangResProxy.mLangID);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}

void BM_LegacyLinesRead10000(benchmark::State& state) {
    static const std::vector<uint8_t> bytes = StoredLines<DialogLine>();
    ReadLines<DialogLine>(state, bytes);
}
BENCHMARK(BM_LegacyLinesRead10000)->UseRealTime();

void BM_BaselineDefaultSerializerLinesRead10000(benchmark::State& state) {
    static const std::vector<uint8_t> bytes = StoredLines<BenchPlainLine>();
    ReadLines<BenchPlainLine>(state, bytes);
}
BENCHMARK(BM_BaselineDefaultSerializerLinesRead10000)->UseRealTime();

VH_BENCH_RATIO("BM_LegacyLinesRead10000/real_time", "BM_BaselineDefaultSerializerLinesRead10000/real_time",
               0.8);

// 50 dialogs of 2 branches of 10 items, each item one exchange of 20 lines: 20,000 lines, and 200 lines no
// exchange lists.
std::vector<uint8_t> StoredResource() {
    Setup();
    DialogResource resource;
    uint32_t uid = 1;
    for (int d = 0; d < 50; ++d) {
        Ptr<DialogDialog> dialog = resource.AddDialog();
        dialog->mUID = uid++;
        for (int b = 0; b < 2; ++b) {
            Ptr<DialogBranch> branch = b == 0 ? dialog->GetStartBranch() : dialog->AddBranch();
            branch->mUID = uid++;
            for (int i = 0; i < 10; ++i) {
                Ptr<DialogItem> item = branch->AddNewItem();
                item->mUID = uid++;
                Ptr<DialogExchange> exchange = item->AddNewExchange();
                exchange->mUID = uid++;
                for (int l = 0; l < 20; ++l) {
                    Ptr<DialogLine> line = exchange->AddNewLine();
                    line->mUID = uid++;
                    line->mLangResProxy.mLangID = static_cast<int32_t>(uid);
                }
            }
        }
    }
    for (int o = 0; o < 200; ++o) {
        Ptr<DialogLine> orphan;
        resource.AddRes<DialogLine>(&orphan);
        orphan->mUID = uid++;
    }
    MetaStream out;
    out.AttachToTempStream(ResourceAddress(), MetaStreamParams());
    PerformMetaOperation(&resource, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    file->Read(op);
    return bytes;
}

const std::vector<uint8_t>& ResourceBytes() {
    static const std::vector<uint8_t> bytes = StoredResource();
    return bytes;
}

// Both load phases; without the clean-up, the second phase's other work is done by hand.
void LoadResource(benchmark::State& state, bool sweep) {
    const std::vector<uint8_t>& bytes = ResourceBytes();
    for (auto _ : state) {
        DialogResource resource;
        MetaStream in;
        in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("bench.dlg"),
                                                        const_cast<uint8_t*>(bytes.data()), bytes.size()),
                  eMetaStream_Read, MetaStreamParams{});
        if (PerformMetaOperation(&resource, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                 &in) != eMetaOpResultSuccess) {
            state.SkipWithError("the stored resource did not read");
            return;
        }
        if (sweep) {
            PerformMetaOperation(&resource, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
        } else {
            // The second phase less the clean-up: every element's own second phase, then the parent links.
            auto second = [&](auto& map) {
                for (auto& [id, element] : map)
                    PerformMetaOperation(const_cast<void*>(element->GetMetaClassObjPointer()),
                                         element->GetMetaClassDescription(), nullptr, eMetaOpSerializeMain,
                                         &Meta::MetaOperation_SerializeMain, &in);
            };
            second(resource.mResDialogs);
            second(resource.mResBranches);
            second(resource.mResItems);
            second(resource.mResExchanges);
            second(resource.mResLines);
            second(resource.mResTexts);
            for (auto& [id, dialog] : resource.mResDialogs) dialog->SetupChildren();
        }
        benchmark::DoNotOptimize(resource.mResLines.size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 20000);
}

void BM_LegacyResourceLoadWithCleanUp20000(benchmark::State& state) {
    LoadResource(state, true);
}
BENCHMARK(BM_LegacyResourceLoadWithCleanUp20000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BaselineResourceLoadWithoutCleanUp20000(benchmark::State& state) {
    LoadResource(state, false);
}
BENCHMARK(BM_BaselineResourceLoadWithoutCleanUp20000)->UseRealTime()->Unit(benchmark::kMillisecond);

VH_BENCH_RATIO("BM_LegacyResourceLoadWithCleanUp20000/real_time",
               "BM_BaselineResourceLoadWithoutCleanUp20000/real_time", 0.8);

struct MarkedLines {
    std::vector<std::unique_ptr<DialogLine>> mLines;
    MarkedLines() {
        Setup();
        for (int i = 0; i < kLines; ++i) {
            auto line = std::make_unique<DialogLine>();
            line->mLangResProxy.mLangID = 4000 + i;
            line->mLangResProxy.mElems.mPrefix = "GUARD";
            line->mLangResProxy.mElems.mText =
                String("{look left} Halt! Who goes there? [angry] {act point} Stand where you are, line ") +
                String(i);
            mLines.push_back(std::move(line));
        }
    }
};

void BM_LegacyLineExportRows10000(benchmark::State& state) {
    static MarkedLines marked;
    DialogUtils::TabbedOptions set;
    set.mbKnownActorsOnly = false;
    set.mbVoiceFileColumn = false;
    for (DialogUtils::TabbedOptions::ElemOptions* o :
         {&set.mActCommands, &set.mLookCommands, &set.mDirectorComments})
        o->mbRemoveFromText = o->mbExportColumn = true;
    Ptr<DialogUtils::TabbedOptions> options(&set);
    String row;
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < kLines; ++i) {
            marked.mLines[static_cast<size_t>(i)]->ToTabbedText(row, 10 + 10 * i, 6, options);
            total += row.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_LegacyLineExportRows10000)->UseRealTime();

// The baseline: the same six fields of each line joined by tabs, nothing found or cut.
void BM_BaselineJoinSixFields10000(benchmark::State& state) {
    static MarkedLines marked;
    const String tab("\t"), resource("intro.dlg");
    String row;
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < kLines; ++i) {
            LanguageResourceProxy& proxy = marked.mLines[static_cast<size_t>(i)]->mLangResProxy;
            row = String(proxy.mLangID) + tab + resource + tab + proxy.mElems.mPrefix + tab +
                  proxy.mElems.mText + tab + String(10 + 10 * i) + tab + String("false");
            total += row.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_BaselineJoinSixFields10000)->UseRealTime();

VH_BENCH_RATIO("BM_LegacyLineExportRows10000/real_time", "BM_BaselineJoinSixFields10000/real_time", 0.0);

// The whole resource's export: 10 dialogs of one branch of 10 items, each one exchange of 100 marked-up
// lines.
void BM_LegacyResourceTabbedContents10000(benchmark::State& state) {
    static MarkedLines marked;
    DialogResource resource;
    resource.mObjectName = "intro.dlg";
    int next = 0;
    for (int d = 0; d < 10; ++d) {
        Ptr<DialogBranch> branch = resource.AddDialog()->GetStartBranch();
        for (int i = 0; i < 10; ++i) {
            Ptr<DialogExchange> exchange = branch->AddNewItem()->AddNewExchange();
            for (int l = 0; l < 100; ++l)
                *exchange->AddNewLine() = *marked.mLines[static_cast<size_t>(next++)];
        }
    }
    DialogUtils::TabbedOptions set;
    set.mbKnownActorsOnly = false;
    set.mbVoiceFileColumn = false;
    for (DialogUtils::TabbedOptions::ElemOptions* o :
         {&set.mActCommands, &set.mLookCommands, &set.mDirectorComments})
        o->mbRemoveFromText = o->mbExportColumn = true;
    Ptr<DialogUtils::TabbedOptions> options(&set);
    for (auto _ : state) {
        DCArray<String> rows;
        resource.GenerateTabbedContents(rows, options);
        benchmark::DoNotOptimize(rows.GetSize());
    }
    DialogResource::kSequence = DialogResource::kSequenceBegin;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kLines);
}
BENCHMARK(BM_LegacyResourceTabbedContents10000)->UseRealTime();

VH_BENCH_RATIO("BM_LegacyResourceTabbedContents10000/real_time", "BM_BaselineJoinSixFields10000/real_time",
               0.0);

}  // namespace VH_BENCH_UNIT
