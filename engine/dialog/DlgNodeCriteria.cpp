#include "dialog/DlgNodeCriteria.h"

#include "dialog/DlgNodeJump.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaDescribe.h"

bool DlgNodeCriteria::Test(Ptr<DlgNode> node) const {
    if (!node) return false;
    int active = 0;
    int met = 0;
    if (!mClassIDs.empty()) {
        ++active;
        if (mClassIDs.find(node->GetClassID()) != mClassIDs.end() || mClassIDs.find(kAllClasses) != mClassIDs.end())
            ++met;
    }
    const int32_t wanted = mClassFlags.mFlags;
    if (wanted != 0) {
        ++active;
        const int32_t has = node->GetClassFlags();
        if (mFlagsThreshold.mVal == eAll) {
            if ((has & wanted) == wanted) ++met;
        } else if (mFlagsThreshold.mVal == eAny) {
            if ((has & wanted) != 0) ++met;
        }
    }
    const int32_t threshold = mCriteriaThreshold.mVal;
    const int32_t defaultResult = mDefaultResult.mVal;
    switch (mTestType.mVal) {
        case eRequired:
            if (defaultResult == eDefaultToPass) {
                if (threshold == eAny) return active == 0 || met > 0;
                if (threshold == eAll) return active == 0 || met == active;
                return true;
            }
            if (defaultResult == eDefaultToNotPassUnlessTransparent) {
                const auto* jump = dynamic_cast<const DlgNodeJump*>(node.get());
                if (jump != nullptr && jump->mChoiceTransparency != 0) return false;
            } else if (defaultResult != eDefaultToNotPass) {
                return false;
            }
            if (threshold == eAny) return met > 0;
            if (threshold == eAll) return active > 0 && met == active;
            return false;
        case eForbidden:
            if (defaultResult == eDefaultToNotPass) {
                if (threshold == eAny) return active > 0 && met == 0;
                if (threshold == eAll) return active > 0 && met < active;
                return false;
            }
            if (defaultResult == eDefaultToPass) {
                if (threshold == eAny) return met == 0;
                if (threshold == eAll) return active == 0 || met < active;
                return true;
            }
            return false;
        default:
            return false;
    }
}

void DlgNodeCriteria::Clear() {
    mClassFlags.mFlags = 0;
    mClassIDs.clear();
}

void DlgNodeCriteria::GetAllowableClassIDs(Set<int>& ids) const {
    ids.clear();
    for (int i = 0; i < DlgNode::msNodeClasses.GetSize(); ++i) {
        const Ptr<DlgNodeClassInfo>& info = DlgNode::msNodeClasses[i];
        if (info && info->mExampleNode != nullptr && Test(info->mExampleNode)) ids.insert(info->mClassID);
    }
}

void DlgNodeCriteria::EnumTestT::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eRequired", eRequired}, {"eForbidden", eForbidden}};
    RegisterEnumWrapper<EnumTestT>(d, kValues);
}

void DlgNodeCriteria::EnumThresholdT::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eAny", eAny}, {"eAll", eAll}};
    RegisterEnumWrapper<EnumThresholdT>(d, kValues);
}

void DlgNodeCriteria::EnumDefaultResultT::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eDefaultToPass", eDefaultToPass},
                                            {"eDefaultToNotPass", eDefaultToNotPass},
                                            {"eDefaultToNotPassUnlessTransparent", eDefaultToNotPassUnlessTransparent}};
    RegisterEnumWrapper<EnumDefaultResultT>(d, kValues);
}

void DlgNodeCriteria::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DlgNodeCriteria>(d, {}, META_MEMBER(DlgNodeCriteria, mTestType, 0),
                                  META_MEMBER(DlgNodeCriteria, mFlagsThreshold, 0),
                                  META_MEMBER(DlgNodeCriteria, mCriteriaThreshold, 0),
                                  META_MEMBER(DlgNodeCriteria, mDefaultResult, 0),
                                  META_MEMBER(DlgNodeCriteria, mClassFlags, 0), META_MEMBER(DlgNodeCriteria, mClassIDs, 0));
}
