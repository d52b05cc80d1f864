#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <boost/unordered_map.hpp>

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "dialog/DependencyLoader.h"
#include "dialog/DlgChild.h"
#include "dialog/DlgEntryArena.h"
#include "dialog/DlgNode.h"
#include "dialog/DlgNodeTable.h"
#include "dialog/JiraRecordManager.h"
#include "foundation/TaskOwner.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "localization/LanguageDB.h"
#include "reflection/Flags.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Dlg;
class DlgFolder;

inline void PtrModifyRefCount(DlgFolder*, int) {}

// The child kind that heads a top-level chain: a folder's children are folder children. Never executed
// itself. Its class record is filled only by RegisterClass, which the dialog manager does not call.
class DlgFolderChild : public DlgChild {
    DLG_CHILD_KIND(DlgFolderChild);
    int32_t GetClassID() const override { return DlgConstants::eChildFolderChild; }
    Ptr<DlgChildInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                         DlgObjID id) override;
    String GetTypeKeyword() const override { return DlgConstants::strKeywordChain; }
};

// A named group of top-level chains: its child set holds folder children, each heading one chain.
class DlgFolder : public DlgObjIDOwner, public DlgObjectPropsOwner, public DlgChildSet, public TaskOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgFolder";

    DlgFolder() = default;
    ~DlgFolder() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    const MetaClassDescription* GetChildDesc() const override;
    // The dialog system settings' matches.
    void GetSystemParentMatches(DlgObjectProps::PropsTypeT type, DCArray<Handle<PropertySet>>& matches) override;

    // Class flag 8; bases DlgObjIDOwner, DlgObjectPropsOwner, DlgChildSet, TaskOwner, then mName,
    // mProdReportProps.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    Symbol mName;
    PropertySet mProdReportProps;
};

// Ids hash to their low 32 bits, symbols to the low 32 bits of their CRC.
struct DlgObjIDHash {
    size_t operator()(const DlgObjID& id) const { return static_cast<uint32_t>(id.mID.mCrc64); }
};
struct DlgSymbolHash {
    size_t operator()(const Symbol& s) const { return static_cast<uint32_t>(s.mCrc64); }
};

// A visitor of a walk: called with every visited id.
class DlgWalkCallback {
public:
    virtual ~DlgWalkCallback() = default;
    virtual void Call(const DlgObjID& id) = 0;
};

// One dialog graph (resource "dlog"): the owner of every node, a list of folders whose children head the
// top-level chains, and three maps resolving node ids, node names and child owners. Nodes link to each
// other by id (mPrev, mNext, a child's mLink); the links form a tree rooted in the folders.
//
// Main thread, except while it is being read. The walks keep their working state in the dialog: a walk
// must not start another walk of the same dialog from its callback.
class Dlg : public DlgObjIDOwner, public TaskOwner {
public:
    static constexpr char kMetaTypeName[] = "Dlg";
    // mFlags: the lines live in a separate per-language database file.
    static constexpr uint32_t kPerLanguageDB = 0x4;

    explicit Dlg(bool unused = false);
    Dlg(const Dlg&) = delete;
    Dlg& operator=(const Dlg&) = delete;
    ~Dlg() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Empties the maps, destroys every node and folder; with `clearLangDB` also clears the effective
    // language database.
    void Clear(bool clearLangDB);

    Ptr<DlgFolder> CreateFolder(const Symbol& name, const DlgObjID& id, bool generateID);
    void PostCreateFolder(DlgFolder*) {}
    Ptr<DlgFolder> GetFolder(int index) const;
    // Destroys the folder and leaves its slot empty; every walk skips empty slots.
    void DeleteFolder(int index);

    // Takes ownership of `node` (appended to mNodes) and enters it in the id and name maps; false (the
    // node still the caller's) when the array cannot grow.
    bool AddNode(DlgNode* node);
    void AddNodeToLookupMaps(const Ptr<DlgNode>& node);
    void UpdateChildLookupMap();
    void AddChildToLookupMap(const DlgObjID& childID, const DlgObjID& ownerID);
    void ClearChildLookupMap() { mChildLookupMap.clear(); }
    void ApplySystemSettings();

    Ptr<DlgNode> FindNode(const DlgObjID& id) const;
    // Among nodes sharing a name, the one added first.
    Ptr<DlgNode> FindNode(const Symbol& name) const;
    bool FindChildOwner(const DlgObjID& childID, Ptr<DlgNode>& ownerNode, Ptr<DlgFolder>& ownerFolder) const;
    Ptr<DlgChild> FindChild(const DlgObjID& id) const;
    Ptr<DlgChild> FindChild(const Symbol& name) const;
    Ptr<DlgFolder> FindFolder(const DlgObjID& id, int* index) const;
    Ptr<DlgFolder> FindFolder(const String& name, int* index) const;
    Ptr<DlgFolder> FindFolderWithChain(const DlgObjID& nodeID) const;
    Ptr<DlgFolder> FindFolderWithChild(const DlgObjID& childID) const;
    const MetaClassDescription* FindObjDesc(const DlgObjID& id) const;

