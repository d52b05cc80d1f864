#include "localization/LocalizationRegistry.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "stream/MetaStream.h"

MetaOpResult LocalizationRegistry::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                                const MetaMemberDescription* member,
                                                                void* userData) {
    auto* registry = static_cast<LocalizationRegistry*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (registry == nullptr || stream == nullptr || stream->GetMode() != eMetaStream_Read) return result;
    if (result != eMetaOpResultSuccess) {
        registry->Clear();
        return result;
    }
    // The flag bits of every line rely on one index per name within 0-23.
    if (!registry->IsConsistent()) {
        Console_Printf("Localization registry rejected: its flag names and indices do not match or leave 0-23\n");
        registry->Clear();
        return eMetaOpResultFailure;
    }
    return result;
}

void LocalizationRegistry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LocalizationRegistry>(d, {.mpExtension = "locreg"},
        META_MEMBER(LocalizationRegistry, mFlagIndexMap, 0),
        META_MEMBER(LocalizationRegistry, mFlagIndexMapReverse, 0),
        MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(LocalizationRegistry)
