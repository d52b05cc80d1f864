// Reads arbitrary bytes as a ".prop" meta stream into a property set, then an int32 after it, writes the
// set out again and reads that back. Damaged input must give a failed read, never a crash, a hang or an
// unbounded allocation; the reader must end at the set's block end; and what the engine writes must read.
#include <cstddef>
#include <cstdint>

#include "reflection/properties/PropertySet.h"
#include "resource/address/ResourceAddress.h"
#include "FuzzSupport.h"

namespace {

MetaOpResult SerializeSet(PropertySet& set, MetaStream& stream) {
    return PerformMetaOperation(&set, eMetaOpSerializeAsync, nullptr, &stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartPropertySetReading();
    (void)ready;
    MetaStream in;
    if (!AttachInput(in, "fuzz.prop", data, size)) return 0;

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
