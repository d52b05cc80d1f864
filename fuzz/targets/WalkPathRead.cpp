// Reads arbitrary bytes as a meta stream holding one walk path, walks it, then writes it and reads that
// back. Damaged input (unknown or foreign segment types, counts past the data) must give a failed read with
// an empty path, never a crash, a hang or an unbounded allocation.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example paths there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "skeleton/PathSegment.h"
#include "skeleton/WalkPath.h"

namespace {

void WriteWalkPathReadSeeds(const char* folder) {
    WalkPath empty;
    WriteSeedFile(folder, "empty", empty, 0);
    WalkPath path;
    path.SetRequestedDestination(Vector3(4, 0, 6));
    path.AddSegment(new PathSegment(Vector3(0, 0, 0), Vector3(4, 0, 0)));
    path.AddSegment(new HermiteCurvePathSegment(Vector3(4, 0, 0), Vector3(4, 0, 6), Vector3(0, 0, 3),
                                                Vector3(0, 0, 3)));
    path.AddTriangle(2);
    path.AddTriangle(5);
    WriteSeedFile(folder, "two_segments", path, 0);
    WriteSeedFile(folder, "two_segments_cut", path, 80);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            // Segment types are found by the hash of their names.
            MetaClassDescription_Typed<PathSegment>::GetMetaClassDescription();
            MetaClassDescription_Typed<HermiteCurvePathSegment>::GetMetaClassDescription();
        },
        WriteWalkPathReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.walkpath", data, size)) return 0;
    WalkPath path;
    const MetaOpResult read = SerializeObject(path, in);
    if (read != eMetaOpResultSuccess) {
        Check(path.GetNumSegments() == 0);
        return 0;
    }
    Check(path.GetNumSegments() <= static_cast<int>(size));
    const float length = path.GetLength();
    path.GetPositionAlongPath(-1.0f);
    path.GetPositionAlongPath(length * 0.5f);
    path.GetPositionAlongPath(length + 1.0f);
    path.PathReachedRequestedDestination();

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(path, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    WalkPath copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.GetNumSegments() == path.GetNumSegments());
    return 0;
}
