// Arbitrary float bytes as the receivers, casters and cone lights of one light on a fixed view, as the
// planes a caster volume clips a box with, and as the bounds and box of an orthographic light fit. Nothing
// may crash or hang, and every result stays within its grid and its fractions within 0..1.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/math/Quaternion.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/LinearHeap.h"
#include "render/shadow/ShadowCasterVolume.h"
#include "render/shadow/ShadowContext.h"
#include "render/shadow/ShadowGrid.h"
#include "render/shadow/ShadowUtil.h"
#include "scene/Camera.h"

namespace {

// Reads floats and small counts from the input; zeros once it runs out.
struct ShadowGeometryInput {
    const uint8_t* mpData;
    size_t mSize;

    float Float() {
        float value = 0.0f;
        if (mSize >= sizeof value) {
            std::memcpy(&value, mpData, sizeof value);
            mpData += sizeof value;
            mSize -= sizeof value;
        } else {
            mSize = 0;
        }
        return value;
    }
    Vector3 Vector() {
        const float x = Float(), y = Float();
        return Vector3(x, y, Float());
    }
    int Count(int most) {
        if (mSize == 0) return 0;
        const int value = *mpData % (most + 1);
        ++mpData;
        --mSize;
        return value;
    }
};

void CheckShadowGeometryResult(const ShadowGridResult& result) {
    const int cells = result.mCellCountX * result.mCellCountY;
    const int filled = result.GetFilledCountRange(-3.4e38f, 3.4e38f);
    if (filled < 0 || filled > cells) std::abort();
    for (int i = 0; i < cells; ++i) {
        const ShadowGridResultCell& cell = result.mpCells[i];
        if (cell.mMaxZ < 0.0f) continue;
        for (float f : {cell.mRectMin.x, cell.mRectMin.y, cell.mRectMax.x, cell.mRectMax.y})
            if (!(f >= 0.0f && f <= 1.0f)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ShadowGeometryInput in{data, size};
    LinearHeap heap(0x10000);
    Camera camera;
    camera.SetHFOV(60.0f);
    camera.SetAspectRatio(16.0f / 9.0f);
    camera.SetNearClip(0.5f);
    camera.SetFarClip(200.0f);
    ShadowContext context;
    context.Initialize(heap, 20, 10, &camera);

    ShadowGrid grid;
    grid.Initialize(context);
    grid.BeginReceivers();
    for (int i = in.Count(24); i > 0; --i) {
        const Vector3 center = in.Vector();
        grid.AddReceiver(Sphere(center, in.Float()));
    }
    grid.EndReceivers();

    ShadowGridResult result;
    result.Initialize(grid, in.Vector());
    for (int i = in.Count(8); i > 0; --i) {
        const Vector3 center = in.Vector();
        Vector3 corners[8];
        for (Vector3& corner : corners) corner = in.Vector();
        result.AddCaster(center, corners);
    }
    for (int i = in.Count(4); i > 0; --i) {
        const Vector3 position = in.Vector();
        const float x = in.Float(), y = in.Float(), z = in.Float(), w = in.Float();
        result.AddCone(Transform(Quaternion(x, y, z, w), position), in.Float());
    }
    CheckShadowGeometryResult(result);

    ShadowCasterVolume volume;
    volume.mPlaneCount = in.Count(ShadowCasterVolume::kMaxPlanes);
    for (int i = 0; i < volume.mPlaneCount; ++i) {
        volume.mPlanes[i].mNormal = in.Vector();
        volume.mPlanes[i].mD = in.Float();
    }
    Vector3 corners[8];
    for (Vector3& corner : corners) corner = in.Vector();
    BoundingBox clipped;
    volume.Intersect(clipped, corners);

    Vector3 orthoMin = in.Vector(), orthoMax = in.Vector();
    float nearPlane = 0.0f, farPlane = 0.0f;
    ShadowUtil::ComputeNearAndFar(nearPlane, farPlane, orthoMin, orthoMax, corners);
    ShadowUtil::MapShadowProjectionToPixels(orthoMin, orthoMax, corners, in.Count(255) * 8);
    return 0;
}
