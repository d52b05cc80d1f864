// Reads arbitrary bytes as a meta stream holding a dialog condition set (a count, then one condition record
// per condition) into a set that already holds conditions. Damaged input, a count the bytes cannot hold
// included, must give a failed read, never a crash, a hang, a leak, an empty entry or an allocation the
// input does not justify; the set holds only what was read, and that writes and reads back alike.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstdlib>

#include "DlgGraphFuzz.h"

namespace {

MetaOpResult SerializeSet(DlgConditionSet& set, MetaStream& stream) {
    return DlgConditionSet::MetaOperation_SerializeAsync(&set, nullptr, nullptr, &stream);
}

Ptr<DataStream> WriteSet(DlgConditionSet& set) {
    return WriteDlgStream([&](MetaStream& out) { return SerializeSet(set, out) == eMetaOpResultSuccess; });
}

void WriteDlgConditionSetReadSeeds(const char* folder) {
    DlgChoice* choice = FuzzSampleChoice("first");
    DlgConditionSet& set = *choice;
    WriteDlgSeed(folder, "three_conditions", WriteSet(set));
    WriteDlgSeed(folder, "three_conditions_damaged", WriteSet(set), 0.5);
    WriteDlgSeed(folder, "negative_count", WriteDlgStream([](MetaStream& out) {
                     int32_t count = -5;
                     out.serialize_int32(count);
                     return true;
                 }));
    delete choice;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartDlgGraphReading, WriteDlgConditionSetReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.dlgconditions", data, size)) return 0;
    DlgConditionSet set;
    set.AddCondition(new DlgConditionInput());
    set.AddCondition(new DlgConditionTime());
    const bool read = SerializeSet(set, in) == eMetaOpResultSuccess;
    Check(static_cast<size_t>(set.GetNumConditions()) * 8 <= size);
    for (int i = 0; i < set.GetNumConditions(); ++i) Check(set.GetCondition(i) != nullptr);
    if (!read) return 0;
    Ptr<DataStream> file = WriteSet(set);
    Check(static_cast<bool>(file));
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    DlgConditionSet copy;
    Check(SerializeSet(copy, again) == eMetaOpResultSuccess);
    Check(copy.GetNumConditions() == set.GetNumConditions());
    for (int i = 0; i < set.GetNumConditions(); ++i) {
        Check(copy.GetCondition(i)->GetMetaClassDescription() == set.GetCondition(i)->GetMetaClassDescription());
        Check(copy.GetCondition(i)->GetID() == set.GetCondition(i)->GetID());
    }
    return 0;
}
