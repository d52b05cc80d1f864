// Reads arbitrary bytes as an ".ik" meta stream into an IK resource (its stored form is the target animation's
// handle), asks its length, then writes it and reads that back. Damaged input must give a failed read, never a
// crash, a hang or an unbounded allocation.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example objects there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "gamelogic/choreplay/InverseKinematics.h"
#include "reflection/MetaDefaultOperations.h"

namespace {

void WriteInverseKinematicsReadSeeds(const char* folder) {
    InverseKinematics empty;
    WriteSeedFile(folder, "empty", empty, 0);
    InverseKinematics reach;
    Handle<Animation> target;
    target = ResourceAddress(Symbol("reach.anm"));
    reach.SetTargetAnimation(target);
    WriteSeedFile(folder, "reach", reach, 0);
    WriteSeedFile(folder, "reach_cut", reach, 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartPropertySetReading, WriteInverseKinematicsReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.ik", data, size)) return 0;
    InverseKinematics ik;
    if (SerializeObject(ik, in) != eMetaOpResultSuccess) return 0;
    // No animation is cached here: the length falls back to 1.
    float length = 0.0f;
    Check(PerformMetaOperation(&ik, eMetaOpGetLength, &Meta::MetaOperation_GetLength, &length) == eMetaOpResultSuccess);
    Check(length == 1.0f);

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(ik, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    InverseKinematics copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    return 0;
}
