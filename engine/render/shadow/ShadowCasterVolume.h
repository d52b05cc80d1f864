#pragma once
// The convex volume a caster's shadow sweeps: the prism a box throws along the light direction, or the
// four-sided pyramid of a cone light. It clips a grid cell's hexahedron against itself and returns the
// bounds of what is left. Built on the stack of the job that uses it; allocates nothing.
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/TempBuffer.h"
#include "render/shadow/ShadowContext.h"

class ZqRenderInstManager;
struct RenderPrimitiveParams;

class ShadowCasterVolume {
public:
    static constexpr int kMaxPlanes = 8;
    // The clipping work area: two vertex lists and two edge lists, used in turn as input and output.
    static constexpr int kMaxVertices = 128;
    static constexpr int kMaxEdges = 32;
    static constexpr int kWorkAreaBytes = 3584;

    // The planes coordinate by coordinate, as the clipping reads them.
    struct PlaneLanes {
        float mX[kMaxPlanes];
        float mY[kMaxPlanes];
        float mZ[kMaxPlanes];
        float mD[kMaxPlanes];
        int mCount;
        // The first `count` planes (clamped to 0..kMaxPlanes); the rest are zero.
        void Set(const ShadowPlane* planes, int count);
    };

    // The clipping work area of one thread: taken from the thread's temporary buffer when first asked for
    // and given back when the area goes out of scope. Get returns null when no memory could be found.
    class ClipArea {
    public:
        void* Get();

    private:
        TempBuffer mBlock;
        void* mpMemory = nullptr;
        bool mbTaken = false;
    };

    // No planes: the volume is all of space.
    ShadowCasterVolume();
    // The prism swept by a box (8 corners in BoundingBox order) along `direction` (unit) for `length`:
    // one inward plane per silhouette edge (at most six). The centre is not used.
    void MakeExtrudedBox(const Vector3& center, const Vector3* corners, const Vector3& direction,
                         float length);
    // The pyramid of a cone light with full angle `coneAngle` (radians), moved into view space by `frame`.
    void MakeCone(const Matrix4& frame, float coneAngle);
    // Empties `out`, then clips the hexahedron of the 8 corners by the volume. True with the bounds of what
    // is left in `out`; false (out empty) when nothing is left.
    bool Intersect(BoundingBox& out, const Vector3* corners) const;
    // Draws nothing.
    void DebugRender(ZqRenderInstManager& manager, const RenderPrimitiveParams& params) const;

    // The clipping itself (out is grown, not reset), by mPlanes as they stand. When the work area would
    // overflow, `out` takes the bounds of the 8 corners unclipped and the result is true.
    bool _IntersectBoxWithCaster(BoundingBox& out, const Vector3* corners) const;
    // A cell of a caster's loop over the grid, for a volume made by MakeExtrudedBox or MakeCone (whose planes
    // it reads as those left them): grows `out` by what the clipping keeps and returns true, or returns false
    // when nothing is left or, for `kept` (a full result cell's depths: min, max), when what would be kept
    // lies within them. The work area is taken from `area` (one per caster).
    bool _IntersectCell(BoundingBox& out, const Vector3* corners, const float* kept, ClipArea& area) const;
    // Intersect for a result cell that already holds the whole cell rectangle and the depths
    // [keptMinZ, keptMaxZ]: false (out empty) also when what the clipping would keep lies within those
    // depths (_DepthsWithin), so it would change nothing.
    bool _IntersectUnlessWithin(BoundingBox& out, const Vector3* corners, float keptMinZ, float keptMaxZ) const;

    // True only when the hexahedron of the 8 corners lies clearly apart from the swept box (separated on an
    // axis across the sweep direction and a cell edge, with a margin far above rounding), so that the
    // clipping would leave nothing. Always false for a cone.
    bool _SeparatedFromCell(const Vector3* corners) const;
    // True only when every point the clipping of the cell's hexahedron could keep lies clearly (with a
    // margin far above rounding) within the depths [minZ, maxZ]. Each side face of the cell bounds how far
    // the sweep can run inside it, and so the depth of what it keeps. Always false for a cone.
    bool _DepthsWithin(const Vector3* corners, float minZ, float maxZ) const;
    // _DepthsWithin's bound for a cell side on a plane through the view origin (inward normal `normal`): the
    // depth where the sweep line through a box point crosses the plane is linear in the point, so its least
    // and largest over the box are at the corners (zMin, zMax). `fromAbove`: the side bounds the depths kept
    // inside it from above (else from below). False when the sweep runs nearly along the plane (no bound
    // worth its rounding) and for a cone.
    bool _SideDepths(const Vector3& normal, float& zMin, float& zMax, bool& fromAbove) const;
    // The largest magnitude of the coordinates of box corners 0 and 6 (the scale of _DepthsWithin's margin).
    float _BoxScale() const;

    ShadowPlane mPlanes[kMaxPlanes];
    int mPlaneCount;
    // The swept box (MakeExtrudedBox only): its corners and the sweep direction.
    Vector3 mBoxCorners[8];
    float mBoxX[8];  // the same corners coordinate by coordinate
    float mBoxY[8];
    float mBoxZ[8];
    Vector3 mDirection;
    bool mbSweptBox;
    PlaneLanes mLanes;  // mPlanes as the last Make call left them
};
