// Reads arbitrary bytes as a meta stream holding a dialog graph: its members, the folders and the node
// records. Damaged input (counts the bytes cannot hold, unknown node classes, links that loop or reach a
// node twice) must give a failed read, never a crash, a hang, a leak or an allocation the input does not
// justify; a graph that reads writes and reads back with the same nodes and folders.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstdlib>
#include <string>
#include <vector>

#include "DlgGraphFuzz.h"
#include "dialog/Dlg.h"

namespace {

MetaOpResult SerializeDlg(Dlg& dlg, MetaStream& stream) {
    return PerformMetaOperation(&dlg, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

Ptr<DataStream> WriteDlg(Dlg& dlg) {
    return WriteDlgStream([&](MetaStream& out) { return SerializeDlg(dlg, out) == eMetaOpResultSuccess; });
}

// Folder F with child h heading "first" -> the sample choices node, whose choices head nothing.
void BuildSample(Dlg& dlg) {
    dlg.mName = "Sample.dlog";
    Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), DlgObjID("F"), false);
    auto* child = new DlgFolderChild();
    child->mDlgObjID = DlgObjID("h");
    child->AssignLink(DlgObjID("first"));
    folder->AddChild(child);
    auto* first = new DlgNodeCancelChoices();
    first->mDlgObjID = DlgObjID("first");
    first->mPrev = DlgObjID("h");
    first->mNext = DlgObjID("node");
    first->mFlags.mFlags = DlgNode::kPrevIsChainHead;
    dlg.AddNode(first);
    auto* node = new DlgNodeChoices();
    FuzzSampleNode(*node);
    node->mPrev = DlgObjID("first");
    node->mNext = DlgObjID();
    dlg.AddNode(node);
    dlg.UpdateChildLookupMap();
}

// Folder F with child h heading a chain of one node of every kind but the choices kinds.
void BuildEveryKind(Dlg& dlg) {
    dlg.mName = "EveryKind.dlog";
    Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), DlgObjID("F"), false);
    auto* child = new DlgFolderChild();
    child->mDlgObjID = DlgObjID("h");
    folder->AddChild(child);
    std::vector<DlgNode*> nodes = FuzzSampleKinds();
    child->AssignLink(DlgObjID("kind 0"));
    for (size_t i = 0; i < nodes.size(); ++i) {
        DlgNode* node = nodes[i];
        node->mDlgObjID = DlgObjID(("kind " + std::to_string(i)).c_str());
        node->mPrev = i == 0 ? DlgObjID("h") : DlgObjID(("kind " + std::to_string(i - 1)).c_str());
        if (i == 0) node->mFlags.mFlags |= DlgNode::kPrevIsChainHead;
        if (i + 1 < nodes.size()) node->mNext = DlgObjID(("kind " + std::to_string(i + 1)).c_str());
        dlg.AddNode(node);
    }
    dlg.UpdateChildLookupMap();
}

// Folder F with child h heading start -> conditional -> sequence -> parallel -> exit; each child of the three
// heads a chain of one text node.
void BuildStructured(Dlg& dlg) {
    dlg.mName = "Structured.dlog";
    Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), DlgObjID("F"), false);
    auto* child = new DlgFolderChild();
    child->mDlgObjID = DlgObjID("h");
    child->AssignLink(DlgObjID("start"));
    folder->AddChild(child);
    std::vector<DlgNode*> chain = FuzzSampleStructuredKinds();
    chain.insert(chain.begin(), new DlgNodeStart());
    chain.push_back(new DlgNodeExit());
    const char* const ids[] = {"start", "conditional", "sequence", "parallel", "exit"};
    for (size_t i = 0; i < chain.size(); ++i) {
        DlgNode* node = chain[i];
        node->mDlgObjID = DlgObjID(ids[i]);
        node->mName = Symbol(ids[i]);
        node->mPrev = DlgObjID(i == 0 ? "h" : ids[i - 1]);
        if (i == 0) node->mFlags.mFlags |= DlgNode::kPrevIsChainHead;
        if (i + 1 < chain.size()) node->mNext = DlgObjID(ids[i + 1]);
        dlg.AddNode(node);
        Ptr<DlgChildSet> children = node->GetPrimaryChildSet();
        for (int c = 0; children && c < children->GetNumChildren(); ++c) {
            DlgChild* head = children->GetChild(c);
            auto* text = new DlgNodeText();
            text->mDlgObjID = head->GetLink().GetID();
            text->mPrev = head->GetID();
            text->mFlags.mFlags |= DlgNode::kPrevIsChainHead;
            dlg.AddNode(text);
        }
    }
    dlg.UpdateChildLookupMap();
}

void WriteDlgReadSeeds(const char* folder) {
    Dlg empty;
    WriteDlgSeed(folder, "empty", WriteDlg(empty));
    Dlg sample;
    BuildSample(sample);
    WriteDlgSeed(folder, "sample", WriteDlg(sample));
    WriteDlgSeed(folder, "sample_damaged", WriteDlg(sample), 0.7);
    sample.FindNode(DlgObjID("node"))->mNext = DlgObjID("first");
    WriteDlgSeed(folder, "next_cycle", WriteDlg(sample));
    Dlg everyKind;
    BuildEveryKind(everyKind);
    WriteDlgSeed(folder, "every_kind", WriteDlg(everyKind));
    WriteDlgSeed(folder, "every_kind_damaged", WriteDlg(everyKind), 0.6);
    Dlg structured;
    BuildStructured(structured);
    WriteDlgSeed(folder, "structured", WriteDlg(structured));
    WriteDlgSeed(folder, "structured_damaged", WriteDlg(structured), 0.75);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartDlgGraphReading();
            MetaClassDescription_Typed<Dlg>::GetMetaClassDescription();
            MetaClassDescription_Typed<DlgFolderChild>::GetMetaClassDescription();
        },
        WriteDlgReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.dlog", data, size)) return 0;
    Dlg dlg;
    const bool read = SerializeDlg(dlg, in) == eMetaOpResultSuccess;
    // Every folder and node took at least 8 bytes.
    Check(static_cast<size_t>(dlg.mNodes.mCapacity) * 8 <= size + 80);
    Check(static_cast<size_t>(dlg.mFolders.mCapacity) * 8 <= size + 80);
    // The walks end on whatever was read.
    for (int n = 0; n < dlg.mNodes.GetSize(); ++n) {
        dlg.FindChainFirstNode(dlg.mNodes[n]->GetID());
        dlg.FindNodeChainCCType(dlg.mNodes[n]->GetID());
    }
    if (!read) return 0;
    DCArray<DlgObjID> path;
    if (dlg.mNodes.GetSize() > 0) dlg.CollectPathToID(path, dlg.mNodes[dlg.mNodes.GetSize() - 1]->GetID());
    Ptr<DataStream> file = WriteDlg(dlg);
    Check(static_cast<bool>(file));
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    Dlg copy;
    Check(SerializeDlg(copy, again) == eMetaOpResultSuccess);
    Check(copy.mNodes.GetSize() == dlg.mNodes.GetSize());
    Check(copy.mFolders.GetSize() == dlg.mFolders.GetSize());
    for (int n = 0; n < dlg.mNodes.GetSize(); ++n) {
        Check(copy.mNodes[n]->GetID() == dlg.mNodes[n]->GetID());
        Check(copy.mNodes[n]->GetMetaClassDescription() == dlg.mNodes[n]->GetMetaClassDescription());
    }
    return 0;
}
