#include "containers/BitSetBase.h"

#include <cstdio>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace BitSetOps {

MetaOpResult SerializeAsync(uint32_t* words, int count, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    for (int i = 0; i < count; ++i) {
        unsigned int word = words[i];
        stream->serialize_uint(word);
        words[i] = word;
    }
    return eMetaOpResultSuccess;
}

MetaOpResult ConvertFrom(void* obj, uint32_t* words, int count, const MetaClassDescription* type,
                         const MetaMemberDescription* member, void* userData) {
    const auto* info = static_cast<const Meta::ConvertFromInfo*>(userData);
    const MetaClassDescription* sourceType = info != nullptr ? info->mpSourceDescription : nullptr;
    unsigned int sourceWords = 0;
    int consumed = -1;
    const String name = sourceType != nullptr ? sourceType->GetToolDescriptionName() : String();
    if (info == nullptr || info->mpSource == nullptr ||
        std::sscanf(name.c_str(), "BitSetBase<%u>%n", &sourceWords, &consumed) != 1 ||
        consumed != int(name.size())) {
        // Not a bit set: the default conversion decides.
        return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
    }
    // Never read past the source object, whatever its name says.
    const unsigned int stored = sourceType->mClassSize / 4;
    if (sourceWords > stored) sourceWords = stored;
    const auto* source = static_cast<const uint32_t*>(info->mpSource);
    const int copied = int(sourceWords) < count ? int(sourceWords) : count;
    for (int i = 0; i < copied; ++i) words[i] = source[i];
    for (int i = copied; i < count; ++i) words[i] = 0;
    return eMetaOpResultSuccess;
}

void RegisterBitSetDescription(MetaClassDescription* d, Registration& records, MetaOperation serialize,
                               MetaOperation convert) {
    records.mOps[0] = {eMetaOpSerializeAsync, serialize, nullptr};
    records.mOps[1] = {eMetaOpConvertFrom, convert, nullptr};
    for (MetaOperationDescription& op : records.mOps) d->InstallSpecializedMetaOperation(&op);
}

}  // namespace BitSetOps
