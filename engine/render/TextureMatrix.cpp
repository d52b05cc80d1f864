#include "render/TextureMatrix.h"

#include <cmath>

#include "foundation/math/Matrix4.h"
#include "foundation/math/Quaternion.h"

namespace {

Matrix4 TexTranslation(float x, float y) {
    Matrix4 m;
    return MatrixTranslation(m, Vector3(x, y, 0.0f));
}

Matrix4 TexScaling(float x, float y) {
    Matrix4 m;
    return MatrixScaling(m, x, y, 1.0f);
}

}  // namespace

namespace TextureMatrixUtil {

void Build(TextureMatrix& out, const TextureMatrixParams& p) {
    Matrix4 m = TexTranslation(-p.mScalePivot.x, -p.mScalePivot.y) * TexScaling(p.mScale.x, p.mScale.y) *
                TexTranslation(p.mScalePivot.x, p.mScalePivot.y);

    // x' = x + shear.x (y - pivot.y), y' = y + shear.y (x - pivot.x), in row-vector form.
    Matrix4 shear;
    shear(1, 0) = p.mShear.x;
    shear(0, 1) = p.mShear.y;
    shear(3, 0) = -p.mShear.x * p.mShearPivot.y;
    shear(3, 1) = -p.mShear.y * p.mShearPivot.x;
    m = m * shear;

    const float halfAngle = p.mRotationDegrees * 0.008726646f;
    const Vector3& axis = Vector3::Forward;
    Quaternion q(axis.x * std::sin(halfAngle), axis.y * std::sin(halfAngle), axis.z * std::sin(halfAngle),
                 std::cos(halfAngle));
    const float lengthSquared = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (lengthSquared >= 1e-20f) {
        const float inverse = 1.0f / std::sqrt(lengthSquared);
        q = Quaternion(q.x * inverse, q.y * inverse, q.z * inverse, q.w * inverse);
    } else {
        q = Quaternion::kIdentity;
    }
    Matrix4 rotation;
    MatrixRotation(rotation, q);
    m = m * TexTranslation(-p.mRotationPivot.x, -p.mRotationPivot.y) * rotation *
        TexTranslation(p.mRotationPivot.x, p.mRotationPivot.y);
    m = m * TexTranslation(p.mOffset.x, p.mOffset.y);
    m = m * TexScaling(p.mPostScale.x, p.mPostScale.y) * TexTranslation(p.mPostOffset.x, p.mPostOffset.y);

    out.mA = m(0, 0);
    out.mB = m(0, 1);
    out.mC = m(1, 0);
    out.mD = m(1, 1);
    out.mE = m(3, 0);
    out.mF = m(3, 1);
}

void BuildSubRect(TextureMatrix& out, const Vector2& min, const Vector2& max, const Vector2& offset,
                  const Vector2& scale) {
    out.mA = (max.x - min.x) * scale.x;
    out.mB = 0.0f;
    out.mC = 0.0f;
    out.mD = (max.y - min.y) * scale.y;
    out.mE = scale.x * min.x + offset.x;
    out.mF = scale.y * min.y + offset.y;
}

}  // namespace TextureMatrixUtil
