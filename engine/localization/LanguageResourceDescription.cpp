#include <new>

#include "localization/LanguageDatabase.h"
#include "localization/LanguageResource.h"
#include "localization/LocalizationHooks.h"
#include "reflection/Console.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/PtrBaseDescription.h"
#include "resource/HandleLockDescription.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"

template class HandleLock<LanguageResource>;

namespace {

MetaClassDescription* PlainLineHandleType() {
    return MetaClassDescription_Typed<HandleBase>::GetMetaClassDescription();
}
MetaClassDescription* LineAnimationHandleType() {
    const auto type = LocalizationHooks::Get().mpAnimationHandleType;
    return type != nullptr ? type() : PlainLineHandleType();
}
MetaClassDescription* LineVoiceHandleType() {
    const auto type = LocalizationHooks::Get().mpVoiceHandleType;
    return type != nullptr ? type() : PlainLineHandleType();
}

// The handle system never makes or frees a line record: its database's map does.
void* NewNoLine() {
    return nullptr;
}
void DeleteNoLine(void*) {}
void ConstructLine(void* obj) {
    new (obj) LanguageResource();
}
void CopyConstructLine(void* dst, void* src) {
    new (dst) LanguageResource(*static_cast<const LanguageResource*>(src));
}
void DestroyLine(void* obj) {
    if (obj != nullptr) static_cast<LanguageResource*>(obj)->~LanguageResource();
}
constexpr MetaTypedFunctionTable kLineTable{&NewNoLine,         &DeleteNoLine, &ConstructLine,
                                            &CopyConstructLine, &DestroyLine,  nullptr};

}  // namespace

MetaOpResult LanguageResource::MetaOperation_ScriptLock(void*, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageResource::MetaOperation_ScriptUnlock(void*, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageResource::MetaOperation_AddToChoreInst(void* obj, const MetaClassDescription* type,
                                                const MetaMemberDescription* member, void* userData) {
    const AddToChoreInstFunction add = spAddToChoreInst;
    return add != nullptr ? add(obj, type, member, userData) : eMetaOpResultNotHandled;
}

MetaOpResult LanguageResource::MetaOperation_AddToChore(void*, const MetaClassDescription*,
                                                        const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageResource::MetaOperation_GetLength(void* obj, const MetaClassDescription*,
                                                       const MetaMemberDescription*, void* userData) {
    auto* record = static_cast<LanguageResource*>(obj);
    auto* length = static_cast<float*>(userData);
    if (record == nullptr || length == nullptr) return eMetaOpResultFailure;
    *length = record->GetLength();
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageResource::MetaOperation_Load(void*, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    auto* request = static_cast<Meta::LoadInfo*>(userData);
    if (request == nullptr) return eMetaOpResultFailure;
    LanguageDatabase* db = LanguageDatabase::GetGameLangDB().GetObject();
    if (db == nullptr) return eMetaOpResultFailure;
    LanguageResource* record = db->GetResourceByName(request->mResourceName);
    request->mbResourceExists = record != nullptr;
    if (record == nullptr) {
        Console_Printf("%s\n", request->mResourceName.CRCAsCstr());
        return eMetaOpResultFailure;
    }
    if (request->mLoadMode == Meta::LoadInfo::eLoad) request->mpObject = record;
    return eMetaOpResultSuccess;
}

MetaOpResult LanguageResource::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                            const MetaMemberDescription* member,
                                                            void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    if (auto* record = static_cast<LanguageResource*>(obj)) {
        record->mResSymbol = ResourceName(record->mId);
        record->MarkModified();
    }
    return result;
}

void LanguageResource::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<LanguageResource>(d, {.mClassFlags = 0x2u | eClassFlagNoAsyncLoad, .mpExtension = "langres",
                                       .mpTypedOps = &kLineTable},
        META_MEMBER(LanguageResource, mId, 0),
        META_MEMBER(LanguageResource, mPrefix, 0),
        META_MEMBER(LanguageResource, mText, 0),
        MetaMemberSpec{"mhAnimation", META_MEMBER_OFFSET(LanguageResource, mhAnimation), 0, &LineAnimationHandleType},
        MetaMemberSpec{"mhVoiceData", META_MEMBER_OFFSET(LanguageResource, mhVoiceData), 0, &LineVoiceHandleType},
        META_MEMBER(LanguageResource, mShared, 0),
        META_MEMBER(LanguageResource, mAllowSharing, 0),
        META_MEMBER(LanguageResource, mbNoAnim, 0),
        MetaMemberSpec{"mpLipsyncAnimation", META_MEMBER_OFFSET(LanguageResource, mpLipsyncAnimation), 0,
                       &PtrBase_GetMetaClassDescription},
        META_MEMBER(LanguageResource, mFlags, 0),
        MetaValue{"Synthesized", eSynthesized},
        MetaValue{"Lipsync ignore text", eLipsyncIgnoreText},
        MetaValue{"Hide Subtitles", eHideSubtitles},
        MetaValue{"Is Voiced", eIsVoiced},
        MetaValue{"Is Silent", eIsSilent},
        MetaOp{eMetaOpScriptLock, &MetaOperation_ScriptLock},
        MetaOp{eMetaOpScriptUnlock, &MetaOperation_ScriptUnlock},
        MetaOp{eMetaOpGetLength, &MetaOperation_GetLength},
        MetaOp{eMetaOpAddToChore, &MetaOperation_AddToChore},
        MetaOp{eMetaOpAddToChoreInst, &MetaOperation_AddToChoreInst},
        MetaOp{eMetaOpLoad, &MetaOperation_Load},
        MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(LanguageResource)
