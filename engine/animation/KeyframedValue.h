#pragma once

#include <cstdint>
#include <new>

#include "animation/AnimatedValueInterface.h"
#include "animation/ComputedValue.h"
#include "animation/HandleKeyTrack.h"
#include "animation/KeyframedMath.h"
#include "containers/DCArray.h"
#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

// Keyframed animated values: a named track of timed keys of one value type T.
//
// Every KeyframedValue<T> keeps its keys in one DCArray of KeyframedValue<T>::Sample, sorted by time. Whoever
// adds, removes or moves keys sorts them and calls Update() before the value is used: Update derives each
// key's reciprocal interval and settles undecided tangent modes. Code that does not know T edits a value
// through KeyframedValueInterface, and reaches its keys through the array's ContainerInterface.
//
// The algorithms are written once, over the untyped array (DCArrayBase) and one static record per value type
// (KeyframedValueTypeInfo); what differs between value types is the row KeyframedValueRow<T>: the value a
// new key or bound starts with, the tangent rule of Update and the least number of bytes a stored value takes.
// The rows of the engine's value types are compiled once (explicit instantiations beside their value types);
// any other T instantiates from this header.

// Tangent modes of a key: how the value moves from this key to the next.
enum KeyframedTangentMode : int32_t {
    eTangentUnknown = 0,  // not settled yet: Update makes it Stepped or Knot
    eTangentStepped = 1,
    eTangentKnot = 2,
    eTangentSmooth = 3,
    eTangentFlat = 4,
};

// How Update settles tangent modes.
enum KeyframedTangentRule : uint8_t {
    // eTangentUnknown becomes Knot when the key interpolates to the next one, else Stepped.
    eTangentRule_FollowInterpolation = 0,
    // eTangentUnknown becomes Stepped (texts, which cannot be blended).
    eTangentRule_UnknownIsStepped = 1,
    // Every key becomes Stepped, whatever it was (on/off values).
    eTangentRule_AlwaysStepped = 2,
};

