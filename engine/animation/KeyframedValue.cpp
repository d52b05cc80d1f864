#include "animation/KeyframedValue.h"

namespace {

KeyframedSampleFields& FieldsAt(const DCArrayBase& samples, uint32_t stride, int index) {
    // Every key type starts with its KeyframedSampleFields base.
    return *reinterpret_cast<KeyframedSampleFields*>(static_cast<char*>(samples.mpStorage) + size_t(index) * stride);
}

}  // namespace

void KeyframedValueCore::Update(DCArrayBase& samples, KeyframedTangentRule rule) {
    const int n = samples.mSize;
    if (n <= 0) return;
    const uint32_t stride = samples.GetElementOps().mSize;
    for (int i = 0; i < n; ++i) {
        KeyframedSampleFields& key = FieldsAt(samples, stride, i);
        if (i + 1 < n) {
            const float gap = FieldsAt(samples, stride, i + 1).mTime - key.mTime;
            // A gap that is too small, negative or not a number gives 0.
            key.mRecipTimeToNextSample = gap > KeyframedValueCore::kMinimumKeyGap ? 1.0f / gap : 0.0f;
        } else {
            key.mRecipTimeToNextSample = 1.0f;
        }
        if (rule == eTangentRule_AlwaysStepped) {
            key.mTangentMode = eTangentStepped;
        } else if (key.mTangentMode == eTangentUnknown) {
            key.mTangentMode = rule == eTangentRule_UnknownIsStepped || !key.mbInterpolateToNextKey ? eTangentStepped
                                                                                                      : eTangentKnot;
        }
    }
}

float KeyframedValueCore::GetMinTime(const DCArrayBase& samples) {
    if (samples.mSize <= 0) return 1000000.0f;
    return FieldsAt(samples, samples.GetElementOps().mSize, 0).mTime;
}

float KeyframedValueCore::GetMaxTime(const DCArrayBase& samples) {
    if (samples.mSize <= 0) return 0.0f;
    return FieldsAt(samples, samples.GetElementOps().mSize, samples.mSize - 1).mTime;
}

void KeyframedValueCore::DescribeInterface(MetaClassDescription* d) {
    MetaDescribe<KeyframedValueInterface>(
        d, {.mClassFlags = eClassFlagNotSerialized | eClassFlagNoObjectState,
            .mpTypedOps = MetaClassDescription_Typed<KeyframedValueInterface>::GetVirtualVTable()});
}

float KeyframedValueInterface::GetSampleTime(int index) {
    const auto* key = static_cast<const KeyframedSampleFields*>(GetSampleData(index));
    return key != nullptr ? key->mTime : 0.0f;
}

int KeyframedValueInterface::GetTangentMode(int index) {
    const auto* key = static_cast<const KeyframedSampleFields*>(GetSampleData(index));
    return key != nullptr ? key->mTangentMode : eTangentUnknown;
}

Quaternion KeyframedRotationSplineRate(const CatmullRomCurve<Quaternion>& curve, float u, float r) {
    constexpr float kStep = 0.001f;
    u = CurveClampParameter(u);
    const float before = u - kStep > 0.0f ? u - kStep : 0.0f;
    const float after = u + kStep < 1.0f ? u + kStep : 1.0f;
    const Quaternion difference = curve.GetPoint(after) - curve.GetPoint(before);
    return (difference * (r / (after - before))).Normalized();
}

template class KeyframedValue<bool>;
template class KeyframedValue<Color>;
template class KeyframedValue<int>;
template class KeyframedValue<float>;
template class KeyframedValue<Symbol>;
template class KeyframedValue<String>;
template class KeyframedValue<Vector3>;
template class KeyframedValue<Quaternion>;
template class KeyframedValue<Polar>;
template class KeyframedValue<Transform>;
template class KeyframedValue<unsigned long long>;
