// Reads arbitrary bytes as a stored light-probe resource, and as a bare block after two counts, then samples
// what was read at a few points. Bad
// counts, a block larger than the input and indices out of range must give a refused read, never a crash, a
// hang or a read outside the block.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ByteMetaStream.h"
#include "FuzzSupport.h"
#include "mesh/LightProbeData.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"

namespace {

void LightProbeSampleAll(const LightProbeData& probes) {
    LightProbeState state;
    const Vector3 points[] = {{0, 0, 0}, {0.25f, 0.25f, 0.25f}, {5, -3, 2}, {-100, 100, 0.5f}};
    for (const Vector3& p : points) {
        probes.Sample(p, state);
        Check(state.mTetrahedron < probes.mTetrahedraCount || probes.mTetrahedraCount == 0);
    }
}

// The block alone: two counts, then the block bytes, under the checks a stored read applies.
void LightProbeBlockOnly(const uint8_t* data, size_t size) {
    if (size < 8) return;
    int32_t counts[2];
    std::memcpy(counts, data, 8);
    if (counts[0] < 0 || counts[1] < 0) return;
    const int64_t bytes = LightProbeData::BlockSize(counts[0], counts[1]);
    if (static_cast<uint64_t>(bytes) > size - 8) return;
    LightProbeData probes;
    if (!probes._Allocate(counts[0], counts[1])) return;
    std::memcpy(probes.mpData, data + 8, static_cast<size_t>(bytes));
    if (probes.ValidateIndices()) LightProbeSampleAll(probes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartStoredForms();
    (void)started;
    ByteMetaStream stream(data, size);
    LightProbeData probes;
    const MetaOpResult result = PerformMetaOperation(&probes, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    if (result == eMetaOpResultSuccess) {
        Check(probes.mDataSize <= static_cast<int64_t>(size));
        Check(probes.ValidateIndices());
    } else {
        Check(probes.mpData == nullptr);
    }
    LightProbeSampleAll(probes);
    LightProbeBlockOnly(data, size);
    return 0;
}
