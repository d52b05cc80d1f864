// Reads arbitrary bytes as the stored form of a binary buffer through its SerializeAsync. A damaged
// stored length must give a result, never a crash, a backwards seek or an allocation beyond the input.
#include <cstddef>
#include <cstdint>

#include "ByteMetaStream.h"
#include "foundation/text/BinaryBuffer.h"
#include "reflection/MetaOperations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteMetaStream stream(data, size);
    BinaryBuffer buffer;
    const MetaOpResult result = PerformMetaOperation(&buffer, eMetaOpSerializeAsync, nullptr, &stream);
    if (result == eMetaOpResultSuccess && buffer.mDataSize > 0 &&
        static_cast<size_t>(buffer.mDataSize) + 4 > size) {
        __builtin_trap();
    }
    return 0;
}
