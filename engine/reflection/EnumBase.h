#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaTypeName.h"

// Enumeration wrappers.
//
// An enumeration kept as a value of its own (a property value, a resource member, a script argument) is
// a small class derived from the empty EnumBase that holds the enumerator in one signed 32-bit member
// mVal. Its description carries the enumeration's named values on mVal, so the property code, the
// serializer and the script bridge treat every enumeration alike and show it by its value names.
//
// A wrapper is declared as
//
//     struct EnumExample : EnumBase {
//         static constexpr auto kMetaTypeName = MetaName{"EnumExample"};
//         int32_t mVal = 0;
//         static void InternalGetMetaClassDescription(MetaClassDescription* description);
//     };
//
// and registered with its named values in declaration order:
//
//     void EnumExample::InternalGetMetaClassDescription(MetaClassDescription* description) {
//         static constexpr EnumValueDeclaration kValues[] = {{"eExample_A", 1}, {"eExample_B", 2}};
//         RegisterEnumWrapper<EnumExample>(description, kValues);
//     }
//
// The stored form of a wrapper is its mVal alone: EnumBase carries eClassFlagNotSerialized, so the
// serializer leaves the base-class member out.

class EnumBase {
public:
    static constexpr auto kMetaTypeName = MetaName{"EnumBase"};
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// Class flags of a wrapper and of EnumBase, as they reach the descriptions.
constexpr uint32_t kEnumWrapperClassFlags = eClassFlagEnumWrapper | 0x8;
constexpr uint32_t kEnumBaseClassFlags = eClassFlagNotSerialized | 0x20;

// One named value of a declaration list.
struct EnumValueDeclaration {
    const char* mpName;
    int32_t mValue;
};

// Fills `member` as an int32 member of `description` that carries named values (eMemberFlagEnum) and
// appends it behind the members already there. The values `values[0..count)` are in declaration order;
// value record i takes value i and goes to the head of the list, so the list runs from the last
// declared value to the first. Used by wrappers and by records with a plain enumerated int32 field.
void AddNamedValueMember(MetaClassDescription* description, MetaMemberDescription& member, const char* name,
                         int32_t offset, MetaEnumDescription* valueRecords,
                         const EnumValueDeclaration* values, size_t count);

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
              const EnumValueDeclaration* values, size_t count);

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
// Equivalence (Meta::EquivalenceInfo): the two 32-bit values are equal; always succeeds.
MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription* type,
                                       const MetaMemberDescription* member, void* userData);

}  // namespace EnumWrapper

// Registers wrapper T with its named values; each T owns its static records.
template <class T, size_t N>
void RegisterEnumWrapper(MetaClassDescription* description, const EnumValueDeclaration (&values)[N]) {
    static_assert(std::is_base_of_v<EnumBase, T>, "an enumeration wrapper derives from EnumBase");
    static_assert(sizeof(T) == sizeof(int32_t) && std::is_same_v<decltype(T::mVal), int32_t>,
                  "an enumeration wrapper holds exactly its int32 mVal");
    static EnumWrapper::Records records;
    static MetaEnumDescription valueRecords[N];
    EnumWrapper::Register(description, records, valueRecords, values, N);
}
