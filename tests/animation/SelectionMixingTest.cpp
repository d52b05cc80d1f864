#include <gtest/gtest.h>

#include <initializer_list>
#include <new>
#include <vector>

#include "acting/PhonemeKeyAnimation.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "resource/HandleObjectInfo.h"

namespace selection_mixing_test {

// One group entry per (value, contribution) pair, each from a single counted slot, in priority order (highest
// first); then the final step over them.
template <class T>
T Select(std::initializer_list<std::pair<T, float>> groups) {
    std::vector<ComputedValue<T>> slots(groups.size());
    alignas(ComputedValue<T>) unsigned char raw[8][sizeof(ComputedValue<T>)];
    auto* entries = reinterpret_cast<ComputedValue<T>*>(raw);
    float largest = 0.0f;
    int count = 0;
    for (const auto& [value, contribution] : groups) {
        slots[size_t(count)].mValue = value;
        slots[size_t(count)].mContribution = contribution;
        const float c = AnimationMixerAccumulater<T>::AccumulateCurrent(&slots[size_t(count)], 1, &entries[count],
                                                                          contribution);
        if (c > largest) largest = c;
        ++count;
    }
    T out{};
    AnimationMixerAccumulater<T>::AccumulateFinal(&out, entries, count, largest);
    return out;
}

PhonemeKey Phoneme(const char* name) {
    PhonemeKey key;
    key.mPhoneme = Symbol(name);
    return key;
}

TEST(SelectionMixing, DiscreteKindsTakeAHigherGroupAtHalfTheLargest) {
    const String hi("higher"), lo("lower"), third("third");
    EXPECT_EQ(Select<String>({{hi, 0.3f}, {lo, 1.0f}}), lo);
    EXPECT_EQ(Select<String>({{hi, 0.5f}, {lo, 1.0f}}), hi);
    EXPECT_EQ(Select<String>({{hi, 0.6f}, {lo, 0.8f}, {third, 0.2f}}), hi);
    EXPECT_EQ(Select<Symbol>({{Symbol("a"), 0.3f}, {Symbol("b"), 1.0f}}), Symbol("b"));
    // Phoneme keys take the last group whatever the contributions.
    EXPECT_EQ(Select<PhonemeKey>({{Phoneme("A"), 0.6f}, {Phoneme("B"), 0.8f}, {Phoneme("C"), 0.2f}}).mPhoneme,
              Symbol("C"));
}

TEST(SelectionMixing, GroupStepKeepsTheLastValueAndTheLargestContribution) {
    ComputedValue<String> slots[2];
    slots[0].mValue = "first";
    slots[0].mContribution = 0.9f;
    slots[1].mValue = "second";
    slots[1].mContribution = 0.2f;
    alignas(ComputedValue<String>) unsigned char raw[sizeof(ComputedValue<String>)];
    auto* entry = reinterpret_cast<ComputedValue<String>*>(raw);
    EXPECT_EQ(AnimationMixerAccumulater<String>::AccumulateCurrent(slots, 2, entry, 1.1f), 0.9f);
    EXPECT_EQ(entry->mValue, String("second"));
    EXPECT_EQ(entry->mAdditiveValue, String());
    EXPECT_EQ(entry->mAdditiveMix, 1.0f);
    entry->~ComputedValue<String>();
}

TEST(SelectionMixing, HandlesTakeTheHighestGroupAndKeepNoReference) {
    const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
    HandleObjectInfo* a = HandleObjectInfo::Alloc(ResourceAddress(Symbol("mix_a.anm")), type, nullptr);
    HandleObjectInfo* b = HandleObjectInfo::Alloc(ResourceAddress(Symbol("mix_b.anm")), type, nullptr);
    ASSERT_TRUE(a && b);
    const Handle<Animation> ha(a), hb(b);
    const int countA = a->mHandleCount.load(), countB = b->mHandleCount.load();
    {
        const Handle<Animation> chosen = Select<Handle<Animation>>({{ha, 0.1f}, {hb, 1.0f}});
        EXPECT_EQ(chosen.GetHandleObjectInfo(), a);
        EXPECT_EQ(a->mHandleCount.load(), countA + 1);  // the result's reference only
        EXPECT_EQ(b->mHandleCount.load(), countB);
    }
    EXPECT_EQ(a->mHandleCount.load(), countA);

    // One group of two: the later handle with the larger contribution.
    ComputedValue<Handle<Animation>> slots[2];
    slots[0].mValue = ha;
    slots[0].mContribution = 0.9f;
    slots[1].mValue = hb;
    slots[1].mContribution = 0.2f;
    alignas(ComputedValue<Handle<Animation>>) unsigned char raw[sizeof(ComputedValue<Handle<Animation>>)];
    auto* entry = reinterpret_cast<ComputedValue<Handle<Animation>>*>(raw);
    EXPECT_EQ(AnimationMixerAccumulater<Handle<Animation>>::AccumulateCurrent(slots, 2, entry, 1.1f), 0.9f);
    Handle<Animation> out;
    AnimationMixerAccumulater<Handle<Animation>>::AccumulateFinal(&out, entry, 1, 0.9f);
    EXPECT_EQ(out.GetHandleObjectInfo(), b);
    out = Handle<Animation>();
    slots[0] = ComputedValue<Handle<Animation>>();
    slots[1] = ComputedValue<Handle<Animation>>();
    EXPECT_EQ(a->mHandleCount.load(), countA);
    EXPECT_EQ(b->mHandleCount.load(), countB);
}

}  // namespace selection_mixing_test
