// Shadow geometry: the receiver grid, caster and cone results, the caster volume's clipping and the
// orthographic fitting helpers, on a test-made camera looking down +z from the origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/LinearHeap.h"
#include "render/shadow/ShadowCasterVolume.h"
#include "render/shadow/ShadowContext.h"
#include "render/shadow/ShadowGrid.h"
#include "render/shadow/ShadowUtil.h"
#include "scene/Camera.h"

namespace {

constexpr float kShadowLargest = 3.4028235e38f;

// A camera at the origin looking down world +z (world x maps to view -x), 45 degrees vertically, aspect
// 2, clip 1 .. 101, with a 20 x 10 grid over it.
struct ShadowScene {
    LinearHeap mHeap{0x10000};
    Camera mCamera;
    ShadowContext mContext;
    ShadowGrid mGrid;
    ShadowGridResult mResult;

    ShadowScene() {
        mCamera.SetHFOV(60.0f);
        mCamera.SetAspectRatio(2.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(101.0f);
        mContext.Initialize(mHeap, 20, 10, &mCamera);
        mGrid.Initialize(mContext);
    }
    // A floor of receivers at y = -5 from depth 5 to 95, then a result for a light travelling `direction`.
    void AddFloor(const Vector3& direction, float minX = -60.0f, float maxX = 60.0f) {
        mGrid.BeginReceivers();
        for (float z = 5.0f; z <= 95.0f; z += 5.0f)
            for (float x = minX; x <= maxX; x += 5.0f) mGrid.AddReceiver(Sphere(Vector3(x, -5.0f, z), 3.0f));
        mGrid.EndReceivers();
        mResult.Initialize(mGrid, direction);
    }
    void AddBox(const Vector3& center, const Vector3& half) {
        const BoundingBox box(center - half, center + half);
        Vector3 corners[8];
        for (int i = 0; i < 8; ++i) corners[i] = box.GetCorner(i);
        mResult.AddCaster(center, corners);
    }
    int FilledCells() const {
        int count = 0;
        for (int i = 0; i < mResult.mCellCountX * mResult.mCellCountY; ++i)
            count += mResult.mpCells[i].mMaxZ >= 0.0f;
        return count;
    }
    int ReceiverCells() const {
        int count = 0;
        for (int i = 0; i < mGrid.mCellCountX * mGrid.mCellCountY; ++i)
            count += mGrid.mpCells[i].mMaxZ >= 0.0f;
        return count;
    }
};

void ShadowCubeCorners(Vector3* out, float lo, float hi) {
    const BoundingBox box(Vector3(lo, lo, lo), Vector3(hi, hi, hi));
    for (int i = 0; i < 8; ++i) out[i] = box.GetCorner(i);
}

void ExpectShadowVector(const Vector3& got, const Vector3& expected, float tolerance) {
    EXPECT_NEAR(got.x, expected.x, tolerance);
    EXPECT_NEAR(got.y, expected.y, tolerance);
    EXPECT_NEAR(got.z, expected.z, tolerance);
}

struct ShadowGeometryCase {
    const char* mpName;
    void (*mCheck)(ShadowScene& scene);
};

const ShadowGeometryCase kShadowGeometryCases[] = {
    {"the context lays the grid over the frustum",
     [](ShadowScene& s) {
         const float t = std::tan(0.5f * 60.0f * 0.01308997f);
         EXPECT_NEAR(s.mContext.mTanHalfFovY, t, 1e-6f);
         ExpectShadowVector(s.mContext.mNearCorner, Vector3(-2.0f * t, -t, 1.0f), 1e-5f);
         EXPECT_NEAR(s.mContext.mFarCellSize.x, 2.0f * 2.0f * t * 101.0f / 20.0f, 1e-4f);
         // A world point ahead of the camera is at positive view depth and inside every frustum plane.
         const Vector3 ahead = TransformPoint(Vector3(0.0f, 0.0f, 50.0f), s.mContext.mWorldToView);
         EXPECT_NEAR(ahead.z, 50.0f, 1e-4f);
         for (const ShadowPlane& plane : s.mContext.mFrustumPlanes)
             EXPECT_GT(plane.mNormal.Dot(ahead) + plane.mD, 0.0f);
     }},
    {"projection to pixels grows by half a texel and snaps both ends down",
     [](ShadowScene&) {
         Vector3 lo(0.0f, 0.0f, 0.0f), hi(10.0f, 10.0f, 10.0f);
         ShadowUtil::MapShadowProjectionToPixels(lo, hi, nullptr, 10);
         ExpectShadowVector(lo, Vector3(-1.1f, -1.1f, -1.1f), 1e-5f);
         ExpectShadowVector(hi, Vector3(9.9f, 9.9f, 9.9f), 1e-5f);
         // A flat axis and a non-finite axis keep their bounds.
         Vector3 flatLo(3.0f, 0.0f, NAN), flatHi(3.0f, 10.0f, 1.0f);
         ShadowUtil::MapShadowProjectionToPixels(flatLo, flatHi, nullptr, 10);
         EXPECT_EQ(flatLo.x, 3.0f);
         EXPECT_EQ(flatHi.x, 3.0f);
         EXPECT_NEAR(flatLo.y, -1.1f, 1e-5f);
         EXPECT_TRUE(std::isnan(flatLo.z));
         EXPECT_EQ(flatHi.z, 1.0f);
     }},
    {"near and far of a box inside the ortho bounds, clipped where it leaves them",
     [](ShadowScene&) {
         // Corner 4x + 2y + z of a box sheared in z along x: x 0..2, y -1..1, z -4..-3 minus x.
         Vector3 corners[8];
         for (int i = 0; i < 8; ++i) {
             const float x = (i & 4) ? 2.0f : 0.0f;
             corners[i] = Vector3(x, (i & 2) ? 1.0f : -1.0f, ((i & 1) ? -3.0f : -4.0f) - x);
         }
         float nearPlane = 0.0f, farPlane = 0.0f;
         EXPECT_TRUE(ShadowUtil::ComputeNearAndFar(nearPlane, farPlane, Vector3(-10, -10, 0),
                                                   Vector3(10, 10, 0), corners));
         EXPECT_NEAR(nearPlane, 3.0f, 1e-5f);
         EXPECT_NEAR(farPlane, 6.0f, 1e-5f);
         // Only x < 1 is inside: the far end of the shear is cut at z = -5.
         EXPECT_TRUE(ShadowUtil::ComputeNearAndFar(nearPlane, farPlane, Vector3(-10, -10, 0),
                                                   Vector3(1, 10, 0), corners));
         EXPECT_NEAR(nearPlane, 3.0f, 1e-5f);
         EXPECT_NEAR(farPlane, 5.0f, 1e-5f);
     }},
    {"near and far are false with nothing strictly inside or all at one depth",
     [](ShadowScene&) {
         Vector3 corners[8];
         for (int i = 0; i < 8; ++i)
             corners[i] = Vector3((i & 4) ? 2.0f : 0.0f, (i & 2) ? 1.0f : -1.0f, (i & 1) ? -3.0f : -4.0f);
         float nearPlane = 7.0f, farPlane = 7.0f;
         // The box only touches x = 2: nothing strictly inside x > 2.
         EXPECT_FALSE(ShadowUtil::ComputeNearAndFar(nearPlane, farPlane, Vector3(2, -10, 0),
                                                    Vector3(10, 10, 0), corners));
         EXPECT_EQ(nearPlane, -(-kShadowLargest));
         EXPECT_EQ(farPlane, -kShadowLargest);
         for (Vector3& c : corners) c.z = -4.0f;
         EXPECT_FALSE(ShadowUtil::ComputeNearAndFar(nearPlane, farPlane, Vector3(-10, -10, 0),
                                                    Vector3(10, 10, 0), corners));
         EXPECT_EQ(nearPlane, 4.0f);
         EXPECT_EQ(farPlane, 4.0f);
     }},
    {"a volume without planes gives the corners' bounds; a plane excluding all gives false and empty",
     [](ShadowScene&) {
         Vector3 cube[8];
         ShadowCubeCorners(cube, -5.0f, 5.0f);
         ShadowCasterVolume volume;
         BoundingBox out;
         EXPECT_TRUE(volume.Intersect(out, cube));
         ExpectShadowVector(out.mMin, Vector3(-5, -5, -5), 0.0f);
         ExpectShadowVector(out.mMax, Vector3(5, 5, 5), 0.0f);
         volume.mPlanes[0] = ShadowPlane{Vector3(1, 0, 0), -6.0f};  // x >= 6
         volume.mPlaneCount = 1;
         EXPECT_FALSE(volume.Intersect(out, cube));
         ExpectShadowVector(out.mMin, Vector3(kShadowLargest, kShadowLargest, kShadowLargest), 0.0f);
         ExpectShadowVector(out.mMax, Vector3(-kShadowLargest, -kShadowLargest, -kShadowLargest), 0.0f);
     }},
    {"an extruded box clips a cell to the column its silhouette sweeps",
     [](ShadowScene&) {
         Vector3 cube[8], caster[8];
         ShadowCubeCorners(cube, -5.0f, 5.0f);
         ShadowCubeCorners(caster, -1.0f, 1.0f);
         ShadowCasterVolume volume;
         volume.MakeExtrudedBox(Vector3(), caster, Vector3(0, -1, 0), 10.0f);
         EXPECT_EQ(volume.mPlaneCount, 4);
         BoundingBox out;
         EXPECT_TRUE(volume.Intersect(out, cube));
         ExpectShadowVector(out.mMin, Vector3(-1, -5, -1), 1e-5f);
         ExpectShadowVector(out.mMax, Vector3(1, 5, 1), 1e-5f);
         // Lit along a diagonal the silhouette has six edges.
         volume.MakeExtrudedBox(Vector3(), caster, Vector3(1, -1, 1).Normalized(), 10.0f);
         EXPECT_EQ(volume.mPlaneCount, 6);
         for (int i = 0; i < 8; ++i)
             for (int p = 0; p < volume.mPlaneCount; ++p)
                 EXPECT_GE(volume.mPlanes[p].mNormal.Dot(caster[i]) + volume.mPlanes[p].mD, -1e-5f)
                     << i << " " << p;
     }},
    {"chopping every corner overflows the work area's edge lists and returns the whole cell",
     [](ShadowScene&) {
         Vector3 cube[8];
         ShadowCubeCorners(cube, -5.0f, 5.0f);
         ShadowCasterVolume volume;
         for (int i = 0; i < 8; ++i) {
             // Keeps all but a small tip at corner i: n = towards the centre, through a point near the
             // corner.
             const Vector3 n = (cube[i] * -1.0f).Normalized();
             volume.mPlanes[i] = ShadowPlane{n, -n.Dot(cube[i] * 0.9f)};
         }
         volume.mPlaneCount = 8;
         BoundingBox out;
         EXPECT_TRUE(volume.Intersect(out, cube));
         ExpectShadowVector(out.mMin, Vector3(-5, -5, -5), 0.0f);
         ExpectShadowVector(out.mMax, Vector3(5, 5, 5), 0.0f);
         // Two chopped corners fit: the box keeps its extent but the chopped corner's tip is gone.
         volume.mPlaneCount = 2;
         EXPECT_TRUE(volume.Intersect(out, cube));
         ExpectShadowVector(out.mMin, Vector3(-5, -5, -5), 1e-4f);
     }},
    {"boxes before the near clip, beyond the far clip or not finite touch no cell",
     [](ShadowScene& s) {
         ShadowGrid::ProjectResult r;
         EXPECT_FALSE(
             s.mGrid._ProjectBoundingBox(r, BoundingBox(Vector3(-1, -1, 0.1f), Vector3(1, 1, 0.9f))));
         EXPECT_FALSE(s.mGrid._ProjectBoundingBox(r, BoundingBox(Vector3(-1, -1, 102), Vector3(1, 1, 110))));
         EXPECT_FALSE(s.mGrid._ProjectBoundingBox(r, BoundingBox(Vector3(-1, NAN, 2), Vector3(1, 1, 3))));
         EXPECT_FALSE(
             s.mGrid._ProjectBoundingBox(r, BoundingBox(Vector3(-1, -1, 2), Vector3(INFINITY, 1, 3))));
         // Wholly left of the screen: inside the clip range, but no cell.
         ASSERT_TRUE(
             s.mGrid._ProjectBoundingBox(r, BoundingBox(Vector3(-500, -1, 10), Vector3(-400, 1, 20))));
         EXPECT_FALSE(r.CoversCells());
         s.mGrid.AddReceiver(Sphere(Vector3(0, 0, 0.2f), 0.5f));
         s.mGrid.AddReceiver(Sphere(Vector3(0, 0, 200), 5.0f));
         EXPECT_EQ(s.ReceiverCells(), 0);
     }},
    {"a huge receiver covers the whole grid, its depths cut to the clip range",
     [](ShadowScene& s) {
         s.mGrid.AddReceiver(Sphere(Vector3(0, 0, 50), 1e30f));
         s.mGrid.EndReceivers();
         EXPECT_EQ(s.ReceiverCells(), 200);
         EXPECT_EQ(s.mGrid.GetCell(0, 0).mMinZ, 1.0f);
         EXPECT_EQ(s.mGrid.GetCell(19, 9).mMaxZ, 101.0f);
         // Corner 6 of the top-right cell is the far clip's upper-right corner.
         const Vector2 far = s.mContext.GetFrustumExtents(101.0f);
         ExpectShadowVector(s.mGrid.GetCell(19, 9).mCorners[6], Vector3(far.x, far.y, 101.0f), 1e-3f);
     }},
    {"a receiver fills the cells it covers and only those",
     [](ShadowScene& s) {
         // View x is minus world x: world x = -20 is on the right half of the screen.
         s.mGrid.AddReceiver(Sphere(Vector3(-20, 0, 50), 1.0f));
         s.mGrid.EndReceivers();
         const Vector2 e = s.mContext.GetFrustumExtents(49.0f);
         const int column = static_cast<int>((20.0f + e.x) / (2.0f * e.x / 20.0f));
         EXPECT_GE(s.ReceiverCells(), 1);
         EXPECT_LE(s.ReceiverCells(), 9);  // the last column and row are rounded up
         EXPECT_GE(s.mGrid.GetCell(column, 4).mMaxZ, 0.0f);
         EXPECT_FLOAT_EQ(s.mGrid.GetCell(column, 4).mMinZ, 49.0f);
         EXPECT_LT(s.mGrid.GetCell(19 - column, 4).mMaxZ, 0.0f);
     }},
    {"a caster over receivers fills the cells of its shadow column only, at its depths",
     [](ShadowScene& s) {
         s.AddFloor(Vector3(0, -1, 0));
         EXPECT_EQ(s.mResult.GetFilledCountRange(0.0f, 101.0f), 0);  // nothing added yet
         s.AddBox(Vector3(0, 0, 30), Vector3(1, 1, 1));
         EXPECT_GT(s.FilledCells(), 0);
         for (int row = 0; row < 10; ++row)
             for (int column = 0; column < 20; ++column) {
                 const ShadowGridResultCell& cell = s.mResult.GetCell(column, row);
                 if (cell.mMaxZ < 0.0f) continue;
                 EXPECT_GE(column, 8);
                 EXPECT_LE(column, 11);
                 EXPECT_LE(row, 5);
                 EXPECT_GE(cell.mRectMin.x, 0.0f);
                 EXPECT_LE(cell.mRectMax.y, 1.0f);
                 EXPECT_LE(cell.mRectMin.x, cell.mRectMax.x);
             }
         EXPECT_EQ(s.mResult.GetFilledCountRange(0.0f, 28.5f), 0);
         EXPECT_EQ(s.mResult.GetFilledCountRange(31.5f, 101.0f), 0);
         EXPECT_EQ(s.mResult.GetFilledCountRange(29.5f, 30.5f), s.FilledCells());
     }},
    {"a cell without receivers never fills; a caster covering a whole cell gives (0, 0)-(1, 1)",
     [](ShadowScene& s) {
         // Receivers on the screen's right half only (world x < 0).
         s.AddFloor(Vector3(0, -1, 0), -60.0f, -10.0f);
         s.AddBox(Vector3(0, 0, 30), Vector3(40, 1, 10));
         int full = 0;
         for (int row = 0; row < 10; ++row)
             for (int column = 0; column < 20; ++column) {
                 const ShadowGridResultCell& cell = s.mResult.GetCell(column, row);
                 if (cell.mMaxZ < 0.0f) continue;
                 EXPECT_GE(s.mGrid.GetCell(column, row).mMaxZ, 0.0f);
                 full += cell.mRectMin.x == 0.0f && cell.mRectMin.y == 0.0f && cell.mRectMax.x == 1.0f &&
                         cell.mRectMax.y == 1.0f;
             }
         EXPECT_GT(full, 0);
         EXPECT_LT(s.FilledCells(), s.ReceiverCells() + 1);
         for (int row = 0; row < 10; ++row) EXPECT_LT(s.mResult.GetCell(0, row).mMaxZ, 0.0f);
     }},
    {"a caster whose shadow ray meets no frustum plane from inside adds nothing",
     [](ShadowScene& s) {
         s.AddFloor(Vector3(0, 0, -1));
         // Behind the camera, travelling away from the view; its box still reaches over the screen.
         const Vector3 center(0, 0, -10);
         const BoundingBox box(Vector3(-50, -20, -20), Vector3(50, 20, 60));
         Vector3 corners[8];
         for (int i = 0; i < 8; ++i) corners[i] = box.GetCorner(i);
         s.mResult.AddCaster(center, corners);
         EXPECT_EQ(s.FilledCells(), 0);
     }},
    {"the filled count takes depth ranges that only touch the asked range",
     [](ShadowScene& s) {
         s.AddFloor(Vector3(0, -1, 0));
         s.mResult._IntersectBounds(BoundingBox(Vector3(-0.1f, -0.1f, 10), Vector3(0.1f, 0.1f, 20)), 10, 5);
         s.mResult._IntersectBounds(BoundingBox(Vector3(-0.1f, -0.1f, 30), Vector3(0.1f, 0.1f, 40)), 3, 2);
         EXPECT_EQ(s.mResult.GetFilledCountRange(20.0f, 30.0f), 2);
         EXPECT_EQ(s.mResult.GetFilledCountRange(40.0f, 50.0f), 1);
         EXPECT_EQ(s.mResult.GetFilledCountRange(5.0f, 10.0f), 1);
         EXPECT_EQ(s.mResult.GetFilledCountRange(20.5f, 29.5f), 0);
     }},
    {"a cone light pointing down fills the cells around its footprint",
     [](ShadowScene& s) {
         const Quaternion down(Vector3(1, 0, 0), 1.5707964f);
         ExpectShadowVector(Vector3::Forward * down, Vector3(0, -1, 0), 1e-5f);
         s.AddFloor(Vector3::Forward * down);
         s.mResult.AddCone(Transform(down, Vector3(-20, 10, 40)), 0.5f);
         EXPECT_GT(s.FilledCells(), 0);
         // The cone's foot is right of the screen centre (world x -20): the left half stays empty.
         for (int row = 0; row < 10; ++row)
             for (int column = 0; column < 10; ++column)
                 EXPECT_LT(s.mResult.GetCell(column, row).mMaxZ, 0.0f);
         EXPECT_EQ(s.mResult.GetFilledCountRange(0.0f, 30.0f), 0);
     }},
};

TEST(ShadowGeometry, Cases) {
    for (const ShadowGeometryCase& c : kShadowGeometryCases) {
        SCOPED_TRACE(c.mpName);
        ShadowScene scene;
        c.mCheck(scene);
    }
}

// Casters added from several threads at once give the same cells as one thread adding them in turn.
TEST(ShadowGeometry, CastersAddedConcurrentlyUniteAsInTurn) {
    ShadowScene serial, shared;
    serial.AddFloor(Vector3(0.3f, -1.0f, 0.2f));
    shared.AddFloor(Vector3(0.3f, -1.0f, 0.2f));
    std::vector<Vector3> centers;
    for (int i = 0; i < 64; ++i)
        centers.emplace_back(static_cast<float>((i * 37) % 60 - 30), static_cast<float>(i % 7),
                             10.0f + static_cast<float>((i * 13) % 80));
    for (const Vector3& c : centers) serial.AddBox(c, Vector3(1.5f, 1.0f, 2.0f));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = t; i < centers.size(); i += 4)
                shared.AddBox(centers[i], Vector3(1.5f, 1.0f, 2.0f));
        });
    for (std::thread& thread : threads) thread.join();
    ASSERT_GT(serial.FilledCells(), 10);
    for (int i = 0; i < 200; ++i) {
        const ShadowGridResultCell& a = serial.mResult.mpCells[i];
        const ShadowGridResultCell& b = shared.mResult.mpCells[i];
        EXPECT_EQ(a.mMinZ, b.mMinZ) << i;
        EXPECT_EQ(a.mMaxZ, b.mMaxZ) << i;
        EXPECT_TRUE(a.mRectMin == b.mRectMin && a.mRectMax == b.mRectMax) << i;
    }
}

