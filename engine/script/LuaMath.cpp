// Script functions for vectors, rotations and simple geometry. Arithmetic is in single precision as the
// engine's math types do it; vector arguments that cannot be read count as the zero vector.
#include <lua.hpp>

#include <cmath>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/GeometryQueries.h"
#include "foundation/math/Node.h"
#include "foundation/math/Polar.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/Selectable.h"
#include "script/LuaFunctionRegistration.h"
#include "script/ScriptManager.h"

LuaFunctionCollection gLuaCollectionLuaMath;

namespace {

Vector3 ArgVector(lua_State* L, int index) {
    Vector3 v(0.0f, 0.0f, 0.0f);
    ScriptManager::PopVector3(L, index, v);
    return v;
}

Quaternion ArgQuaternion(lua_State* L, int index) {
    Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
    if (!ScriptManager::PopQuaternion(L, index, q)) q = Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    return q;
}

float ArgNumber(lua_State* L, int index) { return static_cast<float>(lua_tonumberx(L, index, nullptr)); }

float VDot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vector3 VCross(const Vector3& a, const Vector3& b) {
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
Vector3 VScale(const Vector3& v, float s) { return Vector3(v.x * s, v.y * s, v.z * s); }
Vector3 VSub(const Vector3& a, const Vector3& b) { return Vector3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vector3 VAdd(const Vector3& a, const Vector3& b) { return Vector3(a.x + b.x, a.y + b.y, a.z + b.z); }

// The divisor of safe normalization: the length, or 1 when the squared length is below 1e-20.
float SafeLength(const Vector3& v) {
    const float s = VDot(v, v);
    return s - 1e-20f >= 0.0f ? std::sqrt(s) : 1.0f;
}
Vector3 Normalized(const Vector3& v) { return VScale(v, 1.0f / SafeLength(v)); }
Vector3 WithLength(const Vector3& v, float length) { return VScale(v, length / SafeLength(v)); }

Quaternion NormalizedQuaternion(const Quaternion& q) {
    const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    if (!(s - 1e-20f >= 0.0f)) return Quaternion(0.0f, 0.0f, 0.0f, 1.0f);
    const float r = std::sqrt(s);
    return Quaternion(q.x / r, q.y / r, q.z / r, q.w / r);
}

Quaternion AxisHalfAngle(const Vector3& axis, float half) {
    const float s = std::sin(half);
    return NormalizedQuaternion(Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(half)));
}

int ReturnVector(lua_State* L, const Vector3& v) {
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, v);
    return 1;
}
int ReturnNumber(lua_State* L, float value) {
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}
int ReturnBoolean(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}
int ReturnQuaternion(lua_State* L, const Quaternion& q) {
    lua_settop(L, 0);
    ScriptManager::PushQuaternion(L, q);
    return 1;
}

// Stores the three components into the fields x, y and z of the value in slot 1 by ordinary assignment
// (its metatable takes it); raises Lua's indexing error for a value that takes no fields.
int WriteInPlace(lua_State* L, const Vector3& v) {
    lua_settop(L, 1);
    const float parts[3] = {v.x, v.y, v.z};
    const ScriptManager::Key keys[3] = {ScriptManager::eKey_X, ScriptManager::eKey_Y, ScriptManager::eKey_Z};
    for (int i = 0; i < 3; ++i) {
        ScriptManager::PushKey(L, keys[i]);
        lua_pushnumber(L, parts[i]);
        lua_settable(L, 1);
    }
    lua_settop(L, 0);
    return 0;
}

// ---- Building values.

int luaVector(lua_State* L) {
    const int count = lua_gettop(L);
    if (count >= 4) return count;
    if (count == 0) return ReturnVector(L, Vector3::Zero);
    if (count == 1) return ReturnVector(L, ArgVector(L, 1));
    const Vector3 v(ArgNumber(L, 1), ArgNumber(L, 2), count == 3 ? ArgNumber(L, 3) : 0.0f);
    return ReturnVector(L, v);
}

int luaVectorSet(lua_State* L) {
    lua_settop(L, 4);
    return WriteInPlace(L, Vector3(ArgNumber(L, 2), ArgNumber(L, 3), ArgNumber(L, 4)));
}

int luaQuaternion(lua_State* L) {
    const int count = lua_gettop(L);
    switch (count) {
        case 0: return ReturnQuaternion(L, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
        case 1: {
            Quaternion q(0.0f, 0.0f, 0.0f, 1.0f);
            q.SetDirection(Normalized(ArgVector(L, 1)));
            return ReturnQuaternion(L, q);
        }
        case 2: return ReturnQuaternion(L, AxisHalfAngle(Normalized(ArgVector(L, 1)), ArgNumber(L, 2) * 0.5f));
        case 4:
            return ReturnQuaternion(
                L, NormalizedQuaternion(Quaternion(ArgNumber(L, 1), ArgNumber(L, 2), ArgNumber(L, 3), ArgNumber(L, 4))));
        default: return count;
    }
}

// ---- Vector operations and their in-place forms.

Vector3 OpAdd(lua_State* L) { return VAdd(ArgVector(L, 1), ArgVector(L, 2)); }
Vector3 OpSubtract(lua_State* L) { return VSub(ArgVector(L, 1), ArgVector(L, 2)); }
Vector3 OpScale(lua_State* L) { return VScale(ArgVector(L, 1), ArgNumber(L, 2)); }
Vector3 OpNegate(lua_State* L) {
    const Vector3 v = ArgVector(L, 1);
    return Vector3(-v.x, -v.y, -v.z);
}
Vector3 OpCross(lua_State* L) { return VCross(ArgVector(L, 1), ArgVector(L, 2)); }
Vector3 OpClamp(lua_State* L) {
    const int count = lua_gettop(L);
    const Vector3 v = ArgVector(L, 1);
    const float max = ArgNumber(L, 2);
    const float min = count == 3 ? ArgNumber(L, 3) : 0.0f;
    const float length = std::sqrt(VDot(v, v));
    const float divisor = SafeLength(v);
    if (!(length >= min)) return VScale(v, min / divisor);
    if (length > max) return VScale(v, max / divisor);
    return v;
}

int luaVectorAdd(lua_State* L) { return ReturnVector(L, OpAdd(L)); }
int luaVectorAddInPlace(lua_State* L) { return WriteInPlace(L, OpAdd(L)); }
int luaVectorSubtract(lua_State* L) { return ReturnVector(L, OpSubtract(L)); }
int luaVectorSubtractInPlace(lua_State* L) { return WriteInPlace(L, OpSubtract(L)); }
int luaVectorScale(lua_State* L) { return ReturnVector(L, OpScale(L)); }
int luaVectorScaleInPlace(lua_State* L) { return WriteInPlace(L, OpScale(L)); }
int luaVectorNegate(lua_State* L) { return ReturnVector(L, OpNegate(L)); }
int luaVectorNegateInPlace(lua_State* L) { return WriteInPlace(L, OpNegate(L)); }
int luaVectorCross(lua_State* L) { return ReturnVector(L, OpCross(L)); }
int luaVectorCrossInPlace(lua_State* L) { return WriteInPlace(L, OpCross(L)); }
int luaVectorNormalize(lua_State* L) {
    const float length = lua_gettop(L) >= 2 ? ArgNumber(L, 2) : 1.0f;
    return ReturnVector(L, WithLength(ArgVector(L, 1), length));
}
int luaVectorNormalizeInPlace(lua_State* L) { return WriteInPlace(L, WithLength(ArgVector(L, 1), 1.0f)); }
int luaVectorSetLength(lua_State* L) { return ReturnVector(L, WithLength(ArgVector(L, 1), ArgNumber(L, 2))); }
int luaVectorSetLengthInPlace(lua_State* L) { return WriteInPlace(L, WithLength(ArgVector(L, 1), ArgNumber(L, 2))); }
int luaVectorClamp(lua_State* L) { return ReturnVector(L, OpClamp(L)); }
int luaVectorClampInPlace(lua_State* L) { return WriteInPlace(L, OpClamp(L)); }

int luaVectorDot(lua_State* L) { return ReturnNumber(L, VDot(ArgVector(L, 1), ArgVector(L, 2))); }
int luaVectorLength(lua_State* L) {
    const Vector3 v = ArgVector(L, 1);
    return ReturnNumber(L, std::sqrt(VDot(v, v)));
}
int luaVectorLengthSq(lua_State* L) {
    const Vector3 v = ArgVector(L, 1);
    return ReturnNumber(L, VDot(v, v));
}
int luaVectorDistance(lua_State* L) {
    const Vector3 d = VSub(ArgVector(L, 1), ArgVector(L, 2));
    return ReturnNumber(L, std::sqrt(VDot(d, d)));
}
int luaVectorDistanceSq(lua_State* L) {
    const Vector3 d = VSub(ArgVector(L, 1), ArgVector(L, 2));
    return ReturnNumber(L, VDot(d, d));
}
int luaVectorProject(lua_State* L) {
    const Vector3 v = ArgVector(L, 1);
    const Vector3 onto = ArgVector(L, 2);
    return ReturnVector(L, VScale(onto, VDot(v, onto) / VDot(onto, onto)));
}
int luaVectorCompare(lua_State* L) {
    const Vector3 d = VSub(ArgVector(L, 1), ArgVector(L, 2));
    return ReturnBoolean(L, !(VDot(d, d) >= 1e-8f));
}
int luaVectorIsFinite(lua_State* L) {
    const Vector3 v = ArgVector(L, 1);
    return ReturnBoolean(L, !(std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z)));
}

// ---- Angles and rotations.

float SignedAngle(lua_State* L, const Vector3& axis) {
    const Vector3 a = Normalized(ArgVector(L, 1));
    const Vector3 b = Normalized(ArgVector(L, 2));
    const Vector3 c = VCross(a, b);
    return static_cast<float>(std::atan2(static_cast<double>(VDot(c, axis)), static_cast<double>(VDot(a, b))));
}
int luaVectorGetPitchDelta(lua_State* L) { return ReturnNumber(L, SignedAngle(L, Vector3::Left)); }
int luaVectorGetYawDelta(lua_State* L) { return ReturnNumber(L, SignedAngle(L, Vector3::Up)); }
int luaVectorGetRollDelta(lua_State* L) { return ReturnNumber(L, SignedAngle(L, Vector3::Forward)); }

int luaMathGetEulars(lua_State* L) {
    const Polar polar(Normalized(ArgVector(L, 1)));
    return ReturnVector(L, Vector3(polar.mPhi * 57.29578f, polar.mTheta * 57.29578f, 0.0f));
}

int luaMathRotateAroundAxis(lua_State* L) {
    const Vector3 v = ArgVector(L, 1);
    const Vector3 axis = ArgVector(L, 2);
    const Quaternion q = AxisHalfAngle(axis, ArgNumber(L, 3) * 0.008726646f);
    return ReturnVector(L, v * q);
}

int luaQuaternionGetEuler(lua_State* L) {
    float x = 0, y = 0, z = 0;
    ArgQuaternion(L, 1).GetEuler(x, y, z);
    return ReturnVector(L, Vector3(x, y, z));
}
int luaQuaternionGetForward(lua_State* L) { return ReturnVector(L, Vector3::Forward * ArgQuaternion(L, 1)); }
int luaQuaternionSlerp(lua_State* L) {
    Quaternion out;
    Quaternion_Slerp(out, ArgQuaternion(L, 1), ArgQuaternion(L, 2), ArgNumber(L, 3));
    return ReturnQuaternion(L, out);
}
int luaQuaternionComposite(lua_State* L) {
    const Quaternion a = ArgQuaternion(L, 1);
    const Quaternion b = ArgQuaternion(L, 2);
    return ReturnQuaternion(L, Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                                          a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
                                          a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
                                          a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z));
}

