#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "sound/VoiceData.h"
#include "stream/MetaStream.h"

MetaOpResult VoiceData::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    auto* stream = static_cast<MetaStream*>(userData);
    if (result != eMetaOpResultSuccess || stream == nullptr || !stream->IsRead()) return result;
    auto* voice = static_cast<VoiceData*>(obj);
    // The packets: the rest of the section.
    voice->mpPacketData = stream->ReadDataStream(stream->GetSize());
    return voice->IsValid() ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult VoiceData::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                 const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (obj != nullptr && userData != nullptr)
        static_cast<VoiceData*>(obj)->mpObjectInfo =
            Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(userData));
    return result;
}

MetaOpResult VoiceData::MetaOperation_Writeback(void*, const MetaClassDescription*,
                                                const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

void VoiceData::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<VoiceData>(d, {},
        META_MEMBER(VoiceData, mbEncrypted, 0),
        META_MEMBER(VoiceData, mLength, 0),
        META_MEMBER(VoiceData, mAllPacketsSize, 0),
        META_MEMBER(VoiceData, mPacketSamples, 0),
        META_MEMBER(VoiceData, mSampleRate, 0),
        META_MEMBER(VoiceData, mMode, 0),
        META_MEMBER(VoiceData, mPacketPositions, 0),
        MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
        MetaOp{eMetaOpAddToCache, &MetaOperation_AddToCache},
        MetaOp{eMetaOpWriteback, &MetaOperation_Writeback});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(VoiceData)
