#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <new>
#include <vector>

#include "AnimationTestSupport.h"
#include "acting/PhonemeKeyAnimation.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "reflection/MetaOperations.h"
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

// A value of kind T that reports a fixed value with the weight it is given.
template <class T>
class FixedChoice : public AnimatedValueInterface<T> {
public:
    explicit FixedChoice(const T& value) : mValue(value) {}
    void ComputeValue(void* out, PlaybackController*, float, const float* contributions) override {
        ++mComputeCount;
        auto* record = static_cast<ComputedValue<T>*>(out);
        record->mValue = mValue;
        record->mContribution = contributions[0];
    }
    T mValue;
    int mComputeCount = 0;
};

class SelectionPass : public ControllerFixture {
protected:
    template <class T>
    FixedChoice<T>* Add(AnimationMixerBase& mixer, int priority, float contribution, const T& value) {
        auto* v = new FixedChoice<T>(value);
        v->mFlags |= AnimationValueInterfaceBase::eOwnedByEntry;
        mixer.AddValue(Playing(priority, contribution), Ptr<AnimationValueInterfaceBase>(v), Handle<TransitionMap>(),
                       kDefaultContribution, 0);
        return v;
    }
    template <class T>
    static void Compute(AnimationMixer<T>& mixer, ComputedValue<T>& out) {
        const float k = 1.0f;
        mixer.ComputeValue(&out, nullptr, 0.0f, &k);
    }
    Handle<Animation> NewHandle(const char* name) {
        HandleObjectInfo* info = HandleObjectInfo::Alloc(
            ResourceAddress(Symbol(name)), MetaClassDescription_Typed<Animation>::GetMetaClassDescription(), nullptr);
        EXPECT_NE(info, nullptr);
        return Handle<Animation>(info);
    }
};

TEST_F(SelectionPass, TextsTakeTheHighestGroupHoldingHalfTheLargest) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> groups;  // priority, contribution; values "g0", "g1", ...
        const char* expect;
        float contribution;
    };
    const Case cases[] = {
        {"one value", {{0, 0.7f}}, "g0", 0.7f},
        {"0.3 over 1.0", {{1, 0.3f}, {0, 1.0f}}, "g1", 1.0f},
        {"0.5 over 1.0", {{1, 0.5f}, {0, 1.0f}}, "g0", 1.0f},
        {"0.6, 0.8, 0.2", {{2, 0.6f}, {1, 0.8f}, {0, 0.2f}}, "g0", 0.8f},
        {"an opaque group ends the pass", {{1, 1.0f}, {0, 1.0f}}, "g0", 1.0f},
    };
    for (const Case& c : cases) {
        AnimationMixer<String> mixer;
        std::vector<FixedChoice<String>*> values;
        int i = 0;
        for (const auto& [priority, contribution] : c.groups)
            values.push_back(Add(mixer, priority, contribution, String("g") + String(std::to_string(i++).c_str())));
        ComputedValue<String> out;
        out.mAdditiveValue = "stale";
        Compute(mixer, out);
        EXPECT_EQ(out.mValue, String(c.expect)) << c.name;
        EXPECT_FLOAT_EQ(out.mContribution, c.contribution) << c.name;
        EXPECT_EQ(out.mAdditiveValue, String()) << c.name;
        EXPECT_EQ(out.mAdditiveMix, 1.0f) << c.name;
        if (std::string(c.name) == "an opaque group ends the pass") {
            EXPECT_EQ(values[1]->mComputeCount, 0);
        }
    }
}

TEST_F(SelectionPass, OneGroupGivesItsLastValueInListOrderWithTheLargestContribution) {
    const Handle<Animation> a = NewHandle("group_a.anm"), b = NewHandle("group_b.anm");
    AnimationMixer<String> texts;
    AnimationMixer<Handle<Animation>> handles;
    Add(texts, 0, 0.9f, String("a"));
    Add(texts, 0, 0.2f, String("b"));
    Add(handles, 0, 0.9f, a);
    Add(handles, 0, 0.2f, b);
    ComputedValue<String> text;
    ComputedValue<Handle<Animation>> handle;
    Compute(texts, text);
    Compute(handles, handle);
    EXPECT_FLOAT_EQ(text.mContribution, 0.9f);
    EXPECT_FLOAT_EQ(handle.mContribution, 0.9f);
    EXPECT_EQ(text.mValue, static_cast<FixedChoice<String>*>(texts.mpActiveLast->mpValue)->mValue);
    EXPECT_EQ(handle.mValue.GetHandleObjectInfo(), static_cast<FixedChoice<Handle<Animation>>*>(
                                                       handles.mpActiveLast->mpValue)
                                                       ->mValue.GetHandleObjectInfo());
}

TEST_F(SelectionPass, ValuesThatDoNotCountLeaveTheResultAlone) {
    AnimationMixer<Symbol> mixer;
    ComputedValue<Symbol> out;
    out.mValue = Symbol("kept");
    out.mContribution = 0.5f;
    Compute(mixer, out);  // no values: contribution 0 only
    EXPECT_EQ(out.mValue, Symbol("kept"));
    EXPECT_EQ(out.mContribution, 0.0f);
    Add(mixer, 0, 0.00001f, Symbol("faint"));
    Compute(mixer, out);
    EXPECT_EQ(out.mValue, Symbol("kept"));
    EXPECT_EQ(out.mContribution, 0.0f);
}

