#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/memory/AllocationCount.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "gamelogic/InverseKinematicsSolver.h"

namespace {

// A chain of `bones` unit-length bones along +y from the origin, the end effector on top; records run from
// the end effector (0) to the root joint's parent (bones + 1) at the origin.
std::vector<IKNode> StraightChain(int bones, const Quaternion& parentRot = Quaternion::kIdentity) {
    std::vector<IKNode> nodes(static_cast<size_t>(bones + 2));
    IKNode& parent = nodes.back();
    parent.mGlobalRot = parentRot;
    for (int i = bones; i >= 0; --i) {
        IKNode& node = nodes[static_cast<size_t>(i)];
        // The root joint sits on its parent; every other record one unit further along its parent's y.
        node.mLocalPos = i == bones ? Vector3(0.0f, 0.0f, 0.0f) : Vector3(0.0f, 1.0f, 0.0f);
        const IKNode& up = nodes[static_cast<size_t>(i + 1)];
        node.mGlobalRot = up.mGlobalRot * node.mLocalRot;
        node.mGlobalPos = up.mGlobalPos + node.mLocalPos * up.mGlobalRot;
    }
    return nodes;
}

bool SameNodes(const std::vector<IKNode>& a, const std::vector<IKNode>& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].mLocalRot == b[i].mLocalRot) || !(a[i].mGlobalRot == b[i].mGlobalRot)) return false;
        if ((a[i].mGlobalPos - b[i].mGlobalPos).LengthSquared() != 0.0f) return false;
    }
    return true;
}

class InverseKinematicsSolverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Thread::IsMainThread();
        Memory::Initialize();
    }
};

TEST_F(InverseKinematicsSolverTest, BetweenVector3OfOppositeAndEqualVectors) {
    // Opposite: a half turn about from x Left, written with the float cosine of pi / 2 as w, then normalised
    // (a unit axis and a tiny w keep their values).
    const Quaternion half = Quaternion_BetweenVector3(Vector3(0, 1, 0), Vector3(0, -1, 0));
    EXPECT_FLOAT_EQ(half.x, 0.0f);
    EXPECT_FLOAT_EQ(half.y, 0.0f);
    EXPECT_FLOAT_EQ(half.z, -1.0f);
    EXPECT_FLOAT_EQ(half.w, -4.371139e-8f);
    // From on the x axis: the half turn is about from x Up and still turns from onto to.
    const Quaternion alongX = Quaternion_BetweenVector3(Vector3(1, 0, 0), Vector3(-1, 0, 0));
    EXPECT_NEAR(alongX.LengthSquared(), 1.0f, 1e-6f);
    const Vector3 turned = Vector3(1, 0, 0) * alongX;
    EXPECT_NEAR(turned.x, -1.0f, 1e-5f);
    EXPECT_NEAR(turned.y, 0.0f, 1e-5f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-5f);
    // Equal unit vectors: the identity.
    const Vector3 v = Vector3(1, 2, 3).Normalized();
    const Quaternion same = Quaternion_BetweenVector3(v, v);
    EXPECT_NEAR(same.x, 0.0f, 1e-6f);
    EXPECT_NEAR(same.y, 0.0f, 1e-6f);
    EXPECT_NEAR(same.z, 0.0f, 1e-6f);
    EXPECT_NEAR(same.w, 1.0f, 1e-6f);
    // A right angle turns from onto to.
    const Quaternion right = Quaternion_BetweenVector3(Vector3(0, 0, 1), Vector3(1, 0, 0));
    const Vector3 r = Vector3(0, 0, 1) * right;
    EXPECT_NEAR(r.x, 1.0f, 1e-6f);
    EXPECT_NEAR(r.z, 0.0f, 1e-6f);
}

TEST_F(InverseKinematicsSolverTest, NothingChangesWithoutAJointOrWithTheEndOnTarget) {
    {
        std::vector<IKNode> nodes = StraightChain(0);  // count 1: the end effector and its parent
        const std::vector<IKNode> before = nodes;
        InverseKinematics_Solve(nodes.data(), 1, Vector3(3, 0, 0));
        EXPECT_TRUE(SameNodes(nodes, before));
    }
    {
        std::vector<IKNode> nodes = StraightChain(2);
        const std::vector<IKNode> before = nodes;
        InverseKinematics_Solve(nodes.data(), 3, nodes[0].mGlobalPos + Vector3(0.005f, 0.0f, 0.0f));
        EXPECT_TRUE(SameNodes(nodes, before));
    }
}

TEST_F(InverseKinematicsSolverTest, ReachesATargetWithinReach) {
    // Two joints (count 3), unit bones, under a turned parent so that the joints' frames are not the world's.
    const Quaternion parentRot(Vector3(0, 0, 1), 0.4f);
    for (const Vector3 target : {Vector3(1.2f, 0.6f, 0.3f), Vector3(-0.5f, 1.5f, 0.0f), Vector3(0.2f, -1.0f, 0.8f)}) {
        std::vector<IKNode> nodes = StraightChain(2, parentRot);
        InverseKinematics_Solve(nodes.data(), 3, target);
        EXPECT_LT((nodes[0].mGlobalPos - target).Length(), 0.01f) << target.x << "," << target.y << "," << target.z;
        // The committed state is consistent: the end effector hangs where the joints put it.
        for (int k = 2; k >= 0; --k) {
            const IKNode& up = nodes[static_cast<size_t>(k + 1)];
            const Vector3 expected = up.mGlobalPos + nodes[static_cast<size_t>(k)].mLocalPos * up.mGlobalRot;
            EXPECT_LT((nodes[static_cast<size_t>(k)].mGlobalPos - expected).Length(), 1e-4f);
        }
        // Bones keep their lengths.
        EXPECT_NEAR((nodes[0].mGlobalPos - nodes[1].mGlobalPos).Length(), 1.0f, 1e-4f);
        EXPECT_NEAR((nodes[1].mGlobalPos - nodes[2].mGlobalPos).Length(), 1.0f, 1e-4f);
    }
}

TEST_F(InverseKinematicsSolverTest, AnUnreachableTargetStretchesTheChainTowardsIt) {
    // 200 units away: the chain stretches towards it and stops within the gap plus 0.01.
    std::vector<IKNode> nodes = StraightChain(2);
    const Vector3 target(200.0f, 0.0f, 0.0f);
    InverseKinematics_Solve(nodes.data(), 3, target);
    const float gap = 200.0f - 2.0f;
    EXPECT_LE((nodes[0].mGlobalPos - target).Length(), gap + 0.01f + 1e-3f);
    EXPECT_GT(nodes[0].mGlobalPos.x, 1.99f);
}

TEST_F(InverseKinematicsSolverTest, TakesNothingFromTheHeap) {
    std::vector<IKNode> nodes = StraightChain(4);
    const uint64_t before = AllocationCount::OnThisThread();
    InverseKinematics_Solve(nodes.data(), 5, Vector3(1.5f, 2.0f, 0.5f));
    EXPECT_EQ(AllocationCount::OnThisThread(), before);
    EXPECT_LT((nodes[0].mGlobalPos - Vector3(1.5f, 2.0f, 0.5f)).Length(), 0.01f);
    // The counter does see heap blocks.
    void* probe = ::operator new(16);
    EXPECT_GT(AllocationCount::OnThisThread(), before);
    ::operator delete(probe);
}

}  // namespace
