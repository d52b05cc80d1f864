#include "foundation/math/SphericalHarmonics.h"

namespace {

float Luminance(const Color& c) {
    return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b;
}

}  // namespace

void SHProjectDirection(float sh[9], const Vector3& d, float a, float b) {
    float k1 = (-0.16666669f * b + 0.66666669f) * (0.70588231f * a);
    float band2 = 0.25f - 0.25f * b;
    float k2 = 3.5294113f * a * band2;
    sh[0] += (0.5f * b + 1.0f) * (0.23529409f * a);
    sh[1] += d.y * k1;
    sh[2] += d.z * k1;
    sh[3] += d.x * k1;
    sh[4] += d.x * d.y * k2;
    sh[5] += d.y * d.z * k2;
    sh[7] += d.x * d.z * k2;
    sh[6] += (3.0f * d.z * d.z - 1.0f) * (0.29411766f * a * band2);
    sh[8] += (d.x * d.x - d.y * d.y) * (0.88235283f * a * band2);
}

void SHProjectDirectionalLight(Color sh[9], const Vector3& d, const Color& color, float b) {
    float k1 = -0.11764707f * b + 0.47058821f;
    float k2 = 0.88235283f - 0.88235283f * b;
    sh[0] += color * (0.11764704f * b + 0.23529409f);
    sh[1] += color * (d.y * k1);
    sh[2] += color * (d.z * k1);
    sh[3] += color * (d.x * k1);
    sh[4] += color * (d.x * d.y * k2);
    sh[5] += color * (d.y * d.z * k2);
    sh[7] += color * (d.x * d.z * k2);
    sh[6] += color * ((3.0f * d.z * d.z - 1.0f) * (0.073529415f - 0.073529415f * b));
    sh[8] += color * ((d.x * d.x - d.y * d.y) * (0.22058821f - 0.22058821f * b));
}

void SHExtractDirection(Color sh[9], const Vector3& d, Color& out) {
    const float w[9] = {0.23529409f,
                        0.47058821f * d.y,
                        0.47058821f * d.z,
                        0.47058821f * d.x,
                        0.88235283f * d.y * d.x,
                        0.88235283f * d.y * d.z,
                        0.22058824f * d.z * d.z - 0.073529415f,
                        0.88235283f * d.x * d.z,
                        0.22058821f * (d.x * d.x - d.y * d.y)};
    Color sum(0.0f, 0.0f, 0.0f, 0.0f);
    float weight = 0.0f;
    for (int i = 0; i < 9; ++i) {
        sum += sh[i] * w[i];
        weight += w[i] * w[i];
    }
    out = sum * (1.0f / weight);
    for (int i = 0; i < 9; ++i) sh[i] -= out * w[i];
}

void SHExtractDominantDirection(Color sh[9], Vector3& d, Color& out) {
    out = Color(0.0f, 0.0f, 0.0f, 0.0f);
    d = Vector3(Luminance(sh[3]), Luminance(sh[1]), Luminance(sh[2]));
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) {
        d = Vector3(0.0f, 0.0f, 1.0f);
        return;
    }
    d.Normalize();
    SHExtractDirection(sh, d, out);
}
