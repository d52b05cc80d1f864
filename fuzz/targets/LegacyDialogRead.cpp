// Reads arbitrary bytes as a whole ".dlg" resource through the meta stream: both load phases, the clean-up
// and the parent links included. Damaged input (counts beyond the bytes, ids below 1 or stored twice,
// children that name nothing or are listed twice) must give a failed read that keeps nothing or a resource
// whose walks end, never a crash, a hang or a leak; a read that succeeds writes and reads back to the same
// element ids.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example resources there.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "legacydialog/DialogResource.h"

namespace legacy_dialog_read {

void FillResource(DialogResource& resource) {
    Ptr<DialogDialog> dialog = resource.AddDialog();
    dialog->mUID = 1;
    Ptr<DialogBranch> start = dialog->GetStartBranch();
    start->mUID = 2;
    start->mEnterScript = "Enter()";
    Ptr<DialogItem> item = start->AddNewItem();
    item->mUID = 3;
    item->mName = "Greeting";
    Ptr<DialogExchange> exchange = item->AddNewExchange();
    exchange->mUID = 4;
    exchange->AddNewLine()->mUID = 5;
    exchange->AddNewNote();
    exchange->AddNewLine()->mUID = 6;
    start->AddExitItem()->mUID = 7;
    Ptr<DialogItem> solo = resource.AddSoloItem();
    solo->mUID = 8;
    solo->AddNewExchange()->mUID = 9;
    resource.AddText()->mUID = 10;
}

void WriteSeeds(const char* folder) {
    DialogResource empty;
    WriteSeedFile(folder, "empty", empty, 0);
    DialogResource full;
    FillResource(full);
    WriteSeedFile(folder, "tree", full, 0);
    WriteSeedFile(folder, "tree_cut", full, 400);
    // An orphan line and a dialog no list names: the clean-up takes them.
    Ptr<DialogLine> orphan;
    full.AddRes<DialogLine>(&orphan);
    Ptr<DialogDialog> unlisted;
    full.AddRes<DialogDialog>(&unlisted);
    WriteSeedFile(folder, "orphans", full, 0);
}

MetaOpResult Load(DialogResource& resource, MetaStream& in) {
    const MetaOpResult result =
        PerformMetaOperation(&resource, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    if (result != eMetaOpResultSuccess) return result;
    return PerformMetaOperation(&resource, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
}

template <class T>
bool SameKeys(const Map<int, Ptr<T>>& a, const Map<int, Ptr<T>>& b) {
    if (a.size() != b.size()) return false;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first) return false;
    return true;
}

}  // namespace legacy_dialog_read

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace legacy_dialog_read;
    StartOnce(
        [] {
            StartPropertySetReading();
            MetaClassDescription_Typed<DialogResource>::GetMetaClassDescription();
        },
        WriteSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.dlg", data, size)) return 0;
    DialogResource resource;
    if (Load(resource, in) != eMetaOpResultSuccess) {
        Check(resource.mResDialogs.empty() && resource.mResBranches.empty() && resource.mResItems.empty() &&
              resource.mResExchanges.empty() && resource.mResLines.empty() && resource.mResTexts.empty());
        return 0;
    }
    // Every element took at least its 4-byte id.
    const size_t elements = resource.mResDialogs.size() + resource.mResBranches.size() +
                            resource.mResItems.size() + resource.mResExchanges.size() +
                            resource.mResLines.size() + resource.mResTexts.size();
    Check(elements * 4 <= size);
    // The walks end on whatever was read.
    DArray<int> ids;
    for (auto& [id, dialog] : resource.mResDialogs) dialog->GetLangIDs(ids, false, true);
    for (auto& [id, item] : resource.mResItems) item->EnsureHasUniqueIDs();
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(resource, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream back;
    Check(back.Attach(file, eMetaStream_Read, MetaStreamParams()));
    DialogResource again;
    Check(Load(again, back) == eMetaOpResultSuccess);
    Check(SameKeys(resource.mResDialogs, again.mResDialogs) &&
          SameKeys(resource.mResBranches, again.mResBranches) &&
          SameKeys(resource.mResItems, again.mResItems) &&
          SameKeys(resource.mResExchanges, again.mResExchanges) &&
          SameKeys(resource.mResLines, again.mResLines) && SameKeys(resource.mResTexts, again.mResTexts));
    return 0;
}
