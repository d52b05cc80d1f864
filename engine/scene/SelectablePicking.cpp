// What lies under a pointer, and what hides what: the walks of the global selectable list.

#include <algorithm>
#include <limits>

#include "foundation/Metrics.h"
#include "foundation/math/Node.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"

namespace {

constexpr float kPickRayLength = 10000.0f;
constexpr float kLogicalPickDepth = 500.0f;
constexpr int kLowestPriority = -10000;

// The view camera of a scene and what the pointer tests need of it, looked up once per scene met in a
// walk (consecutive selectables mostly share their scene).
struct SceneView {
    Scene* mpScene = nullptr;
    Camera* mpCamera = nullptr;
    Agent* mpCameraAgent = nullptr;
    Vector3 mCameraPosition;
    bool mbHasDirection = false;
    Vector3 mDirection;  // device picking: the world direction through the pointer pixel

    bool Select(Scene* scene) {
        if (scene == mpScene) return mpCamera != nullptr;
        mpScene = scene;
        mbHasDirection = false;
        Ptr<Camera> camera = scene != nullptr ? scene->GetViewCamera() : Ptr<Camera>();
        mpCamera = camera.get();
        if (mpCamera == nullptr) return false;
        mpCameraAgent = mpCamera->mpAgent.get();
        if (mpCameraAgent != nullptr) {
            mCameraPosition = mpCameraAgent->GetWorldPosition();
        } else {
            mpCamera->_UpdateCachedTransform();
            mCameraPosition = mpCamera->mWorldPosition;
        }
        return true;
    }
    // A viewport pixel as an int: a position far off any screen (a script may ask anything) is held at the
    // int range, and NaN reads 0.
    static int ViewportPixel(float v) {
        if (!(v == v)) return 0;
        if (v >= 2147483648.0f) return std::numeric_limits<int>::max();
        if (v < -2147483648.0f) return std::numeric_limits<int>::min();
        return static_cast<int>(v);
    }
    const Vector3& DeviceDirection(int x, int y) {
        if (!mbHasDirection) {
            const Vector2 v = mpCamera->DeviceToViewport(Vector2(static_cast<float>(x), static_cast<float>(y)));
            mDirection = mpCamera->ViewportPosToDirVector(ViewportPixel(v.x), ViewportPixel(v.y));
            mbHasDirection = true;
        }
        return mDirection;
    }
};

// A world point in the frame of a placed box (position and rotation, no scale).
struct LocalFrame {
    Vector3 mOrigin;
    Quaternion mInverse;
    explicit LocalFrame(const Transform& world) : mOrigin(world.mTrans), mInverse(world.mRot.Conjugate()) {}
    [[gnu::always_inline]] Vector3 Point(const Vector3& p) const { return (p - mOrigin) * mInverse; }
    [[gnu::always_inline]] Vector3 Direction(const Vector3& d) const { return d * mInverse; }
};

// The skip rules every picker shares; the priority rule is the caller's.
bool Pickable(const Selectable& s, Scene* only, SceneView& view) {
    Agent* agent = s.mpAgent.get();
    if (agent == nullptr || agent->mbHidden) return false;
    Scene* scene = agent->GetScene();
    if (scene == nullptr || scene->mbHidden || !scene->mbInputEnabled) return false;
    if (only != nullptr && scene != only) return false;
    if (!view.Select(scene)) return false;
    return view.mpCameraAgent != agent;
}

// The device ray against one box: false with the camera inside the box.
bool DeviceRayHit(const Selectable& s, SceneView& view, int x, int y, float& t) {
    const LocalFrame frame(s.mpAgent->GetWorldTransform());
    const Vector3 p0 = frame.Point(view.mCameraPosition);
    if (Selectable::Outcode(s.mBoundingBox, p0) == 0) return false;
    const Vector3 p1 = p0 + frame.Direction(view.DeviceDirection(x, y)) * kPickRayLength;
    return Selectable::SegmentHit(s.mBoundingBox, p0, p1, t);
}

// The segment from the camera to the logical screen position at the picking depth; the camera inside
// the box hits at 0.
bool LogicalSegmentHit(const Selectable& s, SceneView& view, const Vector3& far, float& t) {
    const LocalFrame frame(s.mpAgent->GetWorldTransform());
    return Selectable::SegmentHit(s.mBoundingBox, frame.Point(view.mCameraPosition), frame.Point(far), t);
}

// Crossing-number test of (px, py) against a closed polygon of m vertices.
bool InsidePolygon(const Vector3* v, int m, float px, float py) {
    bool inside = false;
    for (int i = 0, j = m - 1; i < m; j = i++) {
        if ((v[j].y > py) != (v[i].y > py) &&
            px < v[i].x + (py - v[i].y) * (v[j].x - v[i].x) / (v[j].y - v[i].y))
            inside = !inside;
    }
    return inside;
}

}  // namespace

