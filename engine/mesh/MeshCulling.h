#pragma once
// View culling of many mesh objects at once. Before the objects of a scene draw, their culling volumes are
// gathered into contiguous arrays (world spheres apart from the rest, so the first test of every object
// and view reads tight arrays), every view is tested against them, and each object keeps a mask of the
// views that see it. RenderObject_Mesh::Render reads that mask instead of testing the views itself.
// docs/mesh-rendering.md ("Culling the frame's objects together").

#include <cmath>
#include <cstdint>

#include "foundation/math/BoundingBox.h"
#include "foundation/math/Matrix4.h"
#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "scene/Camera.h"

class LinearHeap;
class RenderObject_Mesh;
class SkeletonInstance;
struct RenderParameters;
struct RenderSceneContext;

// Moves the plane into culling space, p'(v) = p(v x M) (n'_i = row i of M's rotation . n, d' = d + row 3
// . n), and answers whether the box (centre, half extents in culling space) lies wholly on its outer side:
// the farthest point of the box on the inner side is at distance 0 or less. The same answer as testing
// the eight corners.
inline bool MeshCullMovePlane(const FrustumBase<6>::Plane& in, const Matrix4& culling, const Vector3& centre,
                              const Vector3& half, FrustumBase<6>::Plane& out) {
    const float(*m)[4] = culling.m;
    const float nx = in.mNormal.x, ny = in.mNormal.y, nz = in.mNormal.z;
    const float x = m[0][0] * nx + m[0][1] * ny + m[0][2] * nz;
    const float y = m[1][0] * nx + m[1][1] * ny + m[1][2] * nz;
    const float z = m[2][0] * nx + m[2][1] * ny + m[2][2] * nz;
    const float d = in.mD + m[3][0] * nx + m[3][1] * ny + m[3][2] * nz;
    out.mNormal = Vector3(x, y, z);
    out.mD = d;
    return x * centre.x + y * centre.y + z * centre.z + d + std::fabs(x) * half.x + std::fabs(y) * half.y +
               std::fabs(z) * half.z <=
           0.0f;
}

class MeshCullingFrame {
public:
    static constexpr int kMaxViews = 32;  // masks are 32 bits wide

    // What the start of an object's frame gave (RenderObject_Mesh::_BeginFrame), handed to its drawing.
    struct FrameStart {
        Matrix4 mCulling;  // the object's culling matrix of this frame
        Transform mWorld;  // the world transform the object took for this frame
        SkeletonInstance* mpSkeleton = nullptr;
    };
    // What the exact box test and the object's drawing read.
    struct Volume {
        const RenderObject_Mesh* mpObject;
        const Matrix4* mpCulling;
        const FrameStart* mpStart;  // null: gathered without its frame start, the object culls itself
    };

    // Room for `capacity` objects on `heap` (which must outlive the frame's drawing); the frame is tied to
    // `frameIndex`: an object reads its mask only while drawing that frame.
    MeshCullingFrame(LinearHeap& heap, int capacity, uint32_t frameIndex);

    // A view the objects are tested in; `key` names it (the drawing finds its views by it). A view without
    // frustum culling or without a camera sees every object untested. Answers its slot, or -1 when the
    // table is full or `key` is null; a key already present answers its slot. Views are added before
    // the objects.
    int AddView(const void* key, Camera* camera, bool frustumCulling);
    int FindView(const void* key) const {
        for (int i = 0; i < mViewCount; ++i)
            if (mViews[i].mpKey == key) return i;
        return -1;
    }
    int GetViewCount() const { return mViewCount; }

    // Gathers the object's culling volume (its bounds and scale, `culling` the matrix of this frame, which
    // must live as long as the frame) and ties the object to its entry. `start` (kept by address) is what
    // the start of the object's frame gave; without it the object's drawing does not use the entry.
    // Answers the entry, -1 when full.
    int Add(RenderObject_Mesh& object, const Matrix4& culling, const FrameStart* start = nullptr);
    // Gathers `count` objects at once (as the scene's culling does once every frame start is done): object i
    // with its frame start starts[i] (kept by address) and that start's culling matrix. Answers how many.
    int AddAll(RenderObject_Mesh* const* objects, const FrameStart* starts, int count);
    int GetCount() const { return mCount; }
    int GetCapacity() const { return mCapacity; }

    // Tests every view against every gathered object.
    void Cull();

    // Views that see object `index` (bit = view slot; views the object is not tested in are set) and the
    // views it was frustum-tested in.
    uint32_t GetVisibleMask(int index) const { return mpVisible[index]; }
    uint32_t GetTestedMask(int index) const { return mpTested[index]; }
    const Volume& GetVolume(int index) const { return mpVolumes[index]; }
    uint32_t GetFrameIndex() const { return mFrameIndex; }

    // Culls the mesh objects of a scene's entries together before they draw (the game render step calls
    // it through GameRender::spCullScene). Objects whose placement can follow another object's drawing (a
    // node with a parent, a borrowed skeleton) are left to test their views themselves.
    static void CullScene(RenderSceneContext& context, const RenderParameters& parameters);

    // The widest code Cull's view tests may use, 1 or 8 objects at a time, on processors that have it (8 at
    // start), and the widest in use. Both give the same masks; tests compare them. Not to be changed while
    // a frame culls.
    static void LimitLanes(int lanes);
    static int LanesInUse();

private:
    struct View {
        const void* mpKey = nullptr;
        Camera* mpCamera = nullptr;
        bool mbTested = false;
    };
    bool _BoxOutside(int index, const FrustumBase<6>& frustum, uint32_t planes) const;

    View mViews[kMaxViews];
    int mViewCount = 0;
    uint32_t mTestedViews = 0;  // views that frustum-test
    uint32_t mAllViews = 0;
    uint32_t mFrameIndex = 0;
    int mCount = 0;
    int mCapacity = 0;
    // One array per component, so that the tests of a view run over every object without a branch, several
    // objects at a time: the world spheres, and how far inside a plane the sphere centre must lie for the
    // box's centre to be inside by more than the rounding of the exact box test.
    float* mpSphereX = nullptr;
    float* mpSphereY = nullptr;
    float* mpSphereZ = nullptr;
    float* mpSphereRadius = nullptr;
    float* mpBoxReach = nullptr;
    // The views where the sphere is in but the box centre cannot decide (bit = view slot).
    int32_t* mpExact = nullptr;
    Volume* mpVolumes = nullptr;
    uint32_t* mpVisible = nullptr;
    uint32_t* mpTested = nullptr;
};
