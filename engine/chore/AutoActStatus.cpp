#include "chore/AutoActStatus.h"

#include <cstring>
#include <iterator>

#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDeclarations.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

void AutoActStatus::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaOperationDeclaration kOperations[] = {
        {eMetaOpConvertFrom, &MetaOperation_ConvertFrom}};
    static MetaOperationDescription operations[std::size(kOperations)];
    InstallOperations(d, operations, kOperations);

    // An enumerated member with an empty list of named values.
    static constexpr MetaMemberDeclaration kMembers[] = {
        {"m_Status", META_MEMBER_OFFSET(AutoActStatus, m_Status), eMemberFlagEnum,
         &GetMetaClassDescription_int32},
    };
    static MetaMemberDescription members[std::size(kMembers)];
    AddMembers(d, members, kMembers);
}

MetaOpResult AutoActStatus::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    const auto* info = static_cast<const Meta::ConvertFromInfo*>(userData);
    if (obj == nullptr || info == nullptr) return eMetaOpResultFailure;
    if (info->mpSourceDescription == GetMetaClassDescription_int32()) {
        if (info->mpSource != nullptr) {
            std::memcpy(&static_cast<AutoActStatus*>(obj)->m_Status, info->mpSource, sizeof(int32_t));
        }
        return eMetaOpResultSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}
