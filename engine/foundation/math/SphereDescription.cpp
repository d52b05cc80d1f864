#include "foundation/math/Sphere.h"
#include "reflection/MetaDescribe.h"

void Sphere::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Sphere>(d, {}, META_MEMBER(Sphere, mCenter, 0), META_MEMBER(Sphere, mRadius, 0));
}