// The shortcuts that leave cells alone (a cell apart from the sweep, a cell that already holds all this
// caster could add) give what clipping every cell does: each caster added alone to an empty result (where no
// cell is full, so nothing is left alone for that reason), the results united cell by cell.
TEST(ShadowGeometry, CellsLeftAloneChangeNothing) {
    const Vector3 lights[] = {Vector3(0.3f, -1.0f, 0.2f), Vector3(-0.5f, -1.0f, -0.4f), Vector3(0.0f, -1.0f, 0.0f),
                              Vector3(1.0f, -0.3f, 0.6f)};
    for (const Vector3& light : lights) {
        ShadowScene all, alone;
        all.AddFloor(light);
        alone.AddFloor(light);
        const ShadowGridResultCell empty{Vector2(1, 1), Vector2(-1, -1), kShadowLargest, -1.0f};
        std::vector<ShadowGridResultCell> united(200, empty);
        int skippable = 0;
        for (int i = 0; i < 60; ++i) {
            const Vector3 center(static_cast<float>((i * 37) % 61 - 30), static_cast<float>((i * 11) % 9 - 4),
                                 8.0f + static_cast<float>((i * 53) % 85));
            const Vector3 half(0.5f + static_cast<float>(i % 4), 1.0f, 0.5f + static_cast<float>(i % 3));
            all.AddBox(center, half);
            ShadowGridResultCell* cells = alone.mResult.mpCells;
            std::fill(cells, cells + 200, empty);
            alone.AddBox(center, half);
            for (int c = 0; c < 200; ++c) {
                ShadowGridResultCell& u = united[c];
                const ShadowGridResultCell& a = cells[c];
                u.mRectMin = Vector2(std::min(u.mRectMin.x, a.mRectMin.x), std::min(u.mRectMin.y, a.mRectMin.y));
                u.mRectMax = Vector2(std::max(u.mRectMax.x, a.mRectMax.x), std::max(u.mRectMax.y, a.mRectMax.y));
                u.mMinZ = std::min(u.mMinZ, a.mMinZ);
                u.mMaxZ = std::max(u.mMaxZ, a.mMaxZ);
            }
        }
        for (int c = 0; c < 200; ++c) {
            const ShadowGridResultCell& a = all.mResult.mpCells[c];
            const ShadowGridResultCell& b = united[c];
            EXPECT_EQ(a.mMinZ, b.mMinZ) << c;
            EXPECT_EQ(a.mMaxZ, b.mMaxZ) << c;
            EXPECT_TRUE(a.mRectMin == b.mRectMin && a.mRectMax == b.mRectMax) << c;
            skippable += b.mRectMin == Vector2(0, 0) && b.mRectMax == Vector2(1, 1);
        }
        EXPECT_GT(skippable, 20);  // the united result has full cells, where casters were left out
    }
}

