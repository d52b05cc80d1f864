#include "acting/ActorAgentMapper.h"
#include "dialog/Dlg.h"

#include <algorithm>
#include <type_traits>
#include <new>
#include <vector>

#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgSystemSettings.h"
#include "localization/LanguageRegister.h"
#include "localization/LocalizationHooks.h"
#include "reflection/Console.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaClassDescription_Typed.h"

VH_STATIC_GROUP(24) DlgChildClassInfo DlgFolderChild::msChildInfo;
VH_STATIC_GROUP(24) DlgFolderChild DlgFolderChild::mExampleChild;

Dlg::LiveList Dlg::msDlgList;

// ---- Folder child and folder

int DlgFolderChild::RegisterClass() {
    msChildInfo.mExampleChild = &mExampleChild;
    msChildInfo.mName = Symbol("Folder Child");
    msChildInfo.mClassID = DlgConstants::eChildFolderChild;
    msChildInfo.mOwnerClassID = 20;
    return DlgChild::AppendClass(&msChildInfo);
}

Ptr<DlgChildInstance> DlgFolderChild::CreateInstance(Ptr<DlgContext>, Handle<Dlg>, WeakPtr<DlgNode>, DlgObjID) {
    return nullptr;
}

void DlgFolder::GetSystemParentMatches(DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) {
    DlgSystemSettingsMatches(Ptr<DlgFolder>(this), type, matches);
}

// ---- Construction and contents

Dlg::Dlg(bool) {
    if (const auto projectID = LocalizationHooks::Get().mpProjectID) mProjectID = static_cast<uint32_t>(projectID());
    // Appended at the tail of the live list.
    mpListPrev = msDlgList.mpTail;
    if (msDlgList.mpTail != nullptr) msDlgList.mpTail->mpListNext = this;
    else msDlgList.mpHead = this;
    msDlgList.mpTail = this;
    ++msDlgList.mCount;
}

Dlg::~Dlg() {
    // The maps go with the dialog: emptying them first would only unlink every entry and clear their
    // bucket arrays before both are freed.
    DestroyNodesAndFolders();
    if (mpListPrev != nullptr) mpListPrev->mpListNext = mpListNext;
    else msDlgList.mpHead = mpListNext;
    if (mpListNext != nullptr) mpListNext->mpListPrev = mpListPrev;
    else msDlgList.mpTail = mpListPrev;
    --msDlgList.mCount;
}

void Dlg::DestroyNodesAndFolders() {
    // The nodes a few places on are fetched while one is destroyed (PrefetchDlgNodeLines): its destructors
    // write all of its lines.
    constexpr int kAhead = 4;
    const int count = mNodes.GetSize();
    for (int i = 0; i < count; ++i) {
        if (i + kAhead < count) PrefetchDlgNodeLines<8, true>(mNodes[i + kAhead].get());
        delete mNodes[i].get();
    }
    mNodes.Clear(0);
    for (int i = 0; i < mFolders.GetSize(); ++i) delete mFolders[i].get();
    mFolders.Clear(0);
}

void Dlg::Clear(bool clearLangDB) {
    mNodeNameMap.clear();
    mNodeIDMap.clear();
    mRepeatedNames.clear();
    mChildLookupMap.clear();
    DestroyNodesAndFolders();
    if (clearLangDB) {
        if (LanguageDB* db = GetLangDB()) db->Clear();
    }
}

Ptr<DlgFolder> Dlg::CreateFolder(const Symbol& name, const DlgObjID& id, bool generateID) {
    auto* folder = new (std::nothrow) DlgFolder();
    if (folder == nullptr) return nullptr;
    if (!mFolders.Push_Back(Ptr<DlgFolder>(folder))) {
        delete folder;
        return nullptr;
    }
    if (!id.IsNull()) folder->mDlgObjID = id;
    else if (generateID) folder->mDlgObjID.Generate();
    if (name != Symbol()) folder->mName = name;
    PostCreateFolder(folder);
    return folder;
}

Ptr<DlgFolder> Dlg::GetFolder(int index) const {
    return index >= 0 && index < mFolders.GetSize() ? mFolders[index] : nullptr;
}

void Dlg::DeleteFolder(int index) {
    if (index < 0 || index >= mFolders.GetSize()) return;
    delete mFolders[index].get();
    mFolders[index] = nullptr;
}

bool Dlg::AddNode(DlgNode* node) {
    const Ptr<DlgNode> held(node);
    if (node == nullptr || !mNodes.Push_Back(held)) return false;
    AddNodeToLookupMaps(held);
    return true;
}

