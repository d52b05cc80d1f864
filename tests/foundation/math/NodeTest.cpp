#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "foundation/memory/GPool.h"

namespace {

const float kPi = 3.14159265f;

// A freshly allocated node, released early with Release().
struct NodeRef {
    Ptr<Node> mp = Node::Allocate();
    void Release() { mp = nullptr; }
    Node* operator->() const { return mp.get(); }
    Node* get() const { return mp.get(); }
};

struct CountingListener : NodeListener {
    int mCalls = 0;
    void OnTransformChanged() override { ++mCalls; }
};

// Removes another listener of the same node when told.
struct RemovingListener : NodeListener {
    NodeListener* mpVictim = nullptr;
    int mCalls = 0;
    void OnTransformChanged() override {
        ++mCalls;
        if (mpVictim) mpVictim->RemoveFromNode();
    }
};

void ExpectNearTransform(const Transform& a, const Transform& b, float tol) {
    float d = std::abs(a.mRot.Dot(b.mRot));
    EXPECT_NEAR(d, 1.0f, tol);
    EXPECT_NEAR(a.mTrans.x, b.mTrans.x, tol);
    EXPECT_NEAR(a.mTrans.y, b.mTrans.y, tol);
    EXPECT_NEAR(a.mTrans.z, b.mTrans.z, tol);
}

void SetLocal(Node* n, const Transform& t) {
    n->mLocalXform = t;
    n->Invalidate();
}

const Transform kParentXf(Quaternion(Vector3(0.3f, 0.9f, -0.2f).Normalized(), 1.1f), Vector3(4, -2, 7));
const Transform kChildXf(Quaternion(Vector3::Left, 0.6f), Vector3(1, 2, 3));

}  // namespace

TEST(Node, AllocateGivesAnIdentityRootFromThePool) {
    Ptr<Node> node = Node::Allocate();
    Node* raw = node.get();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->mRefCount, 1);
    EXPECT_EQ(raw->mFlags, 0u);
    EXPECT_EQ(raw->mLocalXform.mRot, Quaternion::kIdentity);
    EXPECT_EQ(raw->mGlobalXform.mTrans, Vector3::Zero);
    EXPECT_EQ(raw->mName, Symbol());
    EXPECT_EQ(raw->mpParent, nullptr);
    EXPECT_GE(Node::smMyGPool->GetBlockSize(), static_cast<int>(sizeof(Node)));
    node = nullptr;  // the last reference returns the node to the pool
}

TEST(Node, WorldTransformComposesLazily) {
    NodeRef parent, child;
    SetLocal(parent.get(), kParentXf);
    SetLocal(child.get(), kChildXf);
    child->AttachTo(parent.get(), false);
    ExpectNearTransform(child->GetWorldTransform(), kParentXf * kChildXf, 1e-6f);
    EXPECT_TRUE(child->mFlags & Node::eGlobalXformValid);

    // Moving the parent invalidates the child; the next read recomputes it.
    Transform moved(kParentXf.mRot, Vector3(0, 0, 0));
    SetLocal(parent.get(), moved);
    EXPECT_FALSE(child->mFlags & Node::eGlobalXformValid);
    ExpectNearTransform(child->GetWorldTransform(), moved * kChildXf, 1e-6f);
}

TEST(Node, AttachingUnderADescendantIsRefused) {
    NodeRef root, a, b;
    a->AttachTo(root.get(), false);
    b->AttachTo(a.get(), false);
    EXPECT_FALSE(b->ValidateAttachment(a.get()));
    EXPECT_FALSE(a->ValidateAttachment(a.get()));
    EXPECT_TRUE(a->ValidateAttachment(b.get()));

    // a under its own child b: a leaves root and stays a root.
    a->AttachTo(b.get(), false);
    EXPECT_EQ(a->mpParent, nullptr);
    EXPECT_EQ(b->mpParent, a.get());
    EXPECT_EQ(root->mpFirstChild, nullptr);
    a->AttachTo(a.get(), false);
    EXPECT_EQ(a->mpParent, nullptr);
}

TEST(Node, KeepWorldKeepsTheWorldTransform) {
    NodeRef parent, child;
    SetLocal(parent.get(), kParentXf);
    SetLocal(child.get(), kChildXf);

    NodeAttachmentManager::AttachNode(child.get(), parent.get(), true);
    ExpectNearTransform(child->GetWorldTransform(), kChildXf, 1e-5f);

    // Detaching and reattaching with keepWorld restores the local transform.
    Transform local = child->mLocalXform;
    NodeAttachmentManager::UnAttachNode(child.get(), true);
    ExpectNearTransform(child->GetWorldTransform(), kChildXf, 1e-5f);
    child->AttachTo(parent.get(), true);
    ExpectNearTransform(child->mLocalXform, local, 1e-5f);

    // Without keepWorld the node moves with its new parent.
    NodeRef other;
    SetLocal(child.get(), kChildXf);
    child->UnAttach(false);
    ExpectNearTransform(child->GetWorldTransform(), kChildXf, 1e-6f);
    child->AttachTo(parent.get(), false);
    ExpectNearTransform(child->GetWorldTransform(), kParentXf * kChildXf, 1e-6f);
}

