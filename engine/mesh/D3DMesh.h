#pragma once

#include "reflection/MetaForward.h"

// A mesh (".d3dmesh"): the geometry, materials and skinning of a model. Only its description exists so far, so
// that handles to it can be named, stored and converted; the mesh subsystem fills the class in.
class D3DMesh {
public:
    static constexpr char kMetaTypeName[] = "D3DMesh";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