// ---- Geometry.

int luaMathPointLineDistance(lua_State* L) {
    const Vector3 p = ArgVector(L, 1);
    const Vector3 a = ArgVector(L, 2);
    const Vector3 b = ArgVector(L, 3);
    return ReturnNumber(L, PointLineDist(a, b, p));
}
int luaMathRayPlaneIntersect(lua_State* L) {
    const Vector3 o = ArgVector(L, 1);
    const Vector3 d = ArgVector(L, 2);
    const Vector3 p = ArgVector(L, 3);
    const Vector3 n = ArgVector(L, 4);
    const float k = VDot(d, n);
    if (std::isnan(k) || k == 0.0f) return ReturnVector(L, Vector3(0.0f, 0.0f, 0.0f));
    return ReturnVector(L, VSub(o, VScale(d, VDot(VSub(o, p), n) / k)));
}
int luaMathDoRayAndPlaneIntersect(lua_State* L) {
    ArgVector(L, 1);
    const Vector3 d = ArgVector(L, 2);
    ArgVector(L, 3);
    const float k = VDot(d, ArgVector(L, 4));
    return ReturnBoolean(L, !std::isnan(k) && k != 0.0f);
}
// The outside code of a point against a box: 4 or 8 across x, 2 or 1 across y, 0x10 or 0x20 across z; a
// coordinate that is not a number counts as below the minimum; 0 inside (faces included).
uint32_t MathBoxOutsideCode(const BoundingBox& box, const Vector3& p) {
    uint32_t code = 0;
    if (!(p.x >= box.mMin.x)) code |= 4; else if (p.x > box.mMax.x) code |= 8;
    if (!(p.y >= box.mMin.y)) code |= 2; else if (p.y > box.mMax.y) code |= 1;
    if (!(p.z >= box.mMin.z)) code |= 0x10; else if (p.z > box.mMax.z) code |= 0x20;
    return code;
}

