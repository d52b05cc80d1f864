// Reads arbitrary bytes as a saved game: a resource bundle whose entry "default.save" holds the saved-game
// record and whose entries named by that record hold the runtime property sets, read as a load reads them.
// Damaged input must be refused or read, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/SaveLoadManager.h"
#include "core/TypedHandleRegistrations.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceBundle.h"
#include "resource/ResourceFinder.h"
#include "resource/SaveGame.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

// Heaps, the stored forms of the value types, and a handle cache and finder in which no parent is found.
bool Setup() {
    Thread::Initialize();
    Memory::Initialize();
    AsyncHeap::Initialize();
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    Meta::MetaEquivalence_InitializeIntrinsics();
    ResourceFinder::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    RegisterTypedHandleTypes();
    MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
    return true;
}

void Check(bool condition) {
    if (!condition) std::abort();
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
    static const bool ready = Setup();
    (void)ready;
    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz.bundle"), const_cast<uint8_t*>(data), size);
    if (!source) return 0;
    MetaStream stream;
    if (!stream.Attach(source, eMetaStream_Read, MetaStreamParams())) return 0;
    ResourceBundle bundle;
    const MetaOpResult result =
        PerformMetaOperation(&bundle, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    stream.Close();
    if (result != eMetaOpResultSuccess) return 0;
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