// A caster added to an empty result gives each covered cell what clipping the cell by its volume gives
// (within rounding): the cell loop's shortcuts (row spans, column depths, the whole rectangle taken when the
// prism holds a cross-section of the cell) change no cell. The reference repeats the caster's set-up and
// clips every covered cell with receivers.
TEST(ShadowGeometry, EachCellOfACasterIsWhatItsClipGives) {
    const Vector3 lights[] = {Vector3(0.3f, -1.0f, 0.2f), Vector3(-0.5f, -1.0f, -0.4f), Vector3(0.0f, -1.0f, 0.0f),
                              Vector3(1.0f, -0.3f, 0.6f), Vector3(0.1f, -0.2f, 1.0f)};
    const ShadowGridResultCell empty{Vector2(1, 1), Vector2(-1, -1), kShadowLargest, -1.0f};
    int wholeCells = 0, partCells = 0;
    for (const Vector3& light : lights) {
        ShadowScene scene, reference;
        scene.AddFloor(light);
        reference.AddFloor(light);
        const Matrix4& toView = scene.mContext.mWorldToView;
        const Vector3& d = scene.mResult.mLightDirection;
        for (int i = 0; i < 60; ++i) {
            const Vector3 center(static_cast<float>((i * 37) % 61 - 30), static_cast<float>((i * 11) % 9 - 4),
                                 8.0f + static_cast<float>((i * 53) % 85));
            const Vector3 half(0.5f + static_cast<float>(i % 4), 1.0f + static_cast<float>(i % 5),
                               0.5f + static_cast<float>(i % 3));
            std::fill(scene.mResult.mpCells, scene.mResult.mpCells + 200, empty);
            std::fill(reference.mResult.mpCells, reference.mResult.mpCells + 200, empty);
            scene.AddBox(center, half);

            const BoundingBox box(center - half, center + half);
            const Vector3 c = TransformPoint(center, toView);
            float exit = kShadowLargest;
            bool found = false;
            for (const ShadowPlane& plane : scene.mContext.mFrustumPlanes) {
                const float towards = plane.mNormal.Dot(d), distance = plane.mNormal.Dot(c) + plane.mD;
                if (towards >= 0.0f || distance < 0.0f) continue;
                const float s = -distance / towards;
                if (s >= 0.0f) {
                    exit = std::min(exit, s);
                    found = true;
                }
            }
            if (found) {
                const float length = 2.0f * (box.GetCorner(0) - center).Length() + exit;
                Vector3 corners[8];
                BoundingBox swept;
                swept.Start(c);
                for (int k = 0; k < 8; ++k) {
                    corners[k] = TransformPoint(box.GetCorner(k), toView);
                    swept.AddPoint(corners[k]);
                    swept.AddPoint(corners[k] + d * length);
                }
                ShadowGrid::ProjectResult cover;
                ShadowCasterVolume volume;
                volume.MakeExtrudedBox(c, corners, d, length);
                if (reference.mGrid._ProjectBoundingBox(cover, swept) && cover.CoversCells())
                    for (int row = cover.mFirstRow; row <= cover.mLastRow; ++row)
                        for (int column = cover.mFirstColumn; column <= cover.mLastColumn; ++column) {
                            const ShadowGridCell& cell = reference.mGrid.GetCell(column, row);
                            BoundingBox kept;
                            if (cell.mMaxZ >= 0.0f && volume.Intersect(kept, cell.mCorners))
                                reference.mResult._IntersectBounds(kept, column, row);
                        }
            }
            for (int k = 0; k < 200; ++k) {
                const ShadowGridResultCell& got = scene.mResult.mpCells[k];
                const ShadowGridResultCell& want = reference.mResult.mpCells[k];
                ASSERT_EQ(got.mMaxZ >= 0.0f, want.mMaxZ >= 0.0f) << "cell " << k << " caster " << i;
                if (want.mMaxZ < 0.0f) continue;
                const bool whole = got.mRectMin == Vector2(0, 0) && got.mRectMax == Vector2(1, 1);
                (whole ? wholeCells : partCells) += 1;
                constexpr float kFraction = 2e-3f;
                EXPECT_NEAR(got.mRectMin.x, want.mRectMin.x, kFraction) << k;
                EXPECT_NEAR(got.mRectMin.y, want.mRectMin.y, kFraction) << k;
                EXPECT_NEAR(got.mRectMax.x, want.mRectMax.x, kFraction) << k;
                EXPECT_NEAR(got.mRectMax.y, want.mRectMax.y, kFraction) << k;
                EXPECT_NEAR(got.mMinZ, want.mMinZ, 2e-3f * want.mMaxZ) << k;
                EXPECT_NEAR(got.mMaxZ, want.mMaxZ, 2e-3f * want.mMaxZ) << k;
            }
        }
    }
    // Both kinds of cell occur.
    EXPECT_GT(wholeCells, 100);
    EXPECT_GT(partCells, 100);
}

