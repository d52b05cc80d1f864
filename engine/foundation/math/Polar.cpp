#include "foundation/math/Polar.h"

#include <cmath>

#include "foundation/math/MathText.h"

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
