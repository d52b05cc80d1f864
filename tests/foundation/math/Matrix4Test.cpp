#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/Matrix4.h"
#include "foundation/math/Transform.h"

namespace {

void ExpectNearMatrix(const Matrix4& a, const Matrix4& b, float tol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a(r, c), b(r, c), tol) << "element " << r << "," << c;
}

void ExpectNearVec(const Vector3& a, const Vector3& b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
}

// Depth after the division by w of the point (0, 0, z, 1).
float ProjectedDepth(const Matrix4& m, float z) {
    float depth = z * m(2, 2) + m(3, 2);
    float w = z * m(2, 3) + m(3, 3);
    return depth / w;
}

Matrix4 RigidTransform() {
    Matrix4 m;
    MatrixTransformation(m, Quaternion(Vector3(1, 2, 3).Normalized(), 0.8f), Vector3(4, -5, 6));
    return m;
}

}  // namespace

TEST(Matrix4, RowVectorConventionAndRotation) {
    Matrix4 r;
    MatrixRotation(r, Quaternion::kUp);
    ExpectNearVec(TransformDirection(Vector3(0, 1, 0), r), Vector3(0, 0, 1), 1e-6f);

    // The matrix of q rotates as the quaternion does.
    Quaternion q(Vector3(-0.2f, 0.9f, 0.4f).Normalized(), 2.1f);
    MatrixRotation(r, q);
    Vector3 v(1.5f, -0.5f, 2.0f);
    ExpectNearVec(TransformDirection(v, r), v * q, 1e-5f);

    // Applying A first and then B is A * B.
    Matrix4 t;
    MatrixTranslation(t, Vector3(1, 2, 3));
    ExpectNearVec(TransformPoint(v, r * t), v * q + Vector3(1, 2, 3), 1e-5f);

    Matrix4 s;
    MatrixTransformation(s, Vector3(2, 3, 4), q, Vector3(1, 1, 1));
    ExpectNearVec(TransformPoint(v, s), Vector3(3, -1.5f, 8) * q + Vector3(1, 1, 1), 1e-5f);
}

TEST(Matrix4, ThreeInversesOfARigidTransformAgree) {
    Matrix4 m = RigidTransform();
    Matrix4 a = m.GetInverse();
    Matrix4 b = m.GetInverse2();
    Matrix4 c = m.GetFastInverse();
    ExpectNearMatrix(a, b, 1e-5f);
    ExpectNearMatrix(a, c, 1e-5f);
    EXPECT_TRUE((m * a).IsIdentity(1e-5f));
    EXPECT_TRUE((m * b).IsIdentity(1e-5f));
    EXPECT_TRUE((m / m).IsIdentity(1e-5f));
    ExpectNearMatrix(~m, a, 0.0f);

    // A uniformly scaled rigid transform still inverts quickly.
    Matrix4 scaled;
    MatrixTransformation(scaled, 2.5f, Quaternion(Vector3::Up, 0.3f), Vector3(1, 0, -2));
    ExpectNearMatrix(scaled.GetFastInverse(), scaled.GetInverse(), 1e-5f);
}

TEST(Matrix4, GeneralInverseNeedsPivoting) {
    // A zero on the diagonal makes elimination without pivoting fail.
    Matrix4 m;
    m.Zero();
    m(0, 1) = 2;
    m(1, 0) = 3;
    m(2, 3) = 1;
    m(3, 2) = 4;
    m(3, 0) = 1;
    EXPECT_NE(m.Det(), 0.0f);
    EXPECT_TRUE((m * m.GetInverse2()).IsIdentity(1e-6f));
    EXPECT_TRUE((m * m.GetInverse()).IsIdentity(1e-6f));
}

TEST(Matrix4, SingularMatricesInvertToTheIdentity) {
    Matrix4 zeroRow = RigidTransform();
    for (int c = 0; c < 4; ++c) zeroRow(1, c) = 0;
    Matrix4 twoEqualRows = RigidTransform();
    for (int c = 0; c < 4; ++c) twoEqualRows(2, c) = twoEqualRows(0, c);
    Matrix4 nan = RigidTransform();
    nan(0, 0) = std::nanf("");
    for (const Matrix4* m : {&zeroRow, &twoEqualRows}) {
        EXPECT_TRUE(m->GetInverse().IsIdentity(1e-30f));
        EXPECT_TRUE(m->GetInverse2().IsIdentity(1e-30f));
    }
    EXPECT_TRUE(nan.GetInverse().IsIdentity(1e-30f));
    Matrix4 zero;
    zero.Zero();
    EXPECT_TRUE(zero.GetInverse2().IsIdentity(1e-30f));
}

TEST(Matrix4, DeterminantTransposeAndIdentityTest) {
    Matrix4 s;
    MatrixScaling(s, 2, 3, 4);
    EXPECT_FLOAT_EQ(s.Det(), 24.0f);
    EXPECT_NEAR(RigidTransform().Det(), 1.0f, 1e-5f);

    Matrix4 m = RigidTransform();
    Matrix4 t = m.GetTranspose();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_EQ(t(r, c), m(c, r));

    Matrix4 id;
    EXPECT_TRUE(id.IsIdentity(1e-6f));
    EXPECT_FALSE((id * 1.00001f).IsIdentity(1e-6f));
    ExpectNearMatrix(id + id - id, id, 0.0f);
}

