#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/PlacedVolumes.h"

namespace {

const float kPi = 3.14159265f;
const Transform kId;

Transform At(const Vector3& t, const Quaternion& q = Quaternion::kIdentity) {
    return Transform(q, t);
}

}  // namespace

TEST(PlacedVolumes, SphereAndSphere) {
    Sphere a(Vector3(1, 0, 0), 2), b(Vector3(0, 0, 0), 1);
    // a's centre is rotated by its transform: (1,0,0) turned about Up by pi/2 is (0,0,-1).
    Transform ta = At(Vector3(0, 0, 0), Quaternion(Vector3::Up, kPi / 2));
    EXPECT_TRUE(IsOverlapping(a, ta, b, At(Vector3(0, 0, 1.9f))));
    EXPECT_FALSE(IsOverlapping(a, ta, b, At(Vector3(0, 0, 2.1f))));
    EXPECT_FALSE(IsOverlapping(a, kId, b, At(Vector3(4, 0, 0))));  // touching is not overlapping
    EXPECT_TRUE(IsContaining(a, kId, b, At(Vector3(1.5f, 0, 0))));
    EXPECT_FALSE(IsContaining(a, kId, b, At(Vector3(2, 0, 0))));  // strict
}

TEST(PlacedVolumes, BoxAndSphere) {
    BoundingBox box(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    Transform turned = At(Vector3(10, 0, 0), Quaternion(Vector3::Up, kPi / 4));
    Sphere s(Vector3(0, 0, 0), 0.5f);
    // The sphere's centre is taken into the turned box's space.
    EXPECT_TRUE(IsOverlapping(box, turned, s, At(turned.TransformPoint(Vector3(1.4f, 0, 0)))));
    EXPECT_FALSE(IsOverlapping(box, turned, s, At(turned.TransformPoint(Vector3(1.6f, 0, 0)))));
    // Two units along world X reach the turned box's corner region ((1.41, 0, 1.41) locally).
    EXPECT_TRUE(IsOverlapping(box, turned, s, At(Vector3(12, 0, 0))));
    EXPECT_FALSE(IsOverlapping(box, At(Vector3(10, 0, 0)), s, At(Vector3(12, 0, 0))));
    EXPECT_TRUE(IsOverlapping(box, kId, s, At(Vector3(1.5f, 0, 0))));  // inclusive
    EXPECT_TRUE(IsContaining(box, kId, s, At(Vector3(0.5f, 0, 0))));
    EXPECT_FALSE(IsContaining(box, kId, s, At(Vector3(0.6f, 0, 0))));

    EXPECT_TRUE(IsContaining(Sphere(Vector3(0, 0, 0), 1.74f), kId, box, kId));
    EXPECT_FALSE(IsContaining(Sphere(Vector3(0, 0, 0), 1.73f), kId, box, kId));
    EXPECT_FALSE(IsContaining(Sphere(Vector3(0.1f, 0, 0), 1.74f), kId, box, kId));
}

TEST(PlacedVolumes, BoxesSharingOnlyAFaceOverlap) {
    BoundingBox a(Vector3(0, 0, 0), Vector3(1, 1, 1));
    BoundingBox b(Vector3(1, 0, 0), Vector3(2, 1, 1));
    EXPECT_TRUE(IsOverlapping(a, kId, b, kId));
    BoundingBox c(Vector3(1.01f, 0, 0), Vector3(2, 1, 1));
    EXPECT_FALSE(IsOverlapping(a, kId, c, kId));
}

TEST(PlacedVolumes, RotatedBoxesSeparateOnlyAlongACrossAxis) {
    BoundingBox cube(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    // A turned about Y points a vertical edge along +X (at x = sqrt 2); B turned about Z points
    // an edge along Z back at it. Between 2 sqrt 2 and about 3.83 apart only the cross product
    // of those two edges (the X axis) separates them; the face axes all overlap.
    Transform ta = At(Vector3(0, 0, 0), Quaternion(Vector3::Up, kPi / 4));
    Transform tb = At(Vector3(3.2f, 0, 0), Quaternion(Vector3::Forward, kPi / 4));
    EXPECT_FALSE(IsOverlapping(cube, ta, cube, tb));
    Transform closer = At(Vector3(2.6f, 0, 0), Quaternion(Vector3::Forward, kPi / 4));
    EXPECT_TRUE(IsOverlapping(cube, ta, cube, closer));
    // Far apart: the quick reach test rejects.
    EXPECT_FALSE(IsOverlapping(cube, kId, cube, At(Vector3(4, 0, 0))));
}

TEST(PlacedVolumes, BoxContainsBoxChecksEveryCornerUnderAnyRotation) {
    BoundingBox outer(Vector3(-1.2f, -1.2f, -1.2f), Vector3(1.2f, 1.2f, 1.2f));
    BoundingBox inner(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    EXPECT_TRUE(IsContaining(outer, kId, inner, kId));
    EXPECT_TRUE(IsContaining(outer, kId, inner, At(Vector3(0, 0, 0), Quaternion(Vector3::Up, kPi / 2))));
    // Turned by 45 degrees the inner corners reach sqrt(2) > 1.2: not contained, although the
    // two turned extreme corners alone would fit.
    EXPECT_FALSE(IsContaining(outer, kId, inner, At(Vector3(0, 0, 0), Quaternion(Vector3::Up, kPi / 4))));
    // A rod turned 45 degrees about Y: its corners reach |z| = 0.778, while the points combined
    // from its two turned extreme corners only reach 0.636, inside a box 0.7 deep.
    BoundingBox rod(Vector3(-1, -0.1f, -0.1f), Vector3(1, 0.1f, 0.1f));
    BoundingBox slab(Vector3(-1, -1, -0.7f), Vector3(1, 1, 0.7f));
    Transform rodTurn = At(Vector3(0, 0, 0), Quaternion(Vector3::Up, kPi / 4));
    EXPECT_FALSE(IsContaining(slab, kId, rod, rodTurn));
    BoundingBox deeper(Vector3(-1, -1, -0.8f), Vector3(1, 1, 0.8f));
    EXPECT_TRUE(IsContaining(deeper, kId, rod, rodTurn));
    // Both placed by the same transform: containment is unchanged.
    Transform both = At(Vector3(5, 6, 7), Quaternion(Vector3(1, 1, 0).Normalized(), 0.7f));
    EXPECT_TRUE(IsContaining(outer, both, inner, both));
}
