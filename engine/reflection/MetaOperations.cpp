#include "reflection/MetaOperations.h"

MetaOpResult PerformMetaOperation(void* obj, const MetaClassDescription* type,
                                  const MetaMemberDescription* member, int id, MetaOperation defaultFn,
                                  void* userData) {
    MetaOperation fn = type != nullptr ? type->GetOperationSpecialization(id) : nullptr;
    if (fn == nullptr) fn = defaultFn;
    if (fn == nullptr) return eMetaOpResultNotHandled;
    return fn(obj, type, member, userData);
}

MetaOpResult PerformMetaOperationOnMembers(void* obj, const MetaClassDescription* type,
                                           const MetaMemberDescription* /*member*/, int id,
                                           MetaOperation defaultFn, void* userData) {
    bool failed = false;
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        void* memberObj = static_cast<char*>(obj) + m->mOffset;
        if (PerformMetaOperation(memberObj, m->mpMemberType, m, id, defaultFn, userData) ==
            eMetaOpResultFailure) {
            failed = true;
        }
    }
    return failed ? eMetaOpResultFailure : eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_Invalid(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                         void*) {
    return eMetaOpResultNotHandled;
}
