#include "scene/Selectable.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/EngineConstants.h"
#include "foundation/Metrics.h"
#include "foundation/math/Color.h"
#include "foundation/math/Node.h"
#include "foundation/memory/MemoryPools.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/MetaDescribe.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

static_assert(sizeof(Selectable) <= MemoryPools::kSelectableBlockSize,
              "the selectable pool's blocks must hold a Selectable");

void PtrModifyRefCount(Selectable*, int) {}

GPool* const Selectable::smMyGPool = &MemoryPools::GetClassPool(MemoryPools::eSelectable);
VH_STATIC_GROUP(13) LinkedList<Selectable, 0> Selectable::msSelectableList;

Selectable::Selectable() { InsertIntoSelectableList(); }

Selectable::Selectable(const Selectable& other)
    : WeakPointerID(),
      ListNode<Selectable, 0>(),
      mBoundingBox(other.mBoundingBox),
      mpAgent(other.mpAgent),
      mSelectionOrder(other.mSelectionOrder),
      mbGameSelectable(other.mbGameSelectable),
      mCacheFrame(other.mCacheFrame),
      mHullPointCount(other.mHullPointCount),
      mHullBounds(other.mHullBounds) {
    std::copy(std::begin(other.mHullPoints), std::end(other.mHullPoints), mHullPoints);
    InsertIntoSelectableList();
}

Selectable& Selectable::operator=(const Selectable& other) {
    if (this == &other) return *this;
    mBoundingBox = other.mBoundingBox;
    mSelectionOrder = other.mSelectionOrder;
    mCacheFrame = other.mCacheFrame;
    mHullPointCount = other.mHullPointCount;
    mHullBounds = other.mHullBounds;
    std::copy(std::begin(other.mHullPoints), std::end(other.mHullPoints), mHullPoints);
    PublishOutline();
    SetGameSelectable(other.mbGameSelectable);
    return *this;
}

Selectable::~Selectable() {
    if (mpAgent) {
        if (PropertySet* props = mpAgent->GetAgentProps()) props->RemoveAllCallbacks(this, Symbol());
    }
    if (spOnDestroyed != nullptr) spOnDestroyed(this);
    RemoveFromSelectableList();
    mpAgent = nullptr;
}

void* Selectable::operator new(size_t size) noexcept {
    if (size > static_cast<size_t>(smMyGPool->GetBlockSize())) return nullptr;
    return smMyGPool->Alloc(static_cast<unsigned long>(size), "Selectable");
}

void Selectable::operator delete(void* block) noexcept {
    if (block) smMyGPool->Free(block);
}

void Selectable::RemoveFromSelectableList() {
    if (!msSelectableList.Contains(this)) return;
    msSelectableList.Remove(this);
    ++smListChanges;
}

void Selectable::InsertIntoSelectableList() {
    ++smListChanges;
    if (!mbGameSelectable) {
        msSelectableList.PushBack(this);
        return;
    }
    Selectable* position = msSelectableList.GetHead();
    while (position != nullptr && position->mbGameSelectable && position->mpAgent &&
           position->mpAgent->GetName().StartsWith("blocker"))
        position = msSelectableList.Next(position);
    msSelectableList.InsertBefore(position, this);
}

// --- Module protocol ---

void Selectable::CreateModuleProps(const Ptr<ResourceConcreteLocation>& location) {
    PropertySet defaults;
    defaults.SetKeyValue<Vector3>(kPropExtentsMin, Vector3(-0.5f, -0.5f, -0.5f));
    defaults.SetKeyValue<Vector3>(kPropExtentsMax, Vector3(0.5f, 0.5f, 0.5f));
    defaults.SetKeyValue<Color>(kPropSelectionColor, Color(1.0f, 1.0f, 0.0f, 1.0f));
    defaults.SetKeyValue<bool>(kPropGameSelectable, true);
    defaults.SetKeyValue<bool>(kPropForceDraw, false);
    AgentModules::GenerateProps(location, kSelectablePropName, defaults);
}

