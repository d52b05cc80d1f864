// View culling of a scene's mesh objects together (MeshCulling.h).
#include "mesh/MeshCulling.h"

#include <cmath>
#include <new>

#include "core/GameWindow.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/RenderObject_Mesh.h"
#include "render/GameRender.h"
#include "render/RenderFrame.h"
#include "render/RenderJobManager.h"
#include "scene/Agent.h"

namespace {

// TransformPoint with the same operations in the same order (the spheres must match the object's own).
inline Vector3 McTransformPoint(const Vector3& v, const Matrix4& m) {
    return Vector3(v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + m.m[3][0],
                   v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + m.m[3][1],
                   v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + m.m[3][2]);
}

// A box centre whose distance to every plane exceeds this share of the magnitudes involved is inside
// whatever the rounding of the exact test (its error is a few float epsilons of the same magnitudes).
constexpr float kMcCentreMargin = 1e-4f;

}  // namespace

MeshCullingFrame::MeshCullingFrame(LinearHeap& heap, int capacity, uint32_t frameIndex) : mFrameIndex(frameIndex) {
    if (capacity <= 0) return;
    // Raw arrays: Add writes every entry it hands out.
    const auto n = uint32_t(capacity);
    bool allocated = true;
    auto take = [&heap, &allocated](uint32_t bytes) {
        void* block = heap.InternalAllocate(bytes, 16);
        allocated &= block != nullptr;
        return block;
    };
    for (float** array : {&mpSphereX, &mpSphereY, &mpSphereZ, &mpSphereRadius, &mpBoxReach})
        *array = static_cast<float*>(take(n * 4u));
    mpSpherePassed = static_cast<int32_t*>(take(n * 4u));
    mpCentreInside = static_cast<int32_t*>(take(n * 4u));
    mpVolumes = static_cast<Volume*>(take(n * uint32_t(sizeof(Volume))));
    mpVisible = static_cast<uint32_t*>(take(n * 4u));
    mpTested = static_cast<uint32_t*>(take(n * 4u));
    if (allocated) mCapacity = capacity;
}

int MeshCullingFrame::AddView(const void* key, Camera* camera, bool frustumCulling) {
    if (key == nullptr) return -1;
    const int found = FindView(key);
    if (found >= 0 || mViewCount >= kMaxViews) return found;
    View& view = mViews[mViewCount];
    view.mpKey = key;
    view.mpCamera = camera;
    view.mbTested = frustumCulling && camera != nullptr;
    if (view.mbTested) mTestedViews |= 1u << mViewCount;
    mAllViews |= 1u << mViewCount;
    return mViewCount++;
}

int MeshCullingFrame::Add(RenderObject_Mesh& object, const Matrix4& culling, const FrameStart* start) {
    if (mCount >= mCapacity) return -1;
    const int index = mCount++;
    // The sphere exactly as RenderObject_Mesh::_GetCullingVolume makes it.
    const float scale = object.mMaxCombinedScale;
    const Vector3 local = object.mBoundingSphere.mCenter * scale;
    const Vector3 sphere = McTransformPoint(local, culling);
    mpSphereX[index] = sphere.x;
    mpSphereY[index] = sphere.y;
    mpSphereZ[index] = sphere.z;
    mpSphereRadius[index] = object.mBoundingSphere.mRadius * scale;
    // The box centre lies within `reach` of the sphere centre in world space, so a plane that has the sphere
    // centre farther inside than `reach` has the box centre inside. `reach` bounds |(box - sphere) x M| by
    // the 1-norm of the offset times M's largest row sum, plus the rounding margin of the exact test (a
    // few float epsilons of the magnitudes involved). An empty box, or values that are not numbers, never
    // pass this way.
    const BoundingBox& box = object.mBoundingBox;
    float reach = HUGE_VALF;
    if (box.mMin.x <= box.mMax.x && box.mMin.y <= box.mMax.y && box.mMin.z <= box.mMax.z) {
        const Vector3 centre = (box.mMin + box.mMax) * 0.5f * object.mCombinedScale;
        const float(*m)[4] = culling.m;
        float rows = 0.0f;
        for (int r = 0; r < 3; ++r) {
            const float row = std::fabs(m[r][0]) + std::fabs(m[r][1]) + std::fabs(m[r][2]);
            rows = row > rows ? row : rows;
        }
        const float offset =
            std::fabs(centre.x - local.x) + std::fabs(centre.y - local.y) + std::fabs(centre.z - local.z);
        const float magnitude = 1.0f + std::fabs(m[3][0]) + std::fabs(m[3][1]) + std::fabs(m[3][2]) +
                                (std::fabs(centre.x) + std::fabs(centre.y) + std::fabs(centre.z)) * rows;
        const float bound = offset * rows + magnitude * kMcCentreMargin;
        if (bound < HUGE_VALF) reach = bound;
    }
    mpBoxReach[index] = reach;
    new (mpVolumes + index) Volume{&object, &culling, start};
    const uint32_t tested = object.mbCulling ? mTestedViews : 0u;
    mpTested[index] = tested;
    mpVisible[index] = mAllViews & ~tested;
    object.mpCullingFrame = this;
    object.mCullingIndex = index;
    object.mCullingFrameIndex = mFrameIndex;
    return index;
}

