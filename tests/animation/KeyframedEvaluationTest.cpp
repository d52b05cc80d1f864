#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "acting/PhonemeKeyAnimation.h"
#include "animation/Animation.h"
#include "animation/KeyframedValue.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "resource/HandleObjectInfo.h"
#include "script/ScriptEnumKeyframedValue.h"

namespace keyframed_eval_test {

template <class T>
struct KeySpec {
    float mTime;
    int mMode;
    T mValue;
};

// A value with the given keys, passed through Update unless `update` is false (then the reciprocals are
// computed by hand and the modes kept).
template <class T>
KeyframedValue<T> Track(std::initializer_list<KeySpec<T>> keys, bool update = true, int32_t flags = 0) {
    KeyframedValue<T> track;
    track.mFlags = flags;
    for (const KeySpec<T>& k : keys) {
        typename KeyframedValue<T>::Sample& s = *track.mSamples.Push_Back();
        s.mTime = k.mTime;
        s.mTangentMode = k.mMode;
        s.mValue = k.mValue;
    }
    if (update) {
        track.Update();
    } else {
        const int n = track.mSamples.mSize;
        for (int i = 0; i < n; ++i) {
            const float gap = i + 1 < n ? track.mSamples[i + 1].mTime - track.mSamples[i].mTime : 1.0f;
            track.mSamples[i].mRecipTimeToNextSample = i + 1 < n ? (gap > 0.0001f ? 1.0f / gap : 0.0f) : 1.0f;
        }
    }
    return track;
}

template <class T>
ComputedValue<T> Value(KeyframedValue<T>& track, float time, float c = 1.0f) {
    ComputedValue<T> out;
    track.ComputeValue(&out, nullptr, time, &c);
    return out;
}

template <class T>
ComputedValue<T> Rate(KeyframedValue<T>& track, float time, float c = 1.0f) {
    ComputedValue<T> out;
    track.ComputeDerivativeValue(&out, nullptr, time, &c);
    return out;
}

constexpr int kAdditive = AnimationValueInterfaceBase::eAdditive;

void ExpectVector(const Vector3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

// Float tracks --------------------------------------------------------------------------------------------------

TEST(KeyframedEvaluation, FloatValuesByTangentMode) {
    struct Case {
        const char* what;
        int loMode, hiMode;
        float time, value;
    };
    const Case cases[] = {
        {"knot to knot is linear", eTangentKnot, eTangentKnot, 0.25f, 2.5f},
        {"knot to stepped is linear", eTangentKnot, eTangentStepped, 0.5f, 5.0f},
        {"stepped holds the earlier key", eTangentStepped, eTangentKnot, 0.99f, 0.0f},
        {"flat to flat eases", eTangentFlat, eTangentFlat, 0.25f, 1.5625f},
        {"knot to flat is a spline", eTangentKnot, eTangentFlat, 0.5f, 6.25f},
        {"before the first key holds it", eTangentKnot, eTangentKnot, -1.0f, 0.0f},
        {"at the last key holds it", eTangentStepped, eTangentKnot, 1.0f, 10.0f},
        {"after the last key holds it", eTangentKnot, eTangentKnot, 7.0f, 10.0f},
    };
    for (const Case& c : cases) {
        auto track = Track<float>({{0.0f, c.loMode, 0.0f}, {1.0f, c.hiMode, 10.0f}});
        ComputedValue<float> out = Value(track, c.time, 0.6f);
        EXPECT_NEAR(out.mValue, c.value, 1e-5f) << c.what;
        EXPECT_EQ(out.mContribution, 0.6f) << c.what;
    }
}

TEST(KeyframedEvaluation, FloatRatesAndTheirContribution) {
    auto knots = Track<float>({{0.0f, eTangentKnot, 0.0f}, {1.0f, eTangentKnot, 10.0f}});
    ComputedValue<float> rate = Rate(knots, 0.5f, 0.8f);
    EXPECT_FLOAT_EQ(rate.mValue, 10.0f);
    EXPECT_EQ(rate.mContribution, 0.8f);
    // The last key's time belongs to the last segment; just past it there is no rate.
    EXPECT_FLOAT_EQ(Rate(knots, 1.0f).mValue, 10.0f);
    rate = Rate(knots, 1.001f, 0.8f);
    EXPECT_EQ(rate.mValue, 0.0f);
    EXPECT_EQ(rate.mContribution, 0.0f);
    EXPECT_EQ(Rate(knots, std::nanf("")).mContribution, 0.0f);

    auto stepped = Track<float>({{0.0f, eTangentStepped, 0.0f}, {1.0f, eTangentKnot, 10.0f}});
    rate = Rate(stepped, 0.5f, 0.8f);
    EXPECT_EQ(rate.mValue, 0.0f);
    EXPECT_EQ(rate.mContribution, 0.0f);

    auto flats = Track<float>({{0.0f, eTangentFlat, 0.0f}, {1.0f, eTangentFlat, 1.0f}});
    EXPECT_NEAR(Rate(flats, 0.0f).mValue, 0.0f, 1e-6f);
    EXPECT_NEAR(Rate(flats, 0.5f).mValue, 1.5f, 1e-6f);

    auto single = Track<float>({{2.0f, eTangentKnot, 3.0f}});
    EXPECT_EQ(Rate(single, 2.0f).mContribution, 0.0f);
    EXPECT_EQ(Value(single, 99.0f, 0.4f).mValue, 3.0f);
}

TEST(KeyframedEvaluation, KeysCloserThanTheThresholdAreOneInstant) {
    auto close = Track<float>({{0.0f, eTangentKnot, 1.0f}, {0.00005f, eTangentKnot, 2.0f}});
    EXPECT_EQ(Value(close, 0.00002f).mValue, 1.0f);
    ComputedValue<float> rate = Rate(close, 0.00002f, 0.7f);
    EXPECT_EQ(rate.mValue, 0.0f);
    EXPECT_EQ(rate.mContribution, 0.7f);
}

TEST(KeyframedEvaluation, EmptyAndAdditiveFloatTracks) {
    KeyframedValue<float> empty;
    ComputedValue<float> out;
    out.mValue = 5.0f;
    float c = 0.5f;
    empty.ComputeValue(&out, nullptr, 1.0f, &c);
    EXPECT_EQ(out.mValue, 0.0f);
    EXPECT_EQ(out.mContribution, 0.0f);

    auto additive = Track<float>({{0.0f, eTangentKnot, 0.0f}, {1.0f, eTangentKnot, 10.0f}}, true, kAdditive);
    out = ComputedValue<float>();
    out.mValue = 7.0f;
    c = 0.5f;
    additive.ComputeValue(&out, nullptr, 0.5f, &c);
    EXPECT_FLOAT_EQ(out.mAdditiveValue, 2.5f);
    EXPECT_EQ(out.mValue, 7.0f);  // untouched
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_FLOAT_EQ(Value(additive, 0.5f, 0.99999f).mAdditiveValue, 5.0f);
    // A non-additive value copies any contribution unchanged.
    auto plain = Track<float>({{0.0f, eTangentKnot, 1.0f}});
    EXPECT_EQ(Value(plain, 0.0f, 3.0f).mContribution, 3.0f);
}

// Vector3 ------------------------------------------------------------------------------------------------------

TEST(KeyframedEvaluation, VectorRates) {
    auto knots = Track<Vector3>({{0.0f, eTangentKnot, {0, 0, 0}}, {2.0f, eTangentKnot, {4, 2, 0}}});
    ComputedValue<Vector3> out;
    out.mAdditiveValue = Vector3(9, 9, 9);
    float c = 0.7f;
    knots.ComputeDerivativeValue(&out, nullptr, 1.0f, &c);
    ExpectVector(out.mValue, 2, 1, 0);
    EXPECT_EQ(out.mContribution, 0.7f);
    ExpectVector(out.mAdditiveValue, 9, 9, 9);

    knots.mFlags = kAdditive;
    out = Rate(knots, 1.0f, 0.7f);
    ExpectVector(out.mAdditiveValue, 1.4f, 0.7f, 0);
    EXPECT_EQ(out.mContribution, 0.0f);
    ExpectVector(Rate(knots, 1.0f, 1.0f).mAdditiveValue, 2, 1, 0);
    ExpectVector(Rate(knots, 1.0f, 0.99999f).mAdditiveValue, 2, 1, 0);

    auto smooth = Track<Vector3>(
        {{0.0f, eTangentSmooth, {0, 0, 0}}, {1.0f, eTangentSmooth, {1, 0, 0}}, {2.0f, eTangentSmooth, {4, 0, 0}}});
    EXPECT_NEAR(Rate(smooth, 1.5f).mValue.x, 3.625f, 1e-5f);
    // The value at that time: the cubic with coefficients -2.5, 3.5, 2, 1 at u = 0.5.
    EXPECT_NEAR(Value(smooth, 1.5f).mValue.x, 2.5625f, 1e-5f);
}

TEST(KeyframedEvaluation, SplineParameterIsClamped) {
    CatmullRomCurve<float> curve;
    curve.Setup(0.0f, 1.0f, 4.0f, 4.0f);
    EXPECT_EQ(curve.GetPoint(-2.0f), curve.GetPoint(0.0f));
    EXPECT_EQ(curve.GetPoint(3.0f), curve.GetPoint(1.0f));
    EXPECT_EQ(curve.GetPoint(std::nanf("")), 1.0f);
    EXPECT_EQ(curve.GetDerivative(5.0f), curve.GetDerivative(1.0f));
}

// Transforms and rotations ---------------------------------------------------------------------------------------

TEST(KeyframedEvaluation, EmptyTransformTracks) {
    KeyframedValue<Transform> empty;
    ComputedValue<Transform> out = Value(empty, 0.0f, 0.9f);
    EXPECT_EQ(out.mValue.mRot, Quaternion(0, 0, 0, 0));
    ExpectVector(out.mValue.mTrans, 0, 0, 0);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mRotationContribution, 0.0f);
    empty.mFlags = kAdditive;
    out = ComputedValue<Transform>();
    out.mAdditiveValue = Transform::kZero;
    float c = 0.9f;
    empty.ComputeValue(&out, nullptr, 0.0f, &c);
    EXPECT_EQ(out.mAdditiveValue.mRot, Quaternion::kIdentity);
    EXPECT_EQ(out.mRotationContribution, 0.0f);
}

TEST(KeyframedEvaluation, AdditiveTransformsScaleBelowFullContribution) {
    const Quaternion turn(Vector3::Up, 1.0f);
    auto track = Track<Transform>({{0.0f, eTangentKnot, Transform(turn, Vector3(2, 4, 6))}}, true, kAdditive);
    ComputedValue<Transform> out = Value(track, 0.0f, 0.5f);
    const Quaternion half(Vector3::Up, 0.5f);
    EXPECT_NEAR(out.mAdditiveValue.mRot.y, half.y, 1e-5f);
    EXPECT_NEAR(out.mAdditiveValue.mRot.w, half.w, 1e-5f);
    ExpectVector(out.mAdditiveValue.mTrans, 1, 2, 3);
    EXPECT_EQ(out.mContribution, 0.0f);
    EXPECT_EQ(out.mRotationContribution, 0.0f);
    out = Value(track, 0.0f, 0.999995f);
    EXPECT_EQ(out.mAdditiveValue.mRot, turn);
    ExpectVector(out.mAdditiveValue.mTrans, 2, 4, 6);

    track.mFlags = 0;
    out = Value(track, 0.0f, 0.5f);
    EXPECT_EQ(out.mContribution, 0.5f);
    EXPECT_EQ(out.mRotationContribution, 0.5f);
}

TEST(KeyframedEvaluation, TransformSegments) {
    const Quaternion a(Vector3::Up, 0.0f), b(Vector3::Up, 1.0f);
    auto track = Track<Transform>(
        {{0.0f, eTangentKnot, Transform(a, Vector3(0, 0, 0))}, {2.0f, eTangentKnot, Transform(b, Vector3(2, 0, 0))}});
    ComputedValue<Transform> out = Value(track, 1.0f);
    EXPECT_NEAR(out.mValue.mRot.y, Quaternion(Vector3::Up, 0.5f).y, 1e-5f);
    ExpectVector(out.mValue.mTrans, 1, 0, 0);
    // Rate between two Knot keys: the component difference per second, the rotation not normalised.
    out = Rate(track, 1.0f, 0.3f);
    EXPECT_NEAR(out.mValue.mRot.y, (b.y - a.y) * 0.5f, 1e-6f);
    ExpectVector(out.mValue.mTrans, 1, 0, 0);
    EXPECT_EQ(out.mRotationContribution, 0.3f);

    // On a spline segment the translation rate is the cubic's and the rotation rate a unit quaternion along the
    // turn.
    track.mSamples[0].mTangentMode = eTangentFlat;
    track.mSamples[1].mTangentMode = eTangentFlat;
    out = Rate(track, 1.0f);
    ExpectVector(out.mValue.mTrans, 1.5f, 0, 0);
    EXPECT_NEAR(out.mValue.mRot.LengthSquared(), 1.0f, 1e-5f);
    EXPECT_GT(out.mValue.mRot.y, 0.0f);
    out = Value(track, 1.0f);
    EXPECT_NEAR(out.mValue.mRot.LengthSquared(), 1.0f, 1e-5f);
    ExpectVector(out.mValue.mTrans, 1, 0, 0);
}

TEST(KeyframedEvaluation, QuaternionZeroResults) {
    KeyframedValue<Quaternion> empty;
    EXPECT_EQ(Value(empty, 0.0f).mValue, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Rate(empty, 0.0f).mValue, Quaternion(0, 0, 0, 0));
    empty.mFlags = kAdditive;
    ComputedValue<Quaternion> out;
    out.mAdditiveValue = Quaternion(0, 0, 0, 0);
    float c = 1.0f;
    empty.ComputeDerivativeValue(&out, nullptr, 0.0f, &c);
    EXPECT_EQ(out.mAdditiveValue, Quaternion::kIdentity);
}

// Integers ------------------------------------------------------------------------------------------------------

TEST(KeyframedEvaluation, IntegersTruncateTowardZeroAndWrap) {
    const std::pair<int, int> cases[] = {{3, 1}, {-3, -1}};
    for (auto [to, expected] : cases) {
        auto track = Track<int>({{0.0f, eTangentKnot, 0}, {1.0f, eTangentKnot, to}});
        EXPECT_EQ(Value(track, 0.5f).mValue, expected) << to;
    }
    auto slow = Track<int>({{0.0f, eTangentKnot, 0}, {3.0f, eTangentKnot, 1}});
    EXPECT_EQ(Rate(slow, 1.5f).mValue, 0);
    // Differences wrap instead of overflowing; results beyond the int range saturate.
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    auto wide = Track<int>({{0.0f, eTangentKnot, kMin}, {1.0f, eTangentKnot, kMax}});
    EXPECT_EQ(Value(wide, 0.5f).mValue, kMin);  // the difference wraps to -1
    auto steep = Track<int>({{0.0f, eTangentKnot, 0}, {0.001f, eTangentKnot, kMax}});
    EXPECT_EQ(Rate(steep, 0.0005f).mValue, kMax);
    EXPECT_EQ(KeyframedValueMath<int>::Reflect(kMax, 0), kMax);  // the doubled difference saturates
    EXPECT_EQ(CurveTruncToInt(std::nanf("")), 0);
}

// On/off tracks -------------------------------------------------------------------------------------------------

TEST(KeyframedEvaluation, BoolTracks) {
    // Update makes every key Stepped: the later key only from its own time on.
    auto stepped = Track<bool>({{0.0f, eTangentKnot, false}, {1.0f, eTangentSmooth, true}});
    EXPECT_EQ(stepped.mSamples[0].mTangentMode, eTangentStepped);
    EXPECT_FALSE(Value(stepped, 0.999f).mValue);
    EXPECT_TRUE(Value(stepped, 1.0f).mValue);
    EXPECT_EQ(Rate(stepped, 0.5f).mContribution, 0.0f);

    // Without Update a Knot segment switches at its middle.
    auto knots = Track<bool>({{0.0f, eTangentKnot, false}, {1.0f, eTangentKnot, true}}, false);
    EXPECT_FALSE(Value(knots, 0.49f).mValue);
    EXPECT_TRUE(Value(knots, 0.5f).mValue);
    EXPECT_TRUE(Rate(knots, 0.2f).mValue);

    // Spline: true when the earlier key is, or past its start when the four keys differ.
    auto smooth = Track<bool>({{0.0f, eTangentSmooth, false}, {1.0f, eTangentSmooth, false}}, false);
    EXPECT_FALSE(Value(smooth, 0.5f).mValue);
    smooth.mSamples[1].mValue = true;
    EXPECT_FALSE(Value(smooth, 0.0f).mValue);
    EXPECT_TRUE(Value(smooth, 0.1f).mValue);

    auto close = Track<bool>({{0.0f, eTangentKnot, false}, {0.00005f, eTangentKnot, true}}, false);
    EXPECT_FALSE(Value(close, 0.00004f).mValue);
    EXPECT_FALSE(Rate(close, 0.00004f).mValue);

    auto additive = Track<bool>({{0.0f, eTangentKnot, true}}, true, kAdditive);
    ComputedValue<bool> out = Value(additive, 0.0f, 1.0f);
    EXPECT_TRUE(out.mAdditiveValue);
    EXPECT_EQ(out.mContribution, 0.0f);
}

// Kinds without arithmetic --------------------------------------------------------------------------------------

class KeyframedHandleEvaluation : public ::testing::Test {
protected:
    void SetUp() override {
        const MetaClassDescription* type = MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
        mA = HandleObjectInfo::Alloc(ResourceAddress(Symbol("eval_a.anm")), type, nullptr);
        mB = HandleObjectInfo::Alloc(ResourceAddress(Symbol("eval_b.anm")), type, nullptr);
        mC = HandleObjectInfo::Alloc(ResourceAddress(Symbol("eval_c.anm")), type, nullptr);
        ASSERT_TRUE(mA && mB && mC);
        mHoldA = Handle<Animation>(mA);
        mHoldB = Handle<Animation>(mB);
        mHoldC = Handle<Animation>(mC);
    }
    HandleObjectInfo *mA = nullptr, *mB = nullptr, *mC = nullptr;
    Handle<Animation> mHoldA, mHoldB, mHoldC;
};

TEST_F(KeyframedHandleEvaluation, HandlesPickKeysAndCountNothingExtra) {
    auto track = Track<Handle<Animation>>({{0.0f, eTangentKnot, mHoldA}, {1.0f, eTangentKnot, mHoldB}});
    const int countA = mA->mHandleCount.load(), countB = mB->mHandleCount.load();
    ComputedValue<Handle<Animation>> out;
    float c = 1.0f;
    for (int i = 0; i < 1000; ++i) {
        track.ComputeValue(&out, nullptr, float(i % 4) * 0.25f, &c);
        track.ComputeDerivativeValue(&out, nullptr, float(i % 5) * 0.3f, &c);
    }
    out = ComputedValue<Handle<Animation>>();
    EXPECT_EQ(mA->mHandleCount.load(), countA);
    EXPECT_EQ(mB->mHandleCount.load(), countB);

    // A Knot segment takes the later key from its first instant.
    EXPECT_EQ(Value(track, 0.0f).mValue.GetHandleObjectInfo(), mB);
    EXPECT_EQ(Value(track, -1.0f).mValue.GetHandleObjectInfo(), mA);
    EXPECT_EQ(Rate(track, 0.5f, 0.4f).mValue.GetHandleObjectInfo(), mB);
    // A spline segment takes its last control point: the key after a Smooth key (the last key at the end).
    auto spline = Track<Handle<Animation>>(
        {{0.0f, eTangentKnot, mHoldA}, {1.0f, eTangentSmooth, mHoldB}, {2.0f, eTangentKnot, mHoldC}});
    EXPECT_EQ(Value(spline, 0.5f).mValue.GetHandleObjectInfo(), mC);
    spline.mSamples[1].mTangentMode = eTangentFlat;
    EXPECT_EQ(Value(spline, 0.5f).mValue.GetHandleObjectInfo(), mA);
    // Empty: the empty handle, contribution 0.
    KeyframedValue<Handle<Animation>> empty;
    out.mValue = mHoldA;
    empty.ComputeValue(&out, nullptr, 0.0f, &c);
    EXPECT_EQ(out.mValue.GetHandleObjectInfo(), nullptr);
}

TEST(KeyframedEvaluation, TextsAndNamesPick) {
    auto texts = Track<String>({{0.0f, eTangentKnot, String("one")}, {1.0f, eTangentKnot, String("two")}}, false);
    EXPECT_EQ(Value(texts, 0.49f).mValue, String("one"));
    EXPECT_EQ(Value(texts, 0.5f).mValue, String("two"));
    texts.mSamples[0].mTangentMode = eTangentSmooth;
    EXPECT_EQ(Rate(texts, 0.5f).mValue, String(""));

    ScriptEnum first, second;
    first.mCurValue = "walk";
    second.mCurValue = "run";
    auto names = Track<ScriptEnum>({{0.0f, eTangentSmooth, first}, {1.0f, eTangentKnot, second}}, false);
    EXPECT_EQ(Value(names, 0.7f).mValue.mCurValue, String("run"));
    EXPECT_EQ(Rate(names, 0.7f).mValue.mCurValue, String("walk"));

    // Symbols on a spline take the first control point: the key before a Smooth key.
    auto symbols = Track<Symbol>(
        {{0.0f, eTangentKnot, Symbol("a")}, {1.0f, eTangentSmooth, Symbol("b")}, {2.0f, eTangentKnot, Symbol("c")}},
        false);
    EXPECT_EQ(Value(symbols, 1.9f).mValue, Symbol("a"));
    symbols.mSamples[0].mTangentMode = eTangentFlat;  // the first control point is the later key
    EXPECT_EQ(Value(symbols, 0.1f).mValue, Symbol("b"));
}

TEST(KeyframedEvaluation, PhonemeSplinesGiveTheNeutralKey) {
    PhonemeKey ah;
    ah.mPhoneme = Symbol("AH");
    auto track = Track<PhonemeKey>({{0.0f, eTangentSmooth, ah}, {1.0f, eTangentSmooth, ah}}, false);
    EXPECT_EQ(Value(track, 0.5f).mValue.mPhoneme, PhonemeKey::kNeutralPhoneme.mPhoneme);
    track.mSamples[0].mTangentMode = eTangentKnot;
    track.mSamples[1].mTangentMode = eTangentKnot;
    EXPECT_EQ(Value(track, 0.5f).mValue.mPhoneme, Symbol("AH"));
}

TEST(KeyframedEvaluation, SampleValuesAreCopiedOut) {
    auto track = Track<String>({{0.0f, eTangentKnot, String("one")}, {2.0f, eTangentStepped, String("two")}});
    EXPECT_EQ(track.GetSampleValues(nullptr, nullptr, nullptr), 2);
    float times[2] = {};
    int modes[2] = {};
    alignas(String) unsigned char storage[2 * sizeof(String)];
    ASSERT_EQ(track.GetSampleValues(times, modes, storage), 2);
    EXPECT_EQ(times[1], 2.0f);
    EXPECT_EQ(modes[0], eTangentKnot);
    String* copies = reinterpret_cast<String*>(storage);
    EXPECT_EQ(copies[1], String("two"));
    copies[0].~String();
    copies[1].~String();
}

}  // namespace keyframed_eval_test