void Dlg::AddNodeToLookupMaps(const Ptr<DlgNode>& node) {
    if (!node) return;
    mNodeIDMap.Insert(node->GetID().mID.mCrc64, node.get(), true);
    if (!mNodeNameMap.Insert(node->mName.mCrc64, node.get(), false))
        mRepeatedNames.emplace_back(node->mName.mCrc64, node.get());
}

namespace {

// Whether UpdateChildLookupMap enters children of `node`: a node without registered sets has none to
// enter, and its class flags need not be asked.
bool NodeMayHaveChildren(const DlgNode* node) {
    return !node->GetChildSetTable().empty() && (node->GetClassFlags() & DlgNode::kClassHasChildren) != 0;
}

}  // namespace

void Dlg::EnterFolderChildren() {
    for (int f = 0; f < mFolders.GetSize(); ++f) {
        const DlgFolder* folder = mFolders[f].get();
        if (folder == nullptr) continue;
        for (int c = 0; c < folder->GetNumChildren(); ++c)
            mChildLookupMap[folder->GetChild(c)->GetID()] = folder->GetID();
    }
}

void Dlg::EnterNodeChildren(const DlgNode* node) {
    // Every child the node finds (each of its registered sets); all enter with the same owner, so the order
    // does not matter.
    for (const auto& entry : node->GetChildSetTable()) {
        const DlgChildSet* set = entry.second.get();
        if (set == nullptr) continue;
        for (int c = 0; c < set->GetNumChildren(); ++c)
            if (const DlgChild* child = set->GetChild(c)) mChildLookupMap[child->GetID()] = node->GetID();
    }
}

void Dlg::UpdateChildLookupMap() {
    EnterFolderChildren();
    for (int n = 0; n < mNodes.GetSize(); ++n)
        if (NodeMayHaveChildren(mNodes[n].get())) EnterNodeChildren(mNodes[n].get());
}

void Dlg::UpdateChildLookupMap(const ReadNodes& read) {
    EnterFolderChildren();
    for (const int n : read.mWithChildren) EnterNodeChildren(mNodes[n].get());
}

bool Dlg::AddReadNode(DlgNode* node, ReadNodes& read) {
    if (node == nullptr || !mNodes.Push_Back(Ptr<DlgNode>(node))) return false;
    const int n = mNodes.GetSize() - 1;
    read.mIDs.push_back(node->GetID().mID.mCrc64);
    read.mNames.push_back(node->mName.mCrc64);
    if (NodeMayHaveChildren(node)) read.mWithChildren.push_back(n);
    // The links of the node, in the order the link check met them when it visited the nodes.
    if (read.mSets.GetSize() != 0) read.mSets.Clear(0);
    const int reported = node->GetOrderedChildSets(read.mSets);
    const int setCount = std::min(reported, read.mSets.GetSize());
    for (int s = 0; s < setCount; ++s) {
        const DlgChildSet* set = read.mSets[s].get();
        if (set == nullptr) continue;
        for (int c = 0; c < set->GetNumChildren(); ++c) {
            const DlgObjID& target = set->GetChild(c)->mLink.GetID();
            if (!target.IsNull()) read.mLinks.emplace_back(target.mID.mCrc64, n);
        }
    }
    if (!node->mNext.GetID().IsNull()) read.mLinks.emplace_back(node->mNext.GetID().mID.mCrc64, n);
    return true;
}

void Dlg::ReadNodes::Reset() {
    // More room than this many nodes take is given back: a thread keeps no more for its next load.
    constexpr size_t kKeptNodes = 16384;
    const bool release =
        mIDs.capacity() > kKeptNodes || mLinks.capacity() > 2 * kKeptNodes || mSlots.capacity() > 4 * kKeptNodes;
    auto empty = [release](auto& array) {
        if (release)
            std::decay_t<decltype(array)>().swap(array);
        else
            array.clear();
    };
    empty(mIDs);
    empty(mNames);
    empty(mLinks);
    empty(mWithChildren);
    empty(mSlots);
    empty(mFrom);
    empty(mState);
    empty(mClimb);
    mEntered = 0;
    if (mSets.GetSize() != 0) mSets.Clear(0);
}

