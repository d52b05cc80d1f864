#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/Node.h"
#include "foundation/math/Transform.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleBase.h"
#include "scene/LinkedList.h"

class Agent;
class Camera;
class GPool;
class MetaClassDescription;
class ResourceConcreteLocation;
class Scene;
class Selectable;

// Selectable objects are not reference counted: one lives as long as its agent's node holds it.
void PtrModifyRefCount(Selectable* selectable, int delta);

// The selectable agent module ("module_selectable.prop"): a selection box in the agent's own frame that
// stands for the agent whenever something asks what lies under a pointer, what overlaps what, or what
// hides what. Every selectable stands in one global list whose order the pickers rely on: game-selectable
// agents named "blocker..." first (creation order), then the other game-selectable ones (newest first),
// then the ones that are not game-selectable (oldest first). Each selectable caches its outline on screen
// (the convex hull of its projected corners) for one engine frame. Main thread only.
class Selectable : public WeakPointerID, public ListNode<Selectable, 0> {
public:
    static constexpr char kMetaTypeName[] = "Selectable";

    // Hits with their distance along the pointer segment, nearest first. Two hits at the same distance are
    // the same key: the first one inserted stays.
    template <class Pointer>
    struct DistCompare {
        bool operator()(const std::pair<Pointer, float>& a, const std::pair<Pointer, float>& b) const {
            return a.second < b.second;
        }
    };
    using HitSet = std::set<std::pair<WeakPtr<Selectable>, float>, DistCompare<WeakPtr<Selectable>>>;
    using AgentHitSet = std::set<std::pair<Ptr<Agent>, float>, DistCompare<Ptr<Agent>>>;

    // The module's pool ("Selectable").
    static GPool* const smMyGPool;
    static LinkedList<Selectable, 0> msSelectableList;
    // Counts the changes of msSelectableList (every insertion and removal).
    static constinit inline uint32_t smListChanges = 0;

    // Joins the list as a game-selectable entry with an empty box and no agent.
    Selectable();
    // A copy takes the members and joins the list like a constructed one (by its own flag); it has no
    // agent callbacks of its own.
    Selectable(const Selectable& other);
    Selectable& operator=(const Selectable& other);
    // Removes the agent callbacks, leaves every trigger's inside list and the global list; weak pointers
    // to it read empty afterwards.
    ~Selectable() override;

