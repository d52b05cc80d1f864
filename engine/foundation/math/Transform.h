#pragma once

#include <cstdint>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"

// Reflection names, declared only: the registration is in TransformDescription.cpp.
class MetaClassDescription;

// Rigid transform: a point p maps to rotate(p, mRot) + mTrans.
struct Transform {
    static constexpr char kMetaTypeName[] = "Transform";
    Quaternion mRot;
    Vector3 mTrans;

    constexpr Transform() = default;
    constexpr Transform(const Quaternion& rot, const Vector3& trans) : mRot(rot), mTrans(trans) {}

    static const Transform kIdentity;
    // All seven floats 0 (a zero quaternion, not a rotation).
    static const Transform kZero;

    // The world transform of a child with local transform `local` under this parent transform.
    Transform operator*(const Transform& local) const {
        return Transform(mRot * local.mRot, mTrans + local.mTrans * mRot);
    }
    Vector3 TransformPoint(const Vector3& p) const { return p * mRot + mTrans; }
    // The inverse mapping: the point q taken into this transform's space.
    Vector3 InverseTransformPoint(const Vector3& q) const { return (q - mTrans) * mRot.Conjugate(); }

    // Text form: the rotation's text, "|", the translation's text.
    String ToString() const;
    // Splits at the first "|"; reads nothing when there is none or when it is the first character.
    void FromString(const String& text);

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};
