#pragma once

#include <cstdint>
#include <type_traits>

#include "reflection/MetaClassDescription_Typed.h"

// The type-erased serialization of fixed arrays.
namespace SArrayOps {
// SerializeAsync of `count` elements of `elementSize` bytes: stops at the first element that does not
// answer 1 and returns its answer. The count is not stored.
MetaOpResult SerializeAsync(void* elements, uint32_t elementSize, int count,
                            MetaClassDescription* elementType, void* stream);
// SerializeMain of every element; 1 when every element answered 1.
MetaOpResult SerializeMain(void* elements, uint32_t elementSize, int count, MetaClassDescription* elementType,
                           void* userData);
struct Registration {
    MetaOperationDescription mOps[2];
};
// Operations 74 and 75; no members, no class flag.
void RegisterSArrayDescription(MetaClassDescription* d, Registration& records, MetaOperation serialize,
                               MetaOperation main);
}  // namespace SArrayOps

// A fixed array of exactly N plain elements stored inline, and nothing else. New arrays are all zero.
template <class T, int N>
class SArray {
    static_assert(N > 0 && std::is_trivially_copyable_v<T>, "SArray holds N plain elements");

public:
    T mData[N] = {};

    T& operator[](int index) { return mData[index]; }
    const T& operator[](int index) const { return mData[index]; }
    static constexpr int GetSize() { return N; }

    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static SArrayOps::Registration records;
        SArrayOps::RegisterSArrayDescription(d, records, &OpSerializeAsync, &OpSerializeMain);
    }

private:
    static MetaClassDescription* ElementDescription() {
        return MetaClassDescription_Typed<T>::GetMetaClassDescription();
    }
    static MetaOpResult OpSerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
        return SArrayOps::SerializeAsync(static_cast<SArray*>(obj)->mData, sizeof(T), N, ElementDescription(),
                                         userData);
    }
    static MetaOpResult OpSerializeMain(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
        return SArrayOps::SerializeMain(static_cast<SArray*>(obj)->mData, sizeof(T), N, ElementDescription(),
                                        userData);
    }
};

template <class T, int N>
struct MetaTypeName<SArray<T, N>> {
    static constexpr auto value =
        MetaName{"SArray<"} + MetaTypeName<T>::value + MetaName{","} + MetaValueName<N>() + MetaName{">"};
};
