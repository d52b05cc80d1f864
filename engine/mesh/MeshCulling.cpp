// View culling of a scene's mesh objects together (MeshCulling.h).
#include "mesh/MeshCulling.h"

#include <atomic>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The test of a view runs eight objects at a time on processors with AVX2, chosen when the program runs.
#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#define VH_MC_AVX2_BUILT 1
#else
#define VH_MC_AVX2_BUILT 0
#endif

#include "core/GameWindow.h"
#include "foundation/memory/LinearHeap.h"
#include "mesh/RenderObject_Mesh.h"
#include "platform/posix/SystemInfo.h"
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

// World sphere centre of `local` (the same operations, so the same values, as McTransformPoint) and the
// reach of an object: sum over the rows i of M of (|box - sphere|_i + margin x |box|_i) x (row i's absolute
// sum), plus the margin x (1 + |translation|). |(box - sphere) x M . n| and the rounding of the exact box
// test stay below it for planes with components of at most 1.
inline void McSphereAndReach(const Vector3& local, const Vector3& box, const Matrix4& culling, Vector3& centre,
                             float& reach) {
#if defined(__SSE2__)
    const __m128 r0 = _mm_loadu_ps(culling.m[0]), r1 = _mm_loadu_ps(culling.m[1]);
    const __m128 r2 = _mm_loadu_ps(culling.m[2]), r3 = _mm_loadu_ps(culling.m[3]);
    const __m128 world = _mm_add_ps(
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(local.x), r0), _mm_mul_ps(_mm_set1_ps(local.y), r1)),
                   _mm_mul_ps(_mm_set1_ps(local.z), r2)),
        r3);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, world);
    centre = Vector3(lanes[0], lanes[1], lanes[2]);
    const __m128 abs = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 three = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 margin = _mm_set1_ps(kMcCentreMargin);
    auto weight = [&](float sphere, float boxCentre) {
        return _mm_set1_ps(std::fabs(boxCentre - sphere) + kMcCentreMargin * std::fabs(boxCentre));
    };
    __m128 sum = _mm_add_ps(_mm_add_ps(_mm_mul_ps(weight(local.x, box.x), _mm_and_ps(r0, abs)),
                                       _mm_mul_ps(weight(local.y, box.y), _mm_and_ps(r1, abs))),
                            _mm_add_ps(_mm_mul_ps(weight(local.z, box.z), _mm_and_ps(r2, abs)),
                                       _mm_mul_ps(margin, _mm_and_ps(r3, abs))));
    sum = _mm_and_ps(sum, three);
    sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
    sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
    reach = _mm_cvtss_f32(sum) + kMcCentreMargin;
#else
    centre = McTransformPoint(local, culling);
    const float(*m)[4] = culling.m;
    const float w[3] = {std::fabs(box.x - local.x) + kMcCentreMargin * std::fabs(box.x),
                        std::fabs(box.y - local.y) + kMcCentreMargin * std::fabs(box.y),
                        std::fabs(box.z - local.z) + kMcCentreMargin * std::fabs(box.z)};
    reach = kMcCentreMargin;
    for (int r = 0; r < 3; ++r) reach += w[r] * (std::fabs(m[r][0]) + std::fabs(m[r][1]) + std::fabs(m[r][2]));
    reach += kMcCentreMargin * (std::fabs(m[3][0]) + std::fabs(m[3][1]) + std::fabs(m[3][2]));
#endif
}

// The planes of one view as the test reads them.
struct McPlanes {
    float mX[6], mY[6], mZ[6], mD[6];
    float mMargin[6];  // the rounding margin of the plane
    float mNormal[6];  // the largest absolute component of the normal
};