// The clipping as plainly written: vertex and edge lists of Vector3 and index pairs, every cut edge's new end
// made as the edge is walked, the cap sorted by insertion and closed by its two chains; the planes that keep
// all 8 corners left out, as the volume leaves them out.
bool PlainClip(const ShadowCasterVolume& volume, const Vector3* corners, BoundingBox& out) {
    out.Start();
    std::vector<int> cutting;
    for (int p = 0; p < volume.mPlaneCount; ++p) {
        int inside = 0;
        for (int i = 0; i < 8; ++i) inside += volume.mPlanes[p].mNormal.Dot(corners[i]) + volume.mPlanes[p].mD >= 0.0f;
        if (inside == 0) return false;
        if (inside < 8) cutting.push_back(p);
    }
    std::vector<Vector3> vertices(corners, corners + 8);
    std::vector<std::pair<int, int>> edges;
    for (const BoundingBox::EdgeRecord& e : BoundingBox::edges) edges.emplace_back(e.mCorner0, e.mCorner1);
    const auto whole = [&] {
        for (int i = 0; i < 8; ++i) out.AddPoint(corners[i]);
        return true;
    };
    for (int p : cutting) {
        const ShadowPlane& plane = volume.mPlanes[p];
        std::vector<float> s;
        std::vector<int> index;
        std::vector<Vector3> kept;
        for (const Vector3& v : vertices) {
            s.push_back(plane.mNormal.Dot(v) + plane.mD);
            index.push_back(s.back() >= 0.0f ? static_cast<int>(kept.size()) : -1);
            if (s.back() >= 0.0f) kept.push_back(v);
        }
        if (kept.empty()) return false;
        if (kept.size() == vertices.size()) continue;
        std::vector<std::pair<int, int>> next;
        std::vector<int> cap;
        for (const auto& [a, b] : edges) {
            if (index[a] < 0 && index[b] < 0) continue;
            if (index[a] >= 0 && index[b] >= 0) {
                next.emplace_back(index[a], index[b]);
                continue;
            }
            cap.push_back(static_cast<int>(kept.size()));
            kept.push_back(vertices[a] + (vertices[b] - vertices[a]) * (s[a] / (s[a] - s[b])));
            next.emplace_back(index[a] >= 0 ? index[a] : cap.back(), index[a] >= 0 ? cap.back() : index[b]);
        }
        if (cap.size() >= 2) {
            BoundingBox bounds;
            bounds.Start();
            for (int c : cap) bounds.AddPoint(kept[c]);
            // Seen along the axis the plane's normal is largest on, the cap keeps its shape.
            const Vector3 extent = bounds.mMax - bounds.mMin;
            const float e[3] = {extent.x, extent.y, extent.z};
            const float n[3] = {std::fabs(plane.mNormal.x), std::fabs(plane.mNormal.y),
                                std::fabs(plane.mNormal.z)};
            const int dropped = n[2] >= n[1] && n[2] >= n[0] ? 2 : (n[1] >= n[0] ? 1 : 0);
            const int a = (dropped + 1) % 3, b = (dropped + 2) % 3;
            const int main = e[std::max(a, b)] >= e[std::min(a, b)] ? std::max(a, b) : std::min(a, b);
            const int second = a + b - main;
            const auto key = [&](int c, int axis) { return axis == 0 ? kept[c].x : (axis == 1 ? kept[c].y : kept[c].z); };
            std::vector<int> order;
            for (int c : cap) {
                auto at = order.end();
                while (at != order.begin() && (key(c, main) < key(*(at - 1), main) ||
                                               (key(c, main) == key(*(at - 1), main) && key(c, second) < key(*(at - 1), second))))
                    --at;
                order.insert(at, c);
            }
            const int first = order.front(), last = order.back();
            const float dm = key(last, main) - key(first, main), ds = key(last, second) - key(first, second);
            const auto below = [&](int c) {
                return dm * (key(c, second) - key(first, second)) - ds * (key(c, main) - key(first, main)) < 0.0f;
            };
            std::vector<int> loop;
            for (size_t i = 1; i + 1 < order.size(); ++i)
                if (below(order[i])) loop.push_back(order[i]);
            loop.push_back(last);
            for (size_t i = order.size() - 2; i >= 1; --i)
                if (!below(order[i])) loop.push_back(order[i]);
            if (order.size() > 2) loop.push_back(first);
            int previous = first;
            for (int c : loop) next.emplace_back(previous, c), previous = c;
        }
        if (next.size() > ShadowCasterVolume::kMaxEdges || kept.size() > ShadowCasterVolume::kMaxVertices) return whole();
        vertices = kept;
        edges = next;
    }
    for (const Vector3& v : vertices) out.AddPoint(v);
    return true;
}

