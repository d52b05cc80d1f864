#include "input/InputMapper.h"
#include "input/PlatformInputMapper.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleRegistration.h"
#include "resource/MetaLoadSave.h"

MetaOpResult InputMapper::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    return result == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult InputMapper::MetaOperation_SetObjectName(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData) {
    auto* mapper = static_cast<InputMapper*>(obj);
    auto* name = static_cast<const String*>(userData);
    if (mapper == nullptr || name == nullptr) return eMetaOpResultFailure;
    mapper->mName = *name;
    return eMetaOpResultSuccess;
}

MetaOpResult InputMapper::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                   const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (result == eMetaOpResultSuccess && obj != nullptr && userData != nullptr)
        static_cast<InputMapper*>(obj)->SetOwnHandle(static_cast<HandleObjectInfo*>(userData));
    return result;
}

MetaOpResult InputMapper::MetaOperation_OpenEditor(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                                   void*) {
    return eMetaOpResultSuccess;
}

void InputMapper::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The copy is private to the description: engine code cannot copy a mapper.
    using Typed = MetaClassDescription_Typed<InputMapper>;
    static constexpr MetaTypedFunctionTable kTable{&Typed::New,  &Typed::Delete, &Typed::Construct,
                                                   &InputMapper::CopyConstructForDescription,
                                                   &Typed::Destroy, nullptr};
    MetaDescribe<InputMapper>(d, {.mpExtension = "imap", .mpTypedOps = &kTable}, META_MEMBER(InputMapper, mName, 0),
                              META_MEMBER(InputMapper, mMappedEvents, 0),
                              MetaOp{eMetaOpSerializeAsync, &InputMapper::MetaOperation_SerializeAsync},
                              MetaOp{eMetaOpSetObjectName, &InputMapper::MetaOperation_SetObjectName},
                              MetaOp{eMetaOpAddToCache, &InputMapper::MetaOperation_AddToCache},
                              MetaOp{eMetaOpOpenEditor, &InputMapper::MetaOperation_OpenEditor});
}

void InputMapper::EventMapping::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<InputMapper::EventMapping>(
        d, {}, META_MEMBER(InputMapper::EventMapping, mInputCode, eMemberFlagEnum),
        META_MEMBER(InputMapper::EventMapping, mEvent, eMemberFlagEnum),
        META_MEMBER(InputMapper::EventMapping, mScriptFunction, 0),
        META_MEMBER(InputMapper::EventMapping, mControllerIndexOverride, 0));
}

// The filter of mapper addresses and the agent are not reflected: addresses never reach a stream.
void InputMapper::RawEvent::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<InputMapper::RawEvent>(d, {}, META_MEMBER(InputMapper::RawEvent, mKey, eMemberFlagEnum),
                                        META_MEMBER(InputMapper::RawEvent, mType, eMemberFlagEnum),
                                        META_MEMBER(InputMapper::RawEvent, mX, 0),
                                        META_MEMBER(InputMapper::RawEvent, mY, 0),
                                        META_MEMBER(InputMapper::RawEvent, mController, 0));
}

void PlatformInputMapper::EventMapping::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<PlatformInputMapper::EventMapping>(
        d, {}, META_MEMBER(PlatformInputMapper::EventMapping, mPlatformInputCode, 0),
        META_MEMBER(PlatformInputMapper::EventMapping, mInputCode, 0));
}

VH_DEFINE_HANDLE_REGISTRATION(InputMapper)