// The row of a value type: override by specialisation. Default(): the value of a new key and of the bounds of
// a new keyframed value (value-initialised by default, so plain numbers start at 0). kMinStoredBytes: the least
// number of bytes one stored value occupies in a binary stream, block header excluded (0 when unknown); it
// bounds a stored key count before the keys are allocated.
template <class T>
struct KeyframedValueRow {
    static T Default() { return T(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 0;
};

// The fields of a key that do not depend on the value type; every KeyframedValue<T>::Sample starts with them.
struct KeyframedSampleFields {
    float mTime = 0.0f;
    // 1 / (next key's time - this key's time) when that gap is above 0.0001, else 0; 1 on the last key.
    // Derived by Update and by the loaders, never stored.
    float mRecipTimeToNextSample = 1.0f;
    bool mbInterpolateToNextKey = true;
    int32_t mTangentMode = eTangentUnknown;
};

// What the shared code needs to know of a value type.
struct KeyframedValueTypeInfo {
    MetaClassDescription* (*mpGetValueDescription)();
    MetaClassDescription* (*mpGetSampleDescription)();
    uint32_t mValueOffset;  // of mValue in a key
    uint32_t mMinStoredValueBytes;
    KeyframedTangentRule mTangentRule;
};

// The parts of a keyframed value the shared code works on.
struct KeyframedValueParts {
    AnimationValueInterfaceBase* mpValue;
    void* mpMinVal;
    void* mpMaxVal;
    DCArrayBase* mpSamples;
    const KeyframedValueTypeInfo* mpTypeInfo;
};

// The algorithms shared by every KeyframedValue<T>.
namespace KeyframedValueCore {
// Two keys closer than this are one instant: the reciprocal of their gap is 0.
constexpr float kMinimumKeyGap = 0.0001f;
// Recomputes every key's reciprocal interval and settles the tangent modes by the rule; nothing else changes.
void Update(DCArrayBase& samples, KeyframedTangentRule rule);
// The first key's time, or 1000000 without keys.
float GetMinTime(const DCArrayBase& samples);
// The last key's time, or 0 without keys.
float GetMaxTime(const DCArrayBase& samples);
// The registration body of KeyframedValueInterface: class flags 0x2001, no members.
void DescribeInterface(MetaClassDescription* d);
}  // namespace KeyframedValueCore

// The editing interface of every keyframed value, for code that does not know its value type; the first base
// of KeyframedValue<T>. A bare interface holds no keys: its answers are 0, null or the empty symbol.
class KeyframedValueInterface {
public:
    static constexpr char kMetaTypeName[] = "KeyframedValueInterface";

    KeyframedValueInterface() = default;
    KeyframedValueInterface(const KeyframedValueInterface&) = default;
    KeyframedValueInterface& operator=(const KeyframedValueInterface&) = default;
    virtual ~KeyframedValueInterface() = default;

    // The name of the value (the target it drives).
    virtual Symbol GetKeysName() const { return Symbol(); }
    virtual int GetNumSamples() { return 0; }
    // Key `index` (a KeyframedValue<T>::Sample), or null outside 0 .. count-1.
    virtual void* GetSampleData(int) { return nullptr; }
    // The description of the key record.
    virtual MetaClassDescription* GetSampleDataMetaClassDescription() { return nullptr; }
    // The value of key `index`, or null outside 0 .. count-1.
    virtual void* GetSampleValue(int) { return nullptr; }
    // The description of the value type.
    virtual MetaClassDescription* GetSampleValueMetaClassDescription() { return nullptr; }
    // True when any bit of mask is set in the value's flag word.
    virtual bool GetKeysFlag(int) { return false; }
    virtual void SetKeysFlag(int) {}
    virtual void ClearKeysFlag(int) {}
    // The type code: the top eight bits of the flag word, 0 to 255.
    virtual int GetType() const { return 0; }
    virtual MetaClassDescription* GetMetaClassDescription() const {
        return MetaClassDescription_Typed<KeyframedValueInterface>::GetMetaClassDescription();
    }
    virtual const void* GetMetaClassObjPointer() const { return this; }
    // Recomputes the derived key data and settles tangent modes (see KeyframedValueCore::Update).
    virtual void Update() {}
    // The parts the shared code reads and fills; all null on a bare interface.
    virtual KeyframedValueParts GetKeyframedParts() { return {}; }

    // The time of key `index`, 0 outside the keys.
    float GetSampleTime(int index);
    // The tangent mode of key `index`, 0 (eTangentUnknown) outside the keys.
    int GetTangentMode(int index);

    static void InternalGetMetaClassDescription(MetaClassDescription* d) { KeyframedValueCore::DescribeInterface(d); }
};

template <class T>
class KeyframedValue;

template <class T>
struct MetaTypeName<KeyframedValue<T>> {
    static constexpr auto value = MetaName{"KeyframedValue<"} + MetaTypeName<T>::value + MetaName{">"};
};

// The SerializeAsync (74) of every keyframed value (KeyframedValueSerializer.cpp).
MetaOpResult KeyFramedValueSerializerAsync(void* object, const MetaClassDescription* description,
                                           const MetaMemberDescription* member, void* stream);

// A keyframed value of type T. Its description (registered on first use) has the members
// "Baseclass_AnimatedValueInterface<T>", "Baseclass_KeyframedValueInterface", "mMinVal", "mMaxVal" and
// "mSamples", and stores itself through KeyFramedValueSerializerAsync.
template <class T>
class KeyframedValue : public KeyframedValueInterface, public AnimatedValueInterface<T> {
public:
    using Row = KeyframedValueRow<T>;

    // One key. Keys order by time alone.
    struct Sample : KeyframedSampleFields {
        static constexpr auto kMetaTypeName = MetaTypeName<KeyframedValue<T>>::value + MetaName{"::Sample"};

        T mValue = Row::Default();

        bool operator<(const Sample& other) const { return mTime < other.mTime; }

        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    // The bounds travel with the value (copied, stored, loaded); nothing here computes them.
    T mMinVal = Row::Default();
    T mMaxVal = Row::Default();
    DCArray<Sample> mSamples;

    KeyframedValue() = default;
    KeyframedValue(const KeyframedValue&) = default;
    // Copies name, the whole flag word, the bounds and the keys; the key storage is reused when it is large
    // enough. Assigning a value to itself changes nothing.
    KeyframedValue& operator=(const KeyframedValue&) = default;
    ~KeyframedValue() override = default;

    // KeyframedValueInterface.
    Symbol GetKeysName() const override { return this->mName; }
    int GetNumSamples() override { return mSamples.mSize; }
    void* GetSampleData(int index) override { return mSamples.GetElement(index); }
    MetaClassDescription* GetSampleDataMetaClassDescription() override {
        return MetaClassDescription_Typed<Sample>::GetMetaClassDescription();
    }
    void* GetSampleValue(int index) override {
        Sample* sample = static_cast<Sample*>(mSamples.GetElement(index));
        return sample != nullptr ? &sample->mValue : nullptr;
    }
    MetaClassDescription* GetSampleValueMetaClassDescription() override { return GetValueDescription(); }
    bool GetKeysFlag(int mask) override { return (this->mFlags & mask) != 0; }
    void SetKeysFlag(int mask) override { this->mFlags |= mask; }
    void ClearKeysFlag(int mask) override { this->mFlags &= ~mask; }
    int GetType() const override { return static_cast<int>(static_cast<uint32_t>(this->mFlags) >> 24); }
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<KeyframedValue>::GetMetaClassDescription();
    }
    const void* GetMetaClassObjPointer() const override { return this; }
    void Update() override { KeyframedValueCore::Update(mSamples, Row::kTangentRule); }
    KeyframedValueParts GetKeyframedParts() override {
        return {static_cast<AnimationValueInterfaceBase*>(this), &mMinVal, &mMaxVal, &mSamples, &TypeInfo()};
    }

    // AnimationValueInterfaceBase.
    // A new, independent copy (keys, bounds, name and flags as they are), owned by the caller; null when
    // memory runs out.
    AnimationValueInterfaceBase* Clone() override {
        KeyframedValue* copy = new (std::nothrow) KeyframedValue(*this);
        return copy != nullptr ? static_cast<AnimatedValueInterface<T>*>(copy) : nullptr;
    }
    float GetMinTime() override { return KeyframedValueCore::GetMinTime(mSamples); }
    float GetMaxTime() override { return KeyframedValueCore::GetMaxTime(mSamples); }
    // At most one key: the value does not change over time.
    bool IsPoseValue() override { return mSamples.mSize < 2; }
    bool IsEmptyValue() override { return mSamples.mSize == 0; }

    // The value at `time` into `out` (a ComputedValue<T>): held at the first and last keys, between them by the
    // tangent modes of the two keys around the time (stepped, linear or spline). Without the additive flag the
    // value goes to the value field with *contribution; with it, to the additive field (scaled by the
    // contribution below 0.99999 for the kinds that scale) with contribution 0. Without keys: the kind's zero
    // with contribution 0. The controller is not read.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contribution) override;
    // The rate of change per second at `time`, written like a value. Zero (with contribution 0) outside the keys,
    // with fewer than two keys and on a segment that starts with a Stepped key; linear only between two Knot keys.
    void ComputeDerivativeValue(void* out, PlaybackController* controller, float time,
                                const float* contribution) override;
    // For every key in order: its time into times[i], its tangent mode into modes[i], and a copy of its value
    // constructed (through T's description) in the i-th T of `values`; null outputs are skipped. The caller
    // sizes `values` and destroys the copies. Returns the key count.
    int GetSampleValues(float* times, int* modes, void* values) override;

    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData) {
        return KeyFramedValueSerializerAsync(obj, type, member, userData);
    }

    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    static MetaClassDescription* GetValueDescription() { return MetaClassDescription_Typed<T>::GetMetaClassDescription(); }
    static MetaClassDescription* GetSampleDescription() {
        return MetaClassDescription_Typed<Sample>::GetMetaClassDescription();
    }
    static const KeyframedValueTypeInfo& TypeInfo() {
        static const KeyframedValueTypeInfo info{&GetValueDescription, &GetSampleDescription,
                                                 static_cast<uint32_t>(META_MEMBER_OFFSET(Sample, mValue)),
                                                 Row::kMinStoredBytes, Row::kTangentRule};
        return info;
    }
};

// The segment of keys around a time, for ComputeValue and ComputeDerivativeValue.
namespace KeyframedValueCore {
// With n >= 2 and a time that is not before the first key nor at or after the last: lo, hi = lo + 1 with
// time[lo] <= time < time[hi] (a time equal to a key's makes it lo; a time that is not a number gives the first
// segment).
template <class Sample>
inline int FindSegment(const Sample* keys, int n, float time) {
    int lo = 0, hi = n - 1;
    do {
        const int mid = (lo + hi) / 2;
        if (time >= keys[mid].mTime) {
            lo = mid;
        } else {
            hi = mid;
        }
    } while (hi - lo > 1);
    return lo;
}

// The keys of a handle track as the shared handle evaluation reads them (animation/HandleKeyTrack.h).
template <class Sample>
HandleKeyView HandleKeys(const Sample* keys, int n) {
    static_assert(sizeof(keys->mValue) == sizeof(HandleBase), "a typed handle is a HandleBase");
    HandleKeyView view;
    view.mCount = n;
    if (n <= 0) return view;
    view.mpTimes = reinterpret_cast<const uint8_t*>(&keys[0].mTime);
    view.mpHandles = reinterpret_cast<const uint8_t*>(static_cast<const HandleBase*>(&keys[0].mValue));
    view.mpModes = reinterpret_cast<const uint8_t*>(&keys[0].mTangentMode);
    view.mTimeStride = view.mHandleStride = view.mModeStride = sizeof(Sample);
    return view;
}

template <class T>
inline void SetContribution(ComputedValue<T>& out, float c) {
    out.mContribution = c;
    if constexpr (requires { out.mRotationContribution; }) out.mRotationContribution = c;
}

// Stores a computed value or rate: the value with contribution c, or the additive value (scaled below 0.99999
// for the kinds that scale) with contribution 0.
template <class T>
inline void WriteResult(AnimationValueInterfaceBase& value, ComputedValue<T>& out, const T& result, float c) {
    if ((value.GetFlags() & AnimationValueInterfaceBase::eAdditive) == 0) {
        out.mValue = result;
        SetContribution(out, c);
        return;
    }
    out.mAdditiveValue = result;
    if constexpr (KeyframedValueMath<T>::kScalesAdditive) {
        // A contribution that is not a number scales too.
        if (!(c >= kKeyframedUnscaledContribution)) KeyframedValueMath<T>::Scale(out.mAdditiveValue, c);
    }
    SetContribution(out, 0.0f);
}

// Stores the kind's zero, with contribution 0; the contribution is not read.
template <class T>
inline void WriteZero(AnimationValueInterfaceBase& value, ComputedValue<T>& out) {
    if ((value.GetFlags() & AnimationValueInterfaceBase::eAdditive) == 0) {
        out.mValue = KeyframedValueMath<T>::Zero(false);
    } else {
        out.mAdditiveValue = KeyframedValueMath<T>::Zero(true);
    }
    SetContribution(out, 0.0f);
}

// The outer control points of a spline segment lo..hi: p0 by lo's mode (Smooth: the key before; Flat: hi's
// value; else hi mirrored through lo), p3 by hi's mode (Flat: lo's value; Smooth: the key after; else lo
// mirrored through hi).
template <class T, class Sample>
inline void SplineEnds(const Sample* keys, int n, int lo, T& p0, T& p3) {
    using M = KeyframedValueMath<T>;
    const int hi = lo + 1;
    switch (keys[lo].mTangentMode) {
    case eTangentSmooth: p0 = keys[lo > 0 ? lo - 1 : lo].mValue; break;
    case eTangentFlat: p0 = keys[hi].mValue; break;
    default: p0 = M::Reflect(keys[lo].mValue, keys[hi].mValue); break;
    }
    switch (keys[hi].mTangentMode) {
    case eTangentFlat: p3 = keys[lo].mValue; break;
    case eTangentSmooth: p3 = keys[hi + 1 < n ? hi + 1 : hi].mValue; break;
    default: p3 = M::Reflect(keys[hi].mValue, keys[lo].mValue); break;
    }
}
}  // namespace KeyframedValueCore

template <class T>
void KeyframedValue<T>::ComputeValue(void* out, PlaybackController*, float time, const float* contribution) {
    using M = KeyframedValueMath<T>;
    if constexpr (kIsHandleValue<T>) {
        const HandleKeyView keys = KeyframedValueCore::HandleKeys(mSamples.GetData(), mSamples.mSize);
        HandleKeyTrack::Write(*this, keys, HandleKeyTrack::ChooseKey(keys, time),
                              *static_cast<ComputedValue<HandleBase>*>(out), *contribution);
        return;
    }
    auto& result = *static_cast<ComputedValue<T>*>(out);
    const int n = mSamples.mSize;
    if (n <= 0) {
        KeyframedValueCore::WriteZero(*this, result);
        return;
    }
    const Sample* keys = mSamples.GetData();
    if (n == 1 || time < keys[0].mTime) {
        KeyframedValueCore::WriteResult(*this, result, keys[0].mValue, *contribution);
        return;
    }
    if (time >= keys[n - 1].mTime) {
        KeyframedValueCore::WriteResult(*this, result, keys[n - 1].mValue, *contribution);
        return;
    }
    const int lo = KeyframedValueCore::FindSegment(keys, n, time);
    const Sample& low = keys[lo];
    const Sample& high = keys[lo + 1];
    const float t = (time - low.mTime) * low.mRecipTimeToNextSample;
    if (low.mTangentMode == eTangentKnot && (high.mTangentMode == eTangentKnot || high.mTangentMode == eTangentStepped)) {
        KeyframedValueCore::WriteResult(*this, result, M::Linear(low.mValue, high.mValue, t), *contribution);
    } else if (low.mTangentMode == eTangentStepped) {
        KeyframedValueCore::WriteResult(*this, result, low.mValue, *contribution);
    } else {
        T p0, p3;
        KeyframedValueCore::SplineEnds(keys, n, lo, p0, p3);
        KeyframedValueCore::WriteResult(*this, result, M::SplinePoint(p0, low.mValue, high.mValue, p3, t), *contribution);
    }
}

template <class T>
void KeyframedValue<T>::ComputeDerivativeValue(void* out, PlaybackController*, float time, const float* contribution) {
    using M = KeyframedValueMath<T>;
    if constexpr (kIsHandleValue<T>) {
        const HandleKeyView keys = KeyframedValueCore::HandleKeys(mSamples.GetData(), mSamples.mSize);
        HandleKeyTrack::Write(*this, keys, HandleKeyTrack::ChooseDerivativeKey(keys, time),
                              *static_cast<ComputedValue<HandleBase>*>(out), *contribution);
        return;
    }
    auto& result = *static_cast<ComputedValue<T>*>(out);
    const int n = mSamples.mSize;
    const Sample* keys = mSamples.GetData();
    // A time that is not a number counts as before the first key.
    if (n < 2 || !(time >= keys[0].mTime) || time > keys[n - 1].mTime) {
        KeyframedValueCore::WriteZero(*this, result);
        return;
    }
    const int lo = time >= keys[n - 1].mTime ? n - 2 : KeyframedValueCore::FindSegment(keys, n, time);
    const Sample& low = keys[lo];
    const Sample& high = keys[lo + 1];
    const float r = low.mRecipTimeToNextSample;
    if (low.mTangentMode == eTangentKnot && high.mTangentMode == eTangentKnot) {
        KeyframedValueCore::WriteResult(*this, result, M::LinearRate(low.mValue, high.mValue, r), *contribution);
    } else if (low.mTangentMode == eTangentStepped) {
        KeyframedValueCore::WriteZero(*this, result);
    } else {
        T p0, p3;
        KeyframedValueCore::SplineEnds(keys, n, lo, p0, p3);
        const float u = (time - low.mTime) * r;
        KeyframedValueCore::WriteResult(*this, result, M::SplineRate(p0, low.mValue, high.mValue, p3, u, r),
                                        *contribution);
    }
}

template <class T>
int KeyframedValue<T>::GetSampleValues(float* times, int* modes, void* values) {
    const int n = mSamples.mSize;
    const MetaClassDescription* type = values != nullptr ? GetValueDescription() : nullptr;
    for (int i = 0; i < n; ++i) {
        Sample& key = mSamples[i];
        if (times != nullptr) times[i] = key.mTime;
        if (modes != nullptr) modes[i] = key.mTangentMode;
        if (type != nullptr) type->CopyConstruct(static_cast<char*>(values) + size_t(i) * sizeof(T), &key.mValue);
    }
    return n;
}

// The point on the spline segment through p0 .. p3 at u, as the keyframed evaluation computes it (the key times
// and the segment's first key are not read).
template <class T>
T AnimMixerComputeSplinePoint(const T& p0, float /*time0*/, const T& p1, float /*time1*/, const T& p2, float /*time2*/,
                              const T& p3, float /*time3*/, float u, const typename KeyframedValue<T>::Sample& /*key*/) {
    return KeyframedValueMath<T>::SplinePoint(p0, p1, p2, p3, u);
}

// The rate per second on that segment: the rate per unit of u times the first key's reciprocal interval.
template <class T>
T AnimMixerComputeSplineDerivative(const T& p0, float /*time0*/, const T& p1, float /*time1*/, const T& p2,
                                   float /*time2*/, const T& p3, float /*time3*/, float u,
                                   const typename KeyframedValue<T>::Sample& key) {
    return KeyframedValueMath<T>::SplineRate(p0, p1, p2, p3, u, key.mRecipTimeToNextSample);
}

template <class T>
void KeyframedValue<T>::Sample::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Sample>(d, {}, META_MEMBER(Sample, mTime, 0),
                         META_MEMBER(Sample, mbInterpolateToNextKey, eMemberFlagNoObjectState),
                         META_MEMBER(Sample, mTangentMode, eMemberFlagEnum), MetaValue{"eTangentUnknown", eTangentUnknown},
                         MetaValue{"eTangentStepped", eTangentStepped}, MetaValue{"eTangentKnot", eTangentKnot},
                         MetaValue{"eTangentSmooth", eTangentSmooth}, MetaValue{"eTangentFlat", eTangentFlat},
                         META_MEMBER(Sample, mValue, 0), META_MEMBER(Sample, mRecipTimeToNextSample, 0x2021));
}