void Selectable::OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps) {
    if (!AgentModules::AgentWantsModule(agent.get(), moduleProps) || agent->GetNode() == nullptr) return;
    auto* module = new Selectable();
    if (module == nullptr) return;
    module->SetAgent(agent);
    agent->GetNode()->AddObjData(module, Symbol());
}

void Selectable::SetAgent(const Ptr<Agent>& agent) {
    mpAgent = agent;
    mOffscreen.mFrustumStamp = 0;
    PublishOutline();  // the entry's scene
    PropertySet* props = agent ? agent->GetAgentProps() : nullptr;
    if (props != nullptr) {
        props->AddCallbackBase(kPropExtentsMin, new MethodOptimizedImpl<Selectable, void(const Vector3&)>(
                                                    this, &Selectable::SetMinExtents));
        props->AddCallbackBase(kPropExtentsMax, new MethodOptimizedImpl<Selectable, void(const Vector3&)>(
                                                    this, &Selectable::SetMaxExtents));
        props->AddCallbackBase(kPropGameSelectable,
                               new MethodOptimizedImpl<Selectable, void(bool)>(this, &Selectable::SetGameSelectable));
        props->CallAllCallbacks(this);
    }
    // A flat box would never be hit by a segment lying in its plane; give every axis a little depth.
    Vector3& min = mBoundingBox.mMin;
    Vector3& max = mBoundingBox.mMax;
    if (!(max.x - (min.x + 0.001f) >= 0.0f)) max.x = min.x + 0.001f;
    if (!(max.y - (min.y + 0.001f) >= 0.0f)) max.y = min.y + 0.001f;
    if (!(max.z - (min.z + 0.001f) >= 0.0f)) max.z = min.z + 0.001f;
}

void Selectable::SetGameSelectable(bool selectable) {
    if (selectable == mbGameSelectable) return;
    mbGameSelectable = selectable;
    RemoveFromSelectableList();
    InsertIntoSelectableList();
}

Selectable* Selectable::Of(const Agent* agent) {
    Node* node = agent != nullptr ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<Selectable>(Symbol(), false) : nullptr;
}

// --- Screen outline ---

bool VecSort(const Vector3& a, const Vector3& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); }

