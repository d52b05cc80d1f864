#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/Sphere.h"

TEST(Sphere, MergeGrowsToTheSmallestSphereAroundBoth) {
    Sphere s(Vector3(0, 0, 0), 1);
    s.Merge(Sphere(Vector3(4, 0, 0), 1));
    EXPECT_FLOAT_EQ(s.mRadius, 3.0f);
    EXPECT_FLOAT_EQ(s.mCenter.x, 2.0f);

    Sphere unchanged(Vector3(1, 2, 3), 2);
    unchanged.Merge(Sphere(Vector3(9, 9, 9), 0));  // empty other
    EXPECT_EQ(unchanged.mCenter, Vector3(1, 2, 3));
    EXPECT_EQ(unchanged.mRadius, 2.0f);

    Sphere empty;
    Sphere o(Vector3(5, 5, 5), 0.5f);
    empty.Merge(o);
    EXPECT_EQ(empty.mCenter, o.mCenter);
    EXPECT_EQ(empty.mRadius, o.mRadius);

    // A sphere inside the other: the container wins either way round.
    Sphere big(Vector3(0, 0, 0), 10);
    Sphere small(Vector3(1, 0, 0), 1);
    Sphere a = big;
    a.Merge(small);
    EXPECT_EQ(a.mRadius, 10.0f);
    Sphere b = small;
    b.Merge(big);
    EXPECT_EQ(b.mRadius, 10.0f);
    EXPECT_EQ(b.mCenter, Vector3(0, 0, 0));
}

TEST(Sphere, FullyContains) {
    Sphere s(Vector3(0, 0, 0), 5);
    EXPECT_TRUE(s.FullyContains(Sphere(Vector3(3, 0, 0), 2)));        // touching inside
    EXPECT_TRUE(s.FullyContains(Sphere(Vector3(3, 0, 0), 2.0004f)));  // within the 1e-4 tolerance
    EXPECT_FALSE(s.FullyContains(Sphere(Vector3(3, 0, 0), 2.01f)));
    EXPECT_TRUE(s.FullyContains(Sphere(Vector3(100, 0, 0), 0)));  // empty
    EXPECT_TRUE(s.FullyContains(Sphere(Vector3(100, 0, 0), std::nanf(""))));
}

TEST(Sphere, CollideWithCone) {
    // Cone from the origin along +Z, length 10, half angle 30 degrees.
    const Vector3 apex(0, 0, 0), axis(0, 0, 1);
    const float len = 10, cosA = std::cos(3.14159265f / 6);
    struct Case {
        const char* name;
        Sphere s;
        bool expected;
    };
    const Case cases[] = {
        {"beyond the reach", Sphere(Vector3(0, 0, 12), 1), false},
        {"apex inside the sphere", Sphere(Vector3(0.5f, 0, 0), 1), true},
        {"behind the apex", Sphere(Vector3(0, 0, -3), 1), false},
        {"centre on the axis", Sphere(Vector3(0, 0, 5), 0.1f), true},
        {"outside but touching the side", Sphere(Vector3(4, 0, 5), 1.5f), true},
        {"outside the side", Sphere(Vector3(6, 0, 5), 1), false},
        {"past the end beside the axis", Sphere(Vector3(0, 0, 10.5f), 1), true},
    };
    for (const Case& c : cases) EXPECT_EQ(c.s.CollideWithCone(apex, axis, len, cosA), c.expected) << c.name;
}