TEST(Node, InvalidationNotifiesListenersOnce) {
    NodeRef parent, child;
    child->AttachTo(parent.get(), false);
    CountingListener onParent, onChild;
    parent->AddListener(&onParent);
    child->AddListener(&onChild);

    parent->Invalidate();  // already stale: nobody is told
    EXPECT_EQ(onParent.mCalls, 0);

    parent->GetWorldTransform();
    parent->Invalidate();
    parent->Invalidate();
    EXPECT_EQ(onParent.mCalls, 1);
    EXPECT_EQ(onChild.mCalls, 0);  // the child's transform was not valid

    child->GetWorldTransform();
    parent->Invalidate();
    EXPECT_EQ(onParent.mCalls, 2);
    EXPECT_EQ(onChild.mCalls, 1);
}

TEST(Node, ListenersAreAddedOnceAndMayRemoveEachOtherDuringAPass) {
    NodeRef node, other;
    CountingListener a, b;
    node->AddListener(&a);
    node->AddListener(&b);
    node->AddListener(&a);  // moved to the head, once
    EXPECT_EQ(node->mpFirstListener, &a);
    EXPECT_EQ(a.mpNext, &b);
    EXPECT_EQ(b.mpNext, nullptr);

    other->AddListener(&b);  // moves from node to other
    EXPECT_EQ(a.mpNext, nullptr);
    EXPECT_EQ(b.mpNode, other.get());
    EXPECT_EQ(node->RemoveListener(&b), &b);  // not node's: left alone
    EXPECT_EQ(b.mpNode, other.get());

    // The first listener removes the second while the pass runs: the second is not told.
    RemovingListener remover;
    CountingListener victim;
    NodeRef n;
    n->AddListener(&victim);
    n->AddListener(&remover);
    remover.mpVictim = &victim;
    n->GetWorldTransform();
    n->Invalidate();
    EXPECT_EQ(remover.mCalls, 1);
    EXPECT_EQ(victim.mCalls, 0);
    EXPECT_EQ(victim.mpNode, nullptr);

    {
        CountingListener scoped;
        n->AddListener(&scoped);
    }  // its destructor unlinks it
    EXPECT_EQ(n->mpFirstListener, &remover);
}

TEST(Node, DestroyingAParentLeavesChildrenAsRoots) {
    NodeRef parent, c1, c2;
    SetLocal(parent.get(), kParentXf);
    SetLocal(c1.get(), kChildXf);
    c1->AttachTo(parent.get(), false);
    c2->AttachTo(parent.get(), false);
    CountingListener onParent, onChild;
    parent->AddListener(&onParent);
    c1->AddListener(&onChild);
    c1->GetWorldTransform();

    parent.Release();
    EXPECT_EQ(c1->mpParent, nullptr);
    EXPECT_EQ(c2->mpParent, nullptr);
    EXPECT_EQ(c1->mpNextSibling, nullptr);
    EXPECT_EQ(onChild.mCalls, 1);
    EXPECT_EQ(onParent.mpNode, nullptr);  // dropped without notification
    EXPECT_EQ(onParent.mCalls, 0);
    // The local transform now places the child relative to the world.
    ExpectNearTransform(c1->GetWorldTransform(), kChildXf, 1e-6f);
}

namespace {
// An attachment that counts its destructions.
struct NodeTracked {
    static constexpr char kMetaTypeName[] = "NodeTest::NodeTracked";
    int* mpCount = nullptr;
    NodeTracked() = default;
    explicit NodeTracked(int* c) : mpCount(c) {}
    ~NodeTracked() {
        if (mpCount) ++*mpCount;
    }
};
}  // namespace

TEST(Node, DestroyingAChildUnlinksItAndFreesOwnedObjects) {
    using Tracked = NodeTracked;
    int destroyed = 0;
    NodeRef parent;
    {
        NodeRef a, b, c;
        a->AttachTo(parent.get(), false);
        b->AttachTo(parent.get(), false);
        c->AttachTo(parent.get(), false);
        b->AddObjData(new Tracked(&destroyed), Symbol("tag"));
        EXPECT_NE(b->GetObjData<Tracked>(Symbol("tag"), false), nullptr);
        EXPECT_EQ(b->GetObjData<int>(Symbol("tag"), false), nullptr);  // typed
        b.Release();
        EXPECT_EQ(destroyed, 1);
        EXPECT_EQ(parent->mpFirstChild, c.get());
        EXPECT_EQ(c->mpNextSibling, a.get());
        EXPECT_EQ(a->mpPrevSibling, c.get());
    }
    EXPECT_EQ(parent->mpFirstChild, nullptr);
}

