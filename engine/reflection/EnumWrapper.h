#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "reflection/EnumBase.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaDescribe.h"

// Registration and operations of enumeration wrappers (see EnumBase.h).

// Class flags of a wrapper and of EnumBase, as they reach the descriptions.
constexpr uint32_t kEnumWrapperClassFlags = eClassFlagEnumWrapper | 0x8;
constexpr uint32_t kEnumBaseClassFlags = eClassFlagNotSerialized | 0x20;

namespace EnumWrapper {

// The records one wrapper registers; a static object per wrapper type.
struct Records {
    MetaMemberDescription mVal;
    MetaMemberDescription mBaseClass;
    MetaOperationDescription mOperations[4];
};

// Fills `description` as a wrapper with the named values `values[0..count)` (declaration order); value
// record i takes value i. Allocates nothing.
void Register(MetaClassDescription* description, Records& records, MetaEnumDescription* valueRecords,
              const MetaValue* values, size_t count);

// The four operations of every wrapper. They find the named values on the description's first member.
// ConvertFrom (Meta::ConvertFromInfo): from int32 copies the value (no check against the names); any
// other source goes to the default conversion.
MetaOpResult MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);
// FromString (String): the value of the first record whose name equals the text byte for byte; no match
// fails and leaves the value.
MetaOpResult MetaOperation_FromString(void* obj, const MetaClassDescription* type,
                                      const MetaMemberDescription* member, void* userData);
// ToString (String): the name of the first record holding the value; none fails and leaves the text.
MetaOpResult MetaOperation_ToString(void* obj, const MetaClassDescription* type,
                                    const MetaMemberDescription* member, void* userData);
// Equivalence (Meta::EquivalenceInfo): the two 32-bit values are equal; succeeds. Every operation here
// fails, changing nothing, when the object, its record or a pointer in the record is null.
MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);

}  // namespace EnumWrapper

// Registers wrapper T with its named values; each T owns its static records.
template <class T, size_t N>
void RegisterEnumWrapper(MetaClassDescription* description, const MetaValue (&values)[N]) {
    static_assert(std::is_base_of_v<EnumBase, T>, "an enumeration wrapper derives from EnumBase");
    static_assert(sizeof(T) == sizeof(int32_t) && std::is_same_v<decltype(T::mVal), int32_t>,
                  "an enumeration wrapper holds exactly its int32 mVal");
    // Written at every start: packed at the records' own alignment (see MetaDescribe).
    alignas(alignof(EnumWrapper::Records)) static EnumWrapper::Records records;
    alignas(alignof(MetaEnumDescription)) static MetaEnumDescription valueRecords[N];
    EnumWrapper::Register(description, records, valueRecords, values, N);
}
