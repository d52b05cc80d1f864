#include "ScriptTestSupport.h"

using LuaMathTest = ScriptStateTest;

// Each expression is a Lua condition that must hold.
TEST_F(LuaMathTest, EdgeCases) {
    ASSERT_EQ(Run("function near(a, b, e) return math.abs(a - b) <= (e or 1e-4) end\n"
                  "function vnear(v, x, y, z, e) return near(v.x, x, e) and near(v.y, y, e) and near(v.z, z, e) end\n"
                  "function qnear(q, x, y, z, w) return near(q.x, x) and near(q.y, y) and near(q.z, z) and near(q.w, w) end"),
              "");
    const char* const conditions[] = {
        "vnear(Vector(1, 2), 1, 2, 0)",
        "vnear(Vector(), 0, 0, 0)",
        "select('#', Vector(1, 2, 3, 4)) == 4 and select(4, Vector(1, 2, 3, 4)) == 4",
        "qnear(Quaternion(Vector(0, 0, 0)), 0, 0, 0, 1)",
        "qnear(Quaternion(0, 0, 0, 0), 0, 0, 0, 1)",
        "qnear(Quaternion(0, 0, 0, 2), 0, 0, 0, 1)",
        "qnear(Quaternion(), 0, 0, 0, 1)",
        "select('#', Quaternion(1, 2, 3)) == 3",
        // Half a turn in radians and in degrees agree.
        "(function() local v = MathRotateAroundAxis(Vector(1, 0, 0), Vector(0, 1, 0), 180)\n"
        "  local q = Quaternion(Vector(0, 1, 0), 3.1415927)\n"
        "  local w = MathRotateAroundAxis(Vector(1, 0, 0), Vector(q.x, q.y, q.z), 180)\n"
        "  return vnear(v, -1, 0, 0) and near(math.abs(q.y), 1) and near(q.w, 0) and vnear(w, -1, 0, 0) end)()",
        "VectorCompare(Vector(0, 0, 0), Vector(0.00009, 0, 0)) == true",
        "VectorCompare(Vector(0, 0, 0), Vector(0.00011, 0, 0)) == false",
        "near(VectorGetYawDelta(Vector(0, 0, 1), Vector(1, 0, 0)), math.pi / 2)",
        "near(VectorGetYawDelta(Vector(1, 0, 0), Vector(0, 0, 1)), -math.pi / 2)",
        "vnear(MathGetEulars(Vector(0, -1, 0)), 90, 0, 0, 1e-3)",
        "vnear(MathGetEulars(Vector(1, 0, 0)), 0, 90, 0, 1e-3)",
        "vnear(MathGetEulars(Vector(0, 0, 0)), 0, 0, 0)",
        "vnear(MathRayPlaneIntersect(Vector(0, 1, 0), Vector(1, 0, 0), Vector(0, 0, 0), Vector(0, 1, 0)), 0, 0, 0)",
        "vnear(MathRayPlaneIntersect(Vector(0, 2, 0), Vector(0, -1, 0), Vector(0, 0, 0), Vector(0, 1, 0)), 0, 0, 0)",
        "vnear(MathRayPlaneIntersect(Vector(1, 2, 3), Vector(0, -2, 0), Vector(0, 0, 0), Vector(0, 1, 0)), 1, 0, 3)",
        "MathDoRayAndPlaneIntersect(Vector(), Vector(1, 0, 0), Vector(), Vector(0, 1, 0)) == false",
        "near(VectorLength(VectorNormalize(Vector(3, 4, 0), 5)), 5)",
        "vnear(VectorNormalize(Vector(1e-11, 0, 0)), 1e-11, 0, 0, 1e-15)",
        "near(VectorLength(VectorClamp(Vector(3, 0, 0), 10)), 3)",
        "near(VectorLength(VectorClamp(Vector(3, 0, 0), 10, 5)), 5)",
        "near(VectorLength(VectorClamp(Vector(3, 0, 0), 10, 5, 1)), 3)",
        "VectorIsFinite(Vector(1/0, 0, 0)) == true and VectorIsFinite(Vector(0/0, 0, 0)) == false",
        "vnear(VectorCross(Vector(1, 0, 0), Vector(0, 1, 0)), 0, 0, 1)",
        "near(VectorDot(Vector(1, 2, 3), Vector(4, 5, 6)), 32)",
        "near(VectorDistance(Vector(1, 1, 1), Vector(1, 4, 5)), 5)",
        "near(MathPointLineDistance(Vector(0, 3, 0), Vector(-1, 0, 0), Vector(1, 0, 0)), 3)",
        "qnear(QuaternionComposite(Quaternion(), Quaternion(Vector(0, 1, 0), 1)), Quaternion(Vector(0, 1, 0), 1).x,\n"
        "  Quaternion(Vector(0, 1, 0), 1).y, 0, Quaternion(Vector(0, 1, 0), 1).w)",
        "MathRayAgentIntersect(Vector(), Vector(1, 0, 0), nil) == nil",
        // In place: a Vector3 value changes, a plain table does not; VectorSet changes a table.
        "(function() local v = Vector(1, 2, 3) VectorAddInPlace(v, Vector(1, 1, 1)) return vnear(v, 2, 3, 4) end)()",
        "(function() local t = {x = 1, y = 2, z = 3} VectorAddInPlace(t, Vector(1, 1, 1))\n"
        "  return t.x == 1 and t.y == 2 and t.z == 3 end)()",
        "(function() local t = {x = 1, y = 2, z = 3} VectorSet(t, 7, 8) return t.x == 7 and t.y == 8 and t.z == 0 end)()",
        "(function() local v = Vector(3, 0, 0) VectorNormalizeInPlace(v) return vnear(v, 1, 0, 0) end)()",
    };
    for (const char* condition : conditions) {
        ASSERT_EQ(Run((std::string("result = tostring(") + condition + ")").c_str()), "") << condition;
        EXPECT_EQ(Global("result"), "true") << condition;
    }
}

TEST_F(LuaMathTest, InPlaceOnAValueWithoutFieldsRaisesLuasError) {
    EXPECT_NE(Run("VectorAddInPlace(nil, Vector(1, 1, 1))"), "");
    EXPECT_EQ(lua_gettop(L), 0);
}