template <class T>
void KeyframedValue<T>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // The first member's name is one text for every value type: it spells the template parameter, not T.
    MetaDescribe<KeyframedValue>(
        d, {.mpTypedOps = MetaClassDescription_Typed<KeyframedValue>::GetVirtualVTable()},
        MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync},
        MetaMemberSpec{"Baseclass_AnimatedValueInterface<T>",
                       MetaDescribeDetail::BaseOffset<KeyframedValue, AnimatedValueInterface<T>>(), eMemberFlagBaseClass,
                       &MetaClassDescription_Typed<AnimatedValueInterface<T>>::GetMetaClassDescription},
        META_BASE_CLASS(KeyframedValue, KeyframedValueInterface), META_MEMBER(KeyframedValue, mMinVal, 0),
        META_MEMBER(KeyframedValue, mMaxVal, 0), META_MEMBER(KeyframedValue, mSamples, 0));
}

// Rows of the value types below this folder. A row of a type above it goes beside that type.
template <>
struct KeyframedValueRow<int> {
    static int Default() { return 0; }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 4;
};
template <>
struct KeyframedValueRow<float> {
    static float Default() { return 0.0f; }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 4;
};
template <>
struct KeyframedValueRow<Symbol> {
    static Symbol Default() { return Symbol(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 8;
};
template <>
struct KeyframedValueRow<String> {
    static String Default() { return String(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_UnknownIsStepped;
    static constexpr uint32_t kMinStoredBytes = 4;  // the length
};
template <>
struct KeyframedValueRow<Vector3> {
    static Vector3 Default() { return Vector3(0.0f, 0.0f, 0.0f); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 12;
};
template <>
struct KeyframedValueRow<Quaternion> {
    static Quaternion Default() { return Quaternion(0.0f, 0.0f, 0.0f, 1.0f); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 16;
};
template <>
struct KeyframedValueRow<Polar> {
    static Polar Default() { return Polar(1.0f, 0.0f, 0.0f); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 12;
};
template <>
struct KeyframedValueRow<Transform> {
    static Transform Default() { return Transform(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 28;  // the rotation and the translation, at the least
};

// 64-bit identifiers ("uint64"), eight stored bytes.
template <>
struct KeyframedValueRow<unsigned long long> {
    static unsigned long long Default() { return 0; }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 8;
};

// On/off keys: Update makes every key Stepped; stored as one byte.
template <>
struct KeyframedValueRow<bool> {
    static bool Default() { return false; }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_AlwaysStepped;
    static constexpr uint32_t kMinStoredBytes = 1;
};

// Colours: a new key and the bounds are (0, 0, 0, 1); four stored floats.
template <>
struct KeyframedValueRow<Color> {
    static Color Default() { return Color(0.0f, 0.0f, 0.0f, 1.0f); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 16;
};

// Resource handles: the empty handle; a stored handle takes at least four bytes (a name's length, or more).
template <class X>
struct KeyframedValueRow<Handle<X>> {
    static Handle<X> Default() { return Handle<X>(); }
    static constexpr KeyframedTangentRule kTangentRule = eTangentRule_FollowInterpolation;
    static constexpr uint32_t kMinStoredBytes = 4;
};

extern template class KeyframedValue<bool>;
extern template class KeyframedValue<Color>;
extern template class KeyframedValue<int>;
extern template class KeyframedValue<float>;
extern template class KeyframedValue<Symbol>;
extern template class KeyframedValue<String>;
extern template class KeyframedValue<Vector3>;
extern template class KeyframedValue<Quaternion>;
extern template class KeyframedValue<Polar>;
extern template class KeyframedValue<Transform>;
extern template class KeyframedValue<unsigned long long>;