// Where the segment from the origin along the direction enters the agent's selection box: 0 from inside,
// 1 when only the end is inside, else the segment parameter of the entry; nil for no agent, no selection
// module or no entry.
int luaMathRayAgentIntersect(lua_State* L) {
    const Vector3 origin = ArgVector(L, 1);
    const Vector3 direction = ArgVector(L, 2);
    bool hit = false;
    float t = 0.0f;
    {
        Ptr<Agent> agent = ScriptManager::GetAgentObject(L, 3);
        Node* node = agent ? agent->GetNode() : nullptr;
        Selectable* selectable = node != nullptr ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
        if (selectable != nullptr) {
            const BoundingBox& box = selectable->mBoundingBox;
            const Vector3 end = origin + direction;
            const uint32_t originCode = MathBoxOutsideCode(box, origin);
            const uint32_t endCode = MathBoxOutsideCode(box, end);
            if (originCode == 0) {
                hit = true;
                t = 0.0f;
            } else if (endCode == 0) {
                hit = true;
                t = 1.0f;
            } else if ((originCode & endCode) == 0) {
                Vector3 point;
                hit = box.LineIntersection(origin, end, static_cast<int>(originCode ^ endCode), point, t);
            }
        }
    }
    lua_settop(L, 0);
    if (hit) {
        lua_pushnumber(L, t);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

}  // namespace

#define VH_MATH_FUNCTION(name) LuaFunctionRegObject name##RegObject(gLuaCollectionLuaMath, lua##name, #name)
VH_MATH_FUNCTION(Vector);
VH_MATH_FUNCTION(VectorSet);
VH_MATH_FUNCTION(Quaternion);
VH_MATH_FUNCTION(VectorAdd);
VH_MATH_FUNCTION(VectorAddInPlace);
VH_MATH_FUNCTION(VectorSubtract);
VH_MATH_FUNCTION(VectorSubtractInPlace);
VH_MATH_FUNCTION(VectorScale);
VH_MATH_FUNCTION(VectorScaleInPlace);
VH_MATH_FUNCTION(VectorNegate);
VH_MATH_FUNCTION(VectorNegateInPlace);
VH_MATH_FUNCTION(VectorCross);
VH_MATH_FUNCTION(VectorCrossInPlace);
VH_MATH_FUNCTION(VectorNormalize);
VH_MATH_FUNCTION(VectorNormalizeInPlace);
VH_MATH_FUNCTION(VectorSetLength);
VH_MATH_FUNCTION(VectorSetLengthInPlace);
VH_MATH_FUNCTION(VectorClamp);
VH_MATH_FUNCTION(VectorClampInPlace);
VH_MATH_FUNCTION(VectorDot);
VH_MATH_FUNCTION(VectorLength);
VH_MATH_FUNCTION(VectorLengthSq);
VH_MATH_FUNCTION(VectorDistance);
VH_MATH_FUNCTION(VectorDistanceSq);
VH_MATH_FUNCTION(VectorProject);
VH_MATH_FUNCTION(VectorCompare);
VH_MATH_FUNCTION(VectorIsFinite);
VH_MATH_FUNCTION(VectorGetPitchDelta);
VH_MATH_FUNCTION(VectorGetYawDelta);
VH_MATH_FUNCTION(VectorGetRollDelta);
VH_MATH_FUNCTION(MathGetEulars);
VH_MATH_FUNCTION(MathRotateAroundAxis);
VH_MATH_FUNCTION(QuaternionGetEuler);
VH_MATH_FUNCTION(QuaternionGetForward);
VH_MATH_FUNCTION(QuaternionSlerp);
VH_MATH_FUNCTION(QuaternionComposite);
VH_MATH_FUNCTION(MathPointLineDistance);
VH_MATH_FUNCTION(MathRayPlaneIntersect);
VH_MATH_FUNCTION(MathDoRayAndPlaneIntersect);
VH_MATH_FUNCTION(MathRayAgentIntersect);
#undef VH_MATH_FUNCTION
