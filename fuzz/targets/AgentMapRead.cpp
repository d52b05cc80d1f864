// Reads arbitrary bytes as a stored agent map or, when the first byte is odd, as a stored actor-to-agent
// mapper (the rest of the input is the meta stream). Stored counts beyond what the bytes can hold must fail
// before anything is made from them; never a crash, a hang or an allocation the input does not justify. A map
// that reads answers its lookups and checksum, and writes and reads back with the same checksum; a mapper
// that reads answers its queries.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example inputs there (a leading 0 or 1
// byte chooses the type).
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "acting/ActorAgentMapper.h"
#include "acting/AgentMap.h"

namespace {

template <class T>
void WriteTypedSeed(const char* folder, const char* name, T& object, char kind, uint64_t cut) {
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(object, result);
    if (!file) return;
    std::string bytes = StreamBytes(file);
    if (bytes.empty()) return;
    if (cut != 0 && cut < bytes.size()) bytes.resize(static_cast<size_t>(cut));
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << kind << bytes;
}

void WriteAgentMapSeeds(const char* folder) {
    AgentMap map;
    map.MapActorToAgent("BOB", "Bob");
    map.MapModelToAgent("bob.d3dmesh", "Bob");
    map.MapGuideToAgent("bob.style", "Bob");
    map.MapGuideToAgent("bob-body.style", "Bob");
    map.MapStyleIdleToAgent("idle-BODY.prop", "Bob");
    map.MapActorToAgent("", "Ann");
    WriteTypedSeed(folder, "amap_two", map, 0, 0);
    WriteTypedSeed(folder, "amap_cut", map, 0, 90);
    ActorAgentMapper mapper;
    mapper.SetActorAgentMapping("BOB", "Bob");
    mapper.mActionActors.insert(String("Narrator"));
    WriteTypedSeed(folder, "aam_one", mapper, 1, 0);
    WriteTypedSeed(folder, "aam_cut", mapper, 1, 60);
}

void QueryMap(const AgentMap& map) {
    const String bob("bob");
    for (const auto& [key, entry] : map.maAgents) {
        Check(map.FindAgentMapEntryCaseInsensitive(entry.mzName) != nullptr);
        map.AgentToFaceOldStyleGuide(entry.mzName);
        map.AgentToBodyOldStyleGuide(entry.mzName);
        map.AgentToFaceStyleIdle(entry.mzName);
        map.AgentToBodyStyleIdle(entry.mzName);
        // Every enumeration ends: one answer per member at most.
        size_t steps = 0;
        String model = map.AgentToModel(entry.mzName, nullptr);
        while (!model.empty() && steps++ <= entry.mazModels.size())
            model = map.AgentToModel(entry.mzName, &model);
        Check(steps <= entry.mazModels.size() + 1);
        map.ActorToAgent(entry.mzActor);
    }
    map.ModelToAgent(bob, nullptr);
    map.GuideToAgent(bob, &bob);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            MetaClassDescription_Typed<AgentMap>::GetMetaClassDescription();
            MetaClassDescription_Typed<ActorAgentMapper>::GetMetaClassDescription();
        },
        WriteAgentMapSeeds);
    if (size == 0) return 0;
    const bool asMapper = (data[0] & 1) != 0;
    MetaStream in;
    if (!AttachInput(in, asMapper ? "fuzz.aam" : "fuzz.amap", data + 1, size - 1)) return 0;
    if (asMapper) {
        ActorAgentMapper mapper;
        if (SerializeObject(mapper, in) != eMetaOpResultSuccess) return 0;
        mapper.ActorExists("BOB");
        mapper.IsActionLineActor("Narrator");
        return 0;
    }
    AgentMap map;
    const bool read = SerializeObject(map, in) == eMetaOpResultSuccess;
    Check(map.maAgents.size() <= size);
    if (!read) return 0;
    QueryMap(map);
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(map, written);
    Check(static_cast<bool>(file) && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    AgentMap copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.GetCRC() == map.GetCRC() && copy.maAgents.size() == map.maAgents.size());
    return 0;
}
