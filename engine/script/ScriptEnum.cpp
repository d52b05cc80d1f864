#include "script/ScriptEnum.h"

#include <cstring>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

namespace {

MetaOperationDescription sEquivalence{eMetaOpEquivalence, &ScriptEnum::MetaOperation_Equivalence, nullptr};
MetaOperationDescription sToString{eMetaOpToString, &ScriptEnum::MetaOperation_ToString, nullptr};
MetaOperationDescription sFromString{eMetaOpFromString, &ScriptEnum::MetaOperation_FromString, nullptr};

}  // namespace

void ScriptEnum::InitializeSpecilizations(MetaClassDescription* d) {
    // Each description links the records into its own list, so every type gets its own copies. Each record
    // is a single allocation: the teardown of a run-time description deletes its records one by one.
    for (const MetaOperationDescription& op : {sEquivalence, sToString, sFromString})
        d->InstallSpecializedMetaOperation(new MetaOperationDescription(op));
}

void ScriptEnum::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ScriptEnum>(d, {}, META_MEMBER(ScriptEnum, mCurValue, 0),
                             MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence},
                             MetaOp{eMetaOpToString, &MetaOperation_ToString},
                             MetaOp{eMetaOpFromString, &MetaOperation_FromString});
}

MetaOpResult ScriptEnum::MetaOperation_Equivalence(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                   void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    const String& mine = static_cast<const ScriptEnum*>(obj)->mCurValue;
    const String& other = static_cast<const ScriptEnum*>(info->mpOther)->mCurValue;
    info->mbEqual = mine.size() == other.size() && std::memcmp(mine.c_str(), other.c_str(), mine.size()) == 0;
    return eMetaOpResultSuccess;
}

MetaOpResult ScriptEnum::MetaOperation_ToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                void* userData) {
    *static_cast<String*>(userData) = static_cast<const ScriptEnum*>(obj)->mCurValue;
    return eMetaOpResultSuccess;
}

MetaOpResult ScriptEnum::MetaOperation_FromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                  void* userData) {
    static_cast<ScriptEnum*>(obj)->mCurValue = *static_cast<const String*>(userData);
    return eMetaOpResultSuccess;
}

void ScriptEnum::ScaledAccumulate(ScriptEnum& accumulated, const ScriptEnum& added, float) {
    accumulated.mCurValue = added.mCurValue;
}

void ScriptEnum::AccumulateFinal(ScriptEnum& out, const BlendGroup* groups, int count, float total) {
    if (count <= 0) return;
    const float normaliser = total <= 1e-6f ? 1000000.0f : 1.0f / total;
    out.mCurValue = groups[count - 1].mpValue->mCurValue;
    for (int i = count - 2; i >= 0; --i) {
        if (groups[i].mContribution * normaliser >= 0.5f) out.mCurValue = groups[i].mpValue->mCurValue;
    }
}

void ScriptEnum::Interpolate(ScriptEnum& out, const ScriptEnum& value, float contribution, float t) {
    if (contribution * t >= 0.5f) out.mCurValue = value.mCurValue;
}
