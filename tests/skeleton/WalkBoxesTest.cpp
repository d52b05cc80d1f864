#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <cmath>
#include <vector>

#include "SkeletonFixture.h"
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Transform.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"

namespace {

// Seen from above (x right, z up), y = 0:
//
//   z=8          10
//               /8 \            8 is disabled
//   z=4  4----3-----------6----9
//        | 2 /|    4    / | 7 /|
//   z=3  |  / 2-----------5   / |
//        | /1 |  3        | 6/  |
//        |/ 0 |           |5/   |
//   z=0  0----1           7----8
//       x=0  x=4        x=10  x=14
//
// Room A (0, 1, 2), a corridor (3, 4) along the top of the rooms, room B (5, 6, 7), and room C (8) above A,
// whose only triangle is disabled.
WalkBoxes TwoRoomsAndACorridor() {
    WalkBoxes boxes = MakeBoxes({{0, 0, 0}, {4, 0, 0}, {4, 0, 3}, {4, 0, 4}, {0, 0, 4}, {10, 0, 3}, {10, 0, 4},
                                 {10, 0, 0}, {14, 0, 0}, {14, 0, 4}, {2, 0, 8}},
                                {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {2, 5, 6}, {2, 6, 3}, {7, 8, 5}, {5, 8, 9}, {5, 9, 6},
                                 {4, 3, 10}});
    boxes.SetTriDisabled(8, true);
    return boxes;
}


std::vector<Vector3> Corners(const WalkPath& path) {
    std::vector<Vector3> corners;
    for (int i = 0; i < path.GetNumSegments(); ++i) corners.push_back(path.GetSegment(i)->GetStart());
    if (path.GetNumSegments() > 0) corners.push_back(path.GetSegment(path.GetNumSegments() - 1)->GetEnd());
    return corners;
}

std::vector<int> Triangles(const WalkPath& path) { return {path.trianglesBegin(), path.trianglesEnd()}; }

using WalkBoxesTest = SkeletonFixture;

TEST_F(WalkBoxesTest, NeighboursAreTheTrianglesAcrossSharedEdges) {
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    // Edge 1 of triangle 1 runs from vertex 2 to 3, the corridor's triangle 4 lies across it.
    EXPECT_EQ(boxes.GetNeighbour(1, 1), 4);
    EXPECT_EQ(boxes.GetNeighbour(4, 2), 1);
    EXPECT_EQ(boxes.GetNeighbour(0, 0), -1);
    EXPECT_EQ(boxes.GetNeighbour(2, 1), 8);
}

TEST_F(WalkBoxesTest, TheTriangleContainingAPoint) {
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    struct Case {
        Vector3 mPoint;
        std::vector<int> mAnswers;
    };
    const Case cases[] = {
        {{3, 5, 0.5f}, {0}},           // inside, far above
        {{12, -2, 3.8f}, {7}},         // inside, below
        {{2, 0, 0}, {0}},              // on an outer edge
        {{2, 0, 1.5f}, {0, 1}},        // on a shared edge
        {{4, 0, 3}, {0, 1, 3, 4}},     // on a shared corner
        {{2, 0, 6}, {8}},              // over the disabled triangle
        {{7, 0, 2}, {-1}},             // between the rooms
        {{20, 0, 2}, {-1}},            // outside every triangle
        {{NAN, 0, 2}, {-1}},
    };
    for (const Case& c : cases) {
        const int found = boxes.GetTriangleContainingPoint(c.mPoint);
        EXPECT_NE(std::find(c.mAnswers.begin(), c.mAnswers.end(), found), c.mAnswers.end())
            << c.mPoint.x << ", " << c.mPoint.y << ", " << c.mPoint.z << " gave " << found;
    }
}

TEST_F(WalkBoxesTest, OfTwoFloorsTheNearerContainsThePoint) {
    const WalkBoxes boxes = MakeBoxes({{0, 0, 0}, {4, 0, 0}, {0, 0, 4}, {0, 5, 0}, {4, 5, 0}, {0, 5, 4}},
                                      {{0, 1, 2}, {3, 4, 5}});
    EXPECT_EQ(boxes.GetTriangleContainingPoint({1, 1, 1}), 0);
    EXPECT_EQ(boxes.GetTriangleContainingPoint({1, 4, 1}), 1);
    EXPECT_EQ(boxes.GetTriangleContainingPoint({1, 9, 1}), 1);
}

TEST_F(WalkBoxesTest, PointOnWalkBoxes) {
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    const Vector3 untouched(-9, -9, -9);
    struct Case {
        Vector3 mPos;
        float mMaxDist;
        bool mIncludeDisabled;
        float mHeightOffset;
        bool mFound;
        Vector3 mOut;
    };
    const Case cases[] = {
        {{2, 3, 1}, 0.1f, false, -1.0f, true, {2, 0, 1}},         // dropped onto the floor below
        {{14.05f, 0, 2}, 0.1f, false, -1.0f, true, {14, 0, 2}},   // just outside, within the distance
        {{14.5f, 0, 2}, 0.1f, false, -1.0f, false, untouched},    // too far outside
        {{2, 0, 6}, 0.5f, false, -1.0f, false, untouched},        // over the disabled triangle
        {{2, 0, 6}, 0.5f, true, -1.0f, true, {2, 0, 6}},          // ... unless asked to include it
        {{2, 0, 6}, 2.5f, false, -1.0f, true, {2, 0, 4}},         // the nearest usable point
        {{1, -1, 1}, 0.1f, false, 2.0f, true, {1, 0, 1}},         // straight below pos raised by 2
        {{1, -1, 1}, 0.1f, false, 0.5f, false, untouched},        // raised by 0.5 it is still below the floor
    };
    for (const Case& c : cases) {
        Vector3 out = untouched;
        EXPECT_EQ(boxes.GetPointOnWalkBoxes(c.mPos, c.mMaxDist, &out, c.mIncludeDisabled, c.mHeightOffset), c.mFound)
            << c.mPos.x << ", " << c.mPos.z << " offset " << c.mHeightOffset;
        EXPECT_TRUE(Near(out, c.mOut)) << out.x << ", " << out.y << ", " << out.z;
    }
}

TEST_F(WalkBoxesTest, WithoutTrianglesNothingIsFoundAndOutIsUnchanged) {
    const WalkBoxes boxes;
    Vector3 out(7, 7, 7);
    EXPECT_FALSE(boxes.GetPointOnWalkBoxes({0, 0, 0}, 100.0f, &out, true, -1.0f));
    EXPECT_FALSE(boxes.IntersectsWalkBoxes({0, 1, 0}, {0, -1, 0}, 100.0f, &out, true, -1.0f));
    EXPECT_EQ(boxes.GetTriangleContainingPoint({0, 0, 0}), -1);
    EXPECT_TRUE(Near(out, {7, 7, 7}));
    WalkPath path;
    EXPECT_FALSE(boxes.FindPath({0, 0, 0}, {1, 0, 1}, 0.0f, path, {}));
}

// A click on the floor: a slanted ray from a camera above, with no tolerance, meets the floor where it
// lands, though rounding puts the meeting point a few millionths off the triangle.
TEST_F(WalkBoxesTest, ARayWithoutToleranceHitsTheFloorWhereItLands) {
    WalkBoxes boxes;
    boxes.mVerts.Resize(4);
    for (const Vector3& corner : {Vector3(-2.7f, 0, -2.6f), Vector3(2.7f, 0, -2.6f), Vector3(2.7f, 0, 2.8f), Vector3(-2.7f, 0, 2.8f)}) {
        WalkBoxes::Vert* vert = boxes.mVerts.Push_Back();
        vert->mPos = corner;
    }
    for (const auto& corners : {std::array<int32_t, 3>{0, 3, 2}, std::array<int32_t, 3>{0, 2, 1}}) {
        WalkBoxes::Tri* tri = boxes.mTris.Push_Back();
        for (int i = 0; i < 3; ++i) tri->mVerts[i] = corners[i];
    }
    ASSERT_TRUE(boxes.Rebuild());
    const Vector3 eye(0.0f, 2.6f, 7.2f);
    for (const Vector3& target : {Vector3(1.0f, 0, 0.8f), Vector3(-1.3f, 0, -2.1f), Vector3(0.37f, 0, 2.5f)}) {
        Vector3 out(7, 7, 7);
        EXPECT_TRUE(boxes.IntersectsWalkBoxes(eye, target - eye, 0.0f, &out, false, -1.0f));
        EXPECT_TRUE(Near(out, target)) << out.x << " " << out.y << " " << out.z;
    }
    // A ray that passes the floor's edge finds nothing within no tolerance.
    Vector3 out(7, 7, 7);
    EXPECT_FALSE(boxes.IntersectsWalkBoxes(eye, Vector3(4.0f, 0, 0.0f) - eye, 0.0f, &out, false, -1.0f));
}

TEST_F(WalkBoxesTest, ARotatedBoxDisablesTheTrianglesItMeets) {
    WalkBoxes boxes = TwoRoomsAndACorridor();
    auto disabled = [&boxes] {
        std::vector<int> tris;
        for (int t = 0; t < boxes.mTris.mSize; ++t)
            if (boxes.mTris[t].mFlags.mFlags & WalkBoxes::eDisabled) tris.push_back(t);
        return tris;
    };
    // Long along z in its own frame; turned a quarter about y it lies along the corridor, below its diagonal.
    BoundingBox box;
    box.mMin = Vector3(-0.1f, -1.0f, -2.0f);
    box.mMax = Vector3(0.1f, 1.0f, 2.0f);
    const Transform turned(Quaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)), Vector3(7.0f, 0.0f, 3.05f));
    boxes.SetTrisIntersectingEnabled(box, turned, false);
    EXPECT_EQ(disabled(), (std::vector<int>{3, 8}));
    boxes.SetTrisIntersectingEnabled(box, turned, true);
    EXPECT_EQ(disabled(), (std::vector<int>{8}));
    // Not turned, it crosses the corridor.
    boxes.SetTrisIntersectingEnabled(box, Transform(Quaternion(), Vector3(7.0f, 0.0f, 3.05f)), false);
    EXPECT_EQ(disabled(), (std::vector<int>{3, 4, 8}));
    boxes.EnableAllTris();
    EXPECT_EQ(disabled(), std::vector<int>{});
}

