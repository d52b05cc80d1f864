// Reads arbitrary bytes as the stored form of an array: the first byte chooses the element type (32-bit values,
// arrays of them, or pointers, whose elements take no bytes), the rest is read through the array's
// SerializeAsync. Damaged input must give a result, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "ByteMetaStream.h"
#include "containers/ContainerSupport.h"
#include "containers/DCArray.h"
#include "reflection/MetaOperations.h"

namespace {

using ByteReader = ByteMetaStream;

// A type without members: an array of pointers to it stores only its count.
struct Marker {
    static constexpr auto kMetaTypeName = MetaName{"FuzzDCArrayMarker"};
};

MetaOpResult UInt32SerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* stream) {
    static_cast<MetaStream*>(stream)->serialize_uint(*static_cast<unsigned int*>(obj));
    return eMetaOpResultSuccess;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static MetaOperationDescription serialize{eMetaOpSerializeAsync, &UInt32SerializeAsync, nullptr};
    static bool installed = false;
    if (!installed) {
        GetMetaClassDescription_uint32()->InstallSpecializedMetaOperation(&serialize);
        installed = true;
    }
    if (size == 0) return 0;
    const uint8_t choice = data[0] % 3;
    ++data;
    --size;
    if (choice == 0) {
        ByteReader reader(data, size);
        DCArray<uint32_t> array;
        PerformMetaOperation(&array, MetaClassDescription_Typed<DCArray<uint32_t>>::GetMetaClassDescription(),
                             nullptr, eMetaOpSerializeAsync, nullptr, &reader);
        if (array.mSize > int32_t(size)) __builtin_trap();  // every element read takes bytes
    } else if (choice == 1) {
        ByteReader reader(data, size);
        DCArray<DCArray<uint32_t>> nested;
        PerformMetaOperation(
            &nested, MetaClassDescription_Typed<DCArray<DCArray<uint32_t>>>::GetMetaClassDescription(),
            nullptr, eMetaOpSerializeAsync, nullptr, &reader);
    } else {
        ByteReader reader(data, size);
        DCArray<Marker*> pointers;
        PerformMetaOperation(&pointers,
                             MetaClassDescription_Typed<DCArray<Marker*>>::GetMetaClassDescription(), nullptr,
                             eMetaOpSerializeAsync, nullptr, &reader);
        // The count is bounded, as it cannot be weighed against the bytes left.
        if (pointers.mCapacity > ContainerSupport::kMaxStoredCountOfEmptyElements) __builtin_trap();
    }
    return 0;
}
