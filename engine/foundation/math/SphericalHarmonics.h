#pragma once

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"

// Second-order spherical harmonics: nine coefficients in the order constant, y, z, x, xy, yz,
// 3z^2 - 1, xz, x^2 - y^2.

// Adds a light of intensity a from the unit direction d; b blends the band weights (b = 0 gives
// the clamped-cosine weights).
void SHProjectDirection(float sh[9], const Vector3& d, float a, float b);
void SHProjectDirectionalLight(Color sh[9], const Vector3& d, const Color& color, float b);
// Least-squares colour of a unit light from d, removed from the set.
void SHExtractDirection(Color sh[9], const Vector3& d, Color& out);
// Direction from the band-1 luminances, then extraction as SHExtractDirection.
void SHExtractDominantDirection(Color sh[9], Vector3& d, Color& out);
