#include "scene/Cursor.h"

#include <cstring>

#include "foundation/EngineConstants.h"
#include "foundation/math/Node.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/AgentScriptCalls.h"
#include "scene/Camera.h"
#include "scene/Rollover.h"

void PtrModifyRefCount(Cursor*, int) {}

VH_STATIC_GROUP(7) std::vector<Cursor*> Cursor::sgMice;

namespace {
// The table owns its cursors to the end of the program: a program that never reaches Cursor::Shutdown
// frees them here, before the table itself goes (defined after it, so destroyed before it).
struct CursorTableEnd {
    ~CursorTableEnd() { Cursor::Shutdown(); }
};
VH_STATIC_GROUP(7) CursorTableEnd sCursorTableEnd;
}  // namespace

namespace {

constexpr Symbol kCursorSize("Cursor Size");
constexpr Symbol kCursorOffsetX("Cursor Offset X");
constexpr Symbol kCursorOffsetY("Cursor Offset Y");
constexpr Symbol kCursorColor("Cursor Color");
constexpr Symbol kCursorTexture("Cursor Texture");
// The stored name of the texture handle type that "Cursor Texture" holds.
constexpr char kTextureHandleTypeName[] = "Handle<ZqTexture>";

// The letterbox offset of the game area inside the device.
Vector2I ViewportOffset() {
    Camera::RenderMetrics metrics;
    if (Camera::spGetRenderMetrics != nullptr) Camera::spGetRenderMetrics(metrics);
    return Vector2I(metrics.mOffsetX, metrics.mOffsetY);
}

const Cursor::WindowHooks* Window() {
    const Cursor::WindowHooks* window = Cursor::spWindow;
    return window != nullptr && window->mpHasWindow() ? window : nullptr;
}

// A float key, or an integer one taken as float.
bool ReadFloat(PropertySet& set, const Symbol& key, float& out) {
    if (set.GetKeyValue<float>(key, out)) return true;
    int32_t whole = 0;
    if (!set.GetKeyValue<int32_t>(key, whole)) return false;
    out = static_cast<float>(whole);
    return true;
}

}  // namespace

// --- The table ---

void Cursor::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue<float>(kCursorSize, 32.0f);
    defaults.SetKeyValue<float>(kCursorOffsetX, 0.0f);
    defaults.SetKeyValue<float>(kCursorOffsetY, 0.0f);
    defaults.SetKeyValue<Color>(kCursorColor, Color(1.0f, 1.0f, 1.0f, 1.0f));
    AgentModules::SetEmptyHandleKey(defaults, kCursorTexture, AgentModules::spTextureHandleType);
    AgentModules::GenerateProps(location, kCursorPropName, defaults);
}

void Cursor::Initialize() {
    if (sgMice.empty()) CreateCursor();
}

Ptr<Cursor> Cursor::CreateCursor() {
    auto* cursor = new Cursor();
    cursor->mId = static_cast<int32_t>(sgMice.size());
    sgMice.push_back(cursor);
    return Ptr<Cursor>(cursor);
}

void Cursor::Shutdown() {
    for (Cursor* cursor : sgMice) delete cursor;
    sgMice.clear();
}

Ptr<Cursor> Cursor::GetCursor(int index) {
    if (index < 0 || index >= GetCursorCount()) return Ptr<Cursor>();
    return Ptr<Cursor>(sgMice[static_cast<size_t>(index)]);
}

void Cursor::Update() {
    const WindowHooks* window = Window();
    if (window == nullptr) return;
    const int pointers = window->mpGetSystemPointerCount();
    for (int i = 0; i < pointers; ++i) {
        const int c = window->mpGetSystemPointerCursor(i);
        if (c < 0 || c >= GetCursorCount() || !sgMice[static_cast<size_t>(c)]->mbEnabled) continue;
        const Vector2I pointer = window->mpGetSystemPointerPos(i);
        const Vector2I offset = ViewportOffset();
        sgMice[static_cast<size_t>(c)]->mPos = Vector2I(pointer.x + offset.x, pointer.y + offset.y);
    }
}

Vector2I Cursor::GetCursorPosition(int index) {
    Ptr<Cursor> cursor = GetCursor(index);
    return cursor ? cursor->GetPosition() : Vector2I();
}