TEST_F(WalkBoxesTest, MovingAVertexMovesWhatTheQueriesSee) {
    WalkBoxes boxes = TwoRoomsAndACorridor();
    EXPECT_EQ(boxes.GetTriangleContainingPoint({15, 0, 1}), -1);
    boxes.SetVertexPos(8, {16, 0, 0});
    EXPECT_EQ(boxes.GetTriangleContainingPoint({15, 0, 1}), 6);
    boxes.SetVertexPos(99, {0, 0, 0});
    boxes.SetVertexPos(8, {NAN, 0, 0});
    EXPECT_TRUE(Near(boxes.mVerts[8].mPos, {16, 0, 0}));
}

TEST_F(WalkBoxesTest, StoredBoxesReadBackWithTheirFlagsAndNeighbours) {
    WalkBoxes boxes = TwoRoomsAndACorridor();
    boxes.mTris[3].mFootstepMaterial.mVal = SoundFootsteps::EnumMaterial::eWood;
    WalkBoxes read;
    ASSERT_EQ(Read(Write(boxes), read), eMetaOpResultSuccess);
    ASSERT_EQ(read.mTris.mSize, 9);
    ASSERT_EQ(read.mVerts.mSize, 11);
    EXPECT_EQ(read.mTris[3].mFootstepMaterial.mVal, SoundFootsteps::EnumMaterial::eWood);
    EXPECT_EQ(read.mTris[2].mFootstepMaterial.mVal, SoundFootsteps::EnumMaterial::eDefault);
    EXPECT_EQ(read.mTris[8].mFlags.mFlags, WalkBoxes::eDisabled);
    EXPECT_EQ(read.GetNeighbour(1, 1), 4);
    EXPECT_EQ(read.GetTriangleContainingPoint({12, 0, 3.8f}), 7);
}