    DlgObjID FindIDNextObj(const DlgObjID& id) const;
    DlgObjID FindIDPreviousObj(const DlgObjID& id) const;
    // The node owning the child; null when the owner is a folder or there is none.
    DlgObjID FindIDParentObj(const DlgObjID& id) const;
    void FindIDChildObjs(const DlgObjID& id, Set<DlgObjID, DlgObjIDLess>& ids) const;
    DlgObjID FindNodeChainEnd(const DlgObjID& id) const;
    // Walks mNext from the start (a node, or a child whose chain it is) until the end (null) or the target.
    Ptr<DlgNode> FindNodeBetween(const DlgObjID& target, const DlgObjID& start, const DlgObjID& end) const;
    Ptr<DlgNode> FindNodeBetween(const DlgObjID& target, Ptr<DlgChild> head, const DlgObjID& end) const;
    Ptr<DlgChild> FindChainContainingID(const DlgObjID& id) const;
    // The first node of the folder chain from which the object is reached.
    Ptr<DlgNode> FindChainFirstNode(const DlgObjID& id) const;
    Ptr<DlgChild> FindChildToID(const DlgObjID& id) const;
    int FindNodeChainCCType(const DlgObjID& id);
    int FindChainObjCCType(const DlgObjID& id);
    // Every node reachable from the folders whose class id is `classID` (every node for an id outside 1-18).
    void CollectOrderedNodes(DCArray<Ptr<DlgNode>>& nodes, int32_t classID);
    // On success the ids from the dialog down to the target; on failure the path as it was on entry.
    bool CollectPathToID(DCArray<DlgObjID>& path, DlgObjID target) const;
    // Depth first over nodes from the start node, each node before its links (children's chains, then mNext).
    void IterateNodeChain(const DlgObjID& start, DlgWalkCallback& callback) const;
    // Depth first over nodes, children and folders; the nesting depth is readable through GetDepth.
    void IterateChain(const DlgObjID& id, DlgWalkCallback& callback);
    int GetDepth() const { return mIterateDepth; }
    // A walk callback for debugging: passes the visited object's class name (nodes), name and id to the
    // console's symbol output. Changes nothing.
    void CBDebugOutput(const DlgObjID& id) const;
    // Adds to `names` the agent of every speaker of every exchange's lines (each agent once; the set is not
    // emptied), through the game's actor-to-agent map; a speaker the map gives no agent adds nothing. Asking
    // an exchange for its lines makes it an empty line collection when it has none.
    void GetActorAgentNames(Set<String>& names);

    // The per-language database when flag 4 is set and it loads, else the embedded one.
    LanguageDB* GetLangDB();
    const LanguageDB* GetLangDB() const;

    // Re-points the per-language database at the file for `language` (flag 4 only) and loads it.
    void OnGameLanguageChanged(const String& language);
    // Points the per-language handle (its lock moving along) at the file for `language`, made from mName;
    // true when it changed. A file name that is not a bare resource name ('/', '\', ':' or a control
    // character) empties the handle, with a console line.
    bool PointLangDBAt(const String& language);
    // OnGameLanguageChanged on every live dialog, oldest first (the "Game Language" preference's callback).
    static void SetGameLanguage(const String& language);
    static Dlg* FindDlgByLanguageDB(LanguageDB& db);
    // True unless the effective language database has bit 0 of its flags.
    bool IsValidProjectResource() const;
    static bool IsProjectResource(const Dlg* dlg) { return dlg != nullptr && dlg->IsValidProjectResource(); }
    // The first live, valid dialog with the id, as a handle to the resource its mName names.
    static Handle<Dlg> FindDlgByID(const DlgObjID& id);

    static String RDDSuffix();
    static String RDDNameFromDialogName(const String& name);
    static Symbol RDDSymbolFromDialogSymbol(const Symbol& name);

    // The live dialogs, oldest first.
    struct LiveList {
        Dlg* mpHead = nullptr;
        Dlg* mpTail = nullptr;
        int mCount = 0;
    };
    static LiveList msDlgList;

    // SerializeAsync: members, folder count and folders, node count and node records; reading rebuilds the
    // maps and refuses counts the bytes cannot hold and links that do not form a tree.
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);
    META_DECLARE_OPERATION(CollectTyped);
    META_DECLARE_OPERATION(SetObjectName);
    META_DECLARE_OPERATION(ObjectState);
    META_DECLARE_OPERATION(PreloadDependantResources);
    META_DECLARE_OPERATION(Save);
    META_DECLARE_OPERATION(AddToCache);
    // Extension "dlog", class flag 8, the 14 stored members; the eight operations.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    // The nodes of one name, in the order they were added.
    struct NodesOfName {
        Ptr<DlgNode> mFirst;
        std::vector<Ptr<DlgNode>> mMore;

        int GetSize() const { return mFirst ? 1 + static_cast<int>(mMore.size()) : 0; }
        const Ptr<DlgNode>& operator[](int index) const { return index == 0 ? mFirst : mMore[size_t(index) - 1]; }
    };
    // The nodes of the name in the order they were added; none when no node has it.
    NodesOfName GetNodesOfName(const Symbol& name) const;
    // The child map's entries come from the dialog's own arena (mMapArena), its bucket array from the
    // engine's heap; a copy of the map takes its entries from the shared pools.
    using ChildMap = boost::unordered_map<DlgObjID, DlgObjID, DlgObjIDHash, std::equal_to<DlgObjID>,
                                          DlgArenaAllocator<std::pair<const DlgObjID, DlgObjID>>>;

