#include "foundation/math/Color.h"

#include <algorithm>
#include <cmath>

#include "foundation/math/MathText.h"

const Color Color::Black(0.0f, 0.0f, 0.0f, 1.0f);
const Color Color::White(1.0f, 1.0f, 1.0f, 1.0f);
const Color Color::Red(1.0f, 0.0f, 0.0f, 1.0f);
const Color Color::Green(0.0f, 1.0f, 0.0f, 1.0f);
const Color Color::Blue(0.0f, 0.0f, 1.0f, 1.0f);
const Color Color::Cyan(0.0f, 1.0f, 1.0f, 1.0f);
const Color Color::Magenta(1.0f, 0.0f, 1.0f, 1.0f);
const Color Color::Yellow(1.0f, 1.0f, 0.0f, 1.0f);
const Color Color::DarkRed(0.5f, 0.0f, 0.0f, 1.0f);
const Color Color::DarkGreen(0.0f, 0.5f, 0.0f, 1.0f);
const Color Color::DarkBlue(0.0f, 0.0f, 0.5f, 1.0f);
const Color Color::DarkCyan(0.0f, 0.5f, 0.5f, 1.0f);
const Color Color::DarkMagenta(0.5f, 0.0f, 0.5f, 1.0f);
const Color Color::DarkYellow(0.5f, 0.5f, 0.0f, 1.0f);
const Color Color::Gray(0.5f, 0.5f, 0.5f, 1.0f);

namespace {

uint32_t PackByte(float channel) {
    float f = channel * 255.0f;
    if (!(f > -9.2e18f && f < 9.2e18f)) return 0;
    return static_cast<uint32_t>(static_cast<int64_t>(f)) & 0xFFu;
}

float SRGBToLinear(float c) {
    if (c <= 0.04045f) return c * 0.07739938f;
    return static_cast<float>(std::pow(static_cast<double>((c + 0.055f) * 0.94786733f), 2.4));
}

float LabF(float t) {
    if (t > 0.008856f) return static_cast<float>(std::cbrt(static_cast<double>(t)));
    return 7.787f * t + 16.0f / 116.0f;
}

bool SameChannel(float x, float y) {
    return !(x < y) && !(x > y);
}

}  // namespace

Color& Color::Saturate() {
    if (!(r <= 1.0f) || g > 1.0f || !(b <= 1.0f)) {
        float m = std::max(std::max(g, r), b);
        r /= m;
        g /= m;
        b /= m;
    }
    if (!(a <= 1.0f)) a = 1.0f;
    return *this;
}

Color& Color::AdjustSaturation(float factor) {
    float l = 0.3f * r + 0.59f * g + 0.11f * b;
    r = l + (r - l) * factor;
    g = l + (g - l) * factor;
    b = l + (b - l) * factor;
    return *this;
}

void Color::GammaToLinear() {
    const double e = static_cast<double>(2.2f);
    r = static_cast<float>(std::pow(static_cast<double>(r), e));
    g = static_cast<float>(std::pow(static_cast<double>(g), e));
    b = static_cast<float>(std::pow(static_cast<double>(b), e));
}

void Color::LinearToGamma() {
    const double e = static_cast<double>(1.0f / 2.2f);
    r = static_cast<float>(std::pow(static_cast<double>(r), e));
    g = static_cast<float>(std::pow(static_cast<double>(g), e));
    b = static_cast<float>(std::pow(static_cast<double>(b), e));
}

void Color::MakeNTSCSafe() {
    const float cosA = 0.83867055f;
    const float sinA = 0.54463905f;
    float y = 0.299f * r + 0.587f * g + 0.114f * b;
    float u = 0.492f * (b - y);
    float v = 0.877f * (r - y);
    float i = v * cosA - u * sinA;
    float q = u * cosA + v * sinA;
    float k = std::sqrt(i * i + q * q);
    float scale;
    if (y + k > 1.2f)
        scale = (1.199f - y) / k;
    else if (y - k < -0.2f)
        scale = (0.199f + y) / k;
    else
        return;
    float i2 = i * scale;
    float q2 = q * scale;
    r = y + 0.956f * i2 + 0.62f * q2;
    g = y - 0.272f * i2 - 0.647f * q2;
    b = y - 1.108f * i2 + 1.705f * q2;
}

uint32_t Color::RGBA() const {
    return PackByte(r) | PackByte(g) << 8 | PackByte(b) << 16 | PackByte(a) << 24;
}

Color Color::RGBToXYZ() const {
    float lr = SRGBToLinear(r), lg = SRGBToLinear(g), lb = SRGBToLinear(b);
    return Color(41.24f * lr + 35.76f * lg + 18.05f * lb, 21.26f * lr + 71.52f * lg + 7.22f * lb,
                 1.93f * lr + 11.92f * lg + 95.05f * lb, a);
}

Color Color::RGBToCIELab() const {
    Color xyz = RGBToXYZ();
    float fx = LabF(xyz.r * 0.010521111f);
    float fy = LabF(xyz.g * 0.01f);
    float fz = LabF(xyz.b * 0.00918417f);
    return Color(116.0f * fy - 16.0f, 500.0f * (fx - fy), 200.0f * (fy - fz), a);
}

Color Color::RGBToRGBM(float gamma, float range) const {
    double m = std::pow(static_cast<double>(range), static_cast<double>(gamma));
    auto encode = [&](float c) {
        double v = std::clamp(static_cast<double>(c), 0.0, m);
        return static_cast<float>(std::pow(v, 1.0 / static_cast<double>(gamma)) / static_cast<double>(range));
    };
    float vr = encode(r), vg = encode(g), vb = encode(b);
    float mx = std::max(std::max(vr, vg), std::max(vb, 1.0f / range));
    mx = mx >= 1.0f ? 1.0f : std::ceil(mx * 255.0f) / 255.0f;
    return Color(vr / mx, vg / mx, vb / mx, mx);
}

Color Color::RGBMToRGB(float gamma, float range) const {
    auto decode = [&](float c) {
        return static_cast<float>(std::pow(static_cast<double>(c * range * a), static_cast<double>(gamma)));
    };
    return Color(decode(r), decode(g), decode(b), 1.0f);
}

String Color::ToString() const {
    const float v[4] = {r, g, b, a};
    return FormatMathFloats(v, 4);
}

void Color::FromString(const String& text) {
    float v[4];
    ParseMathFloats(text, v, 4);
    *this = Color(v[0], v[1], v[2], v[3]);
}

bool Color::Equivalent(const Color& x, const Color& y) {
    return SameChannel(x.r, y.r) && SameChannel(x.g, y.g) && SameChannel(x.b, y.b) && SameChannel(x.a, y.a);
}

bool IsFinite(const Color& c) {
    return std::isfinite(c.r) && std::isfinite(c.g) && std::isfinite(c.b) && std::isfinite(c.a);
}

String ColorHDR::ToString() const {
    const float v[3] = {r, g, b};
    return FormatMathFloats(v, 3);
}

void ColorHDR::FromString(const String& text) {
    float v[3];
    ParseMathFloats(text, v, 3);
    r = v[0];
    g = v[1];
    b = v[2];
}

bool ColorHDR::Equivalent(const ColorHDR& x, const ColorHDR& y) {
    return SameChannel(x.r, y.r) && SameChannel(x.g, y.g) && SameChannel(x.b, y.b) &&
           SameChannel(x.intensity, y.intensity);
}
