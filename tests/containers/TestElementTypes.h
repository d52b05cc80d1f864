#pragma once

#include <cstdint>

#include "foundation/CRC32.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

// Element operations for the tests. The start-up installers give "uint32" these operations (4 bytes
// through the stream, CRC-32 of the 4 bytes, the 4 bytes compared). Equivalence comes from its real
// installer; the serializer and object-state installers do not exist yet, so the tests install those two
// on the description themselves.
namespace test_elements {

inline MetaOpResult UInt32SerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
    static_cast<MetaStream*>(userData)->serialize_uint(*static_cast<unsigned int*>(obj));
    return eMetaOpResultSuccess;
}
inline MetaOpResult UInt32ObjectState(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                      void* userData) {
    auto* state = static_cast<Meta::ObjectState*>(userData);
    state->mStateValue = CRC32(state->mStateValue, obj, 4);
    return eMetaOpResultSuccess;
}
inline void InstallUInt32Operations() {
    static MetaOperationDescription serialize{eMetaOpSerializeAsync, &UInt32SerializeAsync, nullptr};
    static MetaOperationDescription state{eMetaOpObjectState, &UInt32ObjectState, nullptr};
    MetaClassDescription* d = GetMetaClassDescription_uint32();
    d->InstallSpecializedMetaOperation(&serialize);
    d->InstallSpecializedMetaOperation(&state);
    Meta::MetaEquivalence_InitializeIntrinsics();
}

// A 32-bit value whose operations fail on the value 99 (and report not handled on 98); it counts calls.
struct Picky {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestPicky"};
    uint32_t mValue = 0;

    static inline int smCalls = 0;

    static MetaOpResult Result(uint32_t value) {
        ++smCalls;
        if (value == 99) return eMetaOpResultFailure;
        if (value == 98) return eMetaOpResultNotHandled;
        return eMetaOpResultSuccess;
    }
    static MetaOpResult SerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                       void* userData) {
        auto* picky = static_cast<Picky*>(obj);
        static_cast<MetaStream*>(userData)->serialize_uint(picky->mValue);
        return Result(picky->mValue);
    }
    static MetaOpResult Other(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void*) {
        return Result(static_cast<Picky*>(obj)->mValue);
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static MetaOperationDescription serialize{eMetaOpSerializeAsync, &SerializeAsync, nullptr};
        static MetaOperationDescription main{eMetaOpSerializeMain, &Other, nullptr};
        static MetaOperationDescription state{eMetaOpObjectState, &Other, nullptr};
        static MetaOperationDescription equivalence{eMetaOpEquivalence, &Other, nullptr};
        static MetaOperationDescription preload{eMetaOpPreloadDependantResources, &Other, nullptr};
        d->InstallSpecializedMetaOperation(&serialize);
        d->InstallSpecializedMetaOperation(&main);
        d->InstallSpecializedMetaOperation(&state);
        d->InstallSpecializedMetaOperation(&equivalence);
        d->InstallSpecializedMetaOperation(&preload);
    }
};

// Two int32 fields and a constructor that sets nothing.
struct LooseRange {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestLooseRange"};
    int32_t min;
    int32_t max;
    LooseRange() {}
    LooseRange(int32_t a, int32_t b) : min(a), max(b) {}
};

}  // namespace test_elements
