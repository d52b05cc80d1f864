// Reads arbitrary bytes as the stored form of a position and of a normal vertex sample through a meta stream
// over the input, then blends and renormalises what was read. A damaged count or vertex size must give a
// refused read, never a crash or an allocation beyond the input.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example samples there (the sample
// writer's own: two positions, three normals, an empty sample).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "FuzzSupport.h"
#include "mesh/ZqVertexBufferSample.h"

namespace {

template <class Sample>
Sample VsMakeSample(std::initializer_list<float> xyz) {
    Sample sample;
    auto* data = sample._GetData();
    data->SetNumVerts(int(xyz.size() / 3));
    std::memcpy(data->mpData, xyz.begin(), xyz.size() * sizeof(float));
    return sample;
}

void WriteVertexSampleSeeds(const char* folder) {
    ZqPositionSample positions = VsMakeSample<ZqPositionSample>({1, 2, 3, 4, 5, 6});
    WriteSeedFile(folder, "two_positions", positions, 0);
    ZqNormalSample normals = VsMakeSample<ZqNormalSample>({1, 0, 0, 0, 1, 0, 0, 0, 2});
    WriteSeedFile(folder, "three_normals", normals, 0);
    ZqPositionSample empty;
    WriteSeedFile(folder, "empty", empty, 0);
}

template <class Sample>
bool VertexSampleReadOne(Sample& sample, const uint8_t* data, size_t size) {
    MetaStream stream;
    if (!AttachInput(stream, "fuzz.vertexsample", data, size)) return false;
    const MetaOpResult result = SerializeObject(sample, stream);
    if (result != eMetaOpResultSuccess) return false;
    Check(size_t(sample.GetNumVerts()) * 12 + 8 <= size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce([] { StartStoredForms(); }, WriteVertexSampleSeeds);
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