TEST(Matrix4, PerspectiveMapsNearToZeroAndFarToOne) {
    Matrix4 lh, rh;
    MatrixPerspectiveFovLH(lh, 1.0f, 16.0f / 9.0f, 0.5f, 100.0f);
    EXPECT_NEAR(ProjectedDepth(lh, 0.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(lh, 100.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(lh(1, 1), 1.0f / std::tan(0.5f), 1e-6f);
    EXPECT_NEAR(lh(0, 0), lh(1, 1) * 9.0f / 16.0f, 1e-6f);

    MatrixPerspectiveFovRH(rh, 1.0f, 1.0f, 0.5f, 100.0f);
    EXPECT_NEAR(ProjectedDepth(rh, -0.5f), 0.0f, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(rh, -100.0f), 1.0f, 1e-6f);

    MatrixPerspectiveLH(lh, 2.0f, 1.0f, 1.0f, 10.0f);
    EXPECT_NEAR(ProjectedDepth(lh, 1.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(ProjectedDepth(lh, 10.0f), 1.0f, 1e-6f);
    MatrixPerspectiveRH(rh, 2.0f, 1.0f, 1.0f, 10.0f);
    EXPECT_NEAR(ProjectedDepth(rh, -10.0f), 1.0f, 1e-6f);
}

TEST(Matrix4, OrthographicProjections) {
    Matrix4 m;
    MatrixOrthographicOffCenterLH(m, -2, 6, -1, 3, 1, 5);
    ExpectNearVec(TransformPoint(Vector3(-2, -1, 1), m), Vector3(-1, -1, 0), 1e-6f);
    ExpectNearVec(TransformPoint(Vector3(6, 3, 5), m), Vector3(1, 1, 1), 1e-6f);
    MatrixOrthographicOffCenterRH(m, -2, 6, -1, 3, 1, 5);
    ExpectNearVec(TransformPoint(Vector3(6, 3, -5), m), Vector3(1, 1, 1), 1e-6f);
    MatrixOrthographicLH(m, 4, 2, 1, 5);
    ExpectNearVec(TransformPoint(Vector3(2, -1, 5), m), Vector3(1, -1, 1), 1e-6f);
    MatrixOrthographicRH(m, 4, 2, 1, 5);
    ExpectNearVec(TransformPoint(Vector3(2, -1, -1), m), Vector3(1, -1, 0), 1e-6f);
}

TEST(Matrix4, LookAt) {
    Matrix4 m;
    MatrixLookAtLH(m, Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0));
    EXPECT_TRUE(m.IsIdentity(1e-7f));

    // The eye goes to the origin and the target onto +Z (LH) or -Z (RH).
    Vector3 eye(3, 2, -4), at(-1, 0, 5);
    float dist = (at - eye).Length();
    MatrixLookAtLH(m, eye, at, Vector3::Up);
    ExpectNearVec(TransformPoint(eye, m), Vector3::Zero, 1e-5f);
    ExpectNearVec(TransformPoint(at, m), Vector3(0, 0, dist), 1e-5f);
    MatrixLookAtRH(m, eye, at, Vector3::Up);
    ExpectNearVec(TransformPoint(at, m), Vector3(0, 0, -dist), 1e-5f);
}

TEST(Matrix4, CameraFacing) {
    Quaternion cam(Vector3::Up, 0.6f);
    Matrix4 m, expected;
    MatrixCameraFacing(m, cam);
    MatrixRotation(expected, cam * Quaternion::kBackward);
    ExpectNearMatrix(m, expected, 0.0f);

    // Turning about world Y: row 1 stays up and row 2 is horizontal.
    Quaternion pitched = Quaternion(Vector3::Up, 0.6f) * Quaternion(Vector3::Left, 0.4f);
    MatrixCameraFacingY(m, pitched);
    EXPECT_EQ(m(1, 0), 0.0f);
    EXPECT_EQ(m(1, 1), 1.0f);
    EXPECT_EQ(m(2, 1), 0.0f);
    EXPECT_NEAR(m(2, 0) * m(2, 0) + m(2, 2) * m(2, 2), 1.0f, 1e-5f);
    EXPECT_EQ(m(3, 3), 1.0f);

    Quaternion object(Vector3::Forward, 0.3f);
    MatrixCameraFacingLocalY(m, pitched, object);
    ExpectNearVec(Vector3(m(1, 0), m(1, 1), m(1, 2)), Vector3::Up * object, 1e-6f);
}

TEST(Transform, CompositionAndInverseMapping) {
    Transform parent(Quaternion(Vector3::Up, 0.9f), Vector3(1, 2, 3));
    Transform local(Quaternion(Vector3::Left, -0.4f), Vector3(0.5f, 0, -1));
    Transform world = parent * local;
    Vector3 p(0.3f, 0.7f, -0.2f);
    ExpectNearVec(world.TransformPoint(p), parent.TransformPoint(local.TransformPoint(p)), 1e-5f);
    ExpectNearVec(parent.InverseTransformPoint(parent.TransformPoint(p)), p, 1e-5f);

    EXPECT_EQ(Transform::kZero.mRot, Quaternion(0, 0, 0, 0));
    EXPECT_EQ(Transform::kIdentity.mRot, Quaternion::kIdentity);
}

TEST(Transform, TextForm) {
    Transform t(Quaternion(0, 0, 0, 1), Vector3(1, 2, 3));
    EXPECT_EQ(t.ToString(), "0.000000,0.000000,0.000000,1.000000|1.000000,2.000000,3.000000");

    Transform read;
    read.FromString("0.5,0.5,0.5,0.5|4,5");
    EXPECT_EQ(read.mRot, Quaternion(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(read.mTrans, Vector3(4, 5, 5));

    // Without a bar, or with the bar first, nothing is read.
    for (const char* text : {"1,2,3,4", "|1,2,3"}) {
        Transform same = t;
        same.FromString(text);
        EXPECT_EQ(same.mRot, t.mRot) << text;
        EXPECT_EQ(same.mTrans, t.mTrans) << text;
    }
}
