#include "foundation/math/Matrix4.h"

#include <cmath>
#include <utility>

namespace {

void SetRotationBlock(Matrix4& out, const Quaternion& q) {
    float x = q.x, y = q.y, z = q.z, w = q.w;
    out.Identity();
    out(0, 0) = 1.0f - 2.0f * y * y - 2.0f * z * z;
    out(0, 1) = 2.0f * x * y + 2.0f * w * z;
    out(0, 2) = 2.0f * x * z - 2.0f * w * y;
    out(1, 0) = 2.0f * x * y - 2.0f * w * z;
    out(1, 1) = 1.0f - 2.0f * x * x - 2.0f * z * z;
    out(1, 2) = 2.0f * y * z + 2.0f * w * x;
    out(2, 0) = 2.0f * x * z + 2.0f * w * y;
    out(2, 1) = 2.0f * y * z - 2.0f * w * x;
    out(2, 2) = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void SetRows3(Matrix4& out, const Vector3& r0, const Vector3& r1, const Vector3& r2) {
    out.Identity();
    const Vector3* rows[3] = {&r0, &r1, &r2};
    for (int r = 0; r < 3; ++r) {
        out(r, 0) = rows[r]->x;
        out(r, 1) = rows[r]->y;
        out(r, 2) = rows[r]->z;
    }
}

void SetTranslationRow(Matrix4& out, const Vector3& t) {
    out(3, 0) = t.x;
    out(3, 1) = t.y;
    out(3, 2) = t.z;
    out(3, 3) = 1.0f;
}

// The 2x2 minors of rows 0 and 1 (s) and of rows 2 and 3 (c), which the determinant and the inverse share.
struct Minors {
    float s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;

    float Det() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

Minors MinorsOf(const float (&a)[4][4]) {
    Minors k;
    k.s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    k.s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    k.s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    k.s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    k.s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    k.s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    k.c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    k.c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    k.c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    k.c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    k.c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    k.c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    return k;
}

}  // namespace

Matrix4& Matrix4::Identity() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
    return *this;
}

Matrix4& Matrix4::Zero() {
    for (auto& row : m)
        for (float& e : row) e = 0.0f;
    return *this;
}

Matrix4 Matrix4::GetInverse() const {
    const float(&a)[4][4] = m;
    const Minors minors = MinorsOf(a);
    const auto& [s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5] = minors;
    float det = minors.Det();
    Matrix4 r;
    if (det == 0.0f || std::isnan(det)) return r;
    float inv = 1.0f / det;
    r.m[0][0] = (a[1][1] * c5 - a[1][2] * c4 + a[1][3] * c3) * inv;
    r.m[0][1] = (-a[0][1] * c5 + a[0][2] * c4 - a[0][3] * c3) * inv;
    r.m[0][2] = (a[3][1] * s5 - a[3][2] * s4 + a[3][3] * s3) * inv;
    r.m[0][3] = (-a[2][1] * s5 + a[2][2] * s4 - a[2][3] * s3) * inv;
    r.m[1][0] = (-a[1][0] * c5 + a[1][2] * c2 - a[1][3] * c1) * inv;
    r.m[1][1] = (a[0][0] * c5 - a[0][2] * c2 + a[0][3] * c1) * inv;
    r.m[1][2] = (-a[3][0] * s5 + a[3][2] * s2 - a[3][3] * s1) * inv;
    r.m[1][3] = (a[2][0] * s5 - a[2][2] * s2 + a[2][3] * s1) * inv;
    r.m[2][0] = (a[1][0] * c4 - a[1][1] * c2 + a[1][3] * c0) * inv;
    r.m[2][1] = (-a[0][0] * c4 + a[0][1] * c2 - a[0][3] * c0) * inv;
    r.m[2][2] = (a[3][0] * s4 - a[3][1] * s2 + a[3][3] * s0) * inv;
    r.m[2][3] = (-a[2][0] * s4 + a[2][1] * s2 - a[2][3] * s0) * inv;
    r.m[3][0] = (-a[1][0] * c3 + a[1][1] * c1 - a[1][2] * c0) * inv;
    r.m[3][1] = (a[0][0] * c3 - a[0][1] * c1 + a[0][2] * c0) * inv;
    r.m[3][2] = (-a[3][0] * s3 + a[3][1] * s1 - a[3][2] * s0) * inv;
    r.m[3][3] = (a[2][0] * s3 - a[2][1] * s1 + a[2][2] * s0) * inv;
    return r;
}

Matrix4 Matrix4::GetInverse2() const {
    Matrix4 a = *this;
    int indxc[4] = {0, 0, 0, 0};
    int indxr[4] = {0, 0, 0, 0};
    int ipiv[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        float big = 0.0f;
        int irow = -1;
        int icol = -1;
        for (int j = 0; j < 4; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 0; k < 4; ++k) {
                if (ipiv[k] == 0) {
                    // Ties go to the element met later.
                    if (std::fabs(a.m[j][k]) >= big) {
                        big = std::fabs(a.m[j][k]);
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return Matrix4();
                }
            }
        }
        if (irow < 0) return Matrix4();
        if (++ipiv[icol] > 1) return Matrix4();
        if (irow != icol)
            for (int l = 0; l < 4; ++l) std::swap(a.m[irow][l], a.m[icol][l]);
        indxr[i] = irow;
        indxc[i] = icol;
        if (a.m[icol][icol] == 0.0f) return Matrix4();
        float pivinv = 1.0f / a.m[icol][icol];
        a.m[icol][icol] = 1.0f;
        for (int l = 0; l < 4; ++l) a.m[icol][l] *= pivinv;
        for (int ll = 0; ll < 4; ++ll) {
            if (ll == icol) continue;
            float dum = a.m[ll][icol];
            a.m[ll][icol] = 0.0f;
            for (int l = 0; l < 4; ++l) a.m[ll][l] -= a.m[icol][l] * dum;
        }
    }
    for (int l = 3; l >= 0; --l)
        if (indxr[l] != indxc[l])
            for (int k = 0; k < 4; ++k) std::swap(a.m[k][indxr[l]], a.m[k][indxc[l]]);
    return a;
}

Matrix4 Matrix4::GetFastInverse() const {
    float s = 1.0f / (m[0][0] * m[0][0] + m[0][1] * m[0][1] + m[0][2] * m[0][2]);
    Matrix4 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i] * s;
    for (int i = 0; i < 3; ++i) r.m[i][3] = 0.0f;
    r.m[3][3] = 1.0f;
    for (int j = 0; j < 3; ++j)
        r.m[3][j] = -(m[3][0] * r.m[0][j] + m[3][1] * r.m[1][j] + m[3][2] * r.m[2][j]);
    return r;
}

