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
    float _BoxScale() const { return mBoxScale; }
    // What the clipping of a cell's hexahedron by a swept box (mbPrismEdges) keeps, found without clipping:
    // every vertex of the intersection of two convex volumes lies on an edge of one of them, so the bounds of
    // the 12 cell edges cut to the prism and of the prism's edge lines cut to the cell are the bounds of the
    // intersection. Grows `out` and returns true, or returns false when nothing is left. The ends of a cut
    // that comes out empty only by rounding are kept, so the answer is the clip's within rounding or larger,
    // never smaller. `usable` is false (and nothing is written) for a cell that is flat or not finite, or
    // when the bounds would not be finite: the clipping must answer then.
    bool _IntersectPrism(BoundingBox& out, const Vector3* corners, bool& usable) const;

    // _IntersectPrism for the cells of a grid laid over a view frustum, whose near and far corners lie at one
    // depth each and whose sides lie on planes x = k z and y = k z through the view origin, which
    // neighbouring cells share. What such a side, and each corner ray of the grid, gives the cells that share
    // it is worked out once per caster.
    struct PrismSide {
        float mT[8];       // where each edge line of the prism (q + t d) crosses the side's plane
        bool mbFromBelow;  // for the cell on the side's positive side (x > k z or y > k z): the crossing
                           // bounds t from below (else from above); the other cell takes the other bound
    };
    struct PrismRay {
        float mKx, mKy;     // the ray (mKx z, mKy z, z)
        float mZIn, mZOut;  // its depths inside the prism (mZIn > mZOut when none)
    };
    // What each prism line keeps between a column's two sides (or a row's): t in [mIn, mOut].
    struct PrismBand {
        float mIn[8];
        float mOut[8];
    };
    // False when the sweep runs along the side's plane (a prism line would cross it nowhere): the cell loop
    // then takes _IntersectCell. `axis`: 0 for a column side x = k z, 1 for a row side y = k z.
    bool _PrepareSide(PrismSide& side, int axis, float k) const;
    // The band between a column's (row's) left (bottom) side `low` and right (top) side `high`.
    void _PrepareBand(PrismBand& band, const PrismSide& low, const PrismSide& high) const;
    // The rays (kx[i] z, ky z, z) for i below `count`.
    void _PrepareRays(PrismRay* rays, const float* kx, int count, float ky) const;
    // The rays (kx[i] z, ky[i] z, z) for i below `count`, four at a time whatever their row.
    void _PrepareRayList(PrismRay* rays, const float* kx, const float* ky, int count) const;
    // _IntersectCell (without `kept`) for a grid cell with the bands of its column and row and its four
    // corner rays (in cell corner order), for a volume with mbPrismEdges whose sweep is not flat in depth.
    // `usable` false: the cell is flat or the bounds not finite, and _IntersectCell must answer.
    bool _IntersectGridCell(BoundingBox& out, const Vector3* corners, const PrismBand& column,
                            const PrismBand& row, const PrismRay* const* rays, bool& usable) const;
    // The depths of a grid cell's whole column (inside its four sides, at every depth) that lie inside the
    // swept box, [zMin, zMax]; false when none. The column and the prism are convex, so a cell of the column
    // between depths z0 and z1 keeps exactly [max(z0, zMin), min(z1, zMax)] of them. Found from the same
    // edges as _IntersectGridCell: the column's corner rays cut to the prism, the prism's lines cut to the
    // column's sides, and the column's apex at the view origin. `slack` keeps what comes out empty only by
    // rounding.
    bool _ColumnDepths(const PrismBand& column, const PrismBand& row, const PrismRay* const* rays,
                       float slack, float& zMin, float& zMax) const;
    // What of a grid row a caster can reach, so that its cell loop walks only those columns. The prism's part
    // between the row's two sides (k0 z <= y <= k1 z) is convex, and so is its image in x / z: each vertex of
    // it lies on a prism line (cut to the row's band) or on the x axis, where every row's sides meet, and it
    // runs to infinity only along the sweep. _RowSpan gives the least and largest x / z of those points,
    // widened well past the effect of `slack` (_ColumnDepths' rounding allowance); a column lying wholly
    // outside the span by more than that has no depths inside the prism. False when no bound is found that
    // way (nothing of the row's band kept, a point too near the view origin, a sweep running to infinity
    // behind the view): then every column of the row must be tried.
    // With `depths`, a span that is found also gives the depths of what of the prism lies between the row's
    // two sides, widened by four times `slack` for rounding (for a prism that does not reach the x axis,
    // _RowSpansUsable): every vertex of that part lies on a prism line cut to the row's band, and every cell
    // of the row takes its column depths from that part. mbFound is false when no line is kept in the band
    // (no bound worth having). Both come from the same line ends.
    struct RowDepths {
        float mLow, mHigh;
        bool mbFound;
    };
    bool _RowSpan(const PrismBand& row, float slack, float& uMin, float& uMax,
                  RowDepths* depths = nullptr) const;
    // Once per caster: false when the prism reaches the x axis (and so the view origin's depth), where x / z
    // has no bound; row spans are of no use then.
    bool _RowSpansUsable(float slack) const;

    ShadowPlane mPlanes[kMaxPlanes];
    int mPlaneCount;
    // The swept box (MakeExtrudedBox only): its corners and the sweep direction.
    Vector3 mBoxCorners[8];
    float mBoxScale;  // CornerScale of mBoxCorners, kept with them
    float mBoxX[8];  // the same corners coordinate by coordinate
    float mBoxY[8];
    float mBoxZ[8];
    Vector3 mDirection;
    bool mbSweptBox;
    // The prism's edges (MakeExtrudedBox only): the lines along mDirection through the silhouette's corners,
    // coordinate by coordinate (the lanes past mLineCount repeat the first line). mbPrismEdges: the
    // silhouette closed into one loop of well-formed planes, so _IntersectPrism may stand for the clipping.
    float mLineX[8];
    float mLineY[8];
    float mLineZ[8];
    int mLineCount;
    bool mbPrismEdges;
    bool mbHoldsOrigin;  // the view origin lies inside every plane (MakeExtrudedBox only)
    PlaneLanes mLanes;  // mPlanes as the last Make call left them
};