// Repeatable floats in [lo, hi) from a seed (a linear congruential sequence), for the random-case tables.
struct SeededUniform {
    uint32_t mSeed;
    float operator()(float lo, float hi) {
        mSeed = mSeed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(mSeed >> 8) / 16777216.0f;
    }
};

// The clipping gives what the plain clip gives, to the bit, for cells of the grid against swept boxes, cone
// pyramids and planes through corners and edge midpoints (where several cap vertices share coordinates).
TEST(ShadowGeometry, ClipMatchesPlainClip) {
    ShadowScene s;
    SeededUniform uniform{12345u};
    int kept = 0;
    for (int n = 0; n < 3000; ++n) {
        Vector3 cell[8];
        s.mContext.GetCellCorners(cell, static_cast<int>(uniform(0, 20)), static_cast<int>(uniform(0, 10)));
        const float nearZ = uniform(1, 60), farZ = nearZ + uniform(0, 40);
        for (int k = 0; k < 4; ++k) {
            cell[k] = cell[k] * (nearZ / cell[k].z);
            cell[k + 4] = cell[k + 4] * (farZ / cell[k + 4].z);
        }
        const Vector3 mid = (cell[0] + cell[6]) * 0.5f;
        const Vector3 axis = Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).Normalized();
        ShadowCasterVolume volume;
        if (n % 3 == 0) {
            const Vector3 c = mid + Vector3(uniform(-6, 6), uniform(-6, 6), uniform(-15, 15));
            const Vector3 h(uniform(0.1f, 4), uniform(0.1f, 4), uniform(0.1f, 4));
            Vector3 box[8];
            for (int k = 0; k < 8; ++k) box[k] = BoundingBox(c - h, c + h).GetCorner(k);
            volume.MakeExtrudedBox(c, box, n % 12 == 3 ? Vector3(0, -1, 0) : axis, uniform(5, 200));
        } else if (n % 3 == 1) {
            Matrix4 frame;
            MatrixTransformation(frame, Quaternion(axis, uniform(-3, 3)),
                                 mid + Vector3(uniform(-30, 30), uniform(-30, 30), uniform(-30, 30)));
            volume.MakeCone(frame, uniform(0.05f, 2.5f));
        } else {
            volume.mPlaneCount = 1 + static_cast<int>(uniform(0, 8));
            for (int p = 0; p < volume.mPlaneCount; ++p) {
                // Axis-aligned planes through a corner tie cap vertices on the sort's axes.
                const Vector3 normal = p % 2 ? Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).Normalized()
                                             : Vector3(p % 4 == 0 ? 1.0f : -1.0f, 0, 0);
                const Vector3 at = p % 3 ? cell[static_cast<int>(uniform(0, 8))]
                                         : (cell[static_cast<int>(uniform(0, 8))] + cell[static_cast<int>(uniform(0, 8))]) * 0.5f;
                volume.mPlanes[p] = ShadowPlane{normal, -normal.Dot(at)};
            }
        }
        BoundingBox got, expected;
        const bool hit = volume.Intersect(got, cell);
        ASSERT_EQ(hit, PlainClip(volume, cell, expected)) << n;
        kept += hit;
        EXPECT_TRUE(got.mMin == expected.mMin && got.mMax == expected.mMax) << n;
    }
    EXPECT_GT(kept, 300);
}

