// Reads arbitrary bytes as a bus tree ("master.audiobus"), then writes what was read and reads that back.
// Damaged input and trees nested deeper than the limit must fail the read, never crash, hang or recurse
// without bound; what the engine writes must read back equal.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes an example tree there.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "sound/SoundBusSystem.h"

namespace {

void WriteAudioBusSeeds(const char* folder) {
    SoundBusSystem::BusHolder holder;
    SoundBusSystem::BusDescription& music = holder.masterBus.children[String("music")];
    music.fVolumedB = -6.0f;
    music.bEnableLowPass = true;
    music.fLowPassFrequencyCutoff = 900.0f;
    music.autoAssignPatternCollection.mIncludeMasks.Push_Back(String("mus_*"));
    music.children[String("stingers")].fReverbWetLeveldB = -3.0f;
    holder.masterBus.children[String("voice")].bEnableHighPass = true;
    holder.assetMap[Symbol("door.wav")] = Symbol("sfx");
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(holder, result);
    if (!file) return;
    std::ofstream(std::string(folder) + "/tree", std::ios::binary) << StreamBytes(file);
    // A chain one level deeper than the limit: refused when read.
    SoundBusSystem::BusHolder deep;
    SoundBusSystem::BusDescription* bus = &deep.masterBus;
    for (int i = 0; i <= SoundBusSystem::BusHolder::kMaxDepth; ++i) bus = &bus->children[String("b")];
    file = WriteToTempStream(deep, result);
    if (file) std::ofstream(std::string(folder) + "/too_deep", std::ios::binary) << StreamBytes(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartPropertySetReading, WriteAudioBusSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.audiobus", data, size)) return 0;
    SoundBusSystem::BusHolder holder;
    if (SerializeObject(holder, in) != eMetaOpResultSuccess) return 0;
    Check(holder.masterBus.GetDepth() <= SoundBusSystem::BusHolder::kMaxDepth);
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(holder, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    SoundBusSystem::BusHolder copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy == holder);
    return 0;
}