TEST_F(WalkBoxesTest, MalformedBoxesAreRefused) {
    struct Case {
        const char* mpWhat;
        void (*mpDamage)(WalkBoxes&);
    };
    const Case cases[] = {
        {"a vertex index past the end", [](WalkBoxes& b) { b.mTris[2].mVerts[1] = 11; }},
        {"a negative vertex index", [](WalkBoxes& b) { b.mTris[0].mVerts[0] = -1; }},
        {"a position that is not a number", [](WalkBoxes& b) { b.mVerts[4].mPos.z = NAN; }},
        {"an infinite position", [](WalkBoxes& b) { b.mVerts[0].mPos.x = INFINITY; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpWhat);
        WalkBoxes damaged = TwoRoomsAndACorridor();
        c.mpDamage(damaged);
        const Ptr<DataStream> file = Write(damaged);
        WalkBoxes read = TwoRoomsAndACorridor();
        EXPECT_EQ(Read(file, read), eMetaOpResultFailure);
        EXPECT_EQ(read.mTris.mSize, 0);
        EXPECT_EQ(read.mVerts.mSize, 0);
        EXPECT_EQ(read.GetTriangleContainingPoint({1, 0, 1}), -1);
    }
}

TEST_F(WalkBoxesTest, APathInsideOneRoomIsOneStraightSegment) {
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({2, 0, 0.5f}, {3.5f, 0, 2}, 0.0f, path, {}));
    ASSERT_EQ(path.GetNumSegments(), 1);
    EXPECT_NEAR(path.GetLength(), std::hypot(1.5f, 1.5f), 1e-4f);
    EXPECT_TRUE(path.PathReachedRequestedDestination());
    EXPECT_EQ(Triangles(path), (std::vector<int>{0}));
}

