#include "gamelogic/InverseKinematicsSolver.h"

#include <cmath>
#include <cstring>

#include "foundation/memory/TempBuffer.h"

namespace {

constexpr int kIKSolverMaxFailedSweeps = 1001;
// Beyond this the scratch size would not fit an int; no skeleton comes near it.
constexpr int kIKSolverMaxCount = 1 << 20;

// Scales q to unit length, or gives the identity when its squared length is below 1e-20.
Quaternion IKSolverNormalize(const Quaternion& q) {
    const float squared = q.LengthSquared();
    if (squared - 1e-20f >= 0.0f) return q * (1.0f / std::sqrt(squared));
    return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
}

Vector3 IKSolverDirection(const Vector3& v) {
    const float squared = v.LengthSquared();
    if (squared < 1e-20f) return v;
    return v * (1.0f / std::sqrt(squared));
}

// Record k from record k + 1 of the same array.
void IKSolverPlace(IKNode& node, const IKNode& parent) {
    node.mGlobalRot = parent.mGlobalRot * node.mLocalRot;
    node.mGlobalPos = parent.mGlobalPos + node.mLocalPos * parent.mGlobalRot;
}

}  // namespace

Quaternion Quaternion_BetweenVector3(const Vector3& from, const Vector3& to) {
    const float c = from.Dot(to);
    if (c >= 1.0f) return Quaternion::kIdentity;
    if (c >= -0.999999f) {
        const float s = std::sqrt(2.0f * (1.0f + c));
        const Vector3 axis = from.Cross(to) * (1.0f / s);
        return IKSolverNormalize(Quaternion(axis.x, axis.y, axis.z, s * 0.5f));
    }
    // Opposite directions: a half turn about any axis perpendicular to from. from × Left vanishes when from
    // lies on the x axis; from × Up is perpendicular to it then.
    Vector3 axis = from.Cross(Vector3::Left);
    if (axis.LengthSquared() < 1e-6f) axis = from.Cross(Vector3::Up);
    const float squared = axis.LengthSquared();
    if (squared - 1e-20f >= 0.0f) axis = axis * (1.0f / std::sqrt(squared));
    // w is the single-precision cosine of pi / 2.
    return IKSolverNormalize(Quaternion(axis.x, axis.y, axis.z, -4.371139e-8f));
}

void InverseKinematics_Solve(IKNode* nodes, int count, Vector3 target) {
    if (nodes == nullptr || count < 1 || count > kIKSolverMaxCount) return;
    const float initial = (nodes[0].mGlobalPos - target).LengthSquared();

    float reach = 0.0f;
    for (int i = 0; i <= count - 2; ++i) reach += nodes[i].mLocalPos.Length();
    const float gap = (nodes[count - 1].mGlobalPos - target).Length() - reach;
    const float tolerance = gap <= 0.0f ? 0.01f : gap + 0.01f;
    const float toleranceSquared = tolerance * tolerance;
    if (initial < toleranceSquared) return;
    if (count < 2) return;

    const int bytes = static_cast<int>(sizeof(IKNode)) * (count + 1);
    TempBuffer scratchBlock;
    auto* scratch = static_cast<IKNode*>(scratchBlock.Allocate(bytes, alignof(IKNode)));
    if (scratch == nullptr) return;
    std::memcpy(scratch, nodes, static_cast<size_t>(bytes));

    // The best squared distance so far starts at where the end effector stands, so that a far target
    // still commits the sweeps that come closer.
    float best = initial;
    int failed = 0;
    while (best >= toleranceSquared) {
        for (int j = 1; j <= count - 1; ++j) {
            // The turn is applied on the joint's own side of its local rotation, so both directions are taken
            // into the joint's frame first: the joint's world frame then turns by the world turn that takes
            // the end onto the target (with a turned joint, a world turn composed there would swing the chain
            // elsewhere).
            const Quaternion toJoint = (nodes[j + 1].mGlobalRot * scratch[j].mLocalRot).Conjugate();
            const Vector3 toEnd = IKSolverDirection((scratch[0].mGlobalPos - scratch[j].mGlobalPos) * toJoint);
            const Vector3 toTarget = IKSolverDirection((target - scratch[j].mGlobalPos) * toJoint);
            const Quaternion r = Quaternion_BetweenVector3(toEnd, toTarget);
            scratch[j].mLocalRot = scratch[j].mLocalRot * r;
            // The joint's parent as last committed.
            IKSolverPlace(scratch[j], nodes[j + 1]);
            for (int k = j - 1; k >= 0; --k) IKSolverPlace(scratch[k], scratch[k + 1]);
        }
        const float dist = (scratch[0].mGlobalPos - target).LengthSquared();
        if (dist < best) {
            best = dist;
            failed = 0;
            std::memcpy(nodes, scratch, static_cast<size_t>(bytes));
        } else if (++failed >= kIKSolverMaxFailedSweeps) {
            return;
        }
    }
}