bool Selectable::IsBeneathDevicePos(int x, int y) {
    SceneView view;
    if (!mpAgent || !view.Select(mpAgent->GetScene())) return false;
    float t = 0.0f;
    return DeviceRayHit(*this, view, x, y, t);
}

bool Selectable::IsAtCameraPosition(float x, float y) {
    SceneView view;
    if (!mpAgent || !view.Select(mpAgent->GetScene())) return false;
    float t = 0.0f;
    return LogicalSegmentHit(*this, view, view.mpCamera->LogicalScreenPosToWorldPos(x, y, kLogicalPickDepth), t);
}

namespace {

// Every selectable hit at device position (x, y), in list order, with its distance; scenes below the best
// priority met so far are skipped. `hit(s, t, better)` is told when a hit is the first of a better scene.
template <class OnHit>
void WalkDeviceHits(int x, int y, bool gameSelectableOnly, Scene* scene, OnHit&& hit) {
    int bestPriority = kLowestPriority;
    SceneView view;
    const LinkedList<Selectable, 0>& list = Selectable::msSelectableList;
    for (Selectable* s = list.GetHead(); s != nullptr; s = list.Next(s)) {
        if (gameSelectableOnly && !s->mbGameSelectable) break;
        if (!Pickable(*s, scene, view)) continue;
        const int priority = view.mpScene->GetPriority();
        if (priority < bestPriority) continue;
        float t = 0.0f;
        if (!DeviceRayHit(*s, view, x, y, t)) continue;
        const bool better = priority > bestPriority;
        bestPriority = priority;
        hit(s, t, better);
    }
}

}  // namespace

void Selectable::FindSelectableObjects(HitSet& out, int x, int y, bool gameSelectableOnly, Scene* scene,
                                       bool clearOnHigherPriority) {
    WalkDeviceHits(x, y, gameSelectableOnly, scene, [&](Selectable* s, float t, bool better) {
        if (better && clearOnHigherPriority) out.clear();
        out.emplace(WeakPtr<Selectable>(s), t);
    });
}

Ptr<Selectable> Selectable::FindSelectableObject(int x, int y, bool gameSelectableOnly, Scene* scene) {
    // The first of the set FindSelectableObjects would fill, without the set (the pointer is picked every
    // frame): the nearest hit of the best scene, the earlier one of equal distances.
    Selectable* nearest = nullptr;
    float nearestT = 0.0f;
    WalkDeviceHits(x, y, gameSelectableOnly, scene, [&](Selectable* s, float t, bool better) {
        if (better || nearest == nullptr || t < nearestT) {
            nearest = s;
            nearestT = t;
        }
    });
    return Ptr<Selectable>(nearest);
}

Ptr<Selectable> Selectable::FindGameSelectableObject(int x, int y) { return FindSelectableObject(x, y, true, nullptr); }

void Selectable::FindSelectableObjectsLogical(AgentHitSet& out, float x, float y, bool gameSelectableOnly,
                                              Scene* scene) {
    out.clear();
    SceneView view;
    Vector3 far;
    for (Selectable* s = msSelectableList.GetHead(); s != nullptr; s = msSelectableList.Next(s)) {
        if (gameSelectableOnly && !s->mbGameSelectable) break;
        Scene* before = view.mpScene;
        if (!Pickable(*s, scene, view)) continue;
        if (view.mpScene != before || !view.mbHasDirection) {
            far = view.mpCamera->LogicalScreenPosToWorldPos(x, y, kLogicalPickDepth);
            view.mbHasDirection = true;
        }
        float t = 0.0f;
        if (LogicalSegmentHit(*s, view, far, t)) out.emplace(s->mpAgent, t);
    }
}

Ptr<Selectable> Selectable::FindSelectableObjectLogical(float x, float y, bool gameSelectableOnly, Scene* scene) {
    int bestPriority = kLowestPriority;
    float bestDistance = 10000000.0f;
    Selectable* best = nullptr;
    SceneView view;
    Vector3 far;
    for (Selectable* s = msSelectableList.GetHead(); s != nullptr; s = msSelectableList.Next(s)) {
        if (gameSelectableOnly && !s->mbGameSelectable) break;
        Scene* before = view.mpScene;
        if (!Pickable(*s, scene, view)) continue;
        const int priority = view.mpScene->GetPriority();
        if (priority < bestPriority) continue;
        if (view.mpScene != before || !view.mbHasDirection) {
            far = view.mpCamera->LogicalScreenPosToWorldPos(x, y, kLogicalPickDepth);
            view.mbHasDirection = true;
        }
        float t = 0.0f;
        if (!LogicalSegmentHit(*s, view, far, t)) continue;
        if (priority > bestPriority || t < bestDistance) {
            best = s;
            bestPriority = priority;
            bestDistance = t;
        }
    }
    return Ptr<Selectable>(best);
}