private:
    // Declared before the maps: made before them and destroyed after them.
    DlgEntryArena mMapArena;

public:
    DCArray<Ptr<DlgNode>> mNodes;
    DCArray<Ptr<DlgFolder>> mFolders;
    // Nodes by id (the last added of an id) and by name (the first added of a name); the later nodes of a
    // name that is not unique, with their names, in the order they were added.
    DlgNodeTable mNodeIDMap;
    DlgNodeTable mNodeNameMap;
    std::vector<std::pair<uint64_t, DlgNode*>> mRepeatedNames;
    ChildMap mChildLookupMap{ChildMap::allocator_type(&mMapArena)};
    String mName;
    int32_t mVersion = 1;
    int32_t mChronology = 0;
    DlgObjID mDefFolderID;
    LanguageDB mLangDB;
    // The per-language database (flag 4), locked while the handle names it; the preload data
    // ("<name>.preloadpackagertd").
    HandleLock<LanguageDB> mLangDBHandle;
    Flags mFlags;
    DependencyLoader<1> mDependencies;
    HandleBase mPreloadData;
    // The engine's current project id at construction.
    uint32_t mProjectID = 0;
    Symbol mResourceLocationID;
    PropertySet mProdReportProps;
    JiraRecordManager mJiraRecordManager;
    bool mbHasToolOnlyData = false;

private:
    friend class DlgWalkFriend;
    // Destroys every node and folder, leaving the maps as they are.
    void DestroyNodesAndFolders();
    // The child map's entries of the folders' children, and of one node's children.
    void EnterFolderChildren();
    void EnterNodeChildren(const DlgNode* node);
public:
    // What a load takes of each node as it reads it, while the node's memory is still in the cache: the keys
    // of its lookups, the links it makes and whether it has children. The lookups, the child map and the
    // link check then run over these flat arrays once every node is read, instead of visiting every node
    // again (a graph's nodes are far more memory than the cache keeps). The nodes are numbered by their
    // place in mNodes.
    struct ReadNodes {
        std::vector<uint64_t> mIDs;
        std::vector<uint64_t> mNames;
        // Each link's target id and the number of the node it comes from.
        std::vector<std::pair<uint64_t, int>> mLinks;
        // The nodes whose child sets may hold children (UpdateChildLookupMap's test).
        std::vector<int> mWithChildren;
        // The nodes entered in the id and name lookups so far.
        int mEntered = 0;
        // Scratch for a node's ordered child sets, and the link check's tables.
        DCArray<Ptr<DlgChildSet>> mSets;
        std::vector<int> mSlots;
        std::vector<int> mFrom;
        std::vector<char> mState;
        std::vector<int> mClimb;

        // Empties the arrays for the next load; they keep their room unless it is more than a large graph
        // needs, which is given back.
        void Reset();
    };

private:
    // Appends the node that was just read to mNodes (false, the node still the caller's, when the array
    // cannot grow) and takes its keys, links and children into `read`; the lookups are entered later, by
    // EnterReadNodes.
    bool AddReadNode(DlgNode* node, ReadNodes& read);
    // Enters the nodes `read` took and did not enter yet in the id and name lookups, in their order.
    void EnterReadNodes(ReadNodes& read);
    // UpdateChildLookupMap for a graph whose nodes `read` took, in the same order.
    void UpdateChildLookupMap(const ReadNodes& read);
    // Whether the links reachable from the folders and the nodes `read` took form a tree (no node reached
    // twice, no loop). Its tables are `read`'s.
    bool LinksFormTree(ReadNodes& read) const;
    // `opened` holds the ids the search has already gone through (each is tried once).
    bool CollectPathStep(DCArray<DlgObjID>& path, const DlgObjID& target, std::unordered_set<uint64_t>& opened) const;
    void IterateChainStep(const DlgObjID& id, DlgWalkCallback& callback, int& budget);
    int StepBudget() const { return mNodes.GetSize() + 2 * static_cast<int>(mChildLookupMap.size()) + mFolders.GetSize() + 4; }

    Dlg* mpListPrev = nullptr;
    Dlg* mpListNext = nullptr;
    int mCCTypeResult = DlgConstants::eCCUnspecified;
    int mIterateDepth = 0;
};