void Dlg::EnterReadNodes(ReadNodes& read) {
    // The tables make room for every node at once, just before they are filled, so that they are still in
    // the cache as the keys enter (made before the nodes were read, the reading pushed them out). The keys come
    // from the flat arrays: the nodes' own memory is not visited again.
    const size_t count = static_cast<size_t>(mNodes.GetSize());
    mNodeIDMap.reserve(count);
    mNodeNameMap.reserve(count);
    for (int n = read.mEntered; n < mNodes.GetSize(); ++n) {
        DlgNode* node = mNodes[n].get();
        const uint64_t name = read.mNames[static_cast<size_t>(n)];
        mNodeIDMap.Insert(read.mIDs[static_cast<size_t>(n)], node, true);
        if (!mNodeNameMap.Insert(name, node, false)) mRepeatedNames.emplace_back(name, node);
    }
    read.mEntered = mNodes.GetSize();
}

void Dlg::AddChildToLookupMap(const DlgObjID& childID, const DlgObjID& ownerID) { mChildLookupMap[childID] = ownerID; }

void Dlg::ApplySystemSettings() {
    for (int n = 0; n < mNodes.GetSize(); ++n) {
        DlgNode* node = mNodes[n].get();
        node->UpdateSystemParents();
        Set<Ptr<DlgChild>> children;
        node->FindChildren(children);
        for (const Ptr<DlgChild>& child : children) child->UpdateSystemParents();
    }
}

// ---- Lookups

Ptr<DlgNode> Dlg::FindNode(const DlgObjID& id) const {
    return mNodeIDMap.Find(id.mID.mCrc64);
}

Ptr<DlgNode> Dlg::FindNode(const Symbol& name) const {
    return mNodeNameMap.Find(name.mCrc64);
}

Dlg::NodesOfName Dlg::GetNodesOfName(const Symbol& name) const {
    NodesOfName nodes;
    nodes.mFirst = mNodeNameMap.Find(name.mCrc64);
    if (nodes.mFirst)
        for (const auto& [key, node] : mRepeatedNames)
            if (key == name.mCrc64) nodes.mMore.push_back(node);
    return nodes;
}

bool Dlg::FindChildOwner(const DlgObjID& childID, Ptr<DlgNode>& ownerNode, Ptr<DlgFolder>& ownerFolder) const {
    ownerNode = nullptr;
    ownerFolder = nullptr;
    auto it = mChildLookupMap.find(childID);
    if (it == mChildLookupMap.end()) return false;
    ownerNode = FindNode(it->second);
    if (ownerNode) return true;
    ownerFolder = FindFolder(it->second, nullptr);
    return static_cast<bool>(ownerFolder);
}

Ptr<DlgChild> Dlg::FindChild(const DlgObjID& id) const {
    Ptr<DlgNode> node;
    Ptr<DlgFolder> folder;
    if (!FindChildOwner(id, node, folder)) return nullptr;
    if (node) {
        Symbol key;
        int index = -1;
        Ptr<DlgChildSet> set = node->FindChildSetWithChild(id, key, &index);
        return set ? set->GetChild(index) : nullptr;
    }
    return folder->FindChild(id, nullptr);
}

Ptr<DlgChild> Dlg::FindChild(const Symbol& name) const {
    for (int n = 0; n < mNodes.GetSize(); ++n) {
        const DlgNode* node = mNodes[n].get();
        if ((node->GetClassFlags() & DlgNode::kClassHasChildren) == 0) continue;
        if (Ptr<DlgChild> child = node->FindChild(name)) return child;
    }
    return nullptr;
}

Ptr<DlgFolder> Dlg::FindFolder(const DlgObjID& id, int* index) const {
    for (int f = 0; f < mFolders.GetSize(); ++f) {
        if (mFolders[f] && mFolders[f]->GetID() == id) {
            if (index != nullptr) *index = f;
            return mFolders[f];
        }
    }
    return nullptr;
}

Ptr<DlgFolder> Dlg::FindFolder(const String& name, int* index) const {
    const Symbol wanted(name);
    for (int f = 0; f < mFolders.GetSize(); ++f) {
        if (mFolders[f] && mFolders[f]->mName == wanted) {
            if (index != nullptr) *index = f;
            return mFolders[f];
        }
    }
    return nullptr;
}

Ptr<DlgFolder> Dlg::FindFolderWithChain(const DlgObjID& nodeID) const {
    for (int f = 0; f < mFolders.GetSize(); ++f)
        if (mFolders[f] && mFolders[f]->FindChildWithLink(nodeID)) return mFolders[f];
    return nullptr;
}

Ptr<DlgFolder> Dlg::FindFolderWithChild(const DlgObjID& childID) const {
    for (int f = 0; f < mFolders.GetSize(); ++f)
        if (mFolders[f] && mFolders[f]->FindChild(childID, nullptr)) return mFolders[f];
    return nullptr;
}