TEST(Node, InsertChildPutsANodeBetweenParentAndChildren) {
    NodeRef p, a, b, n;
    a->AttachTo(p.get(), false);
    b->AttachTo(p.get(), false);  // p's children: b, a
    p->InsertChild(n.get());
    EXPECT_EQ(p->mpFirstChild, n.get());
    EXPECT_EQ(n->mpNextSibling, nullptr);
    EXPECT_EQ(a->mpParent, n.get());
    EXPECT_EQ(b->mpParent, n.get());
    EXPECT_EQ(n->mpFirstChild, a.get());  // reversed order
    EXPECT_EQ(a->mpNextSibling, b.get());
}

TEST(Node, FindChildAndIsMyChild) {
    NodeRef root, a, b, deep;
    root->mName = Symbol("root");
    a->mName = Symbol("arm");
    b->mName = Symbol("arm");
    deep->mName = Symbol("hand");
    a->AttachTo(root.get(), false);
    b->AttachTo(root.get(), false);  // root's children: b, a
    deep->AttachTo(a.get(), false);

    EXPECT_EQ(root->FindChild(Symbol("root")), root.get());
    EXPECT_EQ(root->FindChild(Symbol("hand")), deep.get());
    EXPECT_EQ(root->FindChild(Symbol("arm")), b.get());
    EXPECT_EQ(root->FindChild(Symbol("leg")), nullptr);
    // From a child the search covers its later siblings: b finds a's hand.
    EXPECT_EQ(b->FindChild(Symbol("hand")), deep.get());
    EXPECT_EQ(a->FindChild(Symbol("arm")), a.get());

    EXPECT_TRUE(root->IsMyChild(deep.get()));
    EXPECT_FALSE(a->IsMyChild(b.get()));  // b was attached later: it comes before a
    EXPECT_TRUE(b->IsMyChild(a.get()));
}

TEST(Node, LookAt) {
    NodeRef parent, n;
    SetLocal(parent.get(), Transform(Quaternion(Vector3::Up, kPi / 2), Vector3(10, 0, 0)));
    n->AttachTo(parent.get(), false);
    n->LookAt(Vector3(10, 0, -5));  // the target is taken into the turned parent's space
    Vector3 forward = Vector3::Forward * n->GetWorldTransform().mRot;
    Vector3 expected = (Vector3(10, 0, -5) - n->GetWorldTransform().mTrans).Normalized();
    EXPECT_NEAR(forward.x, expected.x, 1e-5f);
    EXPECT_NEAR(forward.y, expected.y, 1e-5f);
    EXPECT_NEAR(forward.z, expected.z, 1e-5f);

    n->mLocalXform.mRot = Quaternion(Vector3::Up, 1.0f);
    n->LookAt(n->GetWorldTransform().mTrans);  // the node's own position
    EXPECT_EQ(n->mLocalXform.mRot, Quaternion::kIdentity);
}

TEST(Node, SetWorldQuaternionUnderATurnedParent) {
    NodeRef parent, n, child;
    SetLocal(parent.get(), Transform(Quaternion(Vector3::Up, kPi / 2), Vector3(10, 0, 0)));
    n->AttachTo(parent.get(), false);
    child->AttachTo(n.get(), false);
    (void)child->GetWorldTransform();

    const Quaternion wanted(Vector3::Right, 0.5f);
    n->SetWorldQuaternion(wanted);
    const Quaternion world = n->GetWorldTransform().mRot;
    EXPECT_NEAR(world.x, wanted.x, 1e-6f);
    EXPECT_NEAR(world.y, wanted.y, 1e-6f);
    EXPECT_NEAR(world.z, wanted.z, 1e-6f);
    EXPECT_NEAR(world.w, wanted.w, 1e-6f);
    // The position stays; the children see the new rotation.
    EXPECT_NEAR(n->GetWorldTransform().mTrans.x, 10.0f, 1e-6f);
    EXPECT_EQ(child->mFlags & Node::eGlobalXformValid, 0u);

    // Without a parent the rotation is taken as it is, not normalized.
    NodeRef root;
    root->SetWorldQuaternion(Quaternion(0, 0, 0, 2));
    EXPECT_EQ(root->mLocalXform.mRot, Quaternion(0, 0, 0, 2));
}
