// Reads arbitrary bytes as a preload package (byte 0 even: a scene's, odd: a dialog's; the rest its meta
// stream), then preloads from what was read: the whole scene, or each listed dialog node and start node
// with the flags byte 0 picks. Damaged input must give a failed read or a preload whose batches name no
// more resources than the package holds, never a crash, a hang or an unbounded allocation. What was read
// must write and read back to the same shape.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example packages there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/preload/PreloadPackage.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "FuzzSupport.h"

namespace {

using SceneData = PreloadPackage::RuntimeDataScene;
using Dialog = PreloadPackage::RuntimeDataDialog;

// Resources the package being preloaded holds: no batch may ask for more.
size_t gLimit = 0;
int gBatches = 0;

void SetupPreloadRead() {
    StartStoredForms();
    MetaClassDescription_Typed<SceneData>::GetMetaClassDescription();
    MetaClassDescription_Typed<Dialog>::GetMetaClassDescription();
    PreloadPackage::Services services;
    services.mpSubmitBatch = [](PreloadPackage::Batch& batch) {
        Check(batch.mRequests.size() <= gLimit);
        for (const PreloadPackage::Request& request : batch.mRequests) Check(request.mpType != nullptr);
        ++gBatches;
    };
    services.mpWaitBatch = [](PreloadPackage::Batch&) {};
    PreloadPackage::SetServices(services);
}

template <class T>
std::vector<uint8_t> Write(T& object);

// Example packages: a scene of three resources, and a dialog of two node lists and a start node served
// from one of them.
void WritePreloadReadSeeds(const char* folder) {
    const uint64_t typeA = MetaClassDescription_Typed<SceneData>::GetMetaClassDescription()->mHash;
    const uint64_t typeB = MetaClassDescription_Typed<Dialog>::GetMetaClassDescription()->mHash;
    auto save = [folder](const char* name, const std::vector<uint8_t>& bytes, uint8_t first) {
        std::ofstream out(std::string(folder) + "/" + name, std::ios::binary);
        out.put(static_cast<char>(first));
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    SceneData scene;
    const char* names[] = {"a.wav", "b.mesh", "c.prop"};
    for (int i = 0; i < 3; ++i) {
        PreloadPackage::ResourceKey* key = scene.mResources.Push_Back();
        key->mResourceName = Symbol(names[i]);
        key->mMetaClassDescriptionCrc = i == 1 ? typeB : typeA;
    }
    save("scene_three", Write(scene), 0x1a);

    Dialog dialog;
    for (int node = 0; node < 2; ++node) {
        Dialog::DlgObjIdAndResourceVector* list = dialog.mDialogResourceVectors.Push_Back();
        list->mID = DlgObjID(Symbol(node == 0 ? "node" : "other"));
        for (int i = 0; i < 3; ++i) {
            Dialog::DialogResourceInfo* info = list->mVector.Push_Back();
            info->mResourceKey.mResourceName = Symbol(names[i]);
            info->mResourceKey.mMetaClassDescriptionCrc = typeA;
            info->mResourceSeenTimes.mfEarliest = 1.0f + 2.0f * float(i);
            info->mResourceSeenTimes.mfLatest = 2.0f + 2.0f * float(i);
            if (i == 2) info->mResourceSeenTimes.mAdditionalScenes.insert(Symbol("Elsewhere"));
        }
    }
    Dialog::DlgObjIdAndStartNodeOffset* offset = dialog.mStartNodeOffsets.Push_Back();
    offset->mID = DlgObjID(Symbol("start"));
    offset->mOffset.mStartNodeChain = DlgObjID(Symbol("node"));
    offset->mOffset.fStartTimeSeconds = 2.5f;
    offset->mOffset.mfMinDurationToPreload = 1.0f;
    save("dialog_chained", Write(dialog), 0x3d);
}

template <class T>
bool Read(const uint8_t* data, size_t size, T& object) {
    Ptr<DataStream> input =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz"), const_cast<uint8_t*>(data), size);
    if (!input) return false;
    MetaStream stream;
    if (!stream.Attach(input, eMetaStream_Read, MetaStreamParams{})) return false;
    const MetaOpResult result =
        PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    stream.Close();
    return result == eMetaOpResultSuccess;
}

template <class T>
std::vector<uint8_t> Write(T& object) {
    MetaStream stream;
    if (!stream.AttachToTempStream(ResourceAddress(), MetaStreamParams{})) return {};
    if (PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) !=
        eMetaOpResultSuccess)
        return {};
    Ptr<DataStream> file = stream.CloseAndDetachStream();
    if (!file) return {};
    std::vector<uint8_t> bytes(file->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (bytes.empty() || !file->Read(op) || op.mProcessedBytes != bytes.size()) return {};
    return bytes;
}

void FuzzScene(uint8_t flags, const uint8_t* data, size_t size) {
    SceneData scene;
    if (!Read(data, size, scene)) return;
    gLimit = static_cast<size_t>(scene.mResources.GetSize());
    scene.PreloadScene(0.25f * (flags >> 4), flags & 6, false, (flags & 8) != 0, (flags & 2) != 0);

    std::vector<uint8_t> bytes = Write(scene);
    Check(!bytes.empty());
    SceneData again;
    Check(Read(bytes.data(), bytes.size(), again));
    Check(again.mResources.GetSize() == scene.mResources.GetSize());
}

void FuzzDialog(uint8_t flags, const uint8_t* data, size_t size) {
    Dialog dialog;
    if (!Read(data, size, dialog)) return;
    size_t resources = 0;
    for (int i = 0; i < dialog.mDialogResourceVectors.GetSize(); ++i)
        resources += static_cast<size_t>(dialog.mDialogResourceVectors[i].mVector.GetSize());
    gLimit = resources;
    // Every node the package names, as a start node, with flags and a window from the input.
    std::vector<DlgObjID> starts;
    for (int i = 0; i < dialog.mDialogResourceVectors.GetSize() && starts.size() < 32; ++i)
        starts.push_back(dialog.mDialogResourceVectors[i].mID);
    for (int i = 0; i < dialog.mStartNodeOffsets.GetSize() && starts.size() < 64; ++i)
        starts.push_back(dialog.mStartNodeOffsets[i].mID);
    for (const DlgObjID& start : starts) {
        Dialog::sPreloadedStartNodeCache.clear();
        dialog.PreloadDialogStartNode(start, 0.5f * (flags >> 5), (flags & 16) ? 3.0f : 0.0f, flags & 3,
                                      false, (flags & 4) != 0, (flags & 8) != 0);
    }
    Dialog::sPreloadedStartNodeCache.clear();

    std::vector<uint8_t> bytes = Write(dialog);
    Check(!bytes.empty());
    Dialog again;
    Check(Read(bytes.data(), bytes.size(), again));
    Check(again.mDialogResourceVectors.GetSize() == dialog.mDialogResourceVectors.GetSize());
    Check(again.mStartNodeOffsets.GetSize() == dialog.mStartNodeOffsets.GetSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(SetupPreloadRead, WritePreloadReadSeeds);
    if (size < 2) return 0;
    if (data[0] % 2 == 0)
        FuzzScene(data[0], data + 1, size - 1);
    else
        FuzzDialog(data[0], data + 1, size - 1);
    return 0;
}