// Every plane for every object: the sphere as FrustumBase::Visible tests it (the same operations; a distance
// that is not a number keeps it), and whether the box centre lies inside by more than the rounding (the box
// reaches at least as far in as its centre). Kept (`bit` set in `visible`) when tested here with both in;
// `exact` gets the bit when the sphere is in and the centre cannot decide. Answers whether any did.
__attribute__((always_inline)) inline int32_t McTestView(const McPlanes& planes, const float* __restrict sx,
                                                         const float* __restrict sy, const float* __restrict sz,
                                                         const float* __restrict sr, const float* __restrict reach,
                                                         const uint32_t* __restrict tested,
                                                         uint32_t* __restrict visible, int32_t* __restrict exact,
                                                         uint32_t bit, int count) {
    int32_t any = 0;
    for (int i = 0; i < count; ++i) {
        int32_t sphere = -1, centre = -1;
        for (int p = 0; p < 6; ++p) {
            const float distance = planes.mX[p] * sx[i] + planes.mY[p] * sy[i] + planes.mZ[p] * sz[i] + planes.mD[p];
            sphere &= -int32_t(!(distance < -sr[i]));
            centre &= -int32_t(distance > planes.mMargin[p] + reach[i] * planes.mNormal[p]);
        }
        const int32_t keep = sphere & int32_t(tested[i] & bit);
        visible[i] |= uint32_t(keep & centre);
        exact[i] |= keep & ~centre;
        any |= keep & ~centre;
    }
    return any;
}

using McTestViewFunction = int32_t (*)(const McPlanes&, const float*, const float*, const float*, const float*,
                                       const float*, const uint32_t*, uint32_t*, int32_t*, uint32_t, int);

int32_t McTestViewPlain(const McPlanes& planes, const float* sx, const float* sy, const float* sz, const float* sr,
                        const float* reach, const uint32_t* tested, uint32_t* visible, int32_t* exact, uint32_t bit,
                        int count) {
    return McTestView(planes, sx, sy, sz, sr, reach, tested, visible, exact, bit, count);
}

#if VH_MC_AVX2_BUILT
// The same code with eight lanes (no fused multiply-adds: the results are those of the plain code).
__attribute__((target("avx2"))) int32_t McTestViewAvx2(const McPlanes& planes, const float* sx, const float* sy,
                                                       const float* sz, const float* sr, const float* reach,
                                                       const uint32_t* tested, uint32_t* visible, int32_t* exact,
                                                       uint32_t bit, int count) {
    return McTestView(planes, sx, sy, sz, sr, reach, tested, visible, exact, bit, count);
}
#endif

// The widest code the view tests may use (MeshCullingFrame::LimitLanes): eight objects at a time unless a
// test narrows it. Read by whichever thread culls.
std::atomic<int> gMcLaneLimit{8};

McTestViewFunction McChooseTestView() {
#if VH_MC_AVX2_BUILT
    static const bool avx2 = SystemInfo::ProcessorHasAvx2();
    if (avx2 && gMcLaneLimit.load(std::memory_order_relaxed) >= 8) return &McTestViewAvx2;
#endif
    return &McTestViewPlain;
}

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
    mpExact = static_cast<int32_t*>(take(n * 4u));
    mpVolumes = static_cast<Volume*>(take(n * uint32_t(sizeof(Volume))));
    mpVisible = static_cast<uint32_t*>(take(n * 4u));
    mpTested = static_cast<uint32_t*>(take(n * 4u));
    if (allocated) mCapacity = capacity;
}

void MeshCullingFrame::LimitLanes(int lanes) {
    gMcLaneLimit.store(lanes, std::memory_order_relaxed);
}