const MetaClassDescription* Dlg::FindObjDesc(const DlgObjID& id) const {
    if (id == GetID()) return GetMetaClassDescription();
    if (Ptr<DlgNode> node = FindNode(id)) return node->GetMetaClassDescription();
    if (Ptr<DlgFolder> folder = FindFolder(id, nullptr)) return folder->GetMetaClassDescription();
    if (Ptr<DlgChild> child = FindChild(id)) return child->GetMetaClassDescription();
    return nullptr;
}

DlgObjID Dlg::FindIDNextObj(const DlgObjID& id) const {
    if (Ptr<DlgNode> node = FindNode(id)) return node->mNext.GetID();
    if (Ptr<DlgChild> child = FindChild(id)) return child->GetLink().GetID();
    return DlgObjID();
}

DlgObjID Dlg::FindIDPreviousObj(const DlgObjID& id) const {
    if (Ptr<DlgNode> node = FindNode(id)) return node->mPrev.GetID();
    return DlgObjID();
}

DlgObjID Dlg::FindIDParentObj(const DlgObjID& id) const {
    Ptr<DlgNode> node;
    Ptr<DlgFolder> folder;
    if (FindChildOwner(id, node, folder) && node) return node->GetID();
    return DlgObjID();
}

void Dlg::FindIDChildObjs(const DlgObjID& id, Set<DlgObjID, DlgObjIDLess>& ids) const {
    ids.clear();
    Ptr<DlgNode> node = FindNode(id);
    if (!node) return;
    DCArray<DlgObjID> all;
    node->GetIDs(all, false);
    for (int i = 0; i < all.GetSize(); ++i) ids.insert(all[i]);
}

DlgObjID Dlg::FindNodeChainEnd(const DlgObjID& id) const {
    Ptr<DlgNode> node = FindNode(id);
    if (!node) return DlgObjID();
    // A chain never holds more nodes than the dialog: the bound stops a damaged loop.
    for (int steps = mNodes.GetSize(); steps > 0; --steps) {
        Ptr<DlgNode> next = FindNode(node->mNext.GetID());
        if (!next) break;
        node = next;
    }
    return node->GetID();
}

Ptr<DlgNode> Dlg::FindNodeBetween(const DlgObjID& target, const DlgObjID& start, const DlgObjID& end) const {
    Ptr<DlgNode> current = FindNode(start);
    if (!current) {
        Ptr<DlgChild> child = FindChild(start);
        if (!child) return nullptr;
        current = FindNode(child->GetLink().GetID());
    }
    for (int steps = mNodes.GetSize(); current && steps > 0; --steps) {
        if (current->GetID() == end) return nullptr;
        if (current->GetID() == target) return current;
        current = FindNode(current->mNext.GetID());
    }
    return nullptr;
}

Ptr<DlgNode> Dlg::FindNodeBetween(const DlgObjID& target, Ptr<DlgChild> head, const DlgObjID& end) const {
    if (!head) return nullptr;
    Ptr<DlgNode> first = FindNode(head->GetLink().GetID());
    if (!first) return nullptr;
    return FindNodeBetween(target, first->GetID(), end);
}

Ptr<DlgChild> Dlg::FindChainContainingID(const DlgObjID& id) const {
    Ptr<DlgNode> node = FindNode(id);
    if (!node) return FindChild(id);
    for (int steps = mNodes.GetSize(); steps > 0; --steps) {
        if ((node->mFlags.mFlags & DlgNode::kPrevIsChainHead) != 0) return FindChild(node->mPrev.GetID());
        node = FindNode(node->mPrev.GetID());
        if (!node) return nullptr;
    }
    return nullptr;
}

Ptr<DlgNode> Dlg::FindChainFirstNode(const DlgObjID& id) const {
    Ptr<DlgNode> current = FindNode(id);
    if (!current) {
        Ptr<DlgFolder> folder;
        FindChildOwner(id, current, folder);
        if (!current) return nullptr;
    }
    // Each step climbs one node or one chain: more steps than objects means the links loop.
    for (int steps = StepBudget(); steps > 0; --steps) {
        if ((current->mFlags.mFlags & DlgNode::kPrevIsChainHead) == 0) {
            current = FindNode(current->mPrev.GetID());
            if (!current) return nullptr;
            continue;
        }
        Ptr<DlgNode> ownerNode;
        Ptr<DlgFolder> ownerFolder;
        if (!FindChildOwner(current->GetPrevChainHeadID(), ownerNode, ownerFolder)) return nullptr;
        if (ownerFolder) return current;
        current = ownerNode;
    }
    return nullptr;
}