bool Selectable::IsAgentOccluded(const Ptr<Agent>& agent) {
    Selectable* self = Of(agent.get());
    if (self == nullptr) return false;
    Scene* scene = agent->GetScene();
    if (agent->mbHidden || (scene != nullptr && scene->mbHidden)) return true;
    SceneView view;
    if (!view.Select(scene)) return false;
    // Only the target's own scene can hide it, and none when that scene takes no input.
    if (!scene->mbInputEnabled) return false;

    self->UpdateCachedValues();
    Vector3 hull[12];
    const int n = self->mHullPointCount;
    std::copy(self->mHullPoints, self->mHullPoints + n, hull);
    const HullBounds targetBounds(hull, n);

    const Transform world = agent->GetWorldTransform();
    const Vector3 centre = world.mTrans + self->mBoundingBox.GetCenter() * world.mRot;
    const Vector3 camera = view.mCameraPosition;
    const Vector3 far = camera + (centre - camera) * 2.0f;
    const LocalFrame own(world);
    float tSelf = 0.0f;
    // A segment that misses the target's own box has no distance to compare with: not occluded.
    if (!SegmentHit(self->mBoundingBox, own.Point(camera), own.Point(far), tSelf)) return false;

    const int32_t thisFrame = Metrics::mFrameNum;
    const uint64_t viewStamp = view.mpCamera->mbCullObjects ? view.mpCamera->GetFrustumStamp() : 0;
    const Agent* target = agent.get();
    const Agent* cameraAgent = view.mpCameraAgent;
    auto eligible = [&](const Agent* h) {
        return h != nullptr && h->GetScene() == scene && h != target && h != cameraAgent && !h->mbHidden;
    };
    const std::vector<OrderEntry>& order = ListOrder();
    const size_t count = GameSelectableCount();
    for (size_t k = 0; k < count; ++k) {
        const OrderEntry& entry = order[k];
        // A box of another scene is passed over without reading its selectable.
        if (entry.mpScene != scene) continue;
        Selectable* o = entry.mpSelectable;
        if (entry.mCacheFrame == thisFrame) {
            // The outline is settled for this frame, so refreshing it would change nothing and every test
            // left is free of effects: the rectangle, read from the order array alone, goes first.
            if (entry.mHullPointCount == 0 || (n > 0 && !entry.mHullBounds.Holds(targetBounds))) continue;
            if (!o->mbGameSelectable) break;
            if (!eligible(o->mpAgent.get())) continue;
        } else {
            if (!o->mbGameSelectable) break;
            // A box still off screen for this camera: refreshing its outline would only clear its count
            // again. Nothing has moved since it was last seen off screen, or its own placement has not.
            if (o->IsKnownOffscreen(viewStamp)) {
                o->ClearOutline();
                continue;
            }
            const Agent* h = o->mpAgent.get();
            if (h == nullptr || h->GetScene() != scene) continue;
            const Node* node = h->GetNode();
            if (node != nullptr && (node->mFlags & Node::eGlobalXformValid) != 0 &&
                o->IsKnownOffscreen(viewStamp, node->mGlobalXform)) {
                o->mOffscreen.mWorldChanges = Node::WorldTransformChanges();
                o->ClearOutline();
                continue;
            }
            if (!eligible(h)) continue;
            o->UpdateCachedValues();
            if (o->mHullPointCount == 0) continue;
            // A polygon that holds every vertex of the target holds their rectangle too.
            if (n > 0 && !o->mHullBounds.Holds(targetBounds)) continue;
        }
        const Agent* h = o->mpAgent.get();
        bool contains = true;
        for (int i = 0; i < n && contains; ++i)
            contains = InsidePolygon(o->mHullPoints, o->mHullPointCount, hull[i].x, hull[i].y);
        if (!contains) continue;
        const LocalFrame frame(h->GetWorldTransform());
        float t = 0.0f;
        if (!SegmentHit(o->mBoundingBox, frame.Point(camera), frame.Point(far), t)) continue;
        if (t < tSelf && t != 1.0f) return true;
    }
    return false;
}
