// Reads arbitrary bytes as a saved game: a resource bundle whose entry "default.save" holds the saved-game
// record and whose entries named by that record hold the runtime property sets, read as a load reads them.
// Damaged input must be refused or read, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "core/SaveLoadManager.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ResourceBundle.h"
#include "resource/SaveGame.h"
#include "FuzzSupport.h"

namespace {

bool SetupSaveGameBundleRead() {
    StartPropertySetReading();
    MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
    return true;
}

// Reads one entry of the bundle into `object` of type T; false when the entry is missing or unreadable.
template <class T>
bool ReadEntry(ResourceBundle& bundle, const Symbol& name, T& object) {
    Ptr<DataStream> nested = bundle.OpenResourceStream(name);
    if (!nested) return false;
    MetaStream reader;
    if (!reader.Attach(nested, eMetaStream_Read, MetaStreamParams())) return false;
    const MetaOpResult result = PerformMetaOperation(&object, eMetaOpSerializeAsync, nullptr, &reader);
    Check(reader.GetPos() <= reader.GetSize());
    reader.Close();
    return result == eMetaOpResultSuccess;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = SetupSaveGameBundleRead();
    (void)ready;
    ResourceBundle bundle;
    if (!ReadBundle(data, size, bundle)) return 0;
    // Every entry is read from the bundle's own bytes, as a loaded save's entries are.
    for (int i = 0; i < bundle.mResourceInfo.GetSize(); ++i)
        bundle.mResourceInfo[i].mKind = ResourceBundle::eResourceInfo_Internal;

    SaveGame record;
    if (!ReadEntry(bundle, Symbol(SaveLoadManager::kSaveGameName), record)) return 0;
    Check(record.mRuntimePropNames.size() <= size);
    for (const Symbol& name : record.mRuntimePropNames) {
        PropertySet set;
        ReadEntry(bundle, name, set);
        Check(set.GetNumKeys(false) <= static_cast<int>(size));
        set.RemoveFromDelayedProcessingQueue();
    }
    return 0;
}
