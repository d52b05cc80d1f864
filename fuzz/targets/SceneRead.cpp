// Reads arbitrary bytes as a scene file (both phases), then initializes and shuts down what was read,
// writes it again and reads that back. Damaged input must give a failed read, never a crash, a hang or an
// unbounded allocation; what the engine writes must read back with the same records.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example scenes there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/SaveLoadManager.h"
#include "scene/Agent.h"
#include "scene/LocationInfo.h"
#include "scene/Scene.h"
#include "FuzzSupport.h"

namespace {

MetaOpResult ReadScene(Scene& scene, MetaStream& stream) {
    const MetaOpResult result = PerformMetaOperation(&scene, eMetaOpSerializeAsync, nullptr, &stream);
    if (result == eMetaOpResultSuccess) PerformMetaOperation(&scene, eMetaOpSerializeMain, nullptr, &stream);
    return result;
}

int CountRecords(const Scene& scene) {
    int count = 0;
    for (Scene::AgentInfo* info = scene.mAgentList.GetHead(); info != nullptr;
         info = LinkedList<Scene::AgentInfo, 0>::Next(info))
        ++count;
    return count;
}

void WriteSceneReadSeeds(const char* folder) {
    Scene empty;
    empty.mName = "s";
    WriteBothPhasesSeedFile(folder, "empty", empty);

    Scene room;
    room.mName = "room";
    room.mbHidden = true;
    room.mReferencedScenes.Push_Back(HandleLock<Scene>(String("below.scene")));
    const char* names[] = {"room", "Chair", "CHAIR", "Ghost"};
    for (const char* name : names) {
        auto* info = new Scene::AgentInfo();
        info->mAgentName = name;
        info->mAgentNameSymbol = Symbol(name);
        info->InitializeSceneKeys();
        info->mAgentSceneProps.SetKeyValue<float>(Symbol("Weight"), 2.5f);
        if (std::string(name) == "Ghost") info->mAgentSceneProps.SetKeyValue<bool>(Scene::kSceneTransientKey, true);
        room.mAgentList.PushBack(info);
        if (room.mAgentInfoSet.Find(info->mAgentNameSymbol.mCrc64) == nullptr) room.mAgentInfoSet.Insert(*info);
    }
    WriteBothPhasesSeedFile(folder, "room_four_records", room);
}

// Each input starts from an empty object cache: what one run's agents left there goes with it.
void ResetCache() {
    SaveLoadManager::ClearRuntimeProperties(true);
    StopObjectCache();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
}

void Start() {
    StartPropertySetReading();
    MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(Start, WriteSceneReadSeeds);
    struct Reset {
        ~Reset() { ResetCache(); }
    } reset;
    MetaStream in;
    if (!AttachInput(in, "fuzz.scene", data, size)) return 0;
    Scene scene;
    if (ReadScene(scene, in) != eMetaOpResultSuccess) return 0;
    const int records = CountRecords(scene);
    Check(records <= static_cast<int>(size));

    // What was read runs: its agents are made and freed again.
    scene.Initialize();
    Check(scene.mbActive);
    scene.Shutdown();
    Check(!scene.mbActive && Scene::msActiveSceneList.GetHead() == nullptr);

    Ptr<DataStream> file = WriteBothPhases(scene);
    Check(static_cast<bool>(file));
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Scene copy;
    Check(ReadScene(copy, again) == eMetaOpResultSuccess);
    Check(CountRecords(copy) == CountRecords(scene));
    Check(copy.mName == scene.mName && copy.mbHidden == scene.mbHidden);
    return 0;
}
