#pragma once

#include "foundation/math/Vector.h"

// A 2-D affine map of texture coordinates in row-vector form: (u, v) becomes
// (u a + v c + e, u b + v d + f).
struct TextureMatrix {
    float mA = 1.0f, mB = 0.0f;
    float mC = 0.0f, mD = 1.0f;
    float mE = 0.0f, mF = 0.0f;

    Vector2 Transform(const Vector2& uv) const {
        return {uv.x * mA + uv.y * mC + mE, uv.x * mB + uv.y * mD + mF};
    }
};

struct TextureMatrixParams {
    Vector2 mOffset{0.0f, 0.0f};
    Vector2 mScale{1.0f, 1.0f};
    Vector2 mScalePivot{0.0f, 0.0f};
    Vector2 mShear{0.0f, 0.0f};
    Vector2 mShearPivot{0.0f, 0.0f};
    float mRotationDegrees = 0.0f;
    Vector2 mRotationPivot{0.0f, 0.0f};
    Vector2 mPostOffset{0.0f, 0.0f};
    Vector2 mPostScale{1.0f, 1.0f};
};

namespace TextureMatrixUtil {
// Scale about its pivot, shear about its pivot, rotation about its pivot, offset, then post scale and post
// offset.
void Build(TextureMatrix& out, const TextureMatrixParams& params);
// Maps (u, v) to (u (max - min) + min) * scale + offset per axis.
void BuildSubRect(TextureMatrix& out, const Vector2& min, const Vector2& max, const Vector2& offset,
                  const Vector2& scale);
}  // namespace TextureMatrixUtil
