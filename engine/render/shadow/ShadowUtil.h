#pragma once
// Fitting an orthographic light projection: the depth range of a box inside the projection's x/y bounds,
// and the snapping of the projection bounds to whole texels.
#include "foundation/math/Vector.h"

namespace ShadowUtil {
// The depth range of the box (8 light-view corners numbered 4x + 2y + z, 0 the minimum and 1 the maximum
// of each axis) where it lies strictly inside orthoMin.x < x < orthoMax.x, orthoMin.y < y < orthoMax.y.
// nearPlane = -zMax and farPlane = -zMin (the light looks down -z) are written in every case; false when
// nothing lies inside or everything inside lies at one depth.
bool ComputeNearAndFar(float& nearPlane, float& farPlane, const Vector3& orthoMin, const Vector3& orthoMax,
                       const Vector3* boxCorners);
// Grows the bounds by half a texel of a `size`-texel map on each side, then snaps both ends down to whole
// texels, so that the projection moves in texel steps. An axis whose bounds are flat or not finite (or a
// size below 1) is left as it is. `corners` is not used.
void MapShadowProjectionToPixels(Vector3& orthoMin, Vector3& orthoMax, const Vector3* corners, int size);
}  // namespace ShadowUtil
