// Reads arbitrary bytes as a meta stream holding a dialog child set (a count, then one child record per
// child). Damaged input, a count the bytes cannot hold included, must give a failed read, never a crash, a
// hang, a leak or an allocation the input does not justify; the children read write and read back as the
// same classes with the same ids.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstdlib>

#include "DlgGraphFuzz.h"

namespace {

MetaOpResult SerializeSet(DlgChildSet& set, MetaStream& stream) {
    return DlgChildSet::MetaOperation_SerializeAsync(&set, nullptr, nullptr, &stream);
}

Ptr<DataStream> WriteSet(DlgChildSet& set) {
    return WriteDlgStream([&](MetaStream& out) { return SerializeSet(set, out) == eMetaOpResultSuccess; });
}

void WriteDlgChildSetReadSeeds(const char* folder) {
    DlgChildSetChoice set;
    set.AddChild(FuzzSampleChoice("first"));
    set.AddChild(new DlgChoicesChildPre());
    set.AddChild(new DlgChoicesChildPost());
    WriteDlgSeed(folder, "three_children", WriteSet(set));
    WriteDlgSeed(folder, "three_children_damaged", WriteSet(set), 0.6);
    // The child kinds of the conditional, sequence and parallel nodes, from their sets.
    const char* const structured[] = {"cases", "elements", "pelements"};
    int n = 0;
    for (DlgNode* node : FuzzSampleStructuredKinds()) {
        Ptr<DlgChildSet> children = node->GetPrimaryChildSet();
        if (children) WriteDlgSeed(folder, structured[n], WriteSet(*children));
        if (children && n == 1) WriteDlgSeed(folder, "elements_damaged", WriteSet(*children), 0.5);
        ++n;
        delete node;
    }
    WriteDlgSeed(folder, "huge_count", WriteDlgStream([](MetaStream& out) {
                     int32_t count = 0x7FFFFFFF;
                     out.serialize_int32(count);
                     int32_t rest = 0;
                     out.serialize_int32(rest);
                     return true;
                 }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartDlgGraphReading, WriteDlgChildSetReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.dlgchildset", data, size)) return 0;
    DlgChildSetChoice set;
    const bool read = SerializeSet(set, in) == eMetaOpResultSuccess;
    // Each child took at least its 8-byte class symbol; none is empty.
    Check(static_cast<size_t>(set.mChildren.mCapacity) * 8 <= size + 80);
    for (int i = 0; i < set.GetNumChildren(); ++i) Check(set.GetChild(i) != nullptr);
    if (!read) return 0;
    Ptr<DataStream> file = WriteSet(set);
    Check(static_cast<bool>(file));
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    DlgChildSetChoice copy;
    Check(SerializeSet(copy, again) == eMetaOpResultSuccess);
    Check(copy.GetNumChildren() == set.GetNumChildren());
    for (int i = 0; i < set.GetNumChildren(); ++i) {
        Check(copy.GetChild(i)->GetMetaClassDescription() == set.GetChild(i)->GetMetaClassDescription());
        Check(copy.GetChild(i)->GetID() == set.GetChild(i)->GetID());
    }
    return 0;
}
