#include "reflection/Flags.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

MetaOpResult Flags::MetaOperation_ConvertFrom(void* obj, const MetaClassDescription*,
                                              const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (info->mpSourceDescription != GetMetaClassDescription_int32()) return eMetaOpResultFailure;
    static_cast<Flags*>(obj)->mFlags = *static_cast<const int32_t*>(info->mpSource);
    return eMetaOpResultSuccess;
}

MetaOpResult Flags::MetaOperation_AddToPanel(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                             void*) {
    return eMetaOpResultSuccess;
}

void Flags::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Flags>(d,
                        {.mClassFlags = eClassFlagNoBlock},
                        META_MEMBER(Flags, mFlags, 0),
                        MetaOp{eMetaOpAddToPanel, &MetaOperation_AddToPanel},
                        MetaOp{eMetaOpConvertFrom, &MetaOperation_ConvertFrom});
    // clang-format on
}