int MeshCullingFrame::LanesInUse() {
    return McChooseTestView() == &McTestViewPlain ? 1 : 8;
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

namespace {

// Where the gathering writes, held in a local so that the stores into the arrays and the objects do not make
// the compiler read the frame's members again for every object.
struct McGatherTo {
    float* __restrict mpX;
    float* __restrict mpY;
    float* __restrict mpZ;
    float* __restrict mpRadius;
    float* __restrict mpReach;
    int32_t* __restrict mpExact;
    MeshCullingFrame::Volume* __restrict mpVolumes;
    uint32_t* __restrict mpVisible;
    uint32_t* __restrict mpTested;
    const MeshCullingFrame* mpFrame;
    uint32_t mTestedViews;
    uint32_t mAllViews;
    uint32_t mFrameIndex;
};

__attribute__((always_inline)) inline void McGather(const McGatherTo& to, int index, RenderObject_Mesh& object,
                                                    const Matrix4& culling,
                                                    const MeshCullingFrame::FrameStart* start) {
    // The sphere exactly as RenderObject_Mesh::_GetCullingVolume makes it. The box centre lies within
    // `reach` of the sphere centre in world space (rounding included), so a plane that has the sphere centre
    // farther inside than `reach` has the box centre inside, and so the box (scaled, its sides are put in
    // order per axis: its half extents are never negative). Values that are not numbers never pass this way.
    const float scale = object.mMaxCombinedScale;
    const Vector3 local = object.mBoundingSphere.mCenter * scale;
    const BoundingBox& box = object.mBoundingBox;
    Vector3 sphere;
    float reach;
    McSphereAndReach(local, (box.mMin + box.mMax) * 0.5f * object.mCombinedScale, culling, sphere, reach);
    to.mpX[index] = sphere.x;
    to.mpY[index] = sphere.y;
    to.mpZ[index] = sphere.z;
    to.mpRadius[index] = object.mBoundingSphere.mRadius * scale;
    to.mpReach[index] = reach;
    to.mpExact[index] = 0;
    new (to.mpVolumes + index) MeshCullingFrame::Volume{&object, &culling, start};
    const uint32_t tested = object.mbCulling ? to.mTestedViews : 0u;
    to.mpTested[index] = tested;
    to.mpVisible[index] = to.mAllViews & ~tested;
    object.mpCullingFrame = to.mpFrame;
    object.mCullingIndex = index;
    object.mCullingFrameIndex = to.mFrameIndex;
}

}  // namespace

int MeshCullingFrame::Add(RenderObject_Mesh& object, const Matrix4& culling, const FrameStart* start) {
    if (mCount >= mCapacity) return -1;
    const McGatherTo to{mpSphereX, mpSphereY, mpSphereZ, mpSphereRadius, mpBoxReach, mpExact, mpVolumes,
                        mpVisible, mpTested,  this,      mTestedViews,   mAllViews,  mFrameIndex};
    McGather(to, mCount, object, culling, start);
    return mCount++;
}

int MeshCullingFrame::AddAll(RenderObject_Mesh* const* objects, const FrameStart* starts, int count) {
    const McGatherTo to{mpSphereX, mpSphereY, mpSphereZ, mpSphereRadius, mpBoxReach, mpExact, mpVolumes,
                        mpVisible, mpTested,  this,      mTestedViews,   mAllViews,  mFrameIndex};
    const int first = mCount;
    const int added = count < mCapacity - first ? count : mCapacity - first;
    for (int i = 0; i < added; ++i) {
        // What the gathering reads and writes of an object a few ahead, on its way while this one is done.
        if (i + 4 < added) {
            __builtin_prefetch(&objects[i + 4]->mBoundingSphere, 1);
            __builtin_prefetch(&objects[i + 4]->mCullingFrameIndex, 1);
        }
        McGather(to, first + i, *objects[i], starts[i].mCulling, starts + i);
    }
    mCount = first + (added > 0 ? added : 0);
    return added > 0 ? added : 0;
}

// The object's own box test (RenderObject_Mesh::_CullView after its sphere passed), over the planes of
// `planes` (bit p = plane p): a plane left out has the box centre inside it, so it never culls the box.
bool MeshCullingFrame::_BoxOutside(int index, const FrustumBase<6>& frustum, uint32_t planes) const {
    const Volume& volume = mpVolumes[index];
    const RenderObject_Mesh& object = *volume.mpObject;
    const Vector3 a = object.mBoundingBox.mMin * object.mCombinedScale;
    const Vector3 b = object.mBoundingBox.mMax * object.mCombinedScale;
    Vector3 centre, half;
    if (a.x == a.x && a.y == a.y && a.z == a.z && b.x == b.x && b.y == b.y && b.z == b.z) {
        // The box the object scales (per axis, the smaller side first), taken apart without calls.
        const Vector3 low(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
        const Vector3 high(a.x < b.x ? b.x : a.x, a.y < b.y ? b.y : a.y, a.z < b.z ? b.z : a.z);
        centre = (low + high) * 0.5f;
        half = (high - low) * 0.5f;
    } else {
        Sphere sphere;
        BoundingBox box;
        object._GetCullingVolume(*volume.mpCulling, sphere, box);
        centre = (box.mMin + box.mMax) * 0.5f;
        half = (box.mMax - box.mMin) * 0.5f;
    }
    FrustumBase<6>::Plane moved;
    for (; planes != 0; planes &= planes - 1)
        if (MeshCullMovePlane(frustum.mPlanes[__builtin_ctz(planes)], *volume.mpCulling, centre, half, moved))
            return true;
    return false;
}

void MeshCullingFrame::Cull() {
    const McTestViewFunction testView = McChooseTestView();
    const int count = mCount;
    const float* __restrict sx = mpSphereX;
    const float* __restrict sy = mpSphereY;
    const float* __restrict sz = mpSphereZ;
    const float* __restrict sr = mpSphereRadius;
    const float* __restrict reach = mpBoxReach;
    const uint32_t* __restrict tested = mpTested;
    uint32_t* __restrict visible = mpVisible;
    int32_t* __restrict exact = mpExact;
    // The sphere and centre tests of every view first (each object's exact word gathers the views whose
    // centre test could not decide), then one walk over the objects for the exact box tests.
    McPlanes planes[kMaxViews];
    const FrustumBase<6>* frusta[kMaxViews];
    int32_t anyExact = 0;
    for (int v = 0; v < mViewCount; ++v) {
        if (!mViews[v].mbTested) continue;
        const FrustumBase<6>& frustum = mViews[v].mpCamera->GetFrustum();
        frusta[v] = &frustum;
        McPlanes& view = planes[v];
        for (int p = 0; p < 6; ++p) {
            const auto& plane = frustum.mPlanes[p];
            view.mX[p] = plane.mNormal.x;
            view.mY[p] = plane.mNormal.y;
            view.mZ[p] = plane.mNormal.z;
            view.mD[p] = plane.mD;
            const float ax = std::fabs(plane.mNormal.x), ay = std::fabs(plane.mNormal.y);
            const float az = std::fabs(plane.mNormal.z);
            const float normal = ax > ay ? (ax > az ? ax : az) : (ay > az ? ay : az);
            view.mNormal[p] = normal > 1.0f ? normal : 1.0f;
            view.mMargin[p] = kMcCentreMargin * (1.0f + std::fabs(plane.mD)) * view.mNormal[p];
        }
        anyExact |= testView(view, sx, sy, sz, sr, reach, tested, visible, exact, 1u << v, count);
    }
    if (anyExact == 0) return;
    for (int i = 0; i < count; ++i) {
        if (exact[i] == 0) continue;
        for (uint32_t views = uint32_t(exact[i]); views != 0; views &= views - 1) {
            const int v = __builtin_ctz(views);
            // Only the planes whose centre test failed can put the box outside.
            const McPlanes& view = planes[v];
            uint32_t undecided = 0;
            for (int p = 0; p < 6; ++p) {
                const float distance = view.mX[p] * sx[i] + view.mY[p] * sy[i] + view.mZ[p] * sz[i] + view.mD[p];
                undecided |= uint32_t(!(distance > view.mMargin[p] + reach[i] * view.mNormal[p])) << p;
            }
            if (!_BoxOutside(i, *frusta[v], undecided)) visible[i] |= 1u << v;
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
    auto** meshes = heap.NewNoDestruct<RenderObject_Mesh*>(context.mCount);
    auto* starts = heap.NewNoDestruct<FrameStart>(context.mCount);
    if (meshes == nullptr || starts == nullptr) return;
    int count = 0;
    for (int i = 0; i < context.mCount; ++i) {
        RenderSceneContext::Entry& entry = context.mpEntries[i];
        RenderObject_Mesh* mesh = entry.mpObject != nullptr ? entry.mpObject->CastToMesh() : nullptr;
        if (mesh == nullptr || mesh->mSharedSkeletonAgentName != Symbol()) continue;
        Node* node = mesh->mpAgent ? mesh->mpAgent->GetNode() : nullptr;
        if (node != nullptr && node->mpParent != nullptr) continue;
        FrameStart& start = starts[count];
        if (mesh->_BeginFrame(entry.mViews, parameters, start.mWorld, start.mpSkeleton, start.mCulling))
            meshes[count++] = mesh;
    }
    frame->AddAll(meshes, starts, count);
    frame->Cull();
}

namespace {

[[maybe_unused]] const bool MeshCullingHookFilled = (GameRender::spCullScene = &MeshCullingFrame::CullScene, true);

}  // namespace
