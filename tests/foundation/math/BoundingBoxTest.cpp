#include <gtest/gtest.h>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/Sphere.h"

namespace {

const BoundingBox kUnit(Vector3(-1, -1, -1), Vector3(1, 1, 1));

}  // namespace

TEST(BoundingBox, StartAddPointAndFinalize) {
    BoundingBox box;
    box.Start();
    box.AddPoint(Vector3(1, 2, 3));
    EXPECT_EQ(box.mMin, Vector3(1, 2, 3));
    EXPECT_EQ(box.mMax, Vector3(1, 2, 3));
    box.AddPoint(Vector3(-1, 5, 0));
    EXPECT_EQ(box.mMin, Vector3(-1, 2, 0));
    EXPECT_EQ(box.mMax, Vector3(1, 5, 3));

    box.Start();
    box.Finalize();
    EXPECT_EQ(box.mMin, Vector3(0, 0, 0));
    EXPECT_EQ(box.mMax, Vector3(0, 0, 0));

    box.Start(Vector3(4, 4, 4));
    EXPECT_EQ(box.mMin, box.mMax);
}

TEST(BoundingBox, CornerNumberingMatchesTheTopologyTables) {
    // Corner 0 = (min, min, min), 2 = (min, max, max), 7 = (max, max, min).
    EXPECT_EQ(kUnit.GetCorner(0), Vector3(-1, -1, -1));
    EXPECT_EQ(kUnit.GetCorner(1), Vector3(-1, -1, 1));
    EXPECT_EQ(kUnit.GetCorner(2), Vector3(-1, 1, 1));
    EXPECT_EQ(kUnit.GetCorner(3), Vector3(-1, 1, -1));
    EXPECT_EQ(kUnit.GetCorner(6), Vector3(1, 1, 1));
    EXPECT_EQ(kUnit.GetCorner(7), Vector3(1, 1, -1));

    // Every face's four corners lie on the plane its normal points out of.
    for (const BoundingBox::FaceRecord& face : BoundingBox::faces)
        for (int32_t corner : face.mCorners) EXPECT_EQ(kUnit.GetCorner(corner).Dot(face.mNormal), 1.0f);

    // Every edge runs along its axis, and its corners lie beyond both its faces.
    for (const BoundingBox::EdgeRecord& edge : BoundingBox::edges) {
        Vector3 a = kUnit.GetCorner(edge.mCorner0), b = kUnit.GetCorner(edge.mCorner1);
        Vector3 d = b - a;
        EXPECT_EQ(std::abs(d.Dot(edge.mAxis)), 2.0f);
        BoundingBox shrunk(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
        EXPECT_EQ(shrunk.GetRegionCode(a) & shrunk.GetRegionCode(b), static_cast<uint32_t>(edge.mFaces));
        EXPECT_NE(static_cast<uint32_t>(edge.mFaces) & static_cast<uint32_t>(edge.mLoop), 0u);
    }
}

TEST(BoundingBox, PointOnBoxFacesAndCycle) {
    BoundingBox box(Vector3(0, 0, 0), Vector3(2, 4, 6));
    EXPECT_EQ(box.PointOnBox(Vector3(-1, 5, 3)), Vector3(0, 4, 3));
    EXPECT_EQ(box.GetFaceCenter(BoundingBox::eFaceMinX), Vector3(0, 2, 3));
    EXPECT_EQ(box.GetFaceCenter(BoundingBox::eFaceMaxZ), Vector3(1, 2, 6));
    EXPECT_EQ(box.GetFaceCenter(99), Vector3(1, 2, 6));
    box.TranslateFace(BoundingBox::eFaceMaxY, Vector3(5, 1, 5));
    EXPECT_EQ(box.mMax, Vector3(2, 5, 6));
    box.TranslateFace(3, Vector3(1, 1, 1));
    EXPECT_EQ(box.mMax, Vector3(2, 5, 6));

    EXPECT_EQ(BoundingBox::CycleEdges(1, true), 16);
    EXPECT_EQ(BoundingBox::CycleEdges(1, false), 2);
    EXPECT_EQ(BoundingBox::CycleEdges(2, true), 1);
    EXPECT_EQ(BoundingBox::CycleEdges(7, true), 0);
    int face = 1;
    for (int i = 0; i < 6; ++i) face = BoundingBox::CycleEdges(face, true);
    EXPECT_EQ(face, 1);

    Sphere s;
    box.GetEnclosingSphere(s);
    EXPECT_EQ(s.mCenter, Vector3(1, 2.5f, 3));
    EXPECT_FLOAT_EQ(s.mRadius, Vector3(2, 5, 6).Length() / 2);
}

TEST(BoundingBox, CollideWithSphere) {
    EXPECT_TRUE(kUnit.CollideWithSphere(Sphere(Vector3(3, 0, 0), 2.0f)));  // just touches
    EXPECT_FALSE(kUnit.CollideWithSphere(Sphere(Vector3(3, 0, 0), 1.99f)));
    // Near a corner the distance counts on all axes.
    EXPECT_FALSE(kUnit.CollideWithSphere(Sphere(Vector3(2, 2, 2), 1.7f)));
    EXPECT_TRUE(kUnit.CollideWithSphere(Sphere(Vector3(2, 2, 2), 1.75f)));
}

TEST(BoundingBox, CollideWithTriangle) {
    struct Case {
        const char* name;
        Vector3 a, b, c;
        bool expected;
    };
    const Case cases[] = {
        {"corner inside", Vector3(0, 0, 0), Vector3(5, 5, 5), Vector3(5, 0, 5), true},
        {"entirely above", Vector3(-3, 2, -3), Vector3(3, 2, -3), Vector3(0, 2, 3), false},
        {"edge crosses a face", Vector3(-3, 0, 0), Vector3(3, 0, 0), Vector3(0, 5, 5), true},
        // All corners outside, no edge crossing the box: only the diagonals catch it.
        {"large triangle cuts through", Vector3(-10, -10, 0), Vector3(10, -10, 0), Vector3(0, 20, 0), true},
        {"plane misses the box", Vector3(-10, -10, 3), Vector3(10, -10, 3), Vector3(0, 20, 3), false},
        {"beside a corner", Vector3(1.5f, 0.9f, 3), Vector3(3, 0, 3), Vector3(3, 0.9f, -3), false},
    };
    for (const Case& c : cases) EXPECT_EQ(kUnit.CollideWithTriangle(c.a, c.b, c.c), c.expected) << c.name;
}

TEST(BoundingBox, LineIntersectionFindsTheNearestSelectedPlane) {
    Vector3 hit(9, 9, 9);
    float s = 9;
    EXPECT_TRUE(kUnit.LineIntersection(Vector3(-3, 0, 0), Vector3(3, 0, 0), 4 | 8, hit, s));
    EXPECT_EQ(hit, Vector3(-1, 0, 0));
    EXPECT_FLOAT_EQ(s, 1.0f / 3.0f);
    // Only the max-x plane selected.
    EXPECT_TRUE(kUnit.LineIntersection(Vector3(-3, 0, 0), Vector3(3, 0, 0), 8, hit, s));
    EXPECT_EQ(hit, Vector3(1, 0, 0));
    // A crossing outside the face is not accepted; outputs stay untouched.
    hit = Vector3(9, 9, 9);
    s = 9;
    EXPECT_FALSE(kUnit.LineIntersection(Vector3(-3, 5, 0), Vector3(3, 5, 0), 4 | 8, hit, s));
    EXPECT_EQ(hit, Vector3(9, 9, 9));
    EXPECT_EQ(s, 9.0f);
    // A segment parallel to the selected plane finds nothing.
    EXPECT_FALSE(kUnit.LineIntersection(Vector3(-3, 0, 0), Vector3(-3, 0, 1), 4, hit, s));
    // The three-argument form answers only whether some selected face is crossed inside the box, even
    // one beyond the segment's end (no distance is compared).
    EXPECT_TRUE(kUnit.LineIntersection(Vector3(-3, 0, 0), Vector3(3, 0, 0), 8));
    EXPECT_TRUE(kUnit.LineIntersection(Vector3(-3, 0, 0), Vector3(-2, 0, 0), 4));
    EXPECT_FALSE(kUnit.LineIntersection(Vector3(-3, 5, 0), Vector3(3, 5, 0), 4 | 8));
    EXPECT_FALSE(kUnit.LineIntersection(Vector3(-3, 0, 0), Vector3(3, 0, 0), 1 | 2 | 16 | 32));
}

TEST(BoundingBox, HitFaceOfAPoint) {
    EXPECT_EQ(kUnit.HitFace(Vector3(1, 0, 1)), 16);  // edge of the max-z and max-x faces
    EXPECT_EQ(kUnit.HitFace(Vector3(1, 0, 0)), 4);
    EXPECT_EQ(kUnit.HitFace(Vector3(-1, 0, 0.5f)), 8);
    EXPECT_EQ(kUnit.HitFace(Vector3(0, 1, 0)), 1);
    EXPECT_EQ(kUnit.HitFace(Vector3(0, -1, 0)), 2);
    EXPECT_EQ(kUnit.HitFace(Vector3(0, 0, -1.0000005f)), 32);
}

TEST(BoundingBox, HitFaceOfAProbe) {
    Vector3 hit(7, 7, 7);
    // From outside, aimed away: no hit, the hit point untouched.
    EXPECT_EQ(kUnit.HitFace(Vector3(0, 0, -5), Vector3(0, 0, -1), &hit), 0);
    EXPECT_EQ(hit, Vector3(7, 7, 7));
    // Through the box: the entry face.
    EXPECT_EQ(kUnit.HitFace(Vector3(0, 0, -5), Vector3(0, 0, 1), &hit), 32);
    EXPECT_EQ(hit, Vector3(0, 0, -1));
    EXPECT_EQ(kUnit.HitFace(Vector3(5, 0.5f, 0), Vector3(-1, 0, 0), &hit), 4);
    EXPECT_EQ(hit, Vector3(1, 0.5f, 0));
    // From inside, the origin is the hit point.
    EXPECT_EQ(kUnit.HitFace(Vector3(0, 0, 0.25f), Vector3(1, 0, 0), &hit), 2);
    EXPECT_EQ(hit, Vector3(0, 0, 0.25f));
    // No pointer is fine.
    EXPECT_EQ(kUnit.HitFace(Vector3(0, 5, 0), Vector3(0, -1, 0), nullptr), 1);
}

TEST(BoundingBox, HitFaceReportsTheEntryPointWhenTheProbeEndsInside) {
    // The far end (origin + dir * 1000) lies inside the big box: the hit is where the probe
    // enters, not the origin.
    BoundingBox big(Vector3(-2000, -2000, -2000), Vector3(2000, 2000, 2000));
    Vector3 hit;
    EXPECT_EQ(big.HitFace(Vector3(-2500, 10, 20), Vector3(1, 0, 0), &hit), 8);
    EXPECT_EQ(hit, Vector3(-2000, 10, 20));
}
