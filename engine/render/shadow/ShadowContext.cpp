#include "render/shadow/ShadowContext.h"

#include <cmath>

#include "scene/Camera.h"

namespace ShadowMath {

Vector3 TransformCoord(const Vector3& p, const Matrix4& m) {
    const Vector3 q = TransformPoint(p, m);
    const float w = p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3);
    return w != 0.0f ? q / w : q;
}

ShadowPlane TransformPlane(const ShadowPlane& plane, const Matrix4& m) {
    ShadowPlane out;
    out.mNormal = TransformDirection(plane.mNormal, m);
    const Vector3 point = TransformCoord(plane.mNormal * -plane.mD, m);
    out.mD = -out.mNormal.Dot(point);
    return out;
}

Vector3 SafeNormalize(const Vector3& v) {
    const float lengthSquared = v.LengthSquared();
    return lengthSquared >= 1e-20f ? v / std::sqrt(lengthSquared) : v;
}

}  // namespace ShadowMath

ShadowContext::ShadowContext()
    : mpHeap(nullptr),
      mpCamera(nullptr),
      mTanHalfFovY(0.0f),
      mAspectRatio(0.0f),
      mNearCorner(0.0f, 0.0f, 0.0f),
      mFarCorner(0.0f, 0.0f, 0.0f),
      mNearCellSize(0.0f, 0.0f),
      mFarCellSize(0.0f, 0.0f),
      mCellCountX(0),
      mCellCountY(0) {
    mWorldToView.Zero();
}

void ShadowContext::Initialize(LinearHeap& heap, int cellCountX, int cellCountY, Camera* camera) {
    mpHeap = &heap;
    mpCamera = camera;
    mCellCountX = cellCountX > 0 ? cellCountX : 0;
    mCellCountY = cellCountY > 0 ? cellCountY : 0;

    Matrix4 mirror;
    MatrixScaling(mirror, 1.0f, 1.0f, -1.0f);
    mWorldToView = camera->GetViewMatrix() * mirror;

    const FrustumBase<6>& frustum = camera->GetFrustum();
    for (int i = 0; i < 6; ++i)
        mFrustumPlanes[i] =
            ShadowMath::TransformPlane({frustum.mPlanes[i].mNormal, frustum.mPlanes[i].mD}, mWorldToView);

    float hfov = 0.0f, vfov = 0.0f;
    camera->GetAdjustedFOV(hfov, vfov);
    mTanHalfFovY = std::tan(0.5f * vfov);
    mAspectRatio = camera->GetAspectRatio();

    Vector3 corners[8];
    camera->GetViewFrustumCorners(corners, camera->mNearClip, camera->mFarClip);
    const float columns = static_cast<float>(mCellCountX > 0 ? mCellCountX : 1);
    const float rows = static_cast<float>(mCellCountY > 0 ? mCellCountY : 1);
    mNearCorner = Vector3(corners[0].x, corners[0].y, camera->mNearClip);
    mFarCorner = Vector3(corners[4].x, corners[4].y, camera->mFarClip);
    mNearCellSize = Vector2((corners[2].x - corners[0].x) / columns, (corners[2].y - corners[0].y) / rows);
    mFarCellSize = Vector2((corners[6].x - corners[4].x) / columns, (corners[6].y - corners[4].y) / rows);
}

Vector2 ShadowContext::GetFrustumExtents(float z) const {
    return Vector2(z * mTanHalfFovY * mAspectRatio, z * mTanHalfFovY);
}

void ShadowContext::GetCellCorners(Vector3* out, int column, int row) const {
    const float cx = static_cast<float>(column), cy = static_cast<float>(row);
    // The cell's rectangle on one clip plane: its lower-left corner, then counter-clockwise.
    const auto rectangle = [cx, cy](Vector3* corners, const Vector3& origin, const Vector2& size) {
        const float x = origin.x + cx * size.x, y = origin.y + cy * size.y;
        corners[0] = Vector3(x, y, origin.z);
        corners[1] = Vector3(x + size.x, y, origin.z);
        corners[2] = Vector3(x + size.x, y + size.y, origin.z);
        corners[3] = Vector3(x, y + size.y, origin.z);
    };
    rectangle(out, mNearCorner, mNearCellSize);
    rectangle(out + 4, mFarCorner, mFarCellSize);
}
