#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"

namespace {

void ExpectNearColor(const Color& a, const Color& b, float tol) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
    EXPECT_NEAR(a.a, b.a, tol);
}

}  // namespace

// Colour sets order by red, then green, then blue; alpha takes no part.
TEST(Color, OrderIsRedGreenBlueWithoutAlpha) {
    EXPECT_TRUE(Color(0.1f, 0.9f, 0.9f, 1.0f) < Color(0.2f, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Color(0.5f, 0.1f, 0.9f, 1.0f) < Color(0.5f, 0.2f, 0.0f, 0.0f));
    EXPECT_TRUE(Color(0.5f, 0.5f, 0.1f, 1.0f) < Color(0.5f, 0.5f, 0.2f, 0.0f));
    const Color opaque(0.3f, 0.4f, 0.5f, 1.0f);
    const Color clear(0.3f, 0.4f, 0.5f, 0.0f);
    EXPECT_FALSE(opaque < clear);
    EXPECT_FALSE(clear < opaque);
}

TEST(Color, Saturate) {
    struct Case {
        Color in;
        Color out;
    };
    const Case cases[] = {
        {Color(2, 1, 0.5f, 3), Color(1, 0.5f, 0.25f, 1)},
        {Color(0.5f, 0.5f, 0.5f, 0.5f), Color(0.5f, 0.5f, 0.5f, 0.5f)},
        {Color(0.2f, 4, 1, 1), Color(0.05f, 1, 0.25f, 1)},
    };
    for (const Case& c : cases) {
        Color v = c.in;
        ExpectNearColor(v.Saturate(), c.out, 1e-7f);
    }
}

TEST(Color, AdjustSaturationAndGamma) {
    Color c(0.8f, 0.2f, 0.4f, 0.7f);
    Color grey = c;
    grey.AdjustSaturation(0.0f);
    float l = 0.3f * 0.8f + 0.59f * 0.2f + 0.11f * 0.4f;
    ExpectNearColor(grey, Color(l, l, l, 0.7f), 1e-6f);
    Color same = c;
    ExpectNearColor(same.AdjustSaturation(1.0f), c, 1e-7f);

    Color g = c;
    g.GammaToLinear();
    EXPECT_NEAR(g.r, std::pow(0.8f, 2.2f), 1e-6f);
    EXPECT_EQ(g.a, 0.7f);
    g.LinearToGamma();
    ExpectNearColor(g, c, 1e-6f);
}

TEST(Color, RGBAPacksBytesFromRed) {
    EXPECT_EQ(Color(1, 0, 0.5f, 1).RGBA(), 0xFF7F00FFu);
    // Channels are not clamped: 2.0 wraps, a negative channel wraps below zero.
    EXPECT_EQ(Color(2, 0, 0, 0).RGBA() & 0xFFu, 510u & 0xFFu);
    EXPECT_EQ(Color(-1.0f / 255, 0, 0, 0).RGBA() & 0xFFu, 0xFFu);
}

TEST(Color, LabOfWhiteAndXYZ) {
    Color lab = Color::White.RGBToCIELab();
    // The matrix rows sum to (100, 100, 108.9) against the white point (95.047, 100, 108.883).
    EXPECT_NEAR(lab.r, 100.0f, 0.01f);
    EXPECT_NEAR(lab.g, 0.0f, 0.05f);
    EXPECT_NEAR(lab.b, 0.0f, 0.05f);
    EXPECT_EQ(lab.a, 1.0f);

    Color xyz = Color(1, 0, 0, 0.5f).RGBToXYZ();
    EXPECT_NEAR(xyz.r, 41.24f, 1e-4f);
    EXPECT_NEAR(xyz.g, 21.26f, 1e-4f);
    EXPECT_EQ(xyz.a, 0.5f);
    Color black = Color::Black.RGBToCIELab();
    EXPECT_NEAR(black.r, 0.0f, 1e-4f);
}

TEST(Color, RGBMEncoding) {
    Color m = Color::Black.RGBToRGBM(2.2f, 6.0f);
    EXPECT_FLOAT_EQ(m.a, 43.0f / 255.0f);
    EXPECT_EQ(m.r, 0.0f);
    EXPECT_EQ(m.g, 0.0f);
    EXPECT_EQ(m.b, 0.0f);
    ExpectNearColor(m.RGBMToRGB(2.2f, 6.0f), Color(0, 0, 0, 1), 0.0f);

    Color bright(3.0f, 0.5f, 10.0f, 1.0f);
    Color back = bright.RGBToRGBM(2.2f, 6.0f).RGBMToRGB(2.2f, 6.0f);
    EXPECT_NEAR(back.r, 3.0f, 0.03f);
    EXPECT_NEAR(back.g, 0.5f, 0.01f);
    EXPECT_NEAR(back.b, 10.0f, 0.05f);
    // A channel beyond range^gamma is clamped: the multiplier saturates at 1.
    Color huge(1e6f, 0, 0, 1);
    EXPECT_EQ(huge.RGBToRGBM(2.2f, 6.0f).a, 1.0f);
}

TEST(Color, NTSCSafe) {
    Color grey(0.6f, 0.6f, 0.6f, 0.3f);
    Color c = grey;
    c.MakeNTSCSafe();
    EXPECT_EQ(c, grey);

    // Saturated yellow is too bright; the fix lowers the chroma until Y + K is about 1.2.
    Color y = Color::Yellow;
    y.MakeNTSCSafe();
    EXPECT_NE(y, Color::Yellow);
    float luma = 0.299f * y.r + 0.587f * y.g + 0.114f * y.b;
    EXPECT_NEAR(luma, 0.299f + 0.587f, 0.01f);
    EXPECT_EQ(y.a, 1.0f);
}

TEST(Color, TextFormsAndEquivalence) {
    EXPECT_EQ(Color(1, 0.5f, 0, 1).ToString(), "1.000000,0.500000,0.000000,1.000000");
    Color c;
    c.FromString("0.25,0.5");
    EXPECT_EQ(c, Color(0.25f, 0.5f, 0.5f, 0.5f));

    ColorHDR hdr(0.1f, 0.2f, 0.3f, 4.0f);
    EXPECT_EQ(hdr.ToString(), "0.100000,0.200000,0.300000");
    ColorHDR read(0, 0, 0, 7.0f);
    read.FromString(hdr.ToString());
    EXPECT_FLOAT_EQ(read.r, 0.1f);
    EXPECT_FLOAT_EQ(read.b, 0.3f);
    EXPECT_EQ(read.intensity, 7.0f);  // kept

    float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(Color::Equivalent(Color(nan, 0, 0, 1), Color(5, 0, 0, 1)));
    EXPECT_FALSE(Color::Equivalent(Color(0, 0, 0, 1), Color(0, 0, 1e-7f, 1)));
    EXPECT_FALSE(ColorHDR::Equivalent(ColorHDR(0, 0, 0, 1), ColorHDR(0, 0, 0, 2)));
    EXPECT_FALSE(IsFinite(Color(0, std::numeric_limits<float>::infinity(), 0, 1)));
    EXPECT_FALSE(IsFinite(Color(0, 0, 0, nan)));
    EXPECT_TRUE(IsFinite(Color::Gray));
}

TEST(Polar, Conversions) {
    Polar zero{Vector3(0, 0, 0)};
    EXPECT_EQ(zero.mR, 1.0f);
    EXPECT_EQ(zero.mTheta, 0.0f);
    EXPECT_EQ(zero.mPhi, 0.0f);

    Vector3 back = static_cast<Vector3>(Polar(Vector3(0, 0, 5)));
    EXPECT_NEAR(back.x, 0.0f, 1e-6f);
    EXPECT_NEAR(back.z, 5.0f, 1e-6f);

    Polar p{Vector3(0, 3, 4)};
    EXPECT_FLOAT_EQ(p.mR, 5.0f);
    EXPECT_FLOAT_EQ(p.mTheta, 0.0f);
    EXPECT_FLOAT_EQ(p.mPhi, -std::asin(0.6f));
    back = static_cast<Vector3>(p);
    EXPECT_NEAR(back.x, 0.0f, 1e-5f);
    EXPECT_NEAR(back.y, -3.0f, 1e-5f);  // the vertical part changes sign
    EXPECT_NEAR(back.z, 4.0f, 1e-5f);

    // Azimuth about Up: +X is a quarter turn from +Z.
    EXPECT_FLOAT_EQ(Polar(Vector3(2, 0, 0)).mTheta, 3.14159265f / 2);

    EXPECT_EQ(Polar(1, 2, 3).ToString(), "1.000000,2.000000,3.000000");
    Polar read;
    read.FromString("1,2,3");
    EXPECT_TRUE(Polar::Equivalent(read, Polar(1, 2, 3.0000005f)));
    EXPECT_FALSE(Polar::Equivalent(read, Polar(1, 2, 3.00001f)));
}
