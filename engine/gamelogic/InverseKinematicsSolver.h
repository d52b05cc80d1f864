#pragma once

#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"

// One record of a bone chain for the chain solver. Local values are relative to the next record of the
// array: global rotation = next.global rotation ⊗ local rotation, global position = next.global position +
// rotate(local position, next.global rotation).
struct IKNode {
    Quaternion mLocalRot;
    Vector3 mLocalPos;
    Quaternion mGlobalRot;
    Vector3 mGlobalPos;
};

// Cyclic-coordinate-descent solver. `nodes` holds count + 1 records: 0 the end effector (moved, never
// turned), 1 .. count - 1 the joints from the end towards the root, count the root joint's parent (input
// only). The joints turn one at a time, nearest the end first, towards `target`; a sweep that brings the
// end effector closer than the best so far is committed to the array. Stops when the end effector is within
// the tolerance (0.01, or the unreachable gap plus 0.01) or after 1001 sweeps in a row without a gain,
// leaving the last committed state. Works in a scratch copy from the thread's temporary buffer: nothing is
// taken from the heap while the chain fits in it.
void InverseKinematics_Solve(IKNode* nodes, int count, Vector3 target);

// The rotation that turns the unit vector `from` onto the unit vector `to`. Opposite vectors give a half
// turn about from × Left, or about from × Up when from lies on the x axis.
Quaternion Quaternion_BetweenVector3(const Vector3& from, const Vector3& to);