Vector2 Cursor::GetCursorPositionRelative(int index) {
    Ptr<Cursor> cursor = GetCursor(index);
    return cursor ? cursor->GetPositionRelative() : Vector2(0.0f, 0.0f);
}

void Cursor::SetCursorPosition(int index, const Vector2I& position) {
    if (Ptr<Cursor> cursor = GetCursor(index)) cursor->SetPosition(position);
}

void Cursor::ReleaseCursorResources() {
    for (Cursor* cursor : sgMice) cursor->ReleaseResources();
}

void Cursor::ReleaseCursorCallbacks() {
    for (Cursor* cursor : sgMice) {
        cursor->mRolledOnCallback.clear();
        cursor->mRolledOffCallback.clear();
    }
}

void Cursor::ClearAllRollOverAgents() {
    for (Cursor* cursor : sgMice) cursor->mpRollOverAgent = nullptr;
}

// --- One cursor ---

Vector2I Cursor::GetPosition() const {
    const Vector2I offset = ViewportOffset();
    return Vector2I(mPos.x - offset.x, mPos.y - offset.y);
}

Vector2 Cursor::GetPositionRelative() const {
    const WindowHooks* window = Window();
    return window != nullptr ? window->mpScreenAbsoluteToRelative(GetPosition()) : Vector2(0.0f, 0.0f);
}

void Cursor::SetPosition(const Vector2I& p) {
    if (p == GetPosition()) return;
    SetPositionNoNotify(p);
    if (const WindowHooks* window = Window()) window->mpOnSetCursorPos(mId, p);
}

void Cursor::SetPositionNoNotify(const Vector2I& p) {
    const Vector2I offset = ViewportOffset();
    mPos = Vector2I(p.x + offset.x, p.y + offset.y);
}

void Cursor::SetProps(const Handle<PropertySet>& props) {
    mhProps = props;
    mhCurrentProps = props;
    Reset();
}

void Cursor::Reset() {
    PropertySet* set = mhCurrentProps.GetObject();
    if (set == nullptr) return;
    ReadFloat(*set, kCursorSize, mSize);
    ReadFloat(*set, kCursorOffsetX, mOffsetX);
    ReadFloat(*set, kCursorOffsetY, mOffsetY);
    set->GetKeyValue<Color>(kCursorColor, mColor);
    // Unlike the other keys the texture is always replaced: a set without one leaves the cursor without
    // a texture, and the drawing falls back to the default cursor's.
    const MetaClassDescription* type = set->GetKeyMetaClassDescription(kCursorTexture);
    const void* value = type != nullptr ? set->GetBlindKeyValue(kCursorTexture, true) : nullptr;
    if (value != nullptr && type->mpTypeName != nullptr && std::strcmp(type->mpTypeName, kTextureHandleTypeName) == 0)
        mhTexture = *static_cast<const HandleBase*>(value);
    else
        mhTexture.Clear();
}

void Cursor::HandleRollOn(Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    Rollover* rollover = node != nullptr ? node->GetObjData<Rollover>(Symbol(), false) : nullptr;
    if (rollover == nullptr) return;
    mpRollOverAgent = agent;
    if (!mRolledOnCallback.empty()) {
        const AgentScriptCalls* calls = AgentScriptCalls::spHooks;
        if (calls != nullptr) calls->mpCallWithAgents(mRolledOnCallback, agent, nullptr);
        return;
    }
    mhCurrentProps = rollover->GetRolloverCursorProps();
    if (mhCurrentProps.GetObject() != nullptr)
        Reset();
    else
        mhCurrentProps = mhProps;
}

void Cursor::HandleRollOff() {
    Agent* agent = mpRollOverAgent.get();
    if (agent == nullptr) return;
    if (!mRolledOffCallback.empty()) {
        const AgentScriptCalls* calls = AgentScriptCalls::spHooks;
        if (calls != nullptr) calls->mpCallWithAgents(mRolledOffCallback, agent, nullptr);
    } else {
        mhCurrentProps = mhProps;
        Reset();
    }
    mpRollOverAgent = nullptr;
}

void Cursor::ReleaseResources() {
    mhProps.Clear();
    mhCurrentProps.Clear();
    mhTexture.Clear();
}