// The bounds of a cell's hexahedron within a volume's planes, worked out independently of both ways the
// volume finds them: every vertex of the intersection is where three of the planes (the cell's six faces and
// the volume's) meet, inside all the others; in double.
bool VertexBounds(const ShadowCasterVolume& volume, const Vector3* cell, double* low, double* high) {
    struct Plane {
        double n[3], d;
    };
    std::vector<Plane> planes;
    static const int kFaces[6][3] = {{0, 1, 2}, {4, 6, 5}, {0, 4, 5}, {1, 5, 6}, {2, 6, 7}, {3, 7, 4}};
    double centre[3] = {0, 0, 0};
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a)
            centre[a] += (a == 0 ? cell[i].x : (a == 1 ? cell[i].y : cell[i].z)) / 8.0;
    const auto at = [&](int i, int a) {
        return double(a == 0 ? cell[i].x : (a == 1 ? cell[i].y : cell[i].z));
    };
    for (const auto& f : kFaces) {
        const double u[3] = {at(f[1], 0) - at(f[0], 0), at(f[1], 1) - at(f[0], 1), at(f[1], 2) - at(f[0], 2)};
        const double v[3] = {at(f[2], 0) - at(f[0], 0), at(f[2], 1) - at(f[0], 1), at(f[2], 2) - at(f[0], 2)};
        Plane p{{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]}, 0};
        p.d = -(p.n[0] * at(f[0], 0) + p.n[1] * at(f[0], 1) + p.n[2] * at(f[0], 2));
        if (p.n[0] * centre[0] + p.n[1] * centre[1] + p.n[2] * centre[2] + p.d < 0)
            p = Plane{{-p.n[0], -p.n[1], -p.n[2]}, -p.d};
        planes.push_back(p);
    }
    for (int i = 0; i < volume.mPlaneCount; ++i) {
        const ShadowPlane& q = volume.mPlanes[i];
        planes.push_back({{q.mNormal.x, q.mNormal.y, q.mNormal.z}, q.mD});
    }
    double scale = 1.0;
    for (int i = 0; i < 8; ++i)
        scale = std::max({scale, std::fabs(at(i, 0)), std::fabs(at(i, 1)), std::fabs(at(i, 2))});
    bool any = false;
    for (int a = 0; a < 3; ++a) low[a] = 1e300, high[a] = -1e300;
    const size_t count = planes.size();
    for (size_t i = 0; i < count; ++i)
        for (size_t j = i + 1; j < count; ++j)
            for (size_t k = j + 1; k < count; ++k) {
                const double* a = planes[i].n;
                const double* b = planes[j].n;
                const double* c = planes[k].n;
                const double bc[3] = {b[1] * c[2] - b[2] * c[1], b[2] * c[0] - b[0] * c[2],
                                      b[0] * c[1] - b[1] * c[0]};
                const double ca[3] = {c[1] * a[2] - c[2] * a[1], c[2] * a[0] - c[0] * a[2],
                                      c[0] * a[1] - c[1] * a[0]};
                const double ab[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                      a[0] * b[1] - a[1] * b[0]};
                const double det = a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2];
                const double size = std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) *
                                              (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]) *
                                              (c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
                if (std::fabs(det) < 1e-9 * size) continue;
                double p[3];
                for (int e = 0; e < 3; ++e)
                    p[e] = -(planes[i].d * bc[e] + planes[j].d * ca[e] + planes[k].d * ab[e]) / det;
                bool inside = true;
                for (const Plane& q : planes) {
                    const double length = std::sqrt(q.n[0] * q.n[0] + q.n[1] * q.n[1] + q.n[2] * q.n[2]);
                    inside = inside &&
                             q.n[0] * p[0] + q.n[1] * p[1] + q.n[2] * p[2] + q.d >= -1e-7 * scale * length;
                }
                if (!inside) continue;
                any = true;
                for (int e = 0; e < 3; ++e)
                    low[e] = std::min(low[e], p[e]), high[e] = std::max(high[e], p[e]);
            }
    return any;
}

