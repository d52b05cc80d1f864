#include "foundation/Polar.h"

#include <cmath>

#include "foundation/MathText.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"

Polar::Polar(const Vector3& v) {
    float s = v.LengthSquared();
    mR = s < 1e-20f ? 1.0f : std::sqrt(s);
    mTheta = static_cast<float>(std::atan2(static_cast<double>(v.x / mR), static_cast<double>(v.z / mR)));
    mPhi = -std::asin(v.y / mR);
}

Polar::operator Vector3() const {
    float cp = std::cos(mPhi);
    return Vector3(mR * cp * std::sin(mTheta), mR * std::sin(mPhi), mR * cp * std::cos(mTheta));
}

String Polar::ToString() const {
    const float v[3] = {mR, mTheta, mPhi};
    return FormatMathFloats(v, 3);
}

void Polar::FromString(const String& text) {
    float v[3];
    ParseMathFloats(text, v, 3);
    mR = v[0];
    mTheta = v[1];
    mPhi = v[2];
}

bool Polar::Equivalent(const Polar& a, const Polar& b) {
    return std::fabs(a.mR - b.mR) <= 1e-6f && std::fabs(a.mTheta - b.mTheta) <= 1e-6f &&
           std::fabs(a.mPhi - b.mPhi) <= 1e-6f;
}

MetaOpResult Polar::MetaOperation_ToString(void* obj, const MetaClassDescription*,
                                           const MetaMemberDescription*, void* userData) {
    *static_cast<String*>(userData) = static_cast<const Polar*>(obj)->ToString();
    return eMetaOpResultSuccess;
}

MetaOpResult Polar::MetaOperation_FromString(void* obj, const MetaClassDescription*,
                                             const MetaMemberDescription*, void* userData) {
    static_cast<Polar*>(obj)->FromString(*static_cast<const String*>(userData));
    return eMetaOpResultSuccess;
}

MetaOpResult Polar::MetaOperation_Equivalence(void* obj, const MetaClassDescription*,
                                              const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::EquivalenceInfo*>(userData);
    info->mbEqual = Equivalent(*static_cast<const Polar*>(obj), *static_cast<const Polar*>(info->mpOther));
    return eMetaOpResultSuccess;
}

void Polar::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Polar>(d,
                        {},
                        META_MEMBER(Polar, mR, 0),
                        META_MEMBER(Polar, mTheta, 0),
                        META_MEMBER(Polar, mPhi, 0),
                        MetaOp{eMetaOpToString, &MetaOperation_ToString},
                        MetaOp{eMetaOpFromString, &MetaOperation_FromString},
                        MetaOp{eMetaOpEquivalence, &MetaOperation_Equivalence});
    // clang-format on
}
