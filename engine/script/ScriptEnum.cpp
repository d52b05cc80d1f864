#include "script/ScriptEnum.h"

#include <cstring>

#include "animation/AnimationMixerSelectionPass.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "script/ScriptEnumKeyframedValue.h"

namespace {

MetaOperationDescription sEquivalence{eMetaOpEquivalence, &ScriptEnum::MetaOperation_Equivalence, nullptr};
MetaOperationDescription sToString{eMetaOpToString, &ScriptEnum::MetaOperation_ToString, nullptr};
MetaOperationDescription sFromString{eMetaOpFromString, &ScriptEnum::MetaOperation_FromString, nullptr};
MetaOperationDescription sCreateAnimMixer{eMetaOpCreateAnimMixer, &ScriptEnum::MetaOperation_CreateAnimMixer, nullptr};
MetaOperationDescription sCreateComputedValue{eMetaOpCreateComputedValue, &ScriptEnum::MetaOperation_CreateComputedValue,
                                              nullptr};

}  // namespace

void ScriptEnum::InitializeSpecilizations(MetaClassDescription* d) {
    // Each description links the records into its own list, so every type gets its own copies. Each record
    // is a single allocation: the teardown of a run-time description deletes its records one by one.
    for (const MetaOperationDescription& op : {sEquivalence, sToString, sFromString, sCreateAnimMixer, sCreateComputedValue})
        d->InstallSpecializedMetaOperation(new MetaOperationDescription(op));
}

void ScriptEnum::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ScriptEnum>(d, {}, META_MEMBER(ScriptEnum, mCurValue, 0),
                             MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence},
                             MetaOp{eMetaOpToString, &MetaOperation_ToString},
                             MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                             MetaOp{eMetaOpCreateAnimMixer, &MetaOperation_CreateAnimMixer},
                             MetaOp{eMetaOpCreateComputedValue, &MetaOperation_CreateComputedValue});
}

MetaOpResult ScriptEnum::MetaOperation_CreateAnimMixer(void* obj, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData) {
    return CreateAnimMixer_IntrinsicMetaOp<ScriptEnum>::MetaOperation_CreateAnimMixer(obj, type, member, userData);
}

MetaOpResult ScriptEnum::MetaOperation_CreateComputedValue(void* obj, const MetaClassDescription* type,
                                                           const MetaMemberDescription* member, void* userData) {
    return CreateComputedValue_IntrinsicMetaOp<ScriptEnum>::MetaOperation_CreateComputedValue(obj, type, member,
                                                                                              userData);
}

// Whole names are selected by the texts' pass: a group stands for its last counted name, and a higher group
// replaces the lowest one once it holds at least half of the largest contribution.
template <>
void AnimationMixer_ComputeValue<ScriptEnum>(AnimationMixerBase* mixer, ComputedValue<ScriptEnum>* out,
                                             const float* contributions) {
    AnimationMixer_ComputeSelection<ScriptEnum>(mixer, out, contributions);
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