TEST_F(WalkBoxesTest, APathBetweenTheRoomsBendsRoundTheCorridorCorners) {
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({2, 0, 2}, {12, 0, 2}, 0.0f, path, {}));
    const std::vector<Vector3> corners = Corners(path);
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_TRUE(Near(corners[1], {4, 0, 3}));
    EXPECT_TRUE(Near(corners[2], {10, 0, 3}));
    EXPECT_NEAR(path.GetLength(), 6.0f + 2.0f * std::sqrt(5.0f), 1e-3f);
    EXPECT_TRUE(path.PathReachedRequestedDestination());
    const std::vector<int> crossed = Triangles(path);
    EXPECT_TRUE(std::is_sorted(crossed.begin(), crossed.end()));
    EXPECT_NE(std::find(crossed.begin(), crossed.end(), 3), crossed.end());
    // Every point of the path lies over the walk boxes.
    for (float d = 0.0f; d <= path.GetLength(); d += 0.25f)
        EXPECT_NE(boxes.GetTriangleContainingPoint(path.GetPositionAlongPath(d)), -1) << d;
}

TEST_F(WalkBoxesTest, ARadiusKeepsThePathAwayFromOpenCorners) {
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({2, 0, 2}, {12, 0, 2}, 0.25f, path, {}));
    EXPECT_TRUE(path.PathReachedRequestedDestination());
    EXPECT_GT(path.GetLength(), 6.0f + 2.0f * std::sqrt(5.0f));
    for (const Vector3& corner : Corners(path)) {
        EXPECT_GE((corner - Vector3(4, 0, 3)).Length(), 0.25f - 1e-4f);
        EXPECT_GE((corner - Vector3(10, 0, 3)).Length(), 0.25f - 1e-4f);
    }
    // The corridor is 1 wide: a walker that needs 0.6 on each side cannot pass and stops in room A.
    ASSERT_TRUE(boxes.FindPath({2, 0, 2}, {12, 0, 2}, 0.6f, path, {}));
    EXPECT_FALSE(path.PathReachedRequestedDestination());
    EXPECT_LE(path.GetPositionAlongPath(1e9f).x, 4.0f + 1e-4f);
}

TEST_F(WalkBoxesTest, AGoalCutOffByTheRadiusEndsAtTheNearestPointTheSearchReached) {
    // The corridor is too narrow for 0.6 on each side: the search explores room A only.
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    struct Case {
        Vector3 mGoal, mEnd;
        std::vector<int> mTriangles;
    };
    const Case cases[] = {
        {{12, 0, 2}, {4, 0, 2}, {0, 1}},
        {{12, 0, 3.5f}, {4, 0, 3.5f}, {1}},
        {{12, 0, 20}, {4, 0, 4}, {1}},  // off the boxes beyond room B; triangles 1 and 2 are as near
    };
    for (const Case& c : cases) {
        WalkPath path;
        ASSERT_TRUE(boxes.FindPath({2, 0, 2}, c.mGoal, 0.6f, path, {}));
        EXPECT_FALSE(path.PathReachedRequestedDestination());
        EXPECT_TRUE(Near(path.GetPositionAlongPath(1e9f), c.mEnd)) << c.mGoal.x << " " << c.mGoal.z;
        EXPECT_EQ(Triangles(path), c.mTriangles) << c.mGoal.x << " " << c.mGoal.z;
    }
}

TEST_F(WalkBoxesTest, APathIntoTheDisabledRoomEndsAtTheNearestReachablePoint) {
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({2, 0, 1}, {2, 0, 6}, 0.0f, path, {}));
    EXPECT_TRUE(Near(path.GetPositionAlongPath(1e9f), {2, 0, 4}));
    EXPECT_FALSE(path.PathReachedRequestedDestination());
    EXPECT_TRUE(Near(path.GetRequestedDestination(), {2, 0, 6}));
    // A target beside the walk boxes is clamped onto them, and then reached within the 0.01 that counts.
    ASSERT_TRUE(boxes.FindPath({2, 0, 1}, {-0.005f, 0, 1}, 0.0f, path, {}));
    EXPECT_TRUE(path.PathReachedRequestedDestination());
}

