#pragma once
// The baked light probes of a scene (".probe"): spherical-harmonic coefficients per probe and a tetrahedral
// mesh over the probe positions. This holds its registration, its handle and the members its description
// names; the probe and tetrahedron records, their sampling and the stored form come with the light-probe
// module. docs/mesh.md, "Light-probe data".

#include <cstdint>

#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

class LightProbeData {
public:
    static constexpr char kMetaTypeName[] = "LightProbeData";

    String mName;
    int32_t mVersion = 0;
    int32_t mTetrahedraCount = 0;
    int32_t mProbeCount = 0;
    // The one allocation the probe and tetrahedron arrays are carved from; owned, never shared.
    void* mpStorage = nullptr;

    LightProbeData() = default;
    // Copies the name, the version and both counts; the copy starts without storage, so that no two objects
    // free one block.
    LightProbeData(const LightProbeData& other);
    LightProbeData& operator=(const LightProbeData&) = delete;
    ~LightProbeData();

    // SerializeAsync (74) and SetObjectName (22) belong to the light-probe module's stored form: until it is
    // built both fail with a console line naming the resource.
    static MetaOpResult MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                     const MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SetObjectName(void* obj, const MetaClassDescription* type,
                                                    const MetaMemberDescription* member, void* userData);
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
