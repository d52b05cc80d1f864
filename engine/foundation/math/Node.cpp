#include "foundation/math/Node.h"

#include "foundation/memory/GPool.h"
#include "foundation/memory/MemoryPools.h"

static_assert(sizeof(Node) == MemoryPools::kNodeBlockSize,
              "the Node class pool's block size must be the size of Node");

GPool* const Node::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eNode);

namespace {

Node* FindInSiblingList(Node* n, const Symbol& name) {
    for (; n; n = n->mpNextSibling) {
        if (n->mName == name) return n;
        if (Node* found = FindInSiblingList(n->mpFirstChild, name)) return found;
    }
    return nullptr;
}

bool IsInSiblingList(const Node* n, const Node* target) {
    for (; n; n = n->mpNextSibling)
        if (n == target || IsInSiblingList(n->mpFirstChild, target)) return true;
    return false;
}

}  // namespace

NodeListener::~NodeListener() {
    RemoveFromNode();
}

void NodeListener::RemoveFromNode() {
    if (mpNode) mpNode->RemoveListener(this);
}

Ptr<Node> Node::Allocate() {
    return Ptr<Node>(new Node());
}

void* Node::operator new(size_t size) noexcept {
    if (size > static_cast<size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "Node");
}

void Node::operator delete(void* block) noexcept {
    if (block) smMyGPool->Free(block);
}

Node::~Node() {
    if (mpParent) {
        Unlink();
        Invalidate();
    }
    while (Node* child = mpFirstChild) {
        child->Unlink();
        child->Invalidate();
    }
    for (NodeListener* l = mpFirstListener; l;) {
        NodeListener* next = l->mpNext;
        l->mpNode = nullptr;
        l->mpNext = nullptr;
        l = next;
    }
    mpFirstListener = nullptr;
    mpNotifyNext = nullptr;
    mpAgent = nullptr;
    FreeOwnedObjects();
}

void PtrModifyRefCount(Node* node, int delta) {
    node->mRefCount += delta;
    if (node->mRefCount == 0) delete node;
}

const Transform& Node::GetWorldTransform() const {
    if (!(mFlags & eGlobalXformValid)) CalcGlobalPosAndQuat();
    return mGlobalXform;
}

void Node::CalcGlobalPosAndQuat() const {
    if (mpParent)
        mGlobalXform = mpParent->GetWorldTransform() * mLocalXform;
    else
        mGlobalXform = mLocalXform;
    mFlags |= eGlobalXformValid;
    smWorldTransformChanges.fetch_add(1, std::memory_order_relaxed);
}

void Node::Invalidate() {
    if (!(mFlags & eGlobalXformValid)) return;
    mFlags &= ~eGlobalXformValid;
    smWorldTransformChanges.fetch_add(1, std::memory_order_relaxed);

    // A listener may remove itself or another listener of this node while it is told; removal
    // moves the cursor past the removed entry. A nested pass on this node keeps its own cursor.
    NodeListener* outerCursor = mpNotifyNext;
    for (NodeListener* l = mpFirstListener; l; l = mpNotifyNext) {
        mpNotifyNext = l->mpNext;
        l->OnTransformChanged();
    }
    mpNotifyNext = outerCursor;

    for (Node* child = mpFirstChild; child;) {
        Node* next = child->mpNextSibling;
        child->Invalidate();
        child = next;
    }
}

void Node::LinkUnder(Node* parent) {
    mpParent = parent;
    mpPrevSibling = nullptr;
    mpNextSibling = parent->mpFirstChild;
    if (mpNextSibling) mpNextSibling->mpPrevSibling = this;
    parent->mpFirstChild = this;
}

void Node::Unlink() {
    if (!mpParent) return;
    if (mpPrevSibling)
        mpPrevSibling->mpNextSibling = mpNextSibling;
    else
        mpParent->mpFirstChild = mpNextSibling;
    if (mpNextSibling) mpNextSibling->mpPrevSibling = mpPrevSibling;
    mpPrevSibling = nullptr;
    mpNextSibling = nullptr;
    mpParent = nullptr;
}

