// Reads arbitrary bytes as the stored form of a position and of a normal vertex sample, then blends and
// renormalises what was read. A damaged count or vertex size must give a refused read, never a crash or an
// allocation beyond the input.
#include <cstddef>
#include <cstdint>

#include "ByteMetaStream.h"
#include "FuzzSupport.h"
#include "mesh/ZqVertexBufferSample.h"

namespace {

template <class Sample>
bool VertexSampleReadOne(Sample& sample, const uint8_t* data, size_t size) {
    ByteMetaStream stream(data, size);
    const MetaOpResult result = PerformMetaOperation(&sample, eMetaOpSerializeAsync, nullptr, &stream);
    if (result != eMetaOpResultSuccess) return false;
    Check(size_t(sample.GetNumVerts()) * 12 + 8 <= size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = StartStoredForms();
    (void)started;
    ZqPositionSample positions;
    if (VertexSampleReadOne(positions, data, size)) {
        ZqPositionSample blended;
        blended._GetData()->BlendAccumulate(*positions.mpData, 0.5f, 0);
        Check(blended.GetNumVerts() == positions.GetNumVerts());
    }
    ZqNormalSample normals;
    if (VertexSampleReadOne(normals, data, size)) {
        ZqNormalSample shared = normals;
        shared._GetData()->Finalize();
        Check(shared.mpData.get() != normals.mpData.get() || normals.GetNumVerts() == 0);
    }
    return 0;
}