Matrix4 Matrix4::GetTranspose() const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
    return r;
}

float Matrix4::Det() const {
    return MinorsOf(m).Det();
}

bool Matrix4::IsIdentity(float tolerance) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (!(std::fabs(m[i][j] - (i == j ? 1.0f : 0.0f)) < tolerance)) return false;
    return true;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
    return r;
}

Matrix4 Matrix4::operator+(const Matrix4& o) const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[i][j] + o.m[i][j];
    return r;
}

Matrix4 Matrix4::operator-(const Matrix4& o) const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[i][j] - o.m[i][j];
    return r;
}

Matrix4 Matrix4::operator*(float s) const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[i][j] * s;
    return r;
}

Vector3 TransformPoint(const Vector3& v, const Matrix4& m) {
    return Vector3(v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0) + m(3, 0),
                   v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1) + m(3, 1),
                   v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2) + m(3, 2));
}

Vector3 TransformDirection(const Vector3& v, const Matrix4& m) {
    return Vector3(v.x * m(0, 0) + v.y * m(1, 0) + v.z * m(2, 0),
                   v.x * m(0, 1) + v.y * m(1, 1) + v.z * m(2, 1),
                   v.x * m(0, 2) + v.y * m(1, 2) + v.z * m(2, 2));
}

Matrix4& MatrixScaling(Matrix4& out, float s) {
    return MatrixScaling(out, s, s, s);
}

Matrix4& MatrixScaling(Matrix4& out, float sx, float sy, float sz) {
    out.Identity();
    out(0, 0) = sx;
    out(1, 1) = sy;
    out(2, 2) = sz;
    return out;
}

Matrix4& MatrixRotation(Matrix4& out, const Quaternion& q) {
    SetRotationBlock(out, q);
    return out;
}

Matrix4& MatrixTranslation(Matrix4& out, const Vector3& t) {
    out.Identity();
    SetTranslationRow(out, t);
    return out;
}

Matrix4& MatrixTransformation(Matrix4& out, float s, const Quaternion& q, const Vector3& t) {
    return MatrixTransformation(out, Vector3(s, s, s), q, t);
}

Matrix4& MatrixTransformation(Matrix4& out, const Vector3& s, const Quaternion& q, const Vector3& t) {
    Matrix4 scale;
    Matrix4 rot;
    MatrixScaling(scale, s.x, s.y, s.z);
    SetRotationBlock(rot, q);
    out = scale * rot;
    SetTranslationRow(out, t);
    return out;
}

Matrix4& MatrixTransformation(Matrix4& out, const Vector3& s, const Vector3& t) {
    MatrixScaling(out, s.x, s.y, s.z);
    SetTranslationRow(out, t);
    return out;
}

Matrix4& MatrixTransformation(Matrix4& out, const Quaternion& q, const Vector3& t) {
    SetRotationBlock(out, q);
    SetTranslationRow(out, t);
    return out;
}

Matrix4& MatrixPerspectiveLH(Matrix4& out, float w, float h, float zn, float zf) {
    out.Zero();
    out(0, 0) = 2.0f * zn / w;
    out(1, 1) = 2.0f * zn / h;
    out(2, 2) = zf / (zf - zn);
    out(2, 3) = 1.0f;
    out(3, 2) = -zn * zf / (zf - zn);
    return out;
}