// The bounds a swept box's cell loop finds from the intersection's edges (for any cell, and for a grid's cell
// with its column, row and corner rays worked out beforehand, with the cell's depths from its column's), and
// the clip's, match the intersection's vertices within 2e-5 of the coordinates' scale. Boxes lit along an
// axis and silhouette planes that hold a coordinate axis are common: a cap seen along an axis in its plane is
// flat.
TEST(ShadowGeometry, PrismBoundsMatchTheIntersection) {
    ShadowScene s;
    SeededUniform uniform{777u};
    const Vector2 slope = s.mContext.GetFrustumExtents(1.0f);
    int kept = 0, empty = 0;
    for (int n = 0; n < 2000; ++n) {
        // A grid cell as the receivers leave it, between two depths.
        const int column = static_cast<int>(uniform(0, 20)), row = static_cast<int>(uniform(0, 10));
        float depths[2];
        depths[0] = uniform(1, 60);
        depths[1] = depths[0] + uniform(0.01f, 40);
        Vector3 cell[8];
        for (int end = 0; end < 2; ++end) {
            const Vector2 e = s.mContext.GetFrustumExtents(depths[end]);
            const float w = 2.0f * e.x / 20.0f, h = 2.0f * e.y / 10.0f;
            const float x0 = w * static_cast<float>(column) - e.x, y0 = h * static_cast<float>(row) - e.y;
            cell[4 * end + 0] = Vector3(x0, y0, depths[end]);
            cell[4 * end + 1] = Vector3(x0 + w, y0, depths[end]);
            cell[4 * end + 2] = Vector3(x0 + w, y0 + h, depths[end]);
            cell[4 * end + 3] = Vector3(x0, y0 + h, depths[end]);
        }
        // Boxes around the cell's middle, as large as a cell or many; lights along the axes now and then.
        const Vector3 mid = (cell[0] + cell[6]) * 0.5f;
        const float size = uniform(0.05f, 1.0f) * (depths[1] - depths[0] + 2.0f);
        const Vector3 c = mid + Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)) * size * 2.0f;
        const Vector3 h = Vector3(uniform(0.02f, 1), uniform(0.02f, 1), uniform(0.02f, 1)) * size;
        Vector3 box[8];
        for (int k = 0; k < 8; ++k) box[k] = BoundingBox(c - h, c + h).GetCorner(k);
        const Vector3 axes[3] = {Vector3(0, -1, 0), Vector3(1, 0, 0), Vector3(0.6f, 0, 0.8f)};
        const Vector3 light = n % 10 == 0
                                  ? axes[(n / 10) % 3]
                                  : Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).Normalized();
        ShadowCasterVolume volume;
        volume.MakeExtrudedBox(c, box, light, uniform(5, 200));
        ASSERT_TRUE(volume.mbPrismEdges) << n;

        ShadowCasterVolume::PrismSide sides[4];
        const float kx[2] = {2.0f * slope.x / 20.0f * static_cast<float>(column) - slope.x,
                             2.0f * slope.x / 20.0f * static_cast<float>(column + 1) - slope.x};
        const float ky[2] = {2.0f * slope.y / 10.0f * static_cast<float>(row) - slope.y,
                             2.0f * slope.y / 10.0f * static_cast<float>(row + 1) - slope.y};
        bool prepared = true;
        for (int k = 0; k < 4; ++k)
            prepared = prepared && volume._PrepareSide(sides[k], k / 2, k < 2 ? kx[k] : ky[k - 2]);
        ShadowCasterVolume::PrismBand columnBand{}, rowBand{};
        if (prepared) {
            volume._PrepareBand(columnBand, sides[0], sides[1]);
            volume._PrepareBand(rowBand, sides[2], sides[3]);
        }
        ShadowCasterVolume::PrismRay rays[4];  // the bottom row, then the top row
        volume._PrepareRays(rays, kx, 2, ky[0]);
        volume._PrepareRays(rays + 2, kx, 2, ky[1]);
        const ShadowCasterVolume::PrismRay* rayPointers[4] = {&rays[0], &rays[1], &rays[3], &rays[2]};

        BoundingBox prism, grid, clip;
        prism.Start();
        grid.Start();
        bool usable = false, gridUsable = false;
        const bool prismHit = volume._IntersectPrism(prism, cell, usable);
        ASSERT_TRUE(usable) << n;
        const bool gridCell = prepared && light.z != 0.0f;
        const bool gridHit =
            gridCell && volume._IntersectGridCell(grid, cell, columnBand, rowBand, rayPointers, gridUsable);
        ASSERT_TRUE(gridUsable || !gridCell) << n;
        const bool clipHit = volume.Intersect(clip, cell);
        // The cell's depths from its column's.
        float zMin = 0.0f, zMax = 0.0f;
        const bool inColumn =
            gridCell && volume._ColumnDepths(columnBand, rowBand, rayPointers, 1e-3f, zMin, zMax);
        const float zLow = std::max(depths[0], zMin), zHigh = std::min(depths[1], zMax);
        double low[3], high[3];
        const bool exact = VertexBounds(volume, cell, low, high);
        if (!exact) {
            ++empty;
            EXPECT_FALSE(clipHit) << n;
            EXPECT_FALSE(inColumn && zLow < zHigh - 1e-3f) << n;
            continue;
        }
        ++kept;
        EXPECT_TRUE(prismHit) << n;
        double scale = 0.0;
        for (const Vector3& v : {cell[0], cell[6], box[0], box[6]})
            scale = std::max({scale, double(std::fabs(v.x)), double(std::fabs(v.y)), double(std::fabs(v.z))});
        const double tolerance = 2e-5 * scale;
        const auto expectBounds = [&](const BoundingBox& got, const char* what) {
            const double gotLow[3] = {got.mMin.x, got.mMin.y, got.mMin.z},
                         gotHigh[3] = {got.mMax.x, got.mMax.y, got.mMax.z};
            for (int a = 0; a < 3; ++a) {
                EXPECT_NEAR(gotLow[a], low[a], tolerance) << what << " " << n << " axis " << a;
                EXPECT_NEAR(gotHigh[a], high[a], tolerance) << what << " " << n << " axis " << a;
            }
        };
        expectBounds(prism, "prism");
        if (gridCell) {
            EXPECT_TRUE(gridHit) << n;
            expectBounds(grid, "grid");
            EXPECT_TRUE(inColumn) << n;
            EXPECT_NEAR(zLow, low[2], tolerance) << n;
            EXPECT_NEAR(zHigh, high[2], tolerance) << n;
        }
        EXPECT_TRUE(clipHit) << n;
        expectBounds(clip, "clip");
    }
    EXPECT_GT(kept, 500);
    EXPECT_GT(empty, 200);
}

