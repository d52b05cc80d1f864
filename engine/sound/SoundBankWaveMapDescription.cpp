#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundBankWaveMap.h"

void PtrModifyRefCount(SoundBankWaveMap* map, int delta) {
    map->mRefCount += delta;
    if (map->mRefCount == 0) delete map;
}

void SoundBankWaveMapEntry::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundBankWaveMapEntry>(d, {}, META_MEMBER(SoundBankWaveMapEntry, fLengthSeconds, 0),
                                        META_MEMBER(SoundBankWaveMapEntry, strFileName, 0));
}

MetaOpResult SoundBankWaveMap::MetaOperation_SetObjectName(void*, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

void SoundBankWaveMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundBankWaveMap>(d, {.mpExtension = "bankwavemap"},
                                   META_MEMBER(SoundBankWaveMap, mWaveMap, 0),
                                   MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundBankWaveMap)