TEST_F(WalkBoxesTest, FromOffTheBoxesThereIsNoPath) {
    const WalkBoxes boxes = TwoRoomsAndACorridor();
    WalkPath path;
    ASSERT_TRUE(boxes.FindPath({1, 0, 1}, {3, 0, 1}, 0.0f, path, {}));
    EXPECT_FALSE(boxes.FindPath({7, 0, 1}, {3, 0, 1}, 0.0f, path, {}));
    EXPECT_EQ(path.GetNumSegments(), 0);
    EXPECT_EQ(Triangles(path), std::vector<int>{});
    // Standing on the disabled room, the walker starts from the nearest usable point.
    ASSERT_TRUE(boxes.FindPath({2, 0, 5}, {2, 0, 1}, 0.0f, path, {}));
    EXPECT_TRUE(Near(path.GetPositionAlongPath(0.0f), {2, 0, 4}));
    EXPECT_TRUE(path.PathReachedRequestedDestination());
}

// A floor of unequal grid cells (x across, z up) with some cells left out: two triangles a cell, over shared
// vertices. The cells are the room's: a table, a chair against it and a standing person left out, each cell
// line running across the whole floor, so the cells beside an obstacle are long slivers.
WalkBoxes GridFloor(const std::vector<float>& xs, const std::vector<float>& zs,
                    const std::vector<std::array<float, 4>>& holes) {
    WalkBoxes boxes;
    for (const float z : zs)
        for (const float x : xs) boxes.mVerts.Push_Back()->mPos = Vector3(x, 0, z);
    const int across = static_cast<int>(xs.size());
    for (size_t j = 0; j + 1 < zs.size(); ++j) {
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            const float cx = (xs[i] + xs[i + 1]) / 2, cz = (zs[j] + zs[j + 1]) / 2;
            bool open = true;
            for (const auto& h : holes) open = open && !(cx > h[0] && cx < h[1] && cz > h[2] && cz < h[3]);
            if (!open) continue;
            const int a = static_cast<int>(j) * across + static_cast<int>(i);
            const int b = a + across, c = b + 1, d = a + 1;
            for (const std::array<int, 3>& corners : {std::array<int, 3>{a, b, c}, std::array<int, 3>{a, c, d}}) {
                WalkBoxes::Tri* tri = boxes.mTris.Push_Back();
                for (int k = 0; k < 3; ++k) tri->mVerts[k] = corners[static_cast<size_t>(k)];
            }
        }
    }
    EXPECT_TRUE(boxes.Rebuild());
    return boxes;
}

TEST_F(WalkBoxesTest, APathRoundObstaclesOverSliversIsNearlyTheShortest) {
    const WalkBoxes boxes = GridFloor({-2.7f, -2.4f, -2.0f, -1.2f, -0.8f, -0.25f, 0.65f, 1.1f, 1.9f, 2.7f},
                                      {-2.6f, -2.2f, -1.75f, -1.0f, -0.85f, -0.15f, 2.8f},
                                      {{-2.4f, -0.8f, -2.2f, -1.0f}, {-2.0f, -1.2f, -1.0f, -0.15f}, {-0.25f, 0.65f, -1.75f, -0.85f}});
    struct Case {
        Vector3 mFrom, mTo;
        float mShortest;  // round the obstacles' corners, measured apart
    };
    const Case cases[] = {
        {{-1.0f, 0, -0.5f}, {0.4f, 0, -2.0f}, 2.154f},  // between the table and the person, not round his front
        {{-0.9f, 0, 1.9f}, {1.5f, 0, -2.4f}, 4.925f},   // past the person's near corner
        {{2.5f, 0, 2.5f}, {-2.55f, 0, -2.4f}, 7.553f},  // across the room, behind the table
        {{0.2f, 0, 0.2f}, {0.25f, 0, -2.4f}, 2.806f},   // round the person, either side
    };
    for (const Case& c : cases) {
        WalkPath path;
        ASSERT_TRUE(boxes.FindPath(c.mFrom, c.mTo, 0.0f, path, {}));
        EXPECT_TRUE(path.PathReachedRequestedDestination());
        EXPECT_GE(path.GetLength(), c.mShortest - 1e-3f);
        EXPECT_LE(path.GetLength(), c.mShortest * 1.03f) << "from " << c.mFrom.x << " " << c.mFrom.z;
    }
}

}  // namespace
