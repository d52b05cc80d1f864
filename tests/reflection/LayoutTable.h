#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"

// Golden layouts of registered types.
//
// A type's description is part of every file that stores it: its name (and so its hash), its class
// flags, its extension and its member list with member flags and named values decide what the
// serializer writes. A LayoutRow writes down what a registration must produce; CheckLayout compares a
// registered description with it and names every difference it finds.
//
//     const LayoutRow kRows[] = {
//         {"TextAlignmentType", &LayoutOf<TextAlignmentType>, 0, nullptr,
//          {{"mAlignmentType", "int32", eMemberFlagEnum, {{"Bottom", 32}, ..., {"None", 0}}}},
//          {eMetaOpAddToPanel, eMetaOpFromString}},
//     };
//     for (const LayoutRow& row : kRows) EXPECT_TRUE(CheckLayout(row));

// One named value, as the member's list holds it.
struct LayoutValue {
    const char* mpName;
    int32_t mValue;
};

// One member: its name, its type's registered name (mpTypeName: "int32", "EnumBase", "Set<Symbol>"...),
// its member flags and its named values in list order (head first, which is the reverse of the order
// of declaration).
struct LayoutMember {
    const char* mpName;
    const char* mpTypeName;
    uint32_t mFlags = 0;
    std::vector<LayoutValue> mValues = {};
};

struct LayoutRow {
    // The registered type name (mpTypeName), from which the hash follows.
    const char* mpTypeName;
    // The type's lazy accessor (registers it on first use).
    MetaClassDescription* (*mpGetDescription)();
    // Class flags without eClassFlagInitialized.
    uint32_t mClassFlags;
    // Resource extension, or null.
    const char* mpExtension;
    // Members in list order, base classes included.
    std::vector<LayoutMember> mMembers;
    // Ids of the installed operations, in any order (lookup is by id).
    std::vector<int> mOperationIds;
};

// The lazy accessor of T, for LayoutRow::mpGetDescription.
template <class T>
MetaClassDescription* LayoutOf() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

// Compares the registered description of row.mpGetDescription() with the row: type name, hash (the
// symbol of the internal name), class flags, extension, members (name, type name, flags, named values
// in order), operation ids. The failure message lists every difference.
::testing::AssertionResult CheckLayout(const LayoutRow& row);

// The row of an enumeration wrapper: class flags 0x8008, members mVal (int32, eMemberFlagEnum, the values
// given in declaration order, checked in reverse) and Baseclass_EnumBase (EnumBase, eMemberFlagBaseClass),
// operations ConvertFrom, FromString, ToString, Equivalence.
LayoutRow EnumWrapperLayout(const char* typeName, MetaClassDescription* (*getDescription)(),
                            std::initializer_list<LayoutValue> declaredValues);
