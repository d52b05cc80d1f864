#include "reflection/MetaDefaultOperations.h"

#include "reflection/MetaOperations.h"

MetaOpResult Meta::MetaOperation_ObjectState(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData) {
    if (type == nullptr) return eMetaOpResultSuccess;
    if ((type->mClassFlags & eClassFlagNoObjectState) ||
        (member != nullptr && (member->mFlags & eMemberFlagNoObjectState))) {
        return eMetaOpResultSuccess;
    }
    bool failed = false;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        void* memberObj = static_cast<char*>(obj) + m->mOffset;
        if (PerformMetaOperation(memberObj, m->mpMemberType, m, eMetaOpObjectState,
                                 &MetaOperation_ObjectState, userData) == eMetaOpResultFailure) {
            failed = true;
        }
    }
    return failed ? eMetaOpResultFailure : eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_PreloadDependantResources(void*, const MetaClassDescription*,
                                                           const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}

MetaOpResult Meta::MetaOperation_SerializeAsync(void*, const MetaClassDescription*,
                                                const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}

MetaOpResult Meta::MetaOperation_SerializeMain(void*, const MetaClassDescription*,
                                               const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}

MetaOpResult Meta::MetaOperation_Equivalence(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                             void*) {
    return eMetaOpResultNotHandled;
}

MetaOpResult Meta::MetaOperation_ConvertFrom(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                             void*) {
    return eMetaOpResultNotHandled;
}

MetaOpResult Meta::MetaOperation_CollectTyped(void*, const MetaClassDescription*,
                                              const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}
