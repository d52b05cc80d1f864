#pragma once

#include <cstdint>

#include "animation/AnimatedValueInterface.h"

struct lua_State;
class MetaClassDescription;
class PlaybackController;

// An animated value that a script describes with a table: the property it drives ("name"), the type of its
// values ("data_type", a type name), its type code ("type") and its behaviour ("behaviour": 2 drives a
// transient property, 1 a runtime property). It sits among an animation's values, but its per-frame
// computation writes nothing; LuaComputeValue asks the table's ComputeValue method for one value.
// Main thread only.
class LuaAnimatedValueBase : public AnimationValueInterfaceBase {
public:
    LuaAnimatedValueBase() = default;
    LuaAnimatedValueBase(const LuaAnimatedValueBase&) = delete;
    LuaAnimatedValueBase& operator=(const LuaAnimatedValueBase&) = delete;
    // Releases the table reference while the state it was taken in still runs (a reference kept past a
    // new state would name a slot of that state).
    ~LuaAnimatedValueBase() override;

    MetaClassDescription* GetValueClassDescription() override { return mpValueType; }
    // Writes nothing.
    void ComputeValue(void* out, PlaybackController* controller, float time, const float* contributions) override;

    // Binds the table at `index` (a reference in the registry) and reads its fields; the stack is unchanged.
    // A value bound before lets go of its old table first.
    void BindLuaTable(lua_State* L, int index);
    // Writes the float 0.5 into the first word of `out`, calls table:ComputeValue(controller, time) on the
    // engine's state without a script thread, and converts its last result into `out` as a value of the
    // value type. Nothing more without a state, a bound table or a value type.
    virtual void LuaComputeValue(void* out, PlaybackController* controller, float time);

    int GetTableRef() const { return mTableRef; }

private:
    void ReleaseTable();

    MetaClassDescription* mpValueType = nullptr;
    int mTableRef = -2;  // LUA_NOREF
    // The state the reference was taken in (ScriptManager::GetStateSerial); 0 when none is held.
    uint64_t mStateSerial = 0;
};