Matrix4& MatrixPerspectiveFovLH(Matrix4& out, float fovY, float aspect, float zn, float zf) {
    float yScale = static_cast<float>(1.0 / std::tan(static_cast<double>(fovY) * 0.5));
    out.Zero();
    out(0, 0) = yScale / aspect;
    out(1, 1) = yScale;
    out(2, 2) = zf / (zf - zn);
    out(2, 3) = 1.0f;
    out(3, 2) = -zn * zf / (zf - zn);
    return out;
}

Matrix4& MatrixOrthographicLH(Matrix4& out, float w, float h, float zn, float zf) {
    out.Zero();
    out(0, 0) = 2.0f / w;
    out(1, 1) = 2.0f / h;
    out(2, 2) = 1.0f / (zf - zn);
    out(3, 2) = -zn / (zf - zn);
    out(3, 3) = 1.0f;
    return out;
}

Matrix4& MatrixOrthographicOffCenterLH(Matrix4& out, float l, float r, float b, float t, float zn, float zf) {
    out.Zero();
    out(0, 0) = 2.0f / (r - l);
    out(1, 1) = 2.0f / (t - b);
    out(2, 2) = 1.0f / (zf - zn);
    out(3, 0) = -(r + l) / (r - l);
    out(3, 1) = -(t + b) / (t - b);
    out(3, 2) = -zn / (zf - zn);
    out(3, 3) = 1.0f;
    return out;
}

Matrix4& MatrixPerspectiveRH(Matrix4& out, float w, float h, float zn, float zf) {
    MatrixPerspectiveLH(out, w, h, zn, zf);
    out(2, 2) = zf / (zn - zf);
    out(2, 3) = -1.0f;
    out(3, 2) = zn * zf / (zn - zf);
    return out;
}

Matrix4& MatrixPerspectiveFovRH(Matrix4& out, float fovY, float aspect, float zn, float zf) {
    MatrixPerspectiveFovLH(out, fovY, aspect, zn, zf);
    out(2, 2) = zf / (zn - zf);
    out(2, 3) = -1.0f;
    out(3, 2) = zn * zf / (zn - zf);
    return out;
}

Matrix4& MatrixOrthographicRH(Matrix4& out, float w, float h, float zn, float zf) {
    MatrixOrthographicLH(out, w, h, zn, zf);
    out(2, 2) = 1.0f / (zn - zf);
    out(3, 2) = zn / (zn - zf);
    return out;
}

Matrix4& MatrixOrthographicOffCenterRH(Matrix4& out, float l, float r, float b, float t, float zn, float zf) {
    MatrixOrthographicOffCenterLH(out, l, r, b, t, zn, zf);
    out(2, 2) = 1.0f / (zn - zf);
    out(3, 2) = zn / (zn - zf);
    return out;
}

namespace {

Matrix4& LookAt(Matrix4& out, const Vector3& eye, const Vector3& z, const Vector3& up) {
    Vector3 x = up.Cross(z).Normalized();
    Vector3 y = z.Cross(x);
    out.Identity();
    out(0, 0) = x.x;
    out(0, 1) = y.x;
    out(0, 2) = z.x;
    out(1, 0) = x.y;
    out(1, 1) = y.y;
    out(1, 2) = z.y;
    out(2, 0) = x.z;
    out(2, 1) = y.z;
    out(2, 2) = z.z;
    out(3, 0) = -x.Dot(eye);
    out(3, 1) = -y.Dot(eye);
    out(3, 2) = -z.Dot(eye);
    return out;
}

}  // namespace

Matrix4& MatrixLookAtLH(Matrix4& out, const Vector3& eye, const Vector3& at, const Vector3& up) {
    return LookAt(out, eye, (at - eye).Normalized(), up);
}

Matrix4& MatrixLookAtRH(Matrix4& out, const Vector3& eye, const Vector3& at, const Vector3& up) {
    return LookAt(out, eye, (eye - at).Normalized(), up);
}

Matrix4& MatrixCameraFacing(Matrix4& out, const Quaternion& camera) {
    SetRotationBlock(out, camera * Quaternion::kBackward);
    return out;
}

Matrix4& MatrixCameraFacingY(Matrix4& out, const Quaternion& camera) {
    Vector3 f = Vector3::Forward * camera;
    Vector3 u = Vector3::Up * camera;
    Vector3 r = f.Cross(u).Normalized();
    float s = r.x * r.x + r.z * r.z;
    float n = s < 1e-20f ? 1.0f : 1.0f / std::sqrt(s);
    SetRows3(out, r, Vector3(0.0f, 1.0f, 0.0f), Vector3(-r.z * n, 0.0f, r.x * n));
    return out;
}

Matrix4& MatrixCameraFacingLocalY(Matrix4& out, const Quaternion& camera, const Quaternion& object) {
    Vector3 f = Vector3::Forward * camera;
    Vector3 u = Vector3::Up * object;
    Vector3 r = f.Cross(u).Normalized();
    SetRows3(out, r, u, r.Cross(u).Normalized());
    return out;
}
