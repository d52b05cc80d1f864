#pragma once

#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"

// Operation numbers. They identify operations across the engine and reach no file, but every caller and
// installer must agree on them.
enum MetaOperationId : int32_t {
    eMetaOpAddToChore = 2,
    eMetaOpAddToChoreInst = 3,
    eMetaOpAddToPanel = 4,
    eMetaOpConvertFrom = 6,
    eMetaOpCreateAnimMixer = 7,
    eMetaOpCreateKeyFramedValue = 8,
    eMetaOpEquivalence = 9,
    eMetaOpFromString = 10,
    eMetaOpGetLength = 11,
    eMetaOpInterpolate = 12,
    eMetaOpLoadDependentResources = 13,
    eMetaOpMouseWheel = 14,
    eMetaOpObjectState = 15,
    eMetaOpOpenEditor = 16,
    eMetaOpScriptLock = 18,
    eMetaOpScriptUnlock = 19,
    eMetaOpSerializedVersionInfo = 21,
    eMetaOpSetObjectName = 22,
    eMetaOpToString = 23,
    eMetaOpGetObjectName = 24,
    eMetaOpLoad = 25,
    eMetaOpCollectTyped = 28,
    eMetaOpWriteback = 29,
    eMetaOpGetDefaultFadeTime = 30,
    eMetaOpGenerateID = 31,
    eMetaOpGetUniqueID = 36,
    eMetaOpComparison = 41,
    eMetaOpArithmetic = 42,
    eMetaOpCreateComputedValue = 48,
    eMetaOpPreloadDependantResources = 54,
    eMetaOpPrepareToArchive2 = 59,
    eMetaOpGetDependentResourceHandles = 62,
    eMetaOpSave = 68,
    eMetaOpGetVersion = 69,
    eMetaOpCopy = 70,
    eMetaOpDelete = 71,
    eMetaOpAddToCache = 72,
    eMetaOpRemoveFromCache = 73,
    eMetaOpSerializeAsync = 74,
    eMetaOpSerializeMain = 75,
    eMetaOpDestroy = 76,
    eMetaOpGetEstimatedVramUsage = 77,
    eMetaOpSetupPropertyValue = 79,
    eMetaOpSavePropertyValue = 80,
};

// Performs operation `id` on an object of the described type: the type's installed function, else
// `defaultFn`, else not handled.
MetaOpResult PerformMetaOperation(void* obj, const MetaClassDescription* type,
                                  const MetaMemberDescription* member, int id, MetaOperation defaultFn,
                                  void* userData);

// Performs operation `id` on an object of type T through T's description (registered first if needed),
// with no member description.
template <class T>
MetaOpResult PerformMetaOperation(T* obj, int id, MetaOperation defaultFn, void* userData) {
    return PerformMetaOperation(obj, MetaClassDescription_Typed<T>::GetMetaClassDescription(), nullptr, id,
                                defaultFn, userData);
}

// Performs operation `id` on every member of the object in declaration order (base-class members
// included, no member flag consulted). Every member is visited; the result is failure when any member
// failed, success otherwise (not-handled members count as success). `member` is not used.
MetaOpResult PerformMetaOperationOnMembers(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* member, int id,
                                           MetaOperation defaultFn, void* userData);

namespace Meta {
// An operation that handles nothing.
MetaOpResult MetaOperation_Invalid(void* obj, const MetaClassDescription* type,
                                   const MetaMemberDescription* member, void* userData);
}  // namespace Meta
