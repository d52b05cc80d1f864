#pragma once
// The screen-aligned grid that shadow work is planned on: one context per frame and view, laid over the
// view camera's frustum. Everything here is in view space: the camera's view transform followed by a
// mirror of z, so x points right, y up and z is the positive distance in front of the camera. Plain data
// placed on the frame heap; written on the main thread and only read afterwards (also from job threads).
#include "foundation/math/Matrix4.h"
#include "foundation/math/Vector.h"

class Camera;
class LinearHeap;

// A plane (n, d): a point p lies inside when n.p + d >= 0, so normals point into the volume they bound.
struct ShadowPlane {
    Vector3 mNormal;
    float mD = 0.0f;
};

struct ShadowContext {
    // A zeroed context.
    ShadowContext();
    // Fills the context for `camera` with a grid of cellCountX x cellCountY cells.
    void Initialize(LinearHeap& heap, int cellCountX, int cellCountY, Camera* camera);

    // (half width, half height) of the view frustum at view distance z.
    Vector2 GetFrustumExtents(float z) const;
    // The 8 corners of cell (column, row) over the camera's whole clip range: 0..3 lower-left,
    // lower-right, upper-right, upper-left at the near clip, 4..7 the same at the far clip.
    void GetCellCorners(Vector3* out, int column, int row) const;

    LinearHeap* mpHeap;
    Camera* mpCamera;
    // The camera's frustum planes (near, left, right, top, bottom, far) in view space.
    ShadowPlane mFrustumPlanes[6];
    Matrix4 mWorldToView;
    float mTanHalfFovY;
    float mAspectRatio;
    Vector3 mNearCorner;  // lower-left x, y of the near clip rectangle and the near distance
    Vector3 mFarCorner;   // the same for the far clip
    Vector2 mNearCellSize;
    Vector2 mFarCellSize;
    int mCellCountX;
    int mCellCountY;
};

namespace ShadowMath {
// p times m, divided by w (w = 1 when it is 0).
Vector3 TransformCoord(const Vector3& p, const Matrix4& m);
// A plane of world space moved by `m` (its normal by m's 3x3 part, its point -d.n by m with the division
// by w).
ShadowPlane TransformPlane(const ShadowPlane& plane, const Matrix4& m);
// v divided by its length when the squared length is at least 1e-20; v unchanged otherwise.
Vector3 SafeNormalize(const Vector3& v);
}  // namespace ShadowMath
