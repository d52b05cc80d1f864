#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "foundation/math/ObjOwner.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"

class Agent;
class GPool;
class MetaClassDescription;
class Node;

// Told when the world transform of the node it listens to becomes stale.
class NodeListener {
public:
    NodeListener() = default;
    NodeListener(const NodeListener&) = delete;
    NodeListener& operator=(const NodeListener&) = delete;
    // Unlinks the listener from its node.
    virtual ~NodeListener();
    virtual void OnTransformChanged() {}

    void RemoveFromNode();

    Node* mpNode = nullptr;
    NodeListener* mpNext = nullptr;
};

// Transform node of the scene graph: a local transform relative to the parent and a lazily
// recomputed world transform. Children form a doubly linked list, newest first.
class Node : public ObjOwner {
public:
    enum : uint32_t {
        eGlobalXformValid = 1u,  // bit 0 of mFlags: mGlobalXform is current
    };

    static constexpr char kMetaTypeName[] = "Node";
    // No members: a node is described so that records embedding one can name it (NodeDescription.cpp).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // The node pool ("Node"), one node-sized block per node.
    static GPool* const smMyGPool;

    // A new root node from the pool, held by the one reference the returned pointer owns. Null when
    // the pool has no memory.
    static Ptr<Node> Allocate();

    Node() = default;
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    // Leaves the parent (listeners are told), turns the children into roots (keeping their local
    // transforms), drops the listeners without notifying them, and frees the owned objects.
    ~Node();

    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // The world transform, recomputed first when bit 0 of mFlags is clear.
    const Transform& GetWorldTransform() const;
    // Counts every node's world transform going stale (Invalidate) or being computed: while the count
    // stays, no world transform has changed or is about to, so a cache of world transforms can tell it is
    // current without reading a node.
    static uint64_t WorldTransformChanges() { return smWorldTransformChanges.load(std::memory_order_relaxed); }
    // Recomputes the world transform unconditionally (a stale parent is refreshed first).
    void CalcGlobalPosAndQuat() const;
    // Marks the world transform stale, tells the listeners once and invalidates the children;
    // nothing happens when it is stale already.
    void Invalidate();

    // Attaching below this node or one of its descendants leaves the node detached.
    void AttachTo(Node* parent, bool keepWorld);
    void UnAttach(bool keepWorld);
    // Puts n between this node and all its current children.
    void InsertChild(Node* n);
    // True when attaching n below this node makes no cycle.
    bool ValidateAttachment(const Node* n) const;
    // Depth-first search from this node, its descendants, then its later siblings.
    Node* FindChild(const Symbol& name);
    bool IsMyChild(const Node* n) const;
    // Turns the local rotation towards a world-space target (no roll); identity when the target
    // is at the node's position.
    void LookAt(const Vector3& target);
    // Sets the local rotation so that the world rotation becomes q (the parent's world rotation, brought up
    // to date first, is taken as unit length), then invalidates.
    void SetWorldQuaternion(const Quaternion& q);
    // Agents are not reference counted: the node does not own its agent.
    void SetAgent(Agent* agent) { mpAgent = agent; }

    void AddListener(NodeListener* listener);
    NodeListener* RemoveListener(NodeListener* listener);

    Symbol mName;
    mutable uint32_t mFlags = 0;
    Transform mLocalXform;
    mutable Transform mGlobalXform;
    int32_t mRefCount = 0;
    Agent* mpAgent = nullptr;
    Node* mpParent = nullptr;
    Node* mpFirstChild = nullptr;
    Node* mpPrevSibling = nullptr;
    Node* mpNextSibling = nullptr;
    NodeListener* mpFirstListener = nullptr;

private:
    static constinit inline std::atomic<uint64_t> smWorldTransformChanges{0};

    void LinkUnder(Node* parent);
    void Unlink();
    bool IsAncestorOf(const Node* n) const;

    // The listener Invalidate notifies next, kept current when listeners are removed during a pass.
    NodeListener* mpNotifyNext = nullptr;
};

// Ptr<Node> counting: the node is destroyed, back to its pool, when the count reaches 0.
void PtrModifyRefCount(Node* node, int delta);

// The one entry through which engine code attaches and detaches nodes.
struct NodeAttachmentManager {
    static void AttachNode(Node* child, Node* parent, bool keepWorld) { child->AttachTo(parent, keepWorld); }
    static void UnAttachNode(Node* node, bool keepWorld) { node->UnAttach(keepWorld); }
};