namespace {

float IsLeft(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    return (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
}

}  // namespace

int chainHull_2D(Vector3* P, int n, Vector3* H) {
    if (n <= 0) return 0;
    int top = -1;
    const int minmin = 0;
    int minmax = 0;
    while (minmax + 1 < n && P[minmax + 1].x == P[0].x) ++minmax;
    if (minmax == n - 1) {
        H[++top] = P[minmin];
        if (P[minmax].y != P[minmin].y) H[++top] = P[minmax];
        H[++top] = P[minmin];
        return top + 1;
    }
    const int maxmax = n - 1;
    int maxmin = n - 1;
    while (maxmin - 1 >= 0 && P[maxmin - 1].x == P[n - 1].x) --maxmin;

    // Lower chain.
    H[++top] = P[minmin];
    for (int i = minmax + 1; i <= maxmin; ++i) {
        if (i < maxmin && IsLeft(P[minmin], P[maxmin], P[i]) >= 0.0f) continue;
        while (top > 0 && IsLeft(H[top - 1], H[top], P[i]) <= 0.0f) --top;
        H[++top] = P[i];
    }
    // Upper chain.
    if (maxmax != maxmin) H[++top] = P[maxmax];
    const int bottom = top;
    for (int i = maxmin - 1; i >= minmax; --i) {
        if (i > minmax && IsLeft(P[maxmax], P[minmax], P[i]) >= 0.0f) continue;
        while (top > bottom && IsLeft(H[top - 1], H[top], P[i]) <= 0.0f) --top;
        H[++top] = P[i];
    }
    if (minmax != minmin) H[++top] = P[minmin];
    return top + 1;
}

Selectable::HullBounds::HullBounds(const Vector3* points, int n) {
    for (int i = 0; i < n; ++i) {
        mMinX = std::min(mMinX, points[i].x), mMaxX = std::max(mMaxX, points[i].x);
        mMinY = std::min(mMinY, points[i].y), mMaxY = std::max(mMaxY, points[i].y);
    }
}

namespace {

// Bitwise equality: the visibility test gives the same answer for the same bits (NaN included).
static_assert(sizeof(Transform) == 7 * sizeof(float));
bool SameBits(const Transform& a, const Transform& b) { return std::memcmp(&a, &b, sizeof(Transform)) == 0; }

}  // namespace

bool Selectable::IsKnownOffscreen(uint64_t frustumStamp, const Transform& world) const {
    return frustumStamp != 0 && mOffscreen.mFrustumStamp == frustumStamp && SameBits(mOffscreen.mWorld, world) &&
           SameExtents(mOffscreen.mBox);
}

namespace {

struct OrderCopy {
    std::vector<Selectable::OrderEntry> mEntries;
    size_t mGameSelectable = 0;
    uint32_t mListChanges = 0;
    bool mbBuilt = false;
};
OrderCopy& TheOrderCopy() {
    static OrderCopy copy;
    return copy;
}

}  // namespace

const std::vector<Selectable::OrderEntry>& Selectable::ListOrder() {
    OrderCopy& copy = TheOrderCopy();
    if (copy.mbBuilt && copy.mListChanges == smListChanges) return copy.mEntries;
    copy.mEntries.clear();
    copy.mGameSelectable = 0;
    for (Selectable* s = msSelectableList.GetHead(); s != nullptr; s = msSelectableList.Next(s)) {
        if (s->mbGameSelectable && copy.mGameSelectable == copy.mEntries.size()) ++copy.mGameSelectable;
        s->mOrderSlot = static_cast<int32_t>(copy.mEntries.size());
        copy.mEntries.push_back({s, s->mCacheFrame, s->mHullPointCount, s->mHullBounds, s->AgentScene()});
    }
    copy.mListChanges = smListChanges;
    copy.mbBuilt = true;
    return copy.mEntries;
}

size_t Selectable::GameSelectableCount() {
    ListOrder();
    return TheOrderCopy().mGameSelectable;
}

const Scene* Selectable::AgentScene() const { return mpAgent ? mpAgent->GetScene() : nullptr; }

void Selectable::PublishOutline() {
    std::vector<OrderEntry>& entries = TheOrderCopy().mEntries;
    if (mOrderSlot < 0 || static_cast<size_t>(mOrderSlot) >= entries.size()) return;
    OrderEntry& entry = entries[static_cast<size_t>(mOrderSlot)];
    if (entry.mpSelectable != this) return;
    entry.mCacheFrame = mCacheFrame;
    entry.mHullPointCount = mHullPointCount;
    entry.mHullBounds = mHullBounds;
    entry.mpScene = AgentScene();
}

void Selectable::UpdateCachedValues() {
    if (mCacheFrame == Metrics::mFrameNum) return;
    ComputeOutline();
    PublishOutline();
}

void Selectable::ComputeOutline() {
    mHullPointCount = 0;
    Scene* scene = mpAgent ? mpAgent->GetScene() : nullptr;
    Ptr<Camera> camera = scene != nullptr ? scene->GetViewCamera() : Ptr<Camera>();
    if (!camera) return;
    const Transform world = mpAgent->GetWorldTransform();
    // Only a culling camera can find a box invisible; its answer depends on nothing but its frustum, the
    // box and the placement, so an unchanged box already found outside is outside again.
    if (camera->mbCullObjects) {
        const uint64_t stamp = camera->GetFrustumStamp();
        if (IsKnownOffscreen(stamp, world)) {
            mOffscreen.mWorldChanges = Node::WorldTransformChanges();
            return;
        }
        if (!camera->Visible(mBoundingBox, world, Vector3::Identity)) {
            mOffscreen.mFrustumStamp = stamp;
            mOffscreen.mWorldChanges = Node::WorldTransformChanges();
            mOffscreen.mpScene = scene;
            mOffscreen.mWorld = world;
            mOffscreen.mBox = mBoundingBox;
            return;
        }
    }

    const Vector3 a = world.mTrans + mBoundingBox.mMin * world.mRot;
    const Vector3 b = world.mTrans + mBoundingBox.mMax * world.mRot;
    camera->_UpdateCachedTransform();
    const Vector3 forward = Vector3::Forward * camera->mWorldRotation;
    const float forwardSquared = forward.Dot(forward);
    const float cameraPlane = camera->mWorldPosition.Dot(forward);
    Vector3 points[8];
    for (int i = 0; i < 8; ++i) {
        Vector3 p((i & 1) ? a.x : b.x, (i & 2) ? a.y : b.y, (i & 4) ? a.z : b.z);
        // Corners behind the camera are pulled just in front of it so that they still project.
        const float d = p.Dot(forward) - cameraPlane;
        if (d < -1e-6f) {
            if (forwardSquared != 0.0f) p -= forward * (d / forwardSquared);
            p += forward * 0.01f;
        }
        points[i] = camera->WorldPosToLogicalScreenPos(p);
    }
    std::sort(points, points + 8, VecSort);
    mHullPointCount = chainHull_2D(points, 8, mHullPoints);
    mHullBounds = HullBounds(mHullPoints, mHullPointCount);
    mCacheFrame = Metrics::mFrameNum;
}

bool Selectable::IsInCameraFrustum() {
    UpdateCachedValues();
    return mHullPointCount != 0;
}

int Selectable::GetScreenPoints(Vector3* out, float& minDepth, float& maxDepth) {
    UpdateCachedValues();
    minDepth = 3.4028235e38f;
    maxDepth = 1.1754944e-38f;
    for (int i = 0; i < mHullPointCount; ++i) {
        out[i] = mHullPoints[i];
        minDepth = std::min(minDepth, mHullPoints[i].z);
        maxDepth = std::max(maxDepth, mHullPoints[i].z);
    }
    return mHullPointCount;
}

// --- Box tests ---

uint32_t Selectable::Outcode(const BoundingBox& box, const Vector3& p) {
    uint32_t code = 0;
    if (!(p.y >= box.mMin.y))
        code |= 0x2;
    else if (p.y > box.mMax.y)
        code |= 0x1;
    if (!(p.x >= box.mMin.x))
        code |= 0x4;
    else if (p.x > box.mMax.x)
        code |= 0x8;
    if (!(p.z >= box.mMin.z))
        code |= 0x10;
    else if (p.z > box.mMax.z)
        code |= 0x20;
    return code;
}

bool Selectable::SegmentHit(const BoundingBox& box, const Vector3& p0, const Vector3& p1, float& t) {
    const uint32_t c0 = Outcode(box, p0), c1 = Outcode(box, p1);
    if (c0 == 0) {
        t = 0.0f;
        return true;
    }
    if (c1 == 0) {
        t = 1.0f;
        return true;
    }
    if ((c0 & c1) != 0) return false;
    Vector3 hit;
    return box.LineIntersection(p0, p1, static_cast<int>(c0 ^ c1), hit, t);
}

bool Selectable::SegmentHits(const BoundingBox& box, const Vector3& p0, const Vector3& p1) {
    const uint32_t c0 = Outcode(box, p0), c1 = Outcode(box, p1);
    if (c0 == 0 || c1 == 0) return true;
    if ((c0 & c1) != 0) return false;
    return box.LineIntersection(p0, p1, static_cast<int>(c0 ^ c1));
}

void Selectable::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<Selectable>(d, {}, META_MEMBER(Selectable, mbGameSelectable, 0),
                             META_MEMBER(Selectable, mSelectionOrder, 0), META_MEMBER(Selectable, mBoundingBox, 0));
}
