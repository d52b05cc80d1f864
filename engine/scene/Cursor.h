#pragma once

#include <cstdint>
#include <vector>

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "foundation/math/Vector2I.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"

class Agent;
class Cursor;
class ResourceConcreteLocation;

// Cursors are owned by the cursor table; pointers to them do not count.
void PtrModifyRefCount(Cursor* cursor, int delta);

// The engine's own pointers. A cursor has a position in device pixels, an appearance (texture, size,
// offset, colour) applied from a property set, drawing and following flags, and rollover state: the agent
// it was last rolled onto and two optional script callbacks. All cursors live in one table indexed by
// cursor number; cursor 0 is made at start-up. Positions are stored with the game viewport's letterbox
// offset added: getters subtract and setters add the offset current at the call, so callers deal in
// device positions. Main thread only.
class Cursor {
public:
    // The cursor table, in cursor-number order; owns the cursors.
    static std::vector<Cursor*> sgMice;
    static constinit inline bool sgMultipleCursorsEnabled = false;

    // What a cursor asks of the game window (core/GameWindow.cpp fills it while it is statically
    // initialised); every call sees whether a window exists, and without one there are no pointers.
    struct WindowHooks {
        bool (*mpHasWindow)();
        int (*mpGetSystemPointerCount)();
        Vector2I (*mpGetSystemPointerPos)(int pointer);
        int (*mpGetSystemPointerCursor)(int pointer);
        void (*mpOnSetCursorPos)(int cursor, Vector2I position);
        Vector2 (*mpScreenAbsoluteToRelative)(const Vector2I& position);
    };
    static constinit inline const WindowHooks* spWindow = nullptr;

    // --- The table ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    // Makes the default cursor when the table is empty.
    static void Initialize();
    static Ptr<Cursor> CreateCursor();
    static void Shutdown();
    static int GetCursorCount() { return static_cast<int>(sgMice.size()); }
    // Empty when the index is out of range.
    static Ptr<Cursor> GetCursor(int index);
    static Cursor* GetDefaultCursor() { return sgMice.empty() ? nullptr : sgMice[0]; }
    // Copies the system pointer positions into the enabled cursors they map to.
    static void Update();
    static Vector2I GetCursorPosition(int index);
    static Vector2 GetCursorPositionRelative(int index);
    static void SetCursorPosition(int index, const Vector2I& position);
    static void EnableMultipleCursorSupport(bool enable) { sgMultipleCursorsEnabled = enable; }
    static bool IsMultipleCursorSupportEnabled() { return sgMultipleCursorsEnabled; }
    static void ReleaseCursorResources();
    static void ReleaseCursorCallbacks();
    static void ClearAllRollOverAgents();

    // --- One cursor ---
    Vector2I GetPosition() const;
    // (0, 0) without a game window.
    Vector2 GetPositionRelative() const;
    // Nothing when p is the current position; otherwise stores it and tells the game window.
    void SetPosition(const Vector2I& p);
    void SetPositionNoNotify(const Vector2I& p);
    void SetProps(const Handle<PropertySet>& props);
    Handle<PropertySet> GetCurrentProps() const { return mhCurrentProps; }
    // Applies the current property set: size, offsets and colour when present, the texture always.
    void Reset();
    void SetTexture(const HandleBase& texture) { mhTexture = texture; }
    HandleBase GetTexture() const { return mhTexture; }
    void SetSize(float size) { mSize = size; }
    float GetSize() const { return mSize; }
    void SetOffset(float x, float y) { mOffsetX = x, mOffsetY = y; }
    void GetOffset(float* x, float* y) const {
        if (x) *x = mOffsetX;
        if (y) *y = mOffsetY;
    }
    void SetColor(const Color& color) { mColor = color; }
    Color GetColor() const { return mColor; }
    void SetDraw(bool draw) { mbDraw = draw; }
    bool GetDraw() const { return mbDraw; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    bool GetEnabled() const { return mbEnabled; }
    void SetActive(bool active) { mbActive = active; }
    bool GetActive() const { return mbActive; }
    int GetId() const { return mId; }
    void SetRolledOnCallback(const String& name) { mRolledOnCallback = name; }
    void SetRolledOffCallback(const String& name) { mRolledOffCallback = name; }
    // Rolls onto an agent that carries a rollover module: remembers it, then calls the rolled-on function
    // or applies the rollover's cursor props. Nothing for an agent without the module.
    void HandleRollOn(Agent* agent);
    // Rolls off the remembered agent (nothing when it is gone): the rolled-off function or the base set.
    void HandleRollOff();
    Agent* GetRollOverAgent() const { return mpRollOverAgent.get(); }
    void ReleaseResources();

    int32_t mId = 0;
    Vector2I mPos;
    bool mbActive = false;
    bool mbDraw = false;
    bool mbEnabled = true;
    Handle<PropertySet> mhProps;
    Handle<PropertySet> mhCurrentProps;
    // The texture drawn: a handle of the texture type ("Handle<ZqTexture>").
    HandleBase mhTexture;
    WeakPtr<Agent> mpRollOverAgent;
    String mRolledOnCallback;
    String mRolledOffCallback;
    float mSize = 24.0f;
    Color mColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
    float mOffsetX = 1.0f;
    float mOffsetY = 1.0f;
};
