#include <new>

#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/MetaStartupRegistration.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"
#include "sound/SoundEventBankDummy.h"

void FileNameBase::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FileNameBase>(d, {}, META_MEMBER(FileNameBase, mFileName, 0));
}

template <class T>
void FileName<T>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<FileName<T>>(d, {}, META_BASE_CLASS(FileName<T>, FileNameBase));
}

template class FileName<SoundEventBankDummy>;

// The lists of bank file names: a scene's event banks and a speaker's banks.
VH_DEFINE_STARTUP_REGISTRATION(DCArray<FileName<SoundEventBankDummy>>)
VH_DEFINE_STARTUP_REGISTRATION(Set<FileName<SoundEventBankDummy>>)

MetaOpResult SoundEventBankDummy::MetaOperation_Load(void*, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void* userData) {
    auto* request = static_cast<Meta::LoadInfo*>(userData);
    if (request == nullptr) return eMetaOpResultFailure;
    const bool found = request->Locate();
    switch (request->mLoadMode) {
        case Meta::LoadInfo::eLoad: {
            if (!found) return eMetaOpResultFailure;
            auto* bank = new (std::nothrow) SoundEventBankDummy();
            if (bank == nullptr) return eMetaOpResultOutOfMemory;
            bank->mpLocation = request->mpLocation;
            bank->mName = request->mResourceName;
            request->mpObject = bank;
            return eMetaOpResultSuccess;
        }
        case Meta::LoadInfo::eCheckExists:
            return eMetaOpResultSuccess;
        default:
            return request->mpLocation ? eMetaOpResultSuccess : eMetaOpResultFailure;
    }
}

MetaOpResult SoundEventBankDummy::MetaOperation_GetVersion(void*, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void* userData) {
    if (userData != nullptr) *static_cast<int32_t*>(userData) = 1;
    return eMetaOpResultSuccess;
}

void SoundEventBankDummy::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventBankDummy>(
        d, {.mClassFlags = 0x4000000 | eClassFlagNoAsyncLoad, .mpExtension = "bank"},
        MetaOp{eMetaOpLoad, &MetaOperation_Load}, MetaOp{eMetaOpGetVersion, &MetaOperation_GetVersion});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundEventBankDummy)

MetaOpResult SoundEventBankMap::MetaOperation_SetObjectName(void*, const MetaClassDescription*,
                                                            const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

void SoundEventBankMap::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<SoundEventBankMap>(d, {.mpExtension = "soundeventbankmap"},
                                    META_MEMBER(SoundEventBankMap, mBankMap, 0),
                                    META_MEMBER(SoundEventBankMap, mbLoadAllBanksGlobally, 0),
                                    MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName});
}
