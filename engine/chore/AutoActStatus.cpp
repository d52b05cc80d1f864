#include "chore/AutoActStatus.h"

#include <cstring>

#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

void AutoActStatus::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // m_Status is enumerated, with an empty list of named values.
    // clang-format off
    MetaDescribe<AutoActStatus>(d,
                                {},
                                MetaOp{eMetaOpConvertFrom, &MetaOperation_ConvertFrom},
                                META_MEMBER(AutoActStatus, m_Status, eMemberFlagEnum));
    // clang-format on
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
