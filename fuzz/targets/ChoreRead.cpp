// Reads arbitrary bytes as a ".chore" meta stream into a chore, writes what was read in the engine's own
// form and reads that back. Damaged input must give a failed read and an empty chore, never a crash, a
// hang, an allocation sized by an unchecked count or an agent naming a resource the chore lacks.
#include <cstddef>
#include <cstdint>

#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "FuzzSupport.h"
#include "resource/address/ResourceAddress.h"

namespace {

MetaOpResult SerializeChore(Chore& chore, MetaStream& stream) {
    MetaOpResult result = PerformMetaOperation(&chore, eMetaOpSerializeAsync, nullptr, &stream);
    if (result == eMetaOpResultSuccess) result = PerformMetaOperation(&chore, eMetaOpSerializeMain, nullptr, &stream);
    return result;
}

// Whatever was read, the chore is whole: every agent's indices name resources it has.
void CheckWhole(Chore& chore) {
    Check(chore.mNumResources == chore.GetNumResources());
    Check(chore.mNumAgents == chore.GetNumAgents());
    for (int a = 0; a < chore.GetNumAgents(); ++a) {
        Ptr<ChoreAgent> agent = chore.GetAgent(a);
        for (int i = 0; i < agent->GetNumResources(); ++i)
            Check(chore.GetResource(agent->GetResourceID(i)) != nullptr);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = StartPropertySetReading();
    (void)ready;
    MetaStream in;
    if (!AttachInput(in, "fuzz.chore", data, size)) return 0;
    Chore chore;
    const MetaOpResult read = SerializeChore(chore, in);
    Check(in.GetPos() <= in.GetSize());
    if (read != eMetaOpResultSuccess) {
        Check(chore.GetNumResources() == 0 && chore.GetNumAgents() == 0);
        return 0;
    }
    CheckWhole(chore);
    chore.SetLength(0.0f);

    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return 0;
    const MetaOpResult written = SerializeChore(chore, out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file || written != eMetaOpResultSuccess) return 0;
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Chore copy;
    Check(SerializeChore(copy, again) == eMetaOpResultSuccess);
    Check(copy.GetNumResources() == chore.GetNumResources());
    Check(copy.GetNumAgents() == chore.GetNumAgents());
    CheckWhole(copy);
    return 0;
}