Ptr<DlgChild> Dlg::FindChildToID(const DlgObjID& id) const {
    Ptr<DlgNode> node = FindNode(id);
    if (node && (node->mFlags.mFlags & DlgNode::kPrevIsChainHead) != 0) return FindChild(node->mPrev.GetID());
    for (int f = 0; f < mFolders.GetSize(); ++f)
        if (mFolders[f])
            if (Ptr<DlgChild> child = mFolders[f]->FindChildWithLink(id)) return child;
    for (int n = 0; n < mNodes.GetSize(); ++n) {
        const DlgNode* owner = mNodes[n].get();
        if ((owner->GetClassFlags() & DlgNode::kClassHasChildren) == 0) continue;
        DCArray<Ptr<DlgChildSet>> sets;
        owner->GetOrderedChildSets(sets);
        for (int s = 0; s < sets.GetSize(); ++s)
            if (Ptr<DlgChild> child = sets[s]->FindChildWithLink(id)) return child;
    }
    return nullptr;
}

// ---- Walks

void Dlg::IterateNodeChain(const DlgObjID& start, DlgWalkCallback& callback) const {
    Ptr<DlgNode> first = FindNode(start);
    if (!first) return;
    std::vector<DlgNode*> stack;
    stack.reserve(10);
    stack.push_back(first.get());
    // Every node is visited at most once in a tree: a damaged graph stops after as many visits as nodes.
    for (int visits = mNodes.GetSize(); !stack.empty() && visits > 0; --visits) {
        DlgNode* node = stack.back();
        stack.pop_back();
        callback.Call(node->GetID());
        DCArray<DlgObjID> links;
        node->GetLinks(links);
        for (int i = links.GetSize() - 1; i >= 0; --i)
            if (Ptr<DlgNode> next = FindNode(links[i])) stack.push_back(next.get());
    }
}

void Dlg::IterateChain(const DlgObjID& id, DlgWalkCallback& callback) {
    mIterateDepth = 0;
    // Each node is visited once in a tree: the budget of node visits stops a damaged graph.
    int budget = mNodes.GetSize();
    IterateChainStep(id, callback, budget);
    mIterateDepth = 0;
}

void Dlg::IterateChainStep(const DlgObjID& id, DlgWalkCallback& callback, int& budget) {
    // Depth first without recursion (a stored chain may be as long as the reader allows): the objects
    // still to visit, with their nesting depth, the next one last. An object's child sets come before its
    // successor, each set's children in order.
    struct Pending {
        DlgObjID mID;
        int mDepth;
    };
    std::vector<Pending> pending;
    pending.push_back({id, mIterateDepth});
    while (!pending.empty()) {
        const Pending current = pending.back();
        pending.pop_back();
        Ptr<DlgNode> node = FindNode(current.mID);
        // Every loop passes through nodes: a tree visits each node once.
        if (node && budget-- <= 0) continue;
        Ptr<DlgChild> child = node ? nullptr : FindChild(current.mID);
        Ptr<DlgFolder> folder = node || child ? nullptr : FindFolder(current.mID, nullptr);
        if (!node && !child && !folder) continue;
        mIterateDepth = current.mDepth;
        callback.Call(current.mID);
        if (node) pending.push_back({node->mNext.GetID(), current.mDepth});
        else if (child) pending.push_back({child->GetLink().GetID(), current.mDepth});
        DCArray<Ptr<DlgChildSet>> sets;
        if (folder) sets.Push_Back(Ptr<DlgChildSet>(folder.get()));
        else if (node) node->GetOrderedChildSets(sets);
        for (int s = sets.GetSize() - 1; s >= 0; --s)
            for (int c = sets[s]->GetNumChildren() - 1; c >= 0; --c)
                pending.push_back({sets[s]->GetChild(c)->GetID(), current.mDepth + 1});
    }
}

void Dlg::CBDebugOutput(const DlgObjID& id) const {
    ConsoleBase* console = ConsoleBase::pgCon;
    if (console == nullptr) return;
    if (Ptr<DlgNode> node = FindNode(id)) {
        Ptr<DlgNodeClassInfo> info = node->GetClassInfo();
        *console << (info ? info->mName : Symbol()) << node->mName << id.mID;
    } else if (Ptr<DlgChild> child = FindChild(id)) {
        *console << child->mName << id.mID;
    } else if (Ptr<DlgFolder> folder = FindFolder(id, nullptr)) {
        *console << folder->mName << id.mID;
    }
}

