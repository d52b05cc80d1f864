#pragma once

#include <cstdint>

#include "foundation/text/String.h"

// Reflection names, declared only: the registrations are in ColorDescription.cpp and
// ColorHDRDescription.cpp.
class MetaClassDescription;

// Linear four-channel colour; nothing clamps the channels on assignment.
struct Color {
    static constexpr char kMetaTypeName[] = "Color";
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float ar, float ag, float ab, float aa = 1.0f) : r(ar), g(ag), b(ab), a(aa) {}

    static const Color Black;
    static const Color White;
    static const Color Red;
    static const Color Green;
    static const Color Blue;
    static const Color Cyan;
    static const Color Magenta;
    static const Color Yellow;
    static const Color DarkRed;
    static const Color DarkGreen;
    static const Color DarkBlue;
    static const Color DarkCyan;
    static const Color DarkMagenta;
    static const Color DarkYellow;
    static const Color Gray;
    // L*a*b* distance below which two colours are indistinguishable.
    static constexpr float JustNoticableDifference = 2.3f;

    Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    Color& operator+=(const Color& o) { return *this = *this + o; }
    Color& operator-=(const Color& o) { return *this = *this - o; }
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    // The order of colour sets: red, then green, then blue; alpha takes no part, so two colours that differ in
    // alpha alone are one element of a set.
    bool operator<(const Color& o) const {
        if (r != o.r) return r < o.r;
        if (g != o.g) return g < o.g;
        return b < o.b;
    }

    // The operations below change r, g and b only unless they say otherwise.
    // Scales r, g, b down by the largest when one exceeds 1; alpha above 1 becomes 1.
    Color& Saturate();
    Color& AdjustSaturation(float factor);
    void GammaToLinear();
    void LinearToGamma();
    void MakeNTSCSafe();

    // Bytes trunc(channel * 255) modulo 256, r in the least significant byte.
    uint32_t RGBA() const;
    // CIE XYZ on a 0..100 scale, alpha in the fourth channel.
    Color RGBToXYZ() const;
    // L*, a*, b* against the D65 white, alpha in the fourth channel.
    Color RGBToCIELab() const;
    Color RGBToRGBM(float gamma, float range) const;
    Color RGBMToRGB(float gamma, float range) const;

    // Text form "%f,%f,%f,%f" of r, g, b, a.
    String ToString() const;
    void FromString(const String& text);
    // Exact: no channel less or greater than the other's.
    static bool Equivalent(const Color& x, const Color& y);

    // Reflection: ToString and FromString through the text form above, Equivalence through Equivalent.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

// True when no channel is a NaN or an infinity.
bool IsFinite(const Color& c);

// Colour with a separate intensity.
struct ColorHDR {
    static constexpr char kMetaTypeName[] = "ColorHDR";
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float intensity = 1.0f;

    constexpr ColorHDR() = default;
    constexpr ColorHDR(float ar, float ag, float ab, float ai) : r(ar), g(ag), b(ab), intensity(ai) {}

    // Text form "%f,%f,%f" of r, g, b; reading leaves the intensity unchanged.
    String ToString() const;
    void FromString(const String& text);
    static bool Equivalent(const ColorHDR& x, const ColorHDR& y);

    // Members r, g, b, intensity; written without a block of its own.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // ToString: "%f,%f,%f" of r, g, b. FromString: r, g, b (intensity kept); success. Equivalence: the
    // four channels compare as Equivalent does; success.
};