bool Node::IsAncestorOf(const Node* n) const {
    for (const Node* p = n ? n->mpParent : nullptr; p; p = p->mpParent)
        if (p == this) return true;
    return false;
}

void Node::AttachTo(Node* parent, bool keepWorld) {
    if (!parent || parent == mpParent) return;
    if (mpParent) UnAttach(keepWorld);
    if (parent == this || IsAncestorOf(parent)) return;

    Transform savedWorld;
    if (keepWorld) savedWorld = GetWorldTransform();

    LinkUnder(parent);
    Invalidate();

    if (keepWorld) {
        const Transform& parentWorld = parent->GetWorldTransform();
        Quaternion toParent = parentWorld.mRot.Conjugate();
        mLocalXform.mTrans = (savedWorld.mTrans - parentWorld.mTrans) * toParent;
        Invalidate();
        mLocalXform.mRot = toParent * savedWorld.mRot;
        Invalidate();
    }
}

void Node::UnAttach(bool keepWorld) {
    if (!mpParent) return;
    Transform savedWorld;
    if (keepWorld) savedWorld = GetWorldTransform();
    Unlink();
    if (!keepWorld) {
        Invalidate();
        return;
    }
    mLocalXform.mTrans = savedWorld.mTrans;
    Invalidate();
    mLocalXform.mRot = savedWorld.mRot;
    Invalidate();
}

void Node::InsertChild(Node* n) {
    if (!n || n == this) return;
    while (Node* c = mpFirstChild) {
        c->Unlink();
        c->Invalidate();
        if (c != n && !c->IsAncestorOf(n)) {
            c->LinkUnder(n);
            c->Invalidate();
        }
    }
    if (n->mpParent == this) return;
    if (n->mpParent) {
        n->Unlink();
        n->Invalidate();
    }
    if (!n->IsAncestorOf(this)) {
        n->LinkUnder(this);
        n->Invalidate();
    }
}

bool Node::ValidateAttachment(const Node* n) const {
    return n != this && !(n && n->IsAncestorOf(this));
}

Node* Node::FindChild(const Symbol& name) {
    if (mName == name) return this;
    if (Node* found = FindInSiblingList(mpFirstChild, name)) return found;
    return FindInSiblingList(mpNextSibling, name);
}

bool Node::IsMyChild(const Node* n) const {
    return n == this || IsInSiblingList(mpFirstChild, n) || IsInSiblingList(mpNextSibling, n);
}

void Node::LookAt(const Vector3& target) {
    Vector3 local = target;
    if (mpParent) local = mpParent->GetWorldTransform().InverseTransformPoint(target);
    Vector3 d = (local - mLocalXform.mTrans).Normalized();
    mLocalXform.mRot = Quaternion::kIdentity;
    mLocalXform.mRot.SetDirection(d);
    Invalidate();
}

void Node::SetWorldQuaternion(const Quaternion& q) {
    mLocalXform.mRot = mpParent ? mpParent->GetWorldTransform().mRot.Conjugate() * q : q;
    Invalidate();
}

void Node::AddListener(NodeListener* listener) {
    if (!listener) return;
    if (listener->mpNode) listener->mpNode->RemoveListener(listener);
    listener->mpNext = mpFirstListener;
    mpFirstListener = listener;
    listener->mpNode = this;
}

NodeListener* Node::RemoveListener(NodeListener* listener) {
    NodeListener** link = &mpFirstListener;
    while (*link && *link != listener) link = &(*link)->mpNext;
    if (*link) {
        if (mpNotifyNext == listener) mpNotifyNext = listener->mpNext;
        *link = listener->mpNext;
        listener->mpNode = nullptr;
        listener->mpNext = nullptr;
    }
    return listener;
}
