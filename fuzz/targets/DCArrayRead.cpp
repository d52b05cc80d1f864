// Reads arbitrary bytes as the stored form of an array: the first byte chooses the element type (32-bit values,
// arrays of them, or pointers, whose elements take no bytes), the rest is a meta stream read through the
// array's SerializeAsync. Damaged input (a count past the bytes of its section, a nested array cut short)
// must give a result, never a crash, a hang or an unbounded allocation.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example arrays there (the array writer's
// own, and a count at the bound for elements that take no bytes).
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "containers/ContainerSupport.h"
#include "containers/DCArray.h"

namespace {

// A type without members: an array of pointers to it stores only its count.
struct Marker {
    static constexpr auto kMetaTypeName = MetaName{"FuzzDCArrayMarker"};
};

// The choice byte, then the stream `write` fills.
template <class F>
void WriteArraySeed(const char* folder, const char* name, char choice, F write) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return;
    write(out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file) return;
    const std::string bytes = StreamBytes(file);
    if (!bytes.empty()) std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << choice << bytes;
}

void WriteDCArraySeeds(const char* folder) {
    WriteArraySeed(folder, "three", 0, [](MetaStream& out) {
        DCArray<uint32_t> array;
        for (uint32_t v : {1u, 2u, 3u}) array.Push_Back(v);
        SerializeObject(array, out);
    });
    WriteArraySeed(folder, "nested", 1, [](MetaStream& out) {
        DCArray<DCArray<uint32_t>> nested;
        DCArray<uint32_t>* first = nested.Push_Back();
        first->Push_Back(7u);
        first->Push_Back(8u);
        nested.Push_Back();
        SerializeObject(nested, out);
    });
    WriteArraySeed(folder, "pointers_at_bound", 2, [](MetaStream& out) {
        int count = ContainerSupport::kMaxStoredCountOfEmptyElements;
        out.serialize_int(count);
    });
    // A count its section cannot hold: the stream ends after the first element.
    WriteArraySeed(folder, "count_past_section", 0, [](MetaStream& out) {
        int count = 1000;
        out.serialize_int(count);
        uint32_t one = 1;
        out.serialize_uint32(one);
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce([] { StartStoredForms(); }, WriteDCArraySeeds);
    if (size == 0) return 0;
    const uint8_t choice = data[0] % 3;
    MetaStream reader;
    if (!AttachInput(reader, "fuzz.dcarray", data + 1, size - 1)) return 0;
    if (choice == 0) {
        DCArray<uint32_t> array;
        SerializeObject(array, reader);
        Check(array.mSize <= int32_t(size));  // every element read takes bytes
    } else if (choice == 1) {
        DCArray<DCArray<uint32_t>> nested;
        SerializeObject(nested, reader);
        Check(nested.mSize <= int32_t(size));
    } else {
        DCArray<Marker*> pointers;
        SerializeObject(pointers, reader);
        // The count is bounded, as it cannot be weighed against the bytes left.
        Check(pointers.mCapacity <= ContainerSupport::kMaxStoredCountOfEmptyElements);
    }
    return 0;
}
