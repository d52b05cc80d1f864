// Reads arbitrary bytes as a stored light-probe resource: as a whole ".probe" meta stream (the compact layout,
// or the older layout whose arrays the missing-member handler collects: the harness serves the older
// layout's version record), as bare members and block, and as a bare block after two counts; then samples
// what was read at a few points. Bad counts, a block larger than the input, arrays that do not match and
// indices out of range must give a refused read, never a crash, a hang or a read outside the block; what
// was read writes compact and reads back the same block.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example resources there.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "ByteMetaStream.h"
#include "FuzzSupport.h"
#include "mesh/LightProbeData.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "../../tests/materials/LightProbeTestSupport.h"

namespace {

void LightProbeSampleAll(const LightProbeData& probes) {
    LightProbeState state;
    const Vector3 points[] = {{0, 0, 0}, {0.25f, 0.25f, 0.25f}, {5, -3, 2}, {-100, 100, 0.5f}, {0.5f, 0.25f, -2}};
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

// The input as a whole stored resource; a resource read writes compact and reads back the same block.
void LightProbeStored(const uint8_t* data, size_t size) {
    MetaStream in;
    if (!AttachInput(in, "fuzz.probe", data, size)) return;
    LightProbeData probes;
    const MetaOpResult read = SerializeObject(probes, in);
    if (read != eMetaOpResultSuccess) {
        Check(probes.mpData == nullptr && probes.mTetrahedraCount == 0);
        LightProbeSampleAll(probes);
        return;
    }
    Check(probes.ValidateIndices());
    Check(probes.mDataSize == LightProbeData::BlockSize(probes.mTetrahedraCount, probes.mProbeCount));
    LightProbeSampleAll(probes);

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(probes, written);
    Check(file && written == eMetaOpResultSuccess && probes.mVersion == 1);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    LightProbeData copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.mDataSize == probes.mDataSize);
    Check(probes.mDataSize == 0 || std::memcmp(copy.mpData, probes.mpData, size_t(probes.mDataSize)) == 0);
}

void WriteLightProbeSeeds(const char* folder) {
    LightProbeData empty;
    WriteSeedFile(folder, "stored_empty", empty, 0);
    LightProbeData probes;
    probes.mName = "room.probe";
    Check(probetest::MakeProbeFixture(probes));
    WriteSeedFile(folder, "stored_three_cells", probes, 0);
    probes.mpTetrahedra[0].mNeighbourIndex[1] = 7;  // written as it is; the read refuses it
    WriteSeedFile(folder, "stored_neighbour_out_of_range", probes, 0);
    const auto writeLegacy = [folder](const char* name, probetest::LegacyProbes& legacy) {
        const std::vector<uint8_t> bytes = probetest::WriteLegacyProbeFile(legacy);
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    probetest::LegacyProbes legacy;
    probetest::MakeLegacyFixture(legacy);
    writeLegacy("legacy_three_cells", legacy);
    legacy.mHullRays.SetSize(2);
    writeLegacy("legacy_fewer_hull_rays", legacy);
}

void StartLightProbeReading() {
    StartStoredForms();
    DataStreamFactory::Initialize();
    // Files the older layout's version record, which the locator then serves.
    probetest::LegacyProbes legacy;
    Check(!probetest::WriteLegacyProbeFile(legacy).empty());
    SerializedVersionInfo::SetVersLocator(&serialization_test::LocateInFiles);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartLightProbeReading, WriteLightProbeSeeds);
    LightProbeStored(data, size);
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
