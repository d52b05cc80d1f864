#include <new>

#include "foundation/math/Polar.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaValueOperations.h"

namespace {

// A polar made through the record is the unit radius along the reference direction, (1, 0, 0); plain
// construction in code keeps all three zero.
void* NewPolar() { return new Polar(1.0f, 0.0f, 0.0f); }
void DeletePolar(void* obj) { delete static_cast<Polar*>(obj); }
void ConstructPolar(void* obj) { new (obj) Polar(1.0f, 0.0f, 0.0f); }
void CopyConstructPolar(void* dst, void* src) { new (dst) Polar(*static_cast<const Polar*>(src)); }
void DestroyPolar(void*) {}

constexpr MetaTypedFunctionTable kPolarTable{&NewPolar,           &DeletePolar,  &ConstructPolar,
                                             &CopyConstructPolar, &DestroyPolar, nullptr};

}  // namespace

void Polar::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<Polar>(d,
                        {.mpTypedOps = &kPolarTable},
                        META_MEMBER(Polar, mR, 0),
                        META_MEMBER(Polar, mTheta, 0),
                        META_MEMBER(Polar, mPhi, 0),
                        MetaOp{eMetaOpToString, &MetaValueOperations::ToString<Polar>},
                        MetaOp{eMetaOpFromString, &MetaValueOperations::FromString<Polar>},
                        MetaOp{eMetaOpEquivalence, &MetaValueOperations::Equivalence<Polar>});
    // clang-format on
}