TEST_F(SelectionPass, PhonemeKeysTakeTheLastGroup) {
    AnimationMixer<PhonemeKey> mixer;
    Add(mixer, 2, 0.6f, Phoneme("A"));
    Add(mixer, 1, 0.8f, Phoneme("B"));
    Add(mixer, 0, 0.2f, Phoneme("C"));
    ComputedValue<PhonemeKey> out;
    Compute(mixer, out);
    EXPECT_EQ(out.mValue.mPhoneme, Symbol("C"));
    EXPECT_EQ(out.mAdditiveValue.mPhoneme, PhonemeKey::kNeutralPhoneme.mPhoneme);
}

TEST_F(SelectionPass, HandlesTakeTheHighestGroupFormedAndKeepOnlyTheResultsReference) {
    const Handle<Animation> a = NewHandle("pass_a.anm"), b = NewHandle("pass_b.anm");
    HandleObjectInfo* ia = a.GetHandleObjectInfo();
    HandleObjectInfo* ib = b.GetHandleObjectInfo();
    struct Case {
        const char* name;
        std::vector<std::pair<int, float>> groups;  // values a, b, a, b, ...
        HandleObjectInfo* expect;
        float contribution;
    };
    const Case cases[] = {
        {"0.1 over 1.0", {{1, 0.1f}, {0, 1.0f}}, ia, 1.0f},
        {"a faint higher value never wins", {{1, 0.00001f}, {0, 0.5f}}, ib, 0.5f},
    };
    for (const Case& c : cases) {
        const int countA = ia->mHandleCount.load(), countB = ib->mHandleCount.load();
        {
            AnimationMixer<Handle<Animation>> mixer;
            int i = 0;
            for (const auto& [priority, contribution] : c.groups) Add(mixer, priority, contribution, i++ % 2 ? b : a);
            ComputedValue<Handle<Animation>> out;
            for (int pass = 0; pass < 3; ++pass) Compute(mixer, out);
            EXPECT_EQ(out.mValue.GetHandleObjectInfo(), c.expect) << c.name;
            EXPECT_FLOAT_EQ(out.mContribution, c.contribution) << c.name;
            EXPECT_EQ(out.mAdditiveValue.GetHandleObjectInfo(), nullptr) << c.name;
            // Beyond the values' own copies, the result holds the one reference the passes leave.
            int copies = 0;
            for (size_t j = 0; j < c.groups.size(); ++j) copies += (j % 2 ? ib : ia) == c.expect ? 1 : 0;
            const int now = c.expect == ia ? ia->mHandleCount.load() - countA : ib->mHandleCount.load() - countB;
            EXPECT_EQ(now, copies + 1) << c.name;
        }
        EXPECT_EQ(ia->mHandleCount.load(), countA) << c.name;
        EXPECT_EQ(ib->mHandleCount.load(), countB) << c.name;
    }
}

TEST_F(SelectionPass, SixtyFourHandleValuesReleaseTheirScratch) {
    const Handle<Animation> a = NewHandle("pass_many.anm");
    HandleObjectInfo* info = a.GetHandleObjectInfo();
    const int before = info->mHandleCount.load();
    {
        AnimationMixer<Handle<Animation>> mixer;
        for (int i = 0; i < 64; ++i) Add(mixer, i % 5, 0.25f, a);
        ComputedValue<Handle<Animation>> out;
        Compute(mixer, out);
        EXPECT_EQ(out.mValue.GetHandleObjectInfo(), info);
        EXPECT_EQ(info->mHandleCount.load(), before + 64 + 1);
    }
    EXPECT_EQ(info->mHandleCount.load(), before);
}

TEST_F(SelectionPass, CreateAnimMixerMakesTextAndHandleMixers) {
    Meta::MetaCreateAnimMixer_InitializeIntrinsics();
    MetaOperations<Handle<Animation>>::Install();
    const MetaClassDescription* types[] = {MetaClassDescription_Typed<String>::GetMetaClassDescription(),
                                           MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription()};
    for (const MetaClassDescription* type : types) {
        Meta::CreateAnimMixerInfo info;
        ASSERT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer,
                                       &Meta::MetaOperation_CreateAnimMixer, &info),
                  eMetaOpResultSuccess);
        ASSERT_NE(info.mpMixer, nullptr);
        EXPECT_EQ(info.mpMixer->GetValueClassDescription(), type);
        delete info.mpMixer;
        Meta::CreateAnimMixerInfo other;
        other.mMixerType = 1;
        EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer,
                                       &Meta::MetaOperation_CreateAnimMixer, &other),
                  eMetaOpResultSuccess);
        EXPECT_EQ(other.mpMixer, nullptr);
    }
}

}  // namespace selection_mixing_test
