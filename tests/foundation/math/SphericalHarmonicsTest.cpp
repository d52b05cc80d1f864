#include <gtest/gtest.h>

#include "foundation/math/SphericalHarmonics.h"

namespace {

void ExpectNearColor(const Color& a, const Color& b, float tol) {
    EXPECT_NEAR(a.r, b.r, tol);
    EXPECT_NEAR(a.g, b.g, tol);
    EXPECT_NEAR(a.b, b.b, tol);
    EXPECT_NEAR(a.a, b.a, tol);
}

}  // namespace

TEST(SphericalHarmonics, ExtractingAProjectedLightGivesItBackAndEmptiesTheSet) {
    const Vector3 d = Vector3(0.3f, -0.5f, 0.8f).Normalized();
    const Color light(0.9f, 0.4f, 0.1f, 1.0f);
    Color sh[9];
    for (Color& c : sh) c = Color(0, 0, 0, 0);
    SHProjectDirectionalLight(sh, d, light, 0.0f);
    Color out;
    SHExtractDirection(sh, d, out);
    ExpectNearColor(out, light, 1e-5f);
    for (const Color& c : sh) ExpectNearColor(c, Color(0, 0, 0, 0), 1e-6f);
}

TEST(SphericalHarmonics, ColouredProjectionEqualsTheScalarOnePerChannel) {
    const Vector3 d = Vector3(-0.6f, 0.2f, 0.4f).Normalized();
    for (float b : {0.0f, 0.5f}) {
        float scalar[9] = {};
        SHProjectDirection(scalar, d, 1.0f, b);
        Color coloured[9];
        for (Color& c : coloured) c = Color(0, 0, 0, 0);
        SHProjectDirectionalLight(coloured, d, Color(1, 2, 0, 0), b);
        for (int i = 0; i < 9; ++i) {
            EXPECT_NEAR(coloured[i].r, scalar[i], 1e-6f) << i;
            EXPECT_NEAR(coloured[i].g, 2 * scalar[i], 2e-6f) << i;
            EXPECT_EQ(coloured[i].b, 0.0f);
        }
    }
    // Projection adds to what is there.
    float twice[9] = {};
    SHProjectDirection(twice, d, 1.0f, 0.0f);
    SHProjectDirection(twice, d, 1.0f, 0.0f);
    float once[9] = {};
    SHProjectDirection(once, d, 2.0f, 0.0f);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(twice[i], once[i], 1e-6f);
}

TEST(SphericalHarmonics, DominantDirection) {
    const Vector3 d = Vector3(0.2f, 0.9f, -0.3f).Normalized();
    Color sh[9];
    for (Color& c : sh) c = Color(0, 0, 0, 0);
    SHProjectDirectionalLight(sh, d, Color(1, 1, 1, 1), 0.0f);
    Vector3 found;
    Color out;
    SHExtractDominantDirection(sh, found, out);
    EXPECT_NEAR(found.x, d.x, 1e-5f);
    EXPECT_NEAR(found.y, d.y, 1e-5f);
    EXPECT_NEAR(found.z, d.z, 1e-5f);
    ExpectNearColor(out, Color(1, 1, 1, 1), 1e-4f);

    // A set without band-1 light: direction +Z, nothing extracted.
    Color flat[9];
    for (Color& c : flat) c = Color(0, 0, 0, 0);
    flat[0] = Color(1, 1, 1, 1);
    SHExtractDominantDirection(flat, found, out);
    EXPECT_EQ(found, Vector3(0, 0, 1));
    EXPECT_EQ(out, Color(0, 0, 0, 0));
    EXPECT_EQ(flat[0], Color(1, 1, 1, 1));
}