    // From the selectable pool; null when the pool has no memory.
    static void* operator new(size_t size) noexcept;
    static void* operator new(size_t size, const std::nothrow_t&) noexcept { return operator new(size); }
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void* block) noexcept;
    static void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
    static void operator delete(void*, void*) noexcept {}

    // --- Module protocol ---
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    static void OnSetupAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // Stores the agent, follows its "Extents Min", "Extents Max" and "Game Selectable" keys and widens
    // the box to at least 0.001 on every axis (this once; later key changes are stored as they come).
    void SetAgent(const Ptr<Agent>& agent);
    void SetMinExtents(const Vector3& min) {
        mBoundingBox.mMin = min;
        mOffscreen.mFrustumStamp = 0;
    }
    void SetMaxExtents(const Vector3& max) {
        mBoundingBox.mMax = max;
        mOffscreen.mFrustumStamp = 0;
    }
    // Moves the object in the global list when the flag changes.
    void SetGameSelectable(bool selectable);

    // --- Screen outline ---
    // Recomputes the outline once per engine frame; without a view camera, or when the box is not
    // visible, the hull count is 0 (and the next call of the frame tries again).
    void UpdateCachedValues();
    // Whether the box, placed at `world`, was last found outside the frustum whose stamp is `frustumStamp`
    // (Camera::GetFrustumStamp of a culling camera; 0 never matches) and has kept its extents since: the
    // outline would find it off screen again.
    bool IsKnownOffscreen(uint64_t frustumStamp, const Transform& world) const;
    // The same without reading the placement: true only while no world transform has changed since the
    // placement was last seen.
    bool IsKnownOffscreen(uint64_t frustumStamp) const {
        return frustumStamp != 0 && mOffscreen.mFrustumStamp == frustumStamp &&
               mOffscreen.mWorldChanges == Node::WorldTransformChanges() && SameExtents(mOffscreen.mBox);
    }
    bool IsInCameraFrustum();
    // Copies the hull (logical screen x, y and depth) to `out` (room for 12) and gives the smallest and
    // largest depth; returns the count, 0 leaving the depths at 3.4028235e38 and 1.1754944e-38.
    int GetScreenPoints(Vector3* out, float& minDepth, float& maxDepth);

    // --- Box tests (in the box's own frame) ---
    // Outcode of a point: 0x1 y above max, 0x2 y below min, 0x4 x below, 0x8 x above, 0x10 z below,
    // 0x20 z above; a coordinate that is not >= the minimum (NaN too) counts as below.
    static uint32_t Outcode(const BoundingBox& box, const Vector3& p);
    // Whether the segment p0-p1 meets the box and at which fraction t (0 when p0 is inside, 1 when only
    // p1 is). Both ends beyond one face miss without a face test.
    static bool SegmentHit(const BoundingBox& box, const Vector3& p0, const Vector3& p1, float& t);
    static bool SegmentHits(const BoundingBox& box, const Vector3& p0, const Vector3& p1);

    // --- Picking ---
    // Whether the pointer ray at device position (x, y) hits this box; false without a view camera or
    // with the camera inside the box.
    bool IsBeneathDevicePos(int x, int y);
    // Whether the segment from the camera to logical screen position (x, y) at depth 500 hits this box;
    // true with the camera inside; false without a view camera.
    bool IsAtCameraPosition(float x, float y);
    // Adds every selectable hit at device position (x, y) with its distance. Scenes below the best
    // priority met so far are skipped; with clearOnHigherPriority a better scene's first hit empties
    // the set. An empty scene means any scene.
    static void FindSelectableObjects(HitSet& out, int x, int y, bool gameSelectableOnly, Scene* scene,
                                      bool clearOnHigherPriority);
    // The nearest hit in the best scene, or null.
    static Ptr<Selectable> FindSelectableObject(int x, int y, bool gameSelectableOnly, Scene* scene);
    static Ptr<Selectable> FindGameSelectableObject(int x, int y);
    // Empties `out`, then adds the agent of every hit at logical screen position (x, y), all scenes.
    static void FindSelectableObjectsLogical(AgentHitSet& out, float x, float y, bool gameSelectableOnly,
                                             Scene* scene);
    static Ptr<Selectable> FindSelectableObjectLogical(float x, float y, bool gameSelectableOnly, Scene* scene);
    // Whether another game-selectable agent's box hides this agent's box from the view camera: its outline
    // must contain the whole outline of the target and the segment from the camera through the target's
    // centre must enter it first. True for a hidden agent; false without a view camera or a Selectable.
    static bool IsAgentOccluded(const Ptr<Agent>& agent);

    // The screen rectangle of the outline (the smallest and largest x and y of its vertices).
    struct HullBounds {
        float mMinX = 3.4028235e38f, mMinY = 3.4028235e38f, mMaxX = -3.4028235e38f, mMaxY = -3.4028235e38f;
        HullBounds() = default;
        HullBounds(const Vector3* points, int n);
        bool Holds(const HullBounds& inner) const {
            return inner.mMinX >= mMinX && inner.mMaxX <= mMaxX && inner.mMinY >= mMinY && inner.mMaxY <= mMaxY;
        }
    };

    // The list order as an array for the walks, with what they test first of every entry: the outline's
    // frame, size and rectangle and the agent's scene, always equal to the entry's own (each change of those is passed on). The
    // array is copied again from the list after the list has changed. The game-selectable entries are the
    // first GameSelectableCount() (their flag changes through SetGameSelectable, which moves them).
    struct OrderEntry {
        Selectable* mpSelectable;
        int32_t mCacheFrame;
        int32_t mHullPointCount;
        HullBounds mHullBounds;
        // The scene of the selectable's agent (null without one), which an agent keeps for life: a walk of
        // one scene passes over the others without reading the selectables.
        const Scene* mpScene;
    };
    static const std::vector<OrderEntry>& ListOrder();
    static size_t GameSelectableCount();
    // Clears the outline's count, as a refresh that finds the box off screen does.
    void ClearOutline() {
        if (mHullPointCount == 0) return;
        mHullPointCount = 0;
        PublishOutline();
    }

    // The module of the agent, or null.
    static Selectable* Of(const Agent* agent);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);


    BoundingBox mBoundingBox;
    Ptr<Agent> mpAgent;
    int32_t mSelectionOrder = 0;
    bool mbGameSelectable = true;
    // What the walks read of every entry lies together: the frame of the outline, its size and rectangle,
    // and what tells a box still off screen.
    int32_t mCacheFrame = 0;
    int32_t mHullPointCount = 0;
    HullBounds mHullBounds;
    // The last time the box was found outside the view camera's frustum: the camera's frustum stamp
    // (0: never), the box and placement tested, and Node::WorldTransformChanges when the placement was last
    // seen unchanged. The same inputs give the same answer, so the outline skips the test while all three
    // stay (a box off screen records no frame and is asked again). A new agent or new extents forget it.
    // It also keeps the agent's scene, which an agent keeps for life.
    struct OffscreenMemo {
        uint64_t mFrustumStamp = 0;
        uint64_t mWorldChanges = 0;
        const Scene* mpScene = nullptr;
        BoundingBox mBox;
        Transform mWorld;
    };
    OffscreenMemo mOffscreen;
    int32_t mOrderSlot = -1;  // the entry of the order array, when it still stands there
    Vector3 mHullPoints[12];


    // What the selectable tells the triggers when it goes (scene/Trigger.cpp fills it while it is
    // statically initialised): leave every inside list.
    using GoneHook = void (*)(Selectable* selectable);
    static constinit inline GoneHook spOnDestroyed = nullptr;

private:
    void ComputeOutline();
    // Passes mCacheFrame, mHullPointCount, mHullBounds and the agent's scene on to the entry of the order
    // array.
    void PublishOutline();
    const Scene* AgentScene() const;
    // Bitwise equality with the box: the same bits give the same answers (NaN included).
    bool SameExtents(const BoundingBox& box) const {
        static_assert(sizeof(BoundingBox) == 6 * sizeof(float));
        return std::memcmp(&box, &mBoundingBox, sizeof(BoundingBox)) == 0;
    }
    void InsertIntoSelectableList();
    void RemoveFromSelectableList();
};

// The order before chainHull_2D: x ascending, then y ascending.
bool VecSort(const Vector3& a, const Vector3& b);
// The convex hull of the x, y of `n` points sorted by VecSort, counter-clockwise with y up, closed (the
// first vertex repeated at the end), edge points dropped; whole points are copied. Returns the count.
int chainHull_2D(Vector3* points, int n, Vector3* hull);