namespace {

class CCTypeWalk : public DlgWalkCallback {
public:
    explicit CCTypeWalk(const Dlg& dlg, int& result) : mDlg(dlg), mResult(result) {}
    void Call(const DlgObjID& id) override {
        Ptr<DlgNode> node = mDlg.FindNode(id);
        if (!node) return;
        const int32_t flags = node->GetClassFlags();
        if ((flags & DlgNode::kClassAction) != 0) mResult = DlgConstants::eCCAction;
        else if ((flags & DlgNode::kClassData) != 0) mResult = DlgConstants::eCCData;
    }

private:
    const Dlg& mDlg;
    int& mResult;
};

class CollectWalk : public DlgWalkCallback {
public:
    CollectWalk(const Dlg& dlg, DCArray<Ptr<DlgNode>>& out, int32_t filter) : mDlg(dlg), mOut(out), mFilter(filter) {}
    void Call(const DlgObjID& id) override {
        Ptr<DlgNode> node = mDlg.FindNode(id);
        if (!node) return;
        if (mFilter >= 1 && mFilter <= 18 && node->GetClassID() != mFilter) return;
        mOut.Push_Back(node);
    }

private:
    const Dlg& mDlg;
    DCArray<Ptr<DlgNode>>& mOut;
    int32_t mFilter;
};

}  // namespace

int Dlg::FindNodeChainCCType(const DlgObjID& id) {
    mCCTypeResult = DlgConstants::eCCUnspecified;
    CCTypeWalk walk(*this, mCCTypeResult);
    IterateNodeChain(id, walk);
    return mCCTypeResult;
}

int Dlg::FindChainObjCCType(const DlgObjID& id) {
    DlgObjID start;
    if (FindNode(id)) {
        start = id;
    } else {
        Ptr<DlgNode> ownerNode;
        Ptr<DlgFolder> ownerFolder;
        if (FindChildOwner(id, ownerNode, ownerFolder)) {
            if (ownerNode) start = ownerNode->GetID();
            else if (Ptr<DlgChild> child = ownerFolder->FindChild(id, nullptr)) start = child->GetLink().GetID();
        }
    }
    if (start.IsNull()) return DlgConstants::eCCUnspecified;
    return FindNodeChainCCType(start);
}

void Dlg::CollectOrderedNodes(DCArray<Ptr<DlgNode>>& nodes, int32_t classID) {
    nodes.Clear(0);
    CollectWalk walk(*this, nodes, classID);
    for (int f = 0; f < mFolders.GetSize(); ++f) {
        const DlgFolder* folder = mFolders[f].get();
        if (folder == nullptr) continue;
        for (int c = 0; c < folder->GetNumChildren(); ++c) IterateNodeChain(folder->GetChild(c)->GetLink().GetID(), walk);
    }
}

bool Dlg::CollectPathToID(DCArray<DlgObjID>& path, DlgObjID target) const {
    const int entry = path.GetSize();
    std::unordered_set<uint64_t> opened;
    const bool found = CollectPathStep(path, target, opened);
    if (!found && path.GetSize() > entry) path.Clear(entry);
    return found;
}

bool Dlg::CollectPathStep(DCArray<DlgObjID>& path, const DlgObjID& target, std::unordered_set<uint64_t>& opened) const {
    auto drop = [&path] { path.Clear(path.GetSize() - 1); };
    if (path.GetSize() == 0) {
        if (!path.Push_Back(GetID())) return false;
        if (GetID() == target) return true;
        for (int f = 0; f < mFolders.GetSize(); ++f) {
            const DlgFolder* folder = mFolders[f].get();
            if (folder == nullptr) continue;
            if (!path.Push_Back(folder->GetID())) break;
            if (folder->GetID() == target) return true;
            for (int c = 0; c < folder->GetNumChildren(); ++c) {
                if (!path.Push_Back(folder->GetChild(c)->GetLink().GetID())) break;
                if (CollectPathStep(path, target, opened)) return true;
                drop();
            }
            drop();
        }
        drop();
        return false;
    }
    // Depth first from the path's last id without recursion (a stored chain may be as long as the reader
    // allows). Each id on the path past the start has a frame: the range of its successors in `next`
    // (a node's children, then its successor; a child's link) and the one to try next. A frame whose
    // successors are used up takes its id off the path.
    struct Frame {
        int mBegin;
        int mEnd;
        int mAt;
    };
    std::vector<DlgObjID> next;
    std::vector<Frame> frames;
    // Opens the frame of `id`; true when it is the target. An id the search has gone through before (from
    // another folder child, another link or a loop of links) found no target then and gets no successors:
    // each node and child is tried once, and the path never holds one twice.
    auto open = [&](const DlgObjID& id) {
        if (id == target) return true;
        const int begin = static_cast<int>(next.size());
        if (opened.insert(id.mID.mCrc64).second) {
            if (Ptr<DlgNode> node = FindNode(id)) {
                DCArray<DlgObjID> candidates;
                node->GetIDs(candidates, false);
                for (int i = 0; i < candidates.GetSize(); ++i) next.push_back(candidates[i]);
                if (!node->mNext.GetID().IsNull()) next.push_back(node->mNext.GetID());
            } else if (Ptr<DlgChild> child = FindChild(id)) {
                next.push_back(child->GetLink().GetID());
            }
        }
        frames.push_back({begin, static_cast<int>(next.size()), begin});
        return false;
    };
    const int entry = path.GetSize();
    if (open(path[entry - 1])) return true;
    while (!frames.empty()) {
        Frame& top = frames.back();
        if (top.mAt == top.mEnd) {
            next.resize(static_cast<size_t>(top.mBegin));
            frames.pop_back();
            // The start's own frame leaves the path as it came.
            if (!frames.empty()) drop();
            continue;
        }
        const DlgObjID id = next[static_cast<size_t>(top.mAt++)];
        if (!path.Push_Back(id)) {
            path.Clear(entry);
            return false;
        }
        if (open(id)) return true;
    }
    return false;
}