// The object's own box test (RenderObject_Mesh::_CullView after its sphere passed).
bool MeshCullingFrame::_BoxOutside(int index, const FrustumBase<6>& frustum) const {
    const Volume& volume = mpVolumes[index];
    Sphere sphere;
    BoundingBox box;
    volume.mpObject->_GetCullingVolume(*volume.mpCulling, sphere, box);
    const Vector3 centre = (box.mMin + box.mMax) * 0.5f, half = (box.mMax - box.mMin) * 0.5f;
    FrustumBase<6>::Plane moved;
    for (const auto& plane : frustum.mPlanes)
        if (MeshCullMovePlane(plane, *volume.mpCulling, centre, half, moved)) return true;
    return false;
}

void MeshCullingFrame::Cull() {
    const int count = mCount;
    const float* __restrict sx = mpSphereX;
    const float* __restrict sy = mpSphereY;
    const float* __restrict sz = mpSphereZ;
    const float* __restrict sr = mpSphereRadius;
    const float* __restrict reach = mpBoxReach;
    int32_t* __restrict passed = mpSpherePassed;
    int32_t* __restrict centreInside = mpCentreInside;
    for (int v = 0; v < mViewCount; ++v) {
        if (!mViews[v].mbTested) continue;
        const uint32_t bit = 1u << v;
        const FrustumBase<6> frustum = mViews[v].mpCamera->GetFrustum();
        // Every plane for every object: the sphere as FrustumBase::Visible tests it (the same operations;
        // a distance that is not a number keeps it), and whether the box centre lies inside by more than
        // the rounding (the box reaches at least as far in as its centre).
        float nx[6], ny[6], nz[6], d[6], margin[6], normal[6];
        for (int p = 0; p < 6; ++p) {
            const auto& plane = frustum.mPlanes[p];
            nx[p] = plane.mNormal.x;
            ny[p] = plane.mNormal.y;
            nz[p] = plane.mNormal.z;
            d[p] = plane.mD;
            normal[p] = std::fmax(std::fabs(nx[p]), std::fmax(std::fabs(ny[p]), std::fabs(nz[p])));
            margin[p] = kMcCentreMargin * (1.0f + std::fabs(plane.mD)) * std::fmax(1.0f, normal[p]);
        }
        for (int i = 0; i < count; ++i) {
            int32_t sphere = -1, centre = -1;
            for (int p = 0; p < 6; ++p) {
                const float distance = nx[p] * sx[i] + ny[p] * sy[i] + nz[p] * sz[i] + d[p];
                sphere &= -int32_t(!(distance < -sr[i]));
                centre &= -int32_t(distance > margin[p] + reach[i] * normal[p]);
            }
            passed[i] = sphere;
            centreInside[i] = centre;
        }
        // A kept sphere whose box the centre cannot decide gets the exact box test.
        for (int i = 0; i < count; ++i) {
            const uint32_t keep = uint32_t(passed[i]) & mpTested[i] & bit;
            if ((keep & ~uint32_t(centreInside[i])) == 0)
                mpVisible[i] |= keep;
            else if (!_BoxOutside(i, frustum))
                mpVisible[i] |= bit;
        }
    }
}

void MeshCullingFrame::CullScene(RenderSceneContext& context, const RenderParameters& parameters) {
    if (parameters.mpFrame == nullptr || GameWindow::smpGameWin == nullptr || context.mCount <= 0 ||
        context.mpEntries == nullptr)
        return;
    LinearHeap& heap = parameters.mpFrame->GetHeap();
    auto* frame = static_cast<MeshCullingFrame*>(heap.InternalAllocate(sizeof(MeshCullingFrame), 16));
    if (frame == nullptr) return;
    new (frame) MeshCullingFrame(heap, context.mCount, parameters.mFrameIndex);
    for (int i = 0; i < context.mCount; ++i)
        context.mpEntries[i].mViews.ForEach([frame](RenderSceneView* view) {
            if (view != nullptr) frame->AddView(view, view->GetCamera(), view->mbFrustumCulling);
        });
    if (frame->GetViewCount() == 0 || frame->GetCapacity() == 0) return;
    for (int i = 0; i < context.mCount; ++i) {
        RenderSceneContext::Entry& entry = context.mpEntries[i];
        RenderObject_Mesh* mesh = entry.mpObject != nullptr ? entry.mpObject->CastToMesh() : nullptr;
        if (mesh == nullptr || mesh->mSharedSkeletonAgentName != Symbol()) continue;
        Node* node = mesh->mpAgent ? mesh->mpAgent->GetNode() : nullptr;
        if (node != nullptr && node->mpParent != nullptr) continue;
        auto* start = heap.NewNoDestruct<FrameStart>();
        if (start == nullptr) break;
        if (mesh->_BeginFrame(entry.mViews, parameters, start->mWorld, start->mpSkeleton, start->mCulling))
            frame->Add(*mesh, start->mCulling, start);
    }
    frame->Cull();
}

namespace {

[[maybe_unused]] const bool MeshCullingHookFilled = (GameRender::spCullScene = &MeshCullingFrame::CullScene, true);

}  // namespace
