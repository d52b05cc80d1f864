#pragma once

#include "foundation/math/BoundingBox.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"

// Overlap and containment of volumes placed by transforms (unit rotations, no scale). The
// IsContaining forms answer whether the first volume contains the second.
bool IsOverlapping(const Sphere& a, const Transform& ta, const Sphere& b, const Transform& tb);
bool IsContaining(const Sphere& a, const Transform& ta, const Sphere& b, const Transform& tb);
bool IsOverlapping(const BoundingBox& box, const Transform& tbox, const Sphere& s, const Transform& ts);
bool IsContaining(const BoundingBox& box, const Transform& tbox, const Sphere& s, const Transform& ts);
bool IsContaining(const Sphere& s, const Transform& ts, const BoundingBox& box, const Transform& tbox);
bool IsOverlapping(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb);
// Every corner of the inner box lies inside the outer box (inclusive), for any rotation.
bool IsContaining(const BoundingBox& outer, const Transform& to, const BoundingBox& inner,
                  const Transform& ti);
