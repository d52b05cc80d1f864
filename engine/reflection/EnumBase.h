#pragma once

#include "reflection/MetaForward.h"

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
// and registered (reflection/EnumWrapper.h) with its named values in declaration order:
//
//     void EnumExample::InternalGetMetaClassDescription(MetaClassDescription* description) {
//         static constexpr MetaValue kValues[] = {{"eExample_A", 1}, {"eExample_B", 2}};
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
