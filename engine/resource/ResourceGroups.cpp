#include "resource/ResourceGroups.h"

#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {
// A class flag that no code of the engine tests; stored descriptions carry it.
constexpr uint32_t kResourceGroupsClassFlag = 0x20;
}  // namespace

void ResourceGroups::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<ResourceGroups>(d,
                                 {.mClassFlags = kResourceGroupsClassFlag},
                                 MetaOp{eMetaOpAddToPanel, &MetaOperation_AddToPanel},
                                 META_MEMBER(ResourceGroups, mGroups, 0));
    // clang-format on
}

MetaOpResult ResourceGroups::MetaOperation_AddToPanel(void*, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}
