#include <cstddef>

#include "localization/LanguageDB.h"
#include "localization/LanguageRes.h"
#include "localization/LocalizationHooks.h"
#include "reflection/Console.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleLockDescription.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"

template class HandleLock<LanguageRes>;

namespace {

MetaClassDescription* PlainHandleType() { return MetaClassDescription_Typed<HandleBase>::GetMetaClassDescription(); }

MetaClassDescription* AnimationHandleType() {
    const auto type = LocalizationHooks::Get().mpAnimationHandleType;
    return type != nullptr ? type() : PlainHandleType();
}

MetaClassDescription* VoiceHandleType() {
    const auto type = LocalizationHooks::Get().mpVoiceHandleType;
    return type != nullptr ? type() : PlainHandleType();
}

// Records are created and freed by their database's map only: a handle never makes or frees one.
void* NewNoRecord() { return nullptr; }
void DeleteNoRecord(void*) {}
void ConstructRecord(void* obj) { new (obj) LanguageRes(); }
void CopyConstructRecord(void* dst, void* src) { new (dst) LanguageRes(*static_cast<const LanguageRes*>(src)); }
void DestroyRecord(void* obj) {
    if (obj != nullptr) static_cast<LanguageRes*>(obj)->~LanguageRes();
}
constexpr MetaTypedFunctionTable kRecordTable{&NewNoRecord,         &DeleteNoRecord, &ConstructRecord,
                                              &CopyConstructRecord, &DestroyRecord,  nullptr};

// Loads a handle's object, when it has a record, now.
void LoadHandleObject(const HandleBase& handle) {
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo()) info->Load(Ptr<Blowfish>());
}

}  // namespace

void RecordingUtils::EnumRecordingStatus::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {
        {"Not Recorded", 0},
        {"Sent To Studio", 1},
        {"Recorded", 2},
        {"Delivered", 3},
    };
    RegisterEnumWrapper<EnumRecordingStatus>(d, kValues);
}

void LanguageResLocal::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LanguageResLocal>(d, {.mClassFlags = 0x8},
        META_MEMBER(LanguageResLocal, mPrefix, 0),
        META_MEMBER(LanguageResLocal, mText, 0),
        META_MEMBER(LanguageResLocal, mLocalInfo, 0x20));
    // clang-format on
}

MetaOpResult LanguageRes::MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    const AddToChoreInstFunction add = spAddToChoreInst;
    return add != nullptr ? add(obj, type, member, userData) : eMetaOpResultNotHandled;
}

MetaOpResult LanguageRes::MetaOperation_AddToChore(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                   void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageRes::MetaOperation_ScriptLock(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                   void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageRes::MetaOperation_ScriptUnlock(void*, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageRes::MetaOperation_GetLength(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                  void* userData) {
    auto* record = static_cast<LanguageRes*>(obj);
    auto* length = static_cast<float*>(userData);
    if (record == nullptr || length == nullptr) return eMetaOpResultFailure;
    Ptr<LanguageDB> db;
    LanguageRes* found = LanguageDB::FindResourceGlobal(record->mID, &db, true);
    *length = found != nullptr && db ? found->GetLength(db->GetActiveLocalizations()) : 0.0f;
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageRes::MetaOperation_LoadDependentResources(void* obj, const MetaClassDescription*,
                                                               const MetaMemberDescription*, void*) {
    auto* record = static_cast<LanguageRes*>(obj);
    if (record == nullptr) return eMetaOpResultFailure;
    if (record->mIDAlias != 0) {
        record = LanguageDB::FindResourceGlobal(record->mIDAlias, nullptr, true);
        if (record == nullptr) return eMetaOpResultSuccess;
    }
    LoadHandleObject(record->RetrieveAnimation(false));
    LoadHandleObject(record->RetrieveVoiceData(true));
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageRes::MetaOperation_Load(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                             void* userData) {
    auto* request = static_cast<Meta::LoadInfo*>(userData);
    if (request == nullptr) return eMetaOpResultFailure;
    Ptr<LanguageDB> db;
    LanguageRes* record = LanguageDB::FindResourceGlobalByName(request->mResourceName, &db, false);
    request->mbResourceExists = record != nullptr;
    if (record == nullptr) {
        Console_Printf("No language database holds the line %s\n", request->mResourceName.CRCAsCstr());
        return eMetaOpResultFailure;
    }
    if (request->mLoadMode == Meta::LoadInfo::eLoad) request->mpObject = record;
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageRes::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    auto* record = static_cast<LanguageRes*>(obj);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    if (result != eMetaOpResultSuccess || record == nullptr || info == nullptr) return result;
    record->mpBinding = info;
    info->LockAsNotUnloadable(true);
    return result;
}

MetaOpResult LanguageRes::MetaOperation_RemoveFromCache(void* obj, const MetaClassDescription* type,
                                                        const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_RemoveFromCache(obj, type, member, userData);
    auto* record = static_cast<LanguageRes*>(obj);
    if (result == eMetaOpResultSuccess && record != nullptr && record->mpBinding == userData) record->mpBinding = nullptr;
    return result;
}

void LanguageRes::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LanguageRes>(d, {.mClassFlags = eClassFlagNoAsyncLoad | 0x8, .mpExtension = "lang",
                                  .mpTypedOps = &kRecordTable},
        META_MEMBER(LanguageRes, mResName, 0x20),
        META_MEMBER(LanguageRes, mID, 0x20),
        META_MEMBER(LanguageRes, mIDAlias, 0),
        MetaMemberSpec{"mhAnimation", META_MEMBER_OFFSET(LanguageRes, mhAnimation), 0, &AnimationHandleType},
        MetaMemberSpec{"mhVoiceData", META_MEMBER_OFFSET(LanguageRes, mhVoiceData), 0, &VoiceHandleType},
        META_MEMBER(LanguageRes, mLocalData, 0x20),
        META_MEMBER(LanguageRes, mLengthOverride, 0x20),
        META_MEMBER(LanguageRes, mResolvedLocalData, 0x20),
        META_MEMBER(LanguageRes, mRecordingStatus, 0x20),
        META_MEMBER(LanguageRes, mFlags, 0),
        MetaValue{"Synthesized", 1},
        MetaValue{"Lipsync ignore text", 2},
        MetaValue{"Hide Subtitles", 4},
        MetaValue{"Is Voiced", 8},
        MetaValue{"Is Silent", 16},
        MetaValue{"No Anim", 32},
        MetaOp{eMetaOpScriptLock, &MetaOperation_ScriptLock},
        MetaOp{eMetaOpScriptUnlock, &MetaOperation_ScriptUnlock},
        MetaOp{eMetaOpGetLength, &MetaOperation_GetLength},
        MetaOp{eMetaOpAddToChore, &MetaOperation_AddToChore},
        MetaOp{eMetaOpAddToChoreInst, &MetaOperation_AddToChoreInst},
        MetaOp{eMetaOpLoadDependentResources, &MetaOperation_LoadDependentResources},
        MetaOp{eMetaOpLoad, &MetaOperation_Load},
        MetaOp{eMetaOpAddToCache, &MetaOperation_AddToCache},
        MetaOp{eMetaOpRemoveFromCache, &MetaOperation_RemoveFromCache},
        MetaOp{eMetaOpObjectState, &Meta::MetaOperation_ObjectState});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(LanguageRes)
