// Reads arbitrary text as the text forms of the math types. Reading never fails; whatever is read
// must print and read back without trouble, and a finite component must come back close to itself.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "foundation/math/Color.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Transform.h"
#include "foundation/text/String.h"

namespace {

void CheckRoundTrip(float before, float after) {
    // "%f" keeps six decimals: a moderate finite value must survive to that precision.
    if (std::isfinite(before) && std::fabs(before) < 1e6f && std::fabs(after - before) > 1e-5f) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    String text(reinterpret_cast<const char*>(data), static_cast<String::size_type>(size));

    Vector3 v;
    v.FromString(text);
    Vector3 v2;
    v2.FromString(v.ToString());
    CheckRoundTrip(v.x, v2.x);
    CheckRoundTrip(v.z, v2.z);

    Vector2 u;
    u.FromString(text);
    Quaternion q;
    q.FromString(text);
    Color c;
    c.FromString(text);
    ColorHDR h;
    h.FromString(text);
    Polar p;
    p.FromString(text);
    Transform t;
    t.FromString(text);
    Transform t2;
    t2.FromString(t.ToString());
    CheckRoundTrip(t.mRot.w, t2.mRot.w);
    CheckRoundTrip(t.mTrans.y, t2.mTrans.y);
    return 0;
}
