#pragma once

#include <cstdint>
#include <string>

#include "RecordingMetaStream.h"
#include "foundation/text/CRC32.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

// Element operations for the tests. The start-up installers give "uint32" these operations (4 bytes
// through the stream, CRC-32 of the 4 bytes, the 4 bytes compared). Equivalence comes from its real
// installer; the serializer and object-state installers belong to the stream subsystem and do not exist
// yet, so the tests install those two on the description themselves.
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

// The operations of int32, float and String that the stream subsystem's start-up installers will give
// them, as far as the container tests need them: the binary stored forms (a String is its 4-byte length
// and its bytes), ToString ("%d" for int32, the text itself for String) and the CRC-32 object state of
// int32. Equivalence comes from its real installer and Symbol's operations from Symbol's own
// registration.
inline RecordingMetaStream* AsRecording(void* stream) {
    return static_cast<RecordingMetaStream*>(stream);
}

inline MetaOpResult Int32SerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
    static_cast<MetaStream*>(userData)->serialize_int(*static_cast<int*>(obj));
    return eMetaOpResultSuccess;
}
inline MetaOpResult Int32ToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                  void* userData) {
    *static_cast<String*>(userData) = String(*static_cast<int*>(obj));
    return eMetaOpResultSuccess;
}
inline MetaOpResult FloatSerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                        void* userData) {
    static_cast<MetaStream*>(userData)->serialize_uint(*static_cast<unsigned int*>(obj));
    return eMetaOpResultSuccess;
}
inline MetaOpResult StringSerializeAsync(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                         void* userData) {
    RecordingMetaStream* stream = AsRecording(userData);
    const int errorsBefore = stream->mErrors;
    stream->serialize_String(*static_cast<String*>(obj));
    return stream->mErrors == errorsBefore ? eMetaOpResultSuccess : eMetaOpResultFailure;
}
inline MetaOpResult StringToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                   void* userData) {
    *static_cast<String*>(userData) = *static_cast<String*>(obj);
    return eMetaOpResultSuccess;
}

inline void InstallCoreOperations() {
    InstallUInt32Operations();  // also runs the real Equivalence installer
    MetaClassDescription_Typed<Symbol>::GetMetaClassDescription();
    static MetaOperationDescription intOps[] = {
        {eMetaOpSerializeAsync, &Int32SerializeAsync, nullptr},
        {eMetaOpToString, &Int32ToString, nullptr},
        {eMetaOpObjectState, &UInt32ObjectState, nullptr},
    };
    static MetaOperationDescription floatOps[] = {
        {eMetaOpSerializeAsync, &FloatSerializeAsync, nullptr},
    };
    static MetaOperationDescription stringOps[] = {
        {eMetaOpSerializeAsync, &StringSerializeAsync, nullptr},
        {eMetaOpToString, &StringToString, nullptr},
    };
    for (auto& op : intOps) GetMetaClassDescription_int32()->InstallSpecializedMetaOperation(&op);
    for (auto& op : floatOps) GetMetaClassDescription_float()->InstallSpecializedMetaOperation(&op);
    for (auto& op : stringOps)
        MetaClassDescription_Typed<String>::GetMetaClassDescription()->InstallSpecializedMetaOperation(&op);
    // The real intrinsic serializers for every other intrinsic (the first installation wins, so the
    // recording stand-ins above stay).
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
}

// Stand-in for an enumeration with named values (a floor material): an int32 value whose ToString
// gives the registered name of the value, or nothing for a value without one.
struct Material {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestMaterial"};
    int32_t mVal = 0;
    friend bool operator<(const Material& a, const Material& b) { return a.mVal < b.mVal; }

    static MetaOpResult ToString(void* obj, const MetaClassDescription* type, const MetaMemberDescription*,
                                 void* userData) {
        const int32_t value = static_cast<Material*>(obj)->mVal;
        for (const MetaEnumDescription* e = type->mpFirstMember->mpValues; e != nullptr; e = e->mpNext) {
            if (e->mValue == value) {
                *static_cast<String*>(userData) = e->mpName;
                return eMetaOpResultSuccess;
            }
        }
        return eMetaOpResultFailure;
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        static MetaEnumDescription names[] = {
            {"Default", 0, 0, nullptr}, {"Carpet", 0, 1, nullptr}, {"Concrete (Wet)", 0, 4, nullptr}};
        static MetaMemberDescription val;
        val.mpName = "mVal";
        val.mOffset = 0;
        val.mFlags = eMemberFlagEnum;
        val.mpMemberType = GetMetaClassDescription_int32();
        for (auto& name : names) val.AddValue(&name);
        d->AddMember(&val);
        static MetaOperationDescription toString{eMetaOpToString, &ToString, nullptr};
        static MetaOperationDescription serialize{eMetaOpSerializeAsync, &Int32SerializeAsync, nullptr};
        d->InstallSpecializedMetaOperation(&toString);
        d->InstallSpecializedMetaOperation(&serialize);
    }
};

// Stand-in for a counted object held by Ptr (a playback controller): its count never deletes it here,
// and it has no ToString, so a map keyed by its address names its entries "".
struct Controller {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestController"};
    int mRefs = 0;
};
inline void PtrModifyRefCount(Controller* controller, int delta) {
    controller->mRefs += delta;
}

// Stand-in for an object held by Ptr without counting (a dialog item): the Ptr never owns it.
struct Item {
    static constexpr auto kMetaTypeName = MetaName{"ContainerTestItem"};
    int mId = 0;
};
inline void PtrModifyRefCount(Item*, int) {}

// Runs one meta operation on a container through its registered description.
template <class C>
MetaOpResult Perform(C& object, int id, void* argument) {
    return PerformMetaOperation(&object, MetaClassDescription_Typed<C>::GetMetaClassDescription(), nullptr, id,
                                nullptr, argument);
}

}  // namespace test_elements
