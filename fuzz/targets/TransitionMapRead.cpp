// Reads arbitrary bytes as a ".tmap" meta stream into a transition map. Damaged input (counts the bytes
// cannot hold, broken group names and curves) must give a failed read, never a crash, a hang or an allocation
// the input does not justify; a map that reads re-times contributions through every group's curve, writes,
// and reads back with the same groups and keys.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cmath>
#include <cstdlib>

#include "FuzzSupport.h"
#include "chore/TransitionMap.h"

namespace {

void AddKey(TransitionMap::TransitionMapInfo& info, float time, float value) {
    auto* sample = info.mRemapper.mRemapKeys.mSamples.Push_Back();
    sample->mTime = time;
    sample->mValue = value;
    sample->mTangentMode = eTangentSmooth;
}

void WriteTransitionMapReadSeeds(const char* folder) {
    TransitionMap empty;
    WriteSeedFile(folder, "empty", empty, 0);
    TransitionMap map;
    TransitionMap::TransitionMapInfo& arms = map.mTransitionRemappers[String("arms")];
    AddKey(arms, 0.0f, 0.0f);
    AddKey(arms, 0.5f, 0.8f);
    AddKey(arms, 1.0f, 1.0f);
    arms.mRemapper.mRemapKeys.Update();
    TransitionMap::TransitionMapInfo& face = map.mTransitionRemappers[String("face")];
    AddKey(face, 0.0f, 0.0f);
    AddKey(face, 1.0f, 1.0f);
    face.mRemapper.mRemapKeys.Update();
    WriteSeedFile(folder, "two_groups", map, 0);
    WriteSeedFile(folder, "two_groups_truncated", map, 120);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            MetaClassDescription_Typed<TransitionMap>::GetMetaClassDescription();
        },
        WriteTransitionMapReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.tmap", data, size)) return 0;
    TransitionMap map;
    const bool read = SerializeObject(map, in) == eMetaOpResultSuccess;
    Check(in.GetPos() <= in.GetSize());
    // Every group and every key took some bytes of the input.
    Check(map.mTransitionRemappers.size() <= size);
    for (auto& [group, info] : map.mTransitionRemappers) {
        Check(static_cast<size_t>(info.mRemapper.mRemapKeys.mSamples.mCapacity) <= size + 16);
        for (float x : {0.0f, 0.25f, 1.0f, -1.0f, 2.0f, NAN}) (void)info.mRemapper.Remap(x);
    }
    if (!read) return 0;
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(map, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    TransitionMap copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.mTransitionRemappers.size() == map.mTransitionRemappers.size());
    for (auto& [group, info] : map.mTransitionRemappers) {
        auto found = copy.mTransitionRemappers.find(group);
        Check(found != copy.mTransitionRemappers.end());
        Check(found->second.mRemapper.mRemapKeys.mSamples.GetSize() == info.mRemapper.mRemapKeys.mSamples.GetSize());
    }
    return 0;
}
