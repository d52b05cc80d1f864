#pragma once

#include <cstddef>
#include <cstdint>

#include "reflection/MetaClassDescription.h"

// Declarative pieces of a registration body: a type lists its members and its operations as constant
// tables, and these helpers fill the static records from them and link them to the description.
//
//     void DateStamp::InternalGetMetaClassDescription(MetaClassDescription* d) {
//         static constexpr MetaMemberDeclaration kMembers[] = {
//             {"mSec", META_MEMBER_OFFSET(DateStamp, mSec), 0, &GetMetaClassDescription_uint8}, ...};
//         static MetaMemberDescription members[std::size(kMembers)];
//         AddMembers(d, members, kMembers);
//     }
//
// Records are refilled on every registration, so a description registers the same way again after
// MetaClassDescription::Shutdown.

struct MetaMemberDeclaration {
    const char* mpName;
    int32_t mOffset;
    uint32_t mFlags;
    MetaClassDescription* (*mpGetType)();
};

struct MetaOperationDeclaration {
    int32_t mId;
    MetaOperation mpOpFn;
};

// Appends members behind those already there, in table order (each member's type is registered now
// if it is not yet).
void AddMembers(MetaClassDescription* description, MetaMemberDescription* records,
                const MetaMemberDeclaration* declarations, size_t count);
// Installs operations in table order (the first installation of an id wins).
void InstallOperations(MetaClassDescription* description, MetaOperationDescription* records,
                       const MetaOperationDeclaration* declarations, size_t count);

template <size_t N>
void AddMembers(MetaClassDescription* description, MetaMemberDescription (&records)[N],
                const MetaMemberDeclaration (&declarations)[N]) {
    AddMembers(description, records, declarations, N);
}

template <size_t N>
void InstallOperations(MetaClassDescription* description, MetaOperationDescription (&records)[N],
                       const MetaOperationDeclaration (&declarations)[N]) {
    InstallOperations(description, records, declarations, N);
}
