// Reads arbitrary bytes as a meta stream holding one dialog node record (the node's class symbol, then the
// node by that class). Damaged input must give a failed record, never a crash, a hang, a leak or a node of
// a class outside the node base; a node that was read writes and reads back as the same class with the
// same ids.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstdlib>
#include <string>

#include "DlgGraphFuzz.h"

namespace {

Ptr<DataStream> WriteNode(DlgNode& node) {
    return WriteDlgStream([&](MetaStream& out) {
        return WriteHeapObjPtrToBaseAsync<DlgNode>(out, &node) == eMetaOpResultSuccess;
    });
}

void WriteDlgNodeReadSeeds(const char* folder) {
    DlgNodeChoices choices;
    FuzzSampleNode(choices);
    WriteDlgSeed(folder, "choices", WriteNode(choices));
    WriteDlgSeed(folder, "choices_damaged_early", WriteNode(choices), 0.3);
    WriteDlgSeed(folder, "choices_damaged_late", WriteNode(choices), 0.8);
    DlgNodeCancelChoices cancel;
    cancel.mCancelGroup = 3;
    WriteDlgSeed(folder, "cancel_choices", WriteNode(cancel));
    std::vector<DlgNode*> kinds = FuzzSampleKinds();
    for (DlgNode* node : FuzzSampleStructuredKinds()) kinds.push_back(node);
    for (DlgNode* node : kinds) {
        const std::string name = "kind_" + std::to_string(node->GetClassID());
        WriteDlgSeed(folder, name.c_str(), WriteNode(*node));
        delete node;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(StartDlgGraphReading, WriteDlgNodeReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.dlgnode", data, size)) return 0;
    DlgNode* node = nullptr;
    if (ReadHeapObjPtrToBaseAsync<DlgNode>(in, &node) != eMetaOpResultSuccess) {
        Check(node == nullptr);
        return 0;
    }
    Check(node != nullptr);
    const MetaClassDescription* type = node->GetMetaClassDescription();
    Check(type->IsDerivedFrom(MetaClassDescription_Typed<DlgNode>::GetMetaClassDescription()));
    DCArray<DlgObjID> ids;
    node->GetIDs(ids, true);
    Ptr<DataStream> file = WriteNode(*node);
    Check(static_cast<bool>(file));
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    DlgNode* copy = nullptr;
    Check(ReadHeapObjPtrToBaseAsync<DlgNode>(again, &copy) == eMetaOpResultSuccess && copy != nullptr);
    Check(copy->GetMetaClassDescription() == type);
    DCArray<DlgObjID> copyIds;
    copy->GetIDs(copyIds, true);
    Check(copyIds.GetSize() == ids.GetSize());
    for (int i = 0; i < ids.GetSize(); ++i) Check(copyIds[i] == ids[i]);
    delete copy;
    delete node;
    return 0;
}
