#pragma once

#include <cstdint>

#include "containers/Set.h"
#include "dialog/DlgNode.h"
#include "reflection/EnumBase.h"
#include "reflection/Flags.h"

// The filter that decides whether a node counts for a search or an evaluation. It tests two criteria, the
// node's class id (mClassIDs; 21 stands for every class) and its class flags (mClassFlags, any or all bits
// by mFlagsThreshold), and combines them by the test type, the criteria threshold and the default result
// that decides when no criterion is active. A plain value: copies are member by member.
class DlgNodeCriteria {
public:
    static constexpr char kMetaTypeName[] = "DlgNodeCriteria";

    enum TestT : int32_t { eRequired = 1, eForbidden = 2 };
    enum ThresholdT : int32_t { eAny = 1, eAll = 2 };
    enum DefaultResultT : int32_t { eDefaultToPass = 1, eDefaultToNotPass = 2, eDefaultToNotPassUnlessTransparent = 3 };
    static constexpr int32_t kAllClasses = 21;

    // The stored wrappers of the four modes (their text forms are the value names, matched exactly).
    struct EnumTestT : EnumBase {
        static constexpr char kMetaTypeName[] = "DlgNodeCriteria::EnumTestT";
        int32_t mVal = eRequired;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };
    struct EnumThresholdT : EnumBase {
        static constexpr char kMetaTypeName[] = "DlgNodeCriteria::EnumThresholdT";
        int32_t mVal = eAny;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };
    struct EnumDefaultResultT : EnumBase {
        static constexpr char kMetaTypeName[] = "DlgNodeCriteria::EnumDefaultResultT";
        int32_t mVal = eDefaultToNotPass;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    DlgNodeCriteria() = default;

    // Whether the node passes (a null node fails).
    bool Test(Ptr<DlgNode> node) const;
    // No class flags, no class ids; the modes stay.
    void Clear();
    void AddClassID(int32_t id) { mClassIDs.insert(id); }
    // Empties `ids`, then adds the class id of every registered node class whose example node passes.
    void GetAllowableClassIDs(Set<int>& ids) const;

    // Members mTestType, mFlagsThreshold, mCriteriaThreshold, mDefaultResult, mClassFlags, mClassIDs.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    EnumTestT mTestType;
    EnumThresholdT mFlagsThreshold;
    EnumThresholdT mCriteriaThreshold;
    EnumDefaultResultT mDefaultResult;
    Flags mClassFlags;
    Set<int> mClassIDs;
};
