#pragma once

#include <cstdint>

#include "reflection/MetaClassDescription_Typed.h"

// The type-erased operations of the stored bit sets.
namespace BitSetOps {
// Writes or reads the words, each through serialize_uint; always 1 (the stream keeps its own errors).
MetaOpResult SerializeAsync(uint32_t* words, int count, void* stream);
// ConvertFrom another bit set, named "BitSetBase<M>": the first min(M, count) words are copied and the
// rest become zero. A source that is not a bit set gets what the default conversion of `obj` answers.
MetaOpResult ConvertFrom(void* obj, uint32_t* words, int count, const MetaClassDescription* type,
                         const MetaMemberDescription* member, void* userData);
struct Registration {
    MetaOperationDescription mOps[2];
};
// Operations 74 and 6; no members, no class flag.
void RegisterBitSetDescription(MetaClassDescription* d, Registration& records, MetaOperation serialize,
                               MetaOperation convert);
}  // namespace BitSetOps

// The stored form of a fixed-size bit set: N 32-bit words, word 0 holding bits 0 to 31 (least
// significant first). A new set has every bit clear.
template <int N>
class BitSetBase {
    static_assert(N > 0, "a bit set has at least one word");

public:
    uint32_t mWords[N] = {};

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static BitSetOps::Registration records;
        BitSetOps::RegisterBitSetDescription(d, records, &OpSerializeAsync, &OpConvertFrom);
    }

private:
    static MetaOpResult OpSerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
        return BitSetOps::SerializeAsync(static_cast<BitSetBase*>(obj)->mWords, N, userData);
    }
    static MetaOpResult OpConvertFrom(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData) {
        return BitSetOps::ConvertFrom(obj, static_cast<BitSetBase*>(obj)->mWords, N, type, member, userData);
    }
};

template <int N>
struct MetaTypeName<BitSetBase<N>> {
    static constexpr auto value = MetaName{"BitSetBase<"} + MetaValueName<N>() + MetaName{">"};
};