bool Dlg::LinksFormTree(ReadNodes& read) const {
    // Every node may be the target of one link at most; then every node must be reached from a root (a
    // node nothing links to, or a folder chain), or it sits on a loop. Nodes are numbered by their place
    // in mNodes.
    const int count = mNodes.GetSize();
    // Every node was taken as it was read.
    if (read.mIDs.size() != static_cast<size_t>(count)) return false;
    // The node numbers by id: an open-addressing table over the ids' CRCs, at most half full, in two flat
    // arrays (no allocation per node).
    const std::vector<uint64_t>& ids = read.mIDs;
    size_t slotCount = 16;
    while (slotCount < 2 * static_cast<size_t>(count)) slotCount *= 2;
    const size_t mask = slotCount - 1;
    std::vector<int>& slots = read.mSlots;
    slots.assign(slotCount, -1);
    auto home = [mask](uint64_t crc) { return static_cast<size_t>((crc ^ (crc >> 29)) * 0x9E3779B97F4A7C15ull >> 32) & mask; };
    // The number of the node with that id, or -1.
    auto find = [&](uint64_t crc) {
        for (size_t i = home(crc);; i = (i + 1) & mask) {
            const int n = slots[i];
            if (n < 0 || ids[static_cast<size_t>(n)] == crc) return n;
        }
    };
    for (int n = 0; n < count; ++n) {
        const uint64_t crc = ids[static_cast<size_t>(n)];
        size_t i = home(crc);
        for (; slots[i] >= 0; i = (i + 1) & mask)
            if (ids[static_cast<size_t>(slots[i])] == crc) return false;  // two nodes share an id
        slots[i] = n;
    }
    // The one link that reaches each node: the number of the node it comes from, kFromFolder for a
    // folder child, kNoLink while none does. A second link to a node refuses the graph at once.
    constexpr int kNoLink = -2;
    constexpr int kFromFolder = -1;
    std::vector<int>& from = read.mFrom;
    from.assign(static_cast<size_t>(count), kNoLink);
    auto link = [&](uint64_t target, int source) {
        const int n = find(target);
        if (n < 0) return true;
        int& slot = from[static_cast<size_t>(n)];
        if (slot != kNoLink) return false;
        slot = source;
        return true;
    };
    for (int f = 0; f < mFolders.GetSize(); ++f) {
        const DlgFolder* folder = mFolders[f].get();
        if (folder == nullptr) continue;
        for (int c = 0; c < folder->GetNumChildren(); ++c)
            if (!link(folder->GetChild(c)->GetLink().GetID().mID.mCrc64, kFromFolder)) return false;
    }
    // The links of the nodes, taken as each was read.
    for (const auto& [target, source] : read.mLinks)
        if (!link(target, source)) return false;
    // With one link at most into every node, the nodes a root (a folder chain, or a node nothing links
    // to) does not reach are exactly those whose chain of incoming links closes on itself. Each node's
    // chain is climbed once: a climb ends at a root or at a node already known to be reached, and meeting
    // a node of the climb itself is a loop.
    enum : char { kUnknown = 0, kOnClimb = 1, kReached = 2 };
    std::vector<char>& state = read.mState;
    state.assign(static_cast<size_t>(count), kUnknown);
    std::vector<int>& climb = read.mClimb;
    climb.clear();
    for (int n = 0; n < count; ++n) {
        int at = n;
        while (at >= 0 && state[static_cast<size_t>(at)] == kUnknown) {
            state[static_cast<size_t>(at)] = kOnClimb;
            climb.push_back(at);
            at = from[static_cast<size_t>(at)];
        }
        if (at >= 0 && state[static_cast<size_t>(at)] == kOnClimb) return false;
        for (const int c : climb) state[static_cast<size_t>(c)] = kReached;
        climb.clear();
    }
    return true;
}

