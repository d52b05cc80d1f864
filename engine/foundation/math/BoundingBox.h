#pragma once

#include <cstdint>

#include "foundation/math/Vector.h"

class MetaClassDescription;
struct Sphere;

// Axis-aligned box; empty while some mMin component exceeds the matching mMax component.
//
// Corner i takes x from mMax when bit 2 is set, y from mMax when bit 1 is set, and z from mMax
// when exactly one of bits 0 and 1 is set. The region code of a point has the bits 1 y > mMax.y,
// 2 y < mMin.y, 4 x < mMin.x, 8 x > mMax.x, 16 z < mMin.z, 32 z > mMax.z.
struct BoundingBox {
    static constexpr char kMetaTypeName[] = "BoundingBox";
    // The stored form: mMin, then mMax.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    enum eFace {
        eFaceMaxY = 1,
        eFaceMinY = 2,
        eFaceMaxX = 4,
        eFaceMinX = 8,
        eFaceMaxZ = 16,
        eFaceMinZ = 32,
    };

    struct FaceRecord {
        int32_t mCorners[4];
        Vector3 mNormal;
    };

    struct EdgeRecord {
        int32_t mCorner0;
        int32_t mCorner1;
        int32_t mFaces;  // region bits of the two faces meeting at the edge
        int32_t mLoop;   // region bit of the face whose loop holds the edge
        Vector3 mAxis;
    };

    static const FaceRecord faces[6];
    static const EdgeRecord edges[12];
    static const int32_t parallel_edges[12];

    Vector3 mMin;
    Vector3 mMax;

    constexpr BoundingBox() = default;
    constexpr BoundingBox(const Vector3& min, const Vector3& max) : mMin(min), mMax(max) {}

    // An inverted box ready for AddPoint.
    void Start();
    void Start(const Vector3& p) { mMin = mMax = p; }
    // Written as differences so that a NaN coordinate moves the maximum, never the minimum.
    void AddPoint(const Vector3& p) {
        if (mMin.x - p.x >= 0.0f) mMin.x = p.x;
        if (!(mMax.x - p.x >= 0.0f)) mMax.x = p.x;
        if (mMin.y - p.y >= 0.0f) mMin.y = p.y;
        if (!(mMax.y - p.y >= 0.0f)) mMax.y = p.y;
        if (mMin.z - p.z >= 0.0f) mMin.z = p.z;
        if (!(mMax.z - p.z >= 0.0f)) mMax.z = p.z;
    }
    // Every axis with mMin > mMax becomes 0..0.
    void Finalize();

    Vector3 GetCorner(int index) const;
    Vector3 GetCenter() const { return (mMin + mMax) * 0.5f; }
    uint32_t GetRegionCode(const Vector3& p) const;

    Vector3 PointOnBox(const Vector3& p) const;
    void TranslateFace(int face, const Vector3& v);
    Vector3 GetFaceCenter(int face) const;
    void GetEnclosingSphere(Sphere& out) const;
    // Steps through the faces 1 -> 16 -> 8 -> 32 -> 4 -> 2 -> 1 (backwards when !forward).
    static int CycleEdges(int face, bool forward);

    // Touching counts as colliding.
    bool CollideWithSphere(const Sphere& s) const;
    bool CollideWithTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const;

    // The face a point on the box lies on (1e-6 tolerance; ties: 16, 32, 4, 8, 1, else 2).
    int HitFace(const Vector3& p) const;
    // The face where the probe origin + dir * [0, 1000] enters the box, 0 for no hit. From inside
    // the box the hit point is the origin; from outside it is the entry point.
    int HitFace(const Vector3& origin, const Vector3& dir, Vector3* hit) const;

    // Nearest crossing of the segment start-end with the box planes selected by planeMask
    // (region bits), with its other coordinates inside the box. Outputs untouched on a miss.
    bool LineIntersection(const Vector3& start, const Vector3& end, int planeMask, Vector3& hit,
                          float& s) const;
    // Whether the segment crosses any selected plane inside the box (the first such plane in the
    // order of the five-argument form; no distance is compared).
    bool LineIntersection(const Vector3& start, const Vector3& end, int planeMask) const;

private:
    // The crossing of start + delta * s with plane `face` (0..5: min x, max x, min y, max y, min z,
    // max z); true when its other coordinates lie inside the box.
    bool LineCrossesFace(const Vector3& start, const Vector3& delta, int face, Vector3& p, float& s) const;
};