// Rays worked out four at a time from one list, whatever rows they come from, are each what the ray worked out
// alone gives, to the bit: lists of every length up to 9 (a last group of one to four), rays on and beside the
// prism, through corners of the box and along the sweep.
TEST(ShadowGeometry, RayListsGiveEachRayAsAlone) {
    SeededUniform uniform{919u};
    int inside = 0;
    for (int n = 0; n < 300; ++n) {
        const float depth = uniform(2, 60);
        const Vector3 c(uniform(-0.5f, 0.5f) * depth, uniform(-0.3f, 0.3f) * depth, depth);
        const Vector3 h = Vector3(uniform(0.05f, 1), uniform(0.05f, 1), uniform(0.05f, 1)) * uniform(0.5f, 8);
        Vector3 box[8];
        for (int k = 0; k < 8; ++k) box[k] = BoundingBox(c - h, c + h).GetCorner(k);
        const Vector3 light = n % 7 == 0 ? Vector3(0, -1, 0)
                                         : Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).Normalized();
        ShadowCasterVolume volume;
        volume.MakeExtrudedBox(c, box, light, uniform(5, 200));
        const int count = 1 + n % 9;
        float kx[9], ky[9];
        for (int i = 0; i < count; ++i) {
            // Now and then the ray through a box corner, or a repeat of the ray before.
            const Vector3& corner = box[(n + i) % 8];
            const bool through = (n + i) % 3 == 0, repeat = i > 0 && (n + i) % 5 == 0;
            kx[i] = repeat ? kx[i - 1] : (through ? corner.x / corner.z : uniform(-1, 1));
            ky[i] = repeat ? ky[i - 1] : (through ? corner.y / corner.z : uniform(-0.6f, 0.6f));
        }
        ShadowCasterVolume::PrismRay listed[9], alone;
        volume._PrepareRayList(listed, kx, ky, count);
        for (int i = 0; i < count; ++i) {
            volume._PrepareRayList(&alone, kx + i, ky + i, 1);
            EXPECT_EQ(std::memcmp(&listed[i], &alone, sizeof alone), 0) << n << " ray " << i;
            inside += alone.mZIn <= alone.mZOut;
        }
    }
    EXPECT_GT(inside, 100);
}

// A row's span (what x / z the prism reaches between the row's two sides) meets every column of the row whose
// depths inside the prism are not empty, so the cell loop may walk only the columns near it. Casters far and
// near, large and thin, beside and behind the view, lit from every side and along the axes; the slack is the
// loop's at its smallest and far beyond.
TEST(ShadowGeometry, RowSpansHoldEveryColumnThePrismReaches) {
    ShadowScene s;
    SeededUniform uniform{4242u};
    const Vector2 slope = s.mContext.GetFrustumExtents(1.0f);
    float kx[21], ky[11];
    for (int i = 0; i <= 20; ++i) kx[i] = 2.0f * slope.x / 20.0f * static_cast<float>(i) - slope.x;
    for (int i = 0; i <= 10; ++i) ky[i] = 2.0f * slope.y / 10.0f * static_cast<float>(i) - slope.y;
    int spans = 0, columns = 0, outside = 0;
    for (int n = 0; n < 400; ++n) {
        const float depth = n % 4 == 0 ? uniform(-3, 4) : uniform(2, 90);
        const Vector3 c(uniform(-1.2f, 1.2f) * depth, uniform(-0.8f, 0.8f) * depth, depth);
        const Vector3 h = Vector3(uniform(0.01f, 1), uniform(0.01f, 1), uniform(0.01f, 1)) * uniform(0.1f, 6);
        Vector3 box[8];
        for (int k = 0; k < 8; ++k) box[k] = BoundingBox(c - h, c + h).GetCorner(k);
        const Vector3 axes[4] = {Vector3(0, -1, 0), Vector3(1, 0, 0), Vector3(0, 0, 1), Vector3(0.3f, -0.9f, -0.3f)};
        const Vector3 light = n % 8 == 0 ? axes[(n / 8) % 4].Normalized()
                                         : Vector3(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)).Normalized();
        ShadowCasterVolume volume;
        volume.MakeExtrudedBox(c, box, light, uniform(5, 200));
        const float slack = n % 2 ? 1e-3f : 1e-5f * std::max(volume._BoxScale(), 101.0f);
        if (!volume.mbPrismEdges || light.z == 0.0f || !volume._RowSpansUsable(slack)) continue;
        ShadowCasterVolume::PrismSide sidesX[21], sidesY[11];
        bool prepared = true;
        for (int i = 0; i <= 20; ++i) prepared = prepared && volume._PrepareSide(sidesX[i], 0, kx[i]);
        for (int i = 0; i <= 10; ++i) prepared = prepared && volume._PrepareSide(sidesY[i], 1, ky[i]);
        if (!prepared) continue;
        ShadowCasterVolume::PrismRay rays[11][21];
        for (int r = 0; r <= 10; ++r) volume._PrepareRays(rays[r], kx, 21, ky[r]);
        for (int row = 0; row < 10; ++row) {
            ShadowCasterVolume::PrismBand rowBand;
            volume._PrepareBand(rowBand, sidesY[row], sidesY[row + 1]);
            float uMin = 0.0f, uMax = 0.0f;
            if (!volume._RowSpan(rowBand, slack, uMin, uMax)) continue;
            ++spans;
            for (int column = 0; column < 20; ++column) {
                ShadowCasterVolume::PrismBand columnBand;
                volume._PrepareBand(columnBand, sidesX[column], sidesX[column + 1]);
                const ShadowCasterVolume::PrismRay* corners[4] = {&rays[row][column], &rays[row][column + 1],
                                                                  &rays[row + 1][column + 1], &rays[row + 1][column]};
                float zMin = 0.0f, zMax = 0.0f;
                const bool reached = volume._ColumnDepths(columnBand, rowBand, corners, slack, zMin, zMax);
                const bool near = kx[column + 1] >= uMin && kx[column] <= uMax;
                columns += reached;
                outside += !near;
                EXPECT_TRUE(near || !reached) << n << " row " << row << " column " << column;
            }
        }
    }
    EXPECT_GT(spans, 300);
    EXPECT_GT(columns, 1000);
    EXPECT_GT(outside, 5000);  // the spans leave much of each row out
}

}  // namespace
