// Reads arbitrary bytes as the stored form of arrays (of 32-bit values, of arrays of arrays and of
// pointers, whose elements take no bytes) through the array's SerializeAsync. Damaged input must give a
// result, never a crash, a hang or an unbounded allocation.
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
    {
        ByteReader reader(data, size);
        DCArray<uint32_t> array;
        PerformMetaOperation(&array, MetaClassDescription_Typed<DCArray<uint32_t>>::GetMetaClassDescription(),
                             nullptr, eMetaOpSerializeAsync, nullptr, &reader);
    }
    {
        ByteReader reader(data, size);
        DCArray<DCArray<uint32_t>> nested;
        PerformMetaOperation(
            &nested, MetaClassDescription_Typed<DCArray<DCArray<uint32_t>>>::GetMetaClassDescription(),
            nullptr, eMetaOpSerializeAsync, nullptr, &reader);
    }
    {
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
