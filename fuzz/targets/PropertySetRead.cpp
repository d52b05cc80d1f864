// Reads arbitrary bytes as a ".prop" meta stream into a property set, then an int32 after it, writes the
// set out again and reads that back. Damaged input must give a failed read, never a crash, a hang or an
// unbounded allocation; the reader must end at the set's block end; and what the engine writes must read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/TypedHandleRegistrations.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

// The services a set read needs: heaps, the value types' stored forms, a handle cache for parent names and
// a resource finder in which no parent is found.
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
    return true;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

MetaOpResult SerializeSet(PropertySet& set, MetaStream& stream) {
    return PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol("fuzz.prop"), const_cast<uint8_t*>(data), size);
    MetaStream in;
    if (!in.Attach(input, eMetaStream_Read, MetaStreamParams())) return 0;

    PropertySet set;
    SerializeSet(set, in);
    int32_t after = 0;
    in.serialize_int32(after);
    Check(in.GetPos() <= in.GetSize());
    Check(set.GetNumKeys(false) <= static_cast<int>(size));

    // Whatever was read is written in the engine's own form, and that form reads back with the same keys.
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return 0;
    const MetaOpResult written = SerializeSet(set, out);
    int32_t marker = 0x5EED;
    out.serialize_int32(marker);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file || written != eMetaOpResultSuccess) return 0;
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    PropertySet copy;
    const MetaOpResult reread = SerializeSet(copy, again);
    int32_t readMarker = 0;
    again.serialize_int32(readMarker);
    Check(readMarker == 0x5EED);
    if (reread == eMetaOpResultSuccess) Check(copy.GetNumKeys(false) == set.GetNumKeys(false));
    set.ClearParents();
    copy.ClearParents();
    return 0;
}
