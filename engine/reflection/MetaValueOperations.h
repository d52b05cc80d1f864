#pragma once

#include "foundation/text/String.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

// Operations of small value types, written once for all of them and installed by their registrations:
// - ToString / FromString through the type's own text form (`String ToString() const`,
//   `void FromString(const String&)`);
// - Equivalence through the type's static `Equivalent(a, b)`;
// - SerializeAsync of float members, written and read one after another in the order given.
// Each fails and changes nothing when the object or its argument is null; otherwise it succeeds.
namespace MetaValueOperations {

template <class T>
MetaOpResult ToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*, void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    *static_cast<String*>(userData) = static_cast<const T*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

template <class T>
MetaOpResult FromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                        void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    static_cast<T*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

template <class T>
MetaOpResult Equivalence(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                         void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    if (obj == nullptr || info == nullptr || info->mpOther == nullptr) return eMetaOpResultFailure;
    info->mbEqual = T::Equivalent(*static_cast<const T*>(obj), *static_cast<const T*>(info->mpOther));
    return eMetaOpResultSuccess;
}

template <class T, float T::*... Members>
MetaOpResult SerializeFloats(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                             void* userData) {
    if (obj == nullptr || userData == nullptr) return eMetaOpResultFailure;
    T* value = static_cast<T*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    (stream->serialize_float(value->*Members), ...);
    return eMetaOpResultSuccess;
}

}  // namespace MetaValueOperations
