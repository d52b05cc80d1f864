#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/GeometryQueries.h"

namespace {

void ExpectNearVec(const Vector3& a, const Vector3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

}  // namespace

TEST(GeometryQueries, Areas) {
    EXPECT_FLOAT_EQ(TriangleArea(Vector2(0, 0), Vector2(1, 0), Vector2(0, 1)), 0.5f);
    EXPECT_FLOAT_EQ(TriangleArea(Vector2(0, 0), Vector2(0, 1), Vector2(1, 0)), -0.5f);
    EXPECT_FLOAT_EQ(TriangleArea(Vector3(0, 0, 0), Vector3(0, 0, 2), Vector3(0, 3, 0)), 3.0f);
    EXPECT_FLOAT_EQ(TriangleAreaEdges(Vector2(2, 0), Vector2(0, 2)), 2.0f);
    // The identity metric leaves the area as it is; a stretch of x by 2 doubles it.
    EXPECT_FLOAT_EQ(TriangleAreaIMT(Vector2(0, 0), Vector2(1, 0), Vector2(0, 1), Vector3(1, 0, 1)), 0.5f);
    EXPECT_FLOAT_EQ(TriangleAreaIMT(Vector2(0, 0), Vector2(1, 0), Vector2(0, 1), Vector3(2, 0, 1)), 1.0f);
    EXPECT_EQ(MultiplyIMT(Vector2(1, 2), Vector3(3, 4, 5)), Vector2(11, 14));
}

TEST(GeometryQueries, DistancesAndNearestPoints) {
    Vector3 a(0, 0, 0), b(4, 0, 0);
    EXPECT_FLOAT_EQ(PointLineDist(a, b, Vector3(10, 3, 4)), 5.0f);
    EXPECT_TRUE(std::isnan(PointLineDist(a, a, Vector3(1, 1, 1))));

    EXPECT_EQ(SegPointNearestPoint(a, b, Vector3(9, 1, 1)), b);
    EXPECT_EQ(SegPointNearestPoint(a, b, Vector3(-9, 1, 1)), a);
    EXPECT_EQ(SegPointNearestPoint(a, b, Vector3(1, 5, 0)), Vector3(1, 0, 0));

    EXPECT_EQ(PointOnRayNearestPoint(a, Vector3(2, 0, 0), Vector3(3, 1, 0)), Vector3(3, 0, 0));
    EXPECT_EQ(PointOnRayNearestPoint(a, Vector3(2, 0, 0), Vector3(-3, 1, 0)), a);
}

TEST(GeometryQueries, SegSegNearestPoints) {
    Vector3 outA, outB;
    // Crossing segments meet in one point.
    SegSegNearestPoints(Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), &outA,
                        &outB);
    ExpectNearVec(outA, Vector3(0, 0, 0), 1e-6f);
    ExpectNearVec(outB, Vector3(0, 0, 0), 1e-6f);

    // Skew segments one above the other.
    SegSegNearestPoints(Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0.5f, 2, -1), Vector3(0.5f, 2, 1), &outA,
                        &outB);
    ExpectNearVec(outA, Vector3(0.5f, 0, 0), 1e-6f);
    ExpectNearVec(outB, Vector3(0.5f, 2, 0), 1e-6f);

    // The nearest points lie at end points.
    SegSegNearestPoints(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, -1, 1), Vector3(3, 1, 1), &outA,
                        &outB);
    ExpectNearVec(outA, Vector3(1, 0, 0), 1e-6f);
    ExpectNearVec(outB, Vector3(3, 0, 1), 1e-6f);

    // Parallel, overlapping segments: on A the point nearest to b0, on B about b0.
    SegSegNearestPoints(Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 1, 0), Vector3(3, 1, 0), &outA, &outB);
    ExpectNearVec(outA, Vector3(1, 0, 0), 1e-6f);
    ExpectNearVec(outB, Vector3(1, 1, 0), 1e-5f);

    // outB may be null.
    SegSegNearestPoints(Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), &outA,
                        nullptr);
    ExpectNearVec(outA, Vector3(0, 0, 0), 1e-6f);
}

TEST(GeometryQueries, SegSegIntersectOfCollinearSegments) {
    struct Case {
        const char* name;
        Vector3 a0, a1, b0, b1;
        bool result;
        int first, second;
    };
    const Case cases[] = {
        {"partial overlap", Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 0, 0), Vector3(3, 0, 0), true, 2,
         1},
        {"disjoint", Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0), Vector3(4, 0, 0), false, -1, -1},
        {"A inside B", Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 0), Vector3(3, 0, 0), true, 0, 1},
        {"B inside A", Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), true, 2, 3},
        {"off the line", Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 1, 0), Vector3(3, 1, 0), false, -1,
         -1},
        {"A before B", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0), false, -1, -1},
    };
    for (const Case& c : cases) {
        int first = -1, second = -1;
        EXPECT_EQ(SegSegIntersect(c.a0, c.a1, c.b0, c.b1, first, second), c.result) << c.name;
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(second, c.second) << c.name;
    }
}

TEST(GeometryQueries, SegPlaneIntersect) {
    Plane ground{Vector3(0, 1, 0), -2.0f};  // y = 2
    Vector3 out;
    // The segment ends before the plane; the crossing beyond b is still reported.
    EXPECT_TRUE(SegPlaneIntersect(Vector3(1, 0, 0), Vector3(1, 1, 0), ground, &out));
    ExpectNearVec(out, Vector3(1, 2, 0), 1e-6f);
    // Pointing away, or parallel: no crossing.
    EXPECT_FALSE(SegPlaneIntersect(Vector3(1, 0, 0), Vector3(1, -1, 0), ground, &out));
    EXPECT_FALSE(SegPlaneIntersect(Vector3(1, 0, 0), Vector3(2, 0, 0), ground, &out));
    EXPECT_FALSE(SegPlaneIntersect(Vector3(1, 0, 0), Vector3(1, 0, 0), ground, &out));
}

TEST(GeometryQueries, PointOnTriangle) {
    Vector3 a(0, 0, 0), b(2, 0, 0), c(0, 0, 2);
    for (const Vector3& corner : {a, b, c}) EXPECT_TRUE(IsPointOnTriangle(corner, a, b, c));
    EXPECT_TRUE(IsPointOnTriangle(Vector3(0.5f, 7, 0.5f), a, b, c));  // above the interior: the prism
    EXPECT_TRUE(IsPointOnTriangle(Vector3(1, 0, 1), a, b, c));        // on an edge
    EXPECT_FALSE(IsPointOnTriangle(Vector3(1.5f, 0, 1.5f), a, b, c));
    EXPECT_TRUE(IsPointOnTriangle(Vector3(1.5f, 0, 1.5f), a, b, c) ==
                IsPointOnTriangle(Vector3(1.5f, 0, 1.5f), a, c, b));  // winding does not matter

    EXPECT_EQ(PointOnTriangleClosestTo(Vector3(0.5f, 3, 0.5f), a, b, c), Vector3(0.5f, 0, 0.5f));
    EXPECT_EQ(PointOnTriangleClosestTo(Vector3(-1, 1, 5), a, b, c), c);
    ExpectNearVec(PointOnTriangleClosestTo(Vector3(1, -4, -3), a, b, c), Vector3(1, 0, 0), 1e-6f);
}
