#pragma once

#include <cstdint>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"

// Reflection names, declared only: the registration is in Matrix4Description.cpp.
class MetaClassDescription;

// 4x4 matrix stored row by row, used with row vectors: v' = v * M, translation in row 3, and
// applying A first and then B is A * B.
struct Matrix4 {
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                     {0.0f, 1.0f, 0.0f, 0.0f},
                     {0.0f, 0.0f, 1.0f, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};

    float& operator()(int r, int c) { return m[r][c]; }
    float operator()(int r, int c) const { return m[r][c]; }

    Matrix4& Identity();
    Matrix4& Zero();

    // Adjugate over determinant; the identity when the determinant is 0 or not a number.
    Matrix4 GetInverse() const;
    Matrix4 operator~() const { return GetInverse(); }
    // Gauss-Jordan elimination with full pivoting; the identity for a singular matrix.
    Matrix4 GetInverse2() const;
    // For a rotation times a uniform scale plus a translation (column 3 = (0, 0, 0, 1)).
    Matrix4 GetFastInverse() const;
    Matrix4 GetTranspose() const;
    float Det() const;
    bool IsIdentity(float tolerance) const;

    Matrix4 operator*(const Matrix4& o) const;
    Matrix4& operator*=(const Matrix4& o) { return *this = *this * o; }
    Matrix4 operator+(const Matrix4& o) const;
    Matrix4& operator+=(const Matrix4& o) { return *this = *this + o; }
    Matrix4 operator-(const Matrix4& o) const;
    Matrix4& operator-=(const Matrix4& o) { return *this = *this - o; }
    Matrix4 operator*(float s) const;
    Matrix4& operator*=(float s) { return *this = *this * s; }
    // this * o.GetInverse()
    Matrix4 operator/(const Matrix4& o) const { return *this * o.GetInverse(); }
    Matrix4& operator/=(const Matrix4& o) { return *this = *this / o; }

    static constexpr char kMetaTypeName[] = "Matrix4";
    // No members; written without a block of its own.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // SerializeAsync (MetaStream*): the sixteen elements in storage order as floats; success.
};

// The point (v, 1) times M, without the division by w.
Vector3 TransformPoint(const Vector3& v, const Matrix4& m);
// The direction (v, 0) times M.
Vector3 TransformDirection(const Vector3& v, const Matrix4& m);

Matrix4& MatrixScaling(Matrix4& out, float s);
Matrix4& MatrixScaling(Matrix4& out, float sx, float sy, float sz);
// Rows hold the images of the X, Y and Z axes under q (q is not normalised).
Matrix4& MatrixRotation(Matrix4& out, const Quaternion& q);
Matrix4& MatrixTranslation(Matrix4& out, const Vector3& t);
Matrix4& MatrixTransformation(Matrix4& out, float s, const Quaternion& q, const Vector3& t);
Matrix4& MatrixTransformation(Matrix4& out, const Vector3& s, const Quaternion& q, const Vector3& t);
Matrix4& MatrixTransformation(Matrix4& out, const Vector3& s, const Vector3& t);
Matrix4& MatrixTransformation(Matrix4& out, const Quaternion& q, const Vector3& t);

// Projections map depth to [0, 1].
Matrix4& MatrixPerspectiveLH(Matrix4& out, float w, float h, float zn, float zf);
Matrix4& MatrixPerspectiveFovLH(Matrix4& out, float fovY, float aspect, float zn, float zf);
Matrix4& MatrixOrthographicLH(Matrix4& out, float w, float h, float zn, float zf);
Matrix4& MatrixOrthographicOffCenterLH(Matrix4& out, float l, float r, float b, float t, float zn, float zf);
Matrix4& MatrixPerspectiveRH(Matrix4& out, float w, float h, float zn, float zf);
Matrix4& MatrixPerspectiveFovRH(Matrix4& out, float fovY, float aspect, float zn, float zf);
Matrix4& MatrixOrthographicRH(Matrix4& out, float w, float h, float zn, float zf);
Matrix4& MatrixOrthographicOffCenterRH(Matrix4& out, float l, float r, float b, float t, float zn, float zf);

Matrix4& MatrixLookAtLH(Matrix4& out, const Vector3& eye, const Vector3& at, const Vector3& up);
Matrix4& MatrixLookAtRH(Matrix4& out, const Vector3& eye, const Vector3& at, const Vector3& up);

// Billboard rotations.
Matrix4& MatrixCameraFacing(Matrix4& out, const Quaternion& camera);
Matrix4& MatrixCameraFacingY(Matrix4& out, const Quaternion& camera);
Matrix4& MatrixCameraFacingLocalY(Matrix4& out, const Quaternion& camera, const Quaternion& object);
