// Imports arbitrary bytes as a JSON document into a fresh property set, then again into the same set.
// Damaged input must give a result, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/text/Symbol.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/properties/PropertySet.h"
#include "stream/DataStreamFactory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = false;
    if (!installed) {
        Meta::MetaEquivalence_InitializeIntrinsics();
        installed = true;
    }
    std::vector<uint8_t> bytes(data, data + size);
    PropertySet set;
    Ptr<DataStream> input =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz.json"), bytes.data(), bytes.size());
    const bool first = set.ImportJSON(input);
    // Every key needs at least one byte of the document.
    if (static_cast<size_t>(set.GetNumKeys(false)) > size) __builtin_trap();
    // Whether a document parses does not depend on what the set already holds.
    Ptr<DataStream> again =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz.json"), bytes.data(), bytes.size());
    if (set.ImportJSON(again) != first) __builtin_trap();
    return 0;
}
