#pragma once

#include "foundation/text/String.h"
#include "reflection/MetaClassDescription.h"

// The value of an enumeration that scripts declare at run time: one name of the declared list, kept as
// text (nothing checks that it is a declared name). Whole names are blended, never mixed: a name takes
// over at the halfway point of a blend.
class ScriptEnum {
public:
    static constexpr char kMetaTypeName[] = "ScriptEnum";

    String mCurValue;

    // Installs the operations of the type (equivalence, to and from text, mixer and computed value) on a
    // description; every
    // script-declared enumeration type gets them through this.
    static void InitializeSpecilizations(MetaClassDescription* d);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    // Same length and bytes (letter case counts).
    static MetaOpResult MetaOperation_Equivalence(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                  void* userData);
    static MetaOpResult MetaOperation_ToString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                               void* userData);
    static MetaOpResult MetaOperation_FromString(void* obj, const MetaClassDescription*, const MetaMemberDescription*,
                                                 void* userData);
    // Mixer kind 0: an AnimationMixer<ScriptEnum> from the mixers' pool; any other kind: none (both succeed).
    static MetaOpResult MetaOperation_CreateAnimMixer(void* obj, const MetaClassDescription*,
                                                      const MetaMemberDescription*, void* userData);
    // A ComputedValueDerived<ScriptEnum> in the caller's buffer when it fits, else in a pool block.
    static MetaOpResult MetaOperation_CreateComputedValue(void* obj, const MetaClassDescription*,
                                                          const MetaMemberDescription*, void* userData);

    // Blend steps.
    struct BlendGroup {
        const ScriptEnum* mpValue;
        float mContribution;
    };
    // Scaled accumulation: the accumulated value becomes the added one; the scale plays no part.
    static void ScaledAccumulate(ScriptEnum& accumulated, const ScriptEnum& added, float scale);
    // The last group's value, replaced by each earlier group (last but one back to the first) whose
    // contribution times 1/total (1000000 when total is at most 1e-6) is at least 0.5.
    static void AccumulateFinal(ScriptEnum& out, const BlendGroup* groups, int count, float total);
    // A computed value blended into out: out takes the value when contribution times t is at least 0.5.
    static void Interpolate(ScriptEnum& out, const ScriptEnum& value, float contribution, float t);
};