// ---- Language database and preload data

LanguageDB* Dlg::GetLangDB() {
    if ((mFlags.mFlags & kPerLanguageDB) != 0 && mLangDBHandle.GetObjectName().mCrc64 != 0) {
        if (LanguageDB* db = mLangDBHandle.GetObject()) return db;
    }
    return &mLangDB;
}

const LanguageDB* Dlg::GetLangDB() const { return const_cast<Dlg*>(this)->GetLangDB(); }

bool Dlg::PointLangDBAt(const String& language) {
    const String file = LanguageDB::CreateFilenameForLanguage(mName, language);
    // The name comes from stored data and a preference: it may only name a resource, never a path or a
    // location.
    if (!IsBareResourceName(file)) {
        Console_Printf("A dialog's per-language database name is not a bare resource name: no per-language "
                       "database is used\n");
        mLangDBHandle.Clear();
        return false;
    }
    const Symbol wanted(file);
    if (wanted == mLangDBHandle.GetObjectName()) return false;
    Handle<LanguageDB> target;
    target = ResourceAddress(wanted);
    mLangDBHandle.SetObject(target.GetHandleObjectInfo());
    return true;
}

void Dlg::OnGameLanguageChanged(const String& language) {
    if ((mFlags.mFlags & kPerLanguageDB) == 0) return;
    if (PointLangDBAt(language)) mLangDBHandle.GetObject();
}

void Dlg::SetGameLanguage(const String& language) {
    for (Dlg* dlg = msDlgList.mpHead; dlg != nullptr; dlg = dlg->mpListNext) dlg->OnGameLanguageChanged(language);
}

Dlg* Dlg::FindDlgByLanguageDB(LanguageDB& db) {
    for (Dlg* dlg = msDlgList.mpHead; dlg != nullptr; dlg = dlg->mpListNext)
        if (dlg->GetLangDB() == &db) return dlg;
    return nullptr;
}

bool Dlg::IsValidProjectResource() const {
    const LanguageDB* db = GetLangDB();
    return db == nullptr || (static_cast<uint32_t>(db->mFlags.mFlags) & 1u) == 0;
}

Handle<Dlg> Dlg::FindDlgByID(const DlgObjID& id) {
    for (Dlg* dlg = msDlgList.mpHead; dlg != nullptr; dlg = dlg->mpListNext) {
        if (dlg->GetID() != id || !dlg->IsValidProjectResource()) continue;
        Handle<Dlg> handle;
        handle.SetObject(ResourceAddress(Symbol(dlg->mName)), MetaClassDescription_Typed<Dlg>::GetMetaClassDescription());
        return handle;
    }
    return Handle<Dlg>();
}

String Dlg::RDDSuffix() { return String(".preloadpackagertd"); }

String Dlg::RDDNameFromDialogName(const String& name) { return name + RDDSuffix(); }

Symbol Dlg::RDDSymbolFromDialogSymbol(const Symbol& name) { return name.AsConcat(RDDSuffix().c_str()); }

void Dlg::GetActorAgentNames(Set<String>& names) {
    for (int n = 0; n < mNodes.GetSize(); ++n) {
        if (!mNodes[n] || mNodes[n]->GetClassID() != DlgConstants::eNodeExchange) continue;
        auto* exchange = dynamic_cast<DlgNodeExchange*>(mNodes[n].get());
        DlgLineCollection* lines = exchange != nullptr ? exchange->GetLineCollection() : nullptr;
        if (lines == nullptr) continue;
        for (const auto& entry : lines->mLines) {
            const String& speaker = entry.second.mLangResProxy.GetPrefix(true, false);
            if (speaker.empty()) continue;
            const String agent = ActorAgentMapper::GameActorToAgent(speaker);
            if (agent.empty()) {
                ConsoleBase::SetTags(0, "Dlg System");
                continue;
            }
            names.insert(agent);
        }
    }
}
