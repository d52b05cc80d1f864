#include "render/shadow/ShadowGrid.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "foundation/math/Sphere.h"
#include "foundation/math/Transform.h"
#include "foundation/memory/LinearHeap.h"
#include "jobs/JobSchedulerLock.h"
#include "render/shadow/ShadowCasterVolume.h"
#include "render/shadow/ShadowContext.h"

namespace {

constexpr float kGridLargestFloat = 3.4028235e38f;

bool IsFiniteVector3(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A cell position as an index: clamped in float before the conversion, so that a box far off screen (or a
// degenerate frustum's infinite or undefined fraction) gives an index in [-1, cells]. -1 keeps a box wholly
// to the left of or below the screen off every cell.
int GridCellIndex(float position, int cells) {
    if (!(position >= -1.0f)) return -1;
    if (position > static_cast<float>(cells)) return cells;
    return static_cast<int>(position);
}

// The fraction clamped to [0, 1]; an undefined one becomes `fallback`.
float ClampCellFraction(float value, float fallback) {
    if (std::isnan(value)) return fallback;
    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

// Holds a result's lock, which casters hold for a few hundred nanoseconds at a time (applying their unions):
// a thread that finds it taken looks again a few times, pausing twice as long each time (some 250 pauses in
// all), before it sleeps on it; a sleep and the wake-up that ends it cost microseconds, several casters' worth
// of work.
class ResultLockGuard {
public:
    explicit ResultLockGuard(CriticalSection* lock) : mpLock(lock) {
        for (int pauses = 1; pauses <= 128; pauses *= 2) {
            if (TryEnterCriticalSection(lock)) return;
            for (int i = 0; i < pauses; ++i) CpuRelax();
        }
        EnterCriticalSection(lock);
    }
    ~ResultLockGuard() { LeaveCriticalSection(mpLock); }
    ResultLockGuard(const ResultLockGuard&) = delete;
    ResultLockGuard& operator=(const ResultLockGuard&) = delete;

private:
    CriticalSection* mpLock;
};

// A result cell's value as casters on other threads leave it. Casters read the cells they cover without the
// result's lock: each value only grows (a minimum falls, a maximum rises), so any value read is one the cell
// holds at least from then on, which is all a caster's shortcuts ask. Values are written under the lock.
float ReadShared(const float& value) {
    return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
}
void WriteShared(float& value, float v) {
    std::atomic_ref<float>(value).store(v, std::memory_order_relaxed);
}
// Under the result's lock: the part's depths join the cell's.
void UniteDepths(ShadowGridResultCell& cell, const ShadowGridResultCell& part) {
    WriteShared(cell.mMinZ, std::min(cell.mMinZ, part.mMinZ));
    WriteShared(cell.mMaxZ, std::max(cell.mMaxZ, part.mMaxZ));
}

// Whether a grid cell's four corner rays (PrismRay: the depths each keeps inside a caster's prism) are all
// inside the prism at one depth between z0 and z1.
bool CornerRaysMeet(const ShadowCasterVolume::PrismRay* const* rays, float z0, float z1) {
    float in = z0, out = z1;
    for (int i = 0; i < 4; ++i) {
        in = std::max(in, rays[i]->mZIn);
        out = std::min(out, rays[i]->mZOut);
    }
    return in <= out;
}

// The depth bound one side of the grid's cells sets (ShadowCasterVolume::_SideDepths), for the cell on the
// side its normal points to (`mbFromAbove`) and, reversed, for the one on the other side. Left unset until
// Set: the cell loop keeps arrays of them on the stack.
struct SideBounds {
    float mMinZ;
    float mMaxZ;
    bool mbFromAbove;
    bool mbBounds;

    void Set(const ShadowCasterVolume& volume, const Vector3& normal) {
        mbBounds = volume._SideDepths(normal, mMinZ, mMaxZ, mbFromAbove);
    }
    // Narrows [low, high] for the cell on the normal's side (`facing`) or on the other.
    void Narrow(bool facing, float& low, float& high) const {
        // Selects rather than branches: which bound a side sets changes from cell to cell.
        const bool above = mbBounds && mbFromAbove == facing, below = mbBounds && mbFromAbove != facing;
        const float lowered = std::min(high, mMaxZ), raised = std::max(low, mMinZ);
        high = above ? lowered : high;
        low = below ? raised : low;
    }
    // ShadowCasterVolume::_DepthsWithin for a cell of the grid, from the bounds of its four sides.
    static bool DepthsWithin(const Vector3* corners, float boxScale, const SideBounds& left, const SideBounds& right,
                             const SideBounds& bottom, const SideBounds& top, float minZ, float maxZ) {
        float scale = boxScale;
        for (const Vector3* v : {&corners[0], &corners[6]})
            scale = std::max(scale, std::max(std::fabs(v->x), std::max(std::fabs(v->y), std::fabs(v->z))));
        const float margin = 2e-3f * scale;
        float low = corners[0].z, high = corners[4].z;
        left.Narrow(true, low, high);
        right.Narrow(false, low, high);
        bottom.Narrow(true, low, high);
        top.Narrow(false, low, high);
        return std::isfinite(low) && std::isfinite(high) && std::isfinite(margin) && low - margin >= minZ &&
               high + margin <= maxZ;
    }
};

// TransformPoint for `count` points, each point's three coordinates at a time, with the same operations in the
// same order: (x m(0, k) + y m(1, k)) + z m(2, k), then + m(3, k).
void TransformPoints(const Vector3* points, int count, const Matrix4& m, Vector3* out) {
    using Lanes = float __attribute__((vector_size(16)));
    Lanes rows[4];
    for (int r = 0; r < 4; ++r) rows[r] = Lanes{m(r, 0), m(r, 1), m(r, 2), 0.0f};
    for (int i = 0; i < count; ++i) {
        const Vector3& p = points[i];
        const Lanes v = p.x * rows[0] + p.y * rows[1] + p.z * rows[2] + rows[3];
        out[i] = Vector3(v[0], v[1], v[2]);
    }
}

// The bounds of the centre, the 8 corners and the corners moved by `sweep`, as BoundingBox::Start(centre) and
// AddPoint for each corner and then its moved copy would grow them, three coordinates at a time: a point's
// coordinate replaces the minimum when the minimum minus it is not negative, and the maximum when the
// maximum minus it is not (so a NaN moves the maximum only).
BoundingBox SweptBounds(const Vector3& centre, const Vector3* corners, const Vector3& sweep) {
    using Lanes = float __attribute__((vector_size(16)));
    const Lanes moved = Lanes{sweep.x, sweep.y, sweep.z, 0.0f};
    Lanes low = Lanes{centre.x, centre.y, centre.z, 0.0f}, high = low;
    const auto add = [&](Lanes p) {
        low = low - p >= 0.0f ? p : low;
        high = high - p >= 0.0f ? high : p;
    };
    for (int i = 0; i < 8; ++i) {
        const Lanes p = Lanes{corners[i].x, corners[i].y, corners[i].z, 0.0f};
        add(p);
        add(p + moved);
    }
    BoundingBox box;
    box.mMin = Vector3(low[0], low[1], low[2]);
    box.mMax = Vector3(high[0], high[1], high[2]);
    return box;
}

// Sides of the covered columns (rows) a caster's cell loop keeps bounds for: one more than the grid's cells.
constexpr int kMaxSides = 34;

}  // namespace

// --- ShadowGrid ---

ShadowGrid::ShadowGrid()
    : mpHeap(nullptr), mpShadowContext(nullptr), mpCells(nullptr), mCellCountX(0), mCellCountY(0) {}

void ShadowGrid::Initialize(ShadowContext& context) {
    mpHeap = context.mpHeap;
    mpShadowContext = &context;
    mCellCountX = context.mCellCountX;
    mCellCountY = context.mCellCountY;
    mpCells = nullptr;
    const int count = mCellCountX * mCellCountY;
    if (count > 0 && mpHeap) mpCells = mpHeap->NewNoDestruct<ShadowGridCell>(count);
    if (!mpCells) {
        mCellCountX = mCellCountY = 0;
        return;
    }
    for (int i = 0; i < count; ++i) {
        mpCells[i].mMinZ = kGridLargestFloat;
        mpCells[i].mMaxZ = -kGridLargestFloat;
        for (Vector3& corner : mpCells[i].mCorners) corner = Vector3(0.0f, 0.0f, 0.0f);
    }
}

bool ShadowGrid::_ProjectBoundingBox(ProjectResult& result, const BoundingBox& box) const {
    if (!IsFiniteVector3(box.mMin) || !IsFiniteVector3(box.mMax)) return false;
    if (box.mMin.x > box.mMax.x || box.mMin.y > box.mMax.y || box.mMin.z > box.mMax.z) return false;
    const ShadowContext& context = *mpShadowContext;
    const float nearClip = context.mNearCorner.z, farClip = context.mFarCorner.z;
    if (box.mMax.z < nearClip || box.mMin.z > farClip) return false;

    const float zMin = std::max(box.mMin.z, nearClip), zMax = std::min(box.mMax.z, farClip);
    const Vector2 nearExtents = context.GetFrustumExtents(zMin), farExtents = context.GetFrustumExtents(zMax);
    const float columns = static_cast<float>(mCellCountX), rows = static_cast<float>(mCellCountY);
    result.mMinZ = zMin;
    result.mMaxZ = zMax;
    result.mNearCorner = Vector3(-nearExtents.x, -nearExtents.y, zMin);
    result.mFarCorner = Vector3(-farExtents.x, -farExtents.y, zMax);
    result.mNearSliceSize = Vector3(2.0f * nearExtents.x, 2.0f * nearExtents.y, 0.0f);
    result.mFarSliceSize = Vector3(2.0f * farExtents.x, 2.0f * farExtents.y, 0.0f);
    result.mNearCellSize = Vector2(result.mNearSliceSize.x / columns, result.mNearSliceSize.y / rows);
    result.mFarCellSize = Vector2(result.mFarSliceSize.x / columns, result.mFarSliceSize.y / rows);

    const Vector3& n0 = result.mNearCorner;
    const Vector3& f0 = result.mFarCorner;
    const Vector2& nc = result.mNearCellSize;
    const Vector2& fc = result.mFarCellSize;
    const int a = GridCellIndex(std::trunc((box.mMin.x - n0.x) / nc.x), mCellCountX);
    const int b = GridCellIndex(std::trunc((box.mMin.x - f0.x) / fc.x), mCellCountX);
    const int c = GridCellIndex(std::ceil((box.mMax.x - n0.x) / nc.x), mCellCountX);
    const int d = GridCellIndex(std::ceil((box.mMax.x - f0.x) / fc.x), mCellCountX);
    result.mFirstColumn = std::max(0, std::min(a, b));
    result.mLastColumn = std::min(mCellCountX - 1, std::max(c, d));
    const int e = GridCellIndex(std::trunc((box.mMin.y - n0.y) / nc.y), mCellCountY);
    const int f = GridCellIndex(std::trunc((box.mMin.y - f0.y) / fc.y), mCellCountY);
    const int g = GridCellIndex(std::ceil((box.mMax.y - n0.y) / nc.y), mCellCountY);
    const int h = GridCellIndex(std::ceil((box.mMax.y - f0.y) / fc.y), mCellCountY);
    result.mFirstRow = std::max(0, std::min(e, f));
    result.mLastRow = std::min(mCellCountY - 1, std::max(g, h));
    return true;
}

void ShadowGrid::AddReceiver(const Sphere& sphere) {
    if (!mpCells) return;
    const Vector3 center = TransformPoint(sphere.mCenter, mpShadowContext->mWorldToView);
    const Vector3 radius(sphere.mRadius, sphere.mRadius, sphere.mRadius);
    ProjectResult cover;
    if (!_ProjectBoundingBox(cover, BoundingBox(center - radius, center + radius)) || !cover.CoversCells())
        return;
    for (int row = cover.mFirstRow; row <= cover.mLastRow; ++row) {
        for (int column = cover.mFirstColumn; column <= cover.mLastColumn; ++column) {
            ShadowGridCell& cell = GetCell(column, row);
            cell.mMinZ = std::min(cell.mMinZ, cover.mMinZ);
            cell.mMaxZ = std::max(cell.mMaxZ, cover.mMaxZ);
        }
    }
}

void ShadowGrid::EndReceivers() {
    const ShadowContext& context = *mpShadowContext;
    const float columns = static_cast<float>(mCellCountX), rows = static_cast<float>(mCellCountY);
    for (int row = 0; row < mCellCountY; ++row) {
        for (int column = 0; column < mCellCountX; ++column) {
            ShadowGridCell& cell = GetCell(column, row);
            if (!(cell.mMaxZ >= 0.0f)) continue;
            const float depths[2] = {cell.mMinZ, cell.mMaxZ};
            for (int end = 0; end < 2; ++end) {
                const Vector2 extents = context.GetFrustumExtents(depths[end]);
                const float width = 2.0f * extents.x / columns, height = 2.0f * extents.y / rows;
                const float x0 = width * static_cast<float>(column) - extents.x;
                const float y0 = height * static_cast<float>(row) - extents.y;
                Vector3* out = cell.mCorners + 4 * end;
                out[0] = Vector3(x0, y0, depths[end]);
                out[1] = Vector3(x0 + width, y0, depths[end]);
                out[2] = Vector3(x0 + width, y0 + height, depths[end]);
                out[3] = Vector3(x0, y0 + height, depths[end]);
            }
        }
    }
}

// --- ShadowGridResult ---

ShadowGridResult::ShadowGridResult()
    : mpGrid(nullptr),
      mpShadowContext(nullptr),
      mpCells(nullptr),
      mLightDirection(0.0f, 0.0f, 0.0f),
      mCellCountX(0),
      mCellCountY(0) {
    InitializeCriticalSection(&mLock);
}

ShadowGridResult::~ShadowGridResult() {
    DeleteCriticalSection(&mLock);
}

void ShadowGridResult::Initialize(ShadowGrid& grid, const Vector3& lightDirection) {
    mpGrid = &grid;
    mpShadowContext = grid.mpShadowContext;
    mCellCountX = grid.mCellCountX;
    mCellCountY = grid.mCellCountY;
    mpCells = nullptr;
    const int count = mCellCountX * mCellCountY;
    if (count > 0 && grid.mpHeap) mpCells = grid.mpHeap->NewNoDestruct<ShadowGridResultCell>(count);
    if (!mpCells) mCellCountX = mCellCountY = 0;
    for (int i = 0; i < count && mpCells; ++i) {
        mpCells[i].mRectMin = Vector2(1.0f, 1.0f);
        mpCells[i].mRectMax = Vector2(-1.0f, -1.0f);
        mpCells[i].mMinZ = kGridLargestFloat;
        mpCells[i].mMaxZ = -1.0f;
    }
    mLightDirection =
        ShadowMath::SafeNormalize(TransformDirection(lightDirection, mpShadowContext->mWorldToView));
}

void ShadowGridResult::AddCaster(const Vector3& center, const Vector3* corners) {
    if (!mpCells) return;
    const Matrix4& worldToView = mpShadowContext->mWorldToView;
    const Vector3 c = TransformPoint(center, worldToView);
    const Vector3& d = mLightDirection;

    // How far the shadow travels from the caster's centre before it leaves the view.
    float exit = kGridLargestFloat;
    bool found = false;
    for (const ShadowPlane& plane : mpShadowContext->mFrustumPlanes) {
        const float towards = plane.mNormal.Dot(d);
        const float distance = plane.mNormal.Dot(c) + plane.mD;
        if (towards >= 0.0f || distance < 0.0f) continue;
        const float s = -distance / towards;
        if (s >= 0.0f) {
            exit = std::min(exit, s);
            found = true;
        }
    }
    if (!found) return;

    const float length = 2.0f * (corners[0] - center).Length() + exit;
    Vector3 viewCorners[8];
    TransformPoints(corners, 8, worldToView, viewCorners);
    const BoundingBox swept = SweptBounds(c, viewCorners, d * length);
    ShadowGrid::ProjectResult cover;
    if (!mpGrid->_ProjectBoundingBox(cover, swept) || !cover.CoversCells()) return;

    ShadowCasterVolume volume;
    volume.MakeExtrudedBox(c, viewCorners, d, length);
    _IntersectCells(volume, cover);
}

void ShadowGridResult::AddCone(const Transform& lightTransform, float coneAngle) {
    if (!mpCells) return;
    const Matrix4& worldToView = mpShadowContext->mWorldToView;
    const Vector3 p = TransformPoint(lightTransform.mTrans, worldToView);
    const Vector3& d = mLightDirection;

    float exit = kGridLargestFloat;
    bool found = false;
    for (const ShadowPlane& plane : mpShadowContext->mFrustumPlanes) {
        const float towards = plane.mNormal.Dot(d);
        const float distance = plane.mNormal.Dot(p) + plane.mD;
        if (towards >= 0.0f || distance < 0.0f) continue;
        const float s = -distance / towards;
        if (s >= 0.0f && s < exit) {
            exit = s;
            found = true;
        }
    }
    if (!found) return;

    Matrix4 lightFrame;
    MatrixTransformation(lightFrame, lightTransform.mRot, lightTransform.mTrans);
    const Matrix4 frame = lightFrame * worldToView;
    const Vector3 side = ShadowMath::SafeNormalize(TransformDirection(Vector3::Right, frame));
    const Vector3 up = ShadowMath::SafeNormalize(TransformDirection(Vector3::Up, frame));
    const float radius = exit * std::tan(coneAngle * 0.5f);
    const Vector3 end = p + d * exit;
    const Vector3 rim[4] = {end + side * radius, end + up * radius, end - side * radius, end - up * radius};

    BoundingBox swept;
    swept.Start(p);
    swept.AddPoint(end);
    for (const Vector3& q : rim) {
        swept.AddPoint(q);
        // Where the cone's rim ray leaves the view.
        const Vector3 u = ShadowMath::SafeNormalize(q - p);
        for (const ShadowPlane& plane : mpShadowContext->mFrustumPlanes) {
            const float towards = plane.mNormal.Dot(u);
            const float distance = plane.mNormal.Dot(p) + plane.mD;
            if (!(towards < 0.0f) || !(distance >= 0.0f)) continue;
            const float s = -distance / towards;
            if (s >= 0.0f) swept.AddPoint(p + u * s);
        }
    }
    ShadowGrid::ProjectResult cover;
    if (!mpGrid->_ProjectBoundingBox(cover, swept) || !cover.CoversCells()) return;

    ShadowCasterVolume volume;
    volume.MakeCone(frame, coneAngle);
    _IntersectCells(volume, cover);
}

void ShadowGridResult::_IntersectCells(const ShadowCasterVolume& volume,
                                       const ShadowGrid::ProjectResult& cover) {
    // The clipping reads only the grid, which no job writes, so it runs outside the lock; the caster's
    // unions are applied together under it, a batch at a time.
    // What each hit cell grows by is worked out outside the lock too; under it only the unions are made.
    // What a hit's rectangle is: from its box (_CellPart); none, for a cell that already holds the whole cell
    // rectangle and so grows only in depth (an empty rectangle, which the union ignores); or the whole cell.
    enum class HitRect { kFromBox, kNone, kWhole };
    struct Hit {
        BoundingBox mBox;
        ShadowGridResultCell mPart;
        int mColumn;
        int mRow;
        HitRect mRect;
    };
    constexpr int kBatch = 64;
    // Left unset: a hit is written whole before it is read.
    union HitSlot {
        Hit mHit;
        HitSlot() {}
    } slots[kBatch];
    int hitCount = 0;
    auto apply = [&] {
        for (int i = 0; i < hitCount; ++i) {
            Hit& hit = slots[i].mHit;
            if (hit.mRect == HitRect::kNone)
                hit.mPart = {Vector2(1.0f, 1.0f), Vector2(0.0f, 0.0f), hit.mBox.mMin.z, hit.mBox.mMax.z};
            else if (hit.mRect == HitRect::kWhole)
                hit.mPart = {Vector2(0.0f, 0.0f), Vector2(1.0f, 1.0f), hit.mBox.mMin.z, hit.mBox.mMax.z};
            else
                _CellPart(hit.mBox, hit.mColumn, hit.mRow, hit.mPart);
        }
        ResultLockGuard guard(&mLock);
        for (int i = 0; i < hitCount; ++i) {
            const Hit& hit = slots[i].mHit;
            if (hit.mRect != HitRect::kNone) {
                _Unite(hit.mPart, hit.mColumn, hit.mRow);
                continue;
            }
            // The cell held the whole rectangle when it was read, and rectangles only grow: only its depths can.
            UniteDepths(GetCell(hit.mColumn, hit.mRow), hit.mPart);
        }
        hitCount = 0;
    };
    // The covered cells as other casters have left them so far: whether a cell holds the whole cell rectangle,
    // and its depths. Cells only grow, so such a cell that already holds every depth this caster could add
    // stays as it is without the clipping.
    struct Seen {
        float mMinZ;
        float mMaxZ;
        bool mbFull;
    };
    constexpr int kSeen = 256;
    Seen seen[kSeen];
    const int coverColumns = cover.mLastColumn - cover.mFirstColumn + 1;
    const int coverRows = cover.mLastRow - cover.mFirstRow + 1;
    const bool haveSeen = coverColumns * coverRows <= kSeen;
    // The depth bounds of the cells' sides (_DepthsWithin), worked out once per caster: a column's left side
    // is the right side of the column before it, on a plane through the view origin (x = k z), and the same
    // for rows with y.
    SideBounds columnSides[kMaxSides], rowSides[kMaxSides];
    float columnSlopes[kMaxSides], rowSlopes[kMaxSides];
    const bool haveSides = haveSeen && volume.mbSweptBox && coverColumns < kMaxSides && coverRows < kMaxSides;
    if (haveSides) {
        const Vector2 slope = mpShadowContext->GetFrustumExtents(1.0f);
        const float cellSlopeX = 2.0f * slope.x / static_cast<float>(mCellCountX);
        const float cellSlopeY = 2.0f * slope.y / static_cast<float>(mCellCountY);
        for (int i = 0; i <= coverColumns; ++i) {
            const float k = cellSlopeX * static_cast<float>(cover.mFirstColumn + i) - slope.x;
            columnSlopes[i] = k;
        }
        for (int i = 0; i <= coverRows; ++i) {
            const float k = cellSlopeY * static_cast<float>(cover.mFirstRow + i) - slope.y;
            rowSlopes[i] = k;
        }
    }
    // For a swept box, what each column and row side and each corner ray of the covered cells gives the cells
    // that share it (ShadowCasterVolume::_IntersectGridCell), worked out once per caster: the rows' first, so
    // that the columns' are worked out only for the columns some row's span reaches.
    using PrismSide = ShadowCasterVolume::PrismSide;
    using PrismBand = ShadowCasterVolume::PrismBand;
    using PrismRay = ShadowCasterVolume::PrismRay;
    constexpr int kMaxRays = 320;
    PrismBand columnBands[kMaxSides], rowBands[kMaxSides];
    PrismRay rays[kMaxRays];
    const int rayColumns = coverColumns + 1;
    bool prismCells = haveSides && volume.mbPrismEdges && volume.mDirection.z != 0.0f &&
                      rayColumns * (coverRows + 1) <= kMaxRays;
    PrismSide sides[kMaxSides];
    if (prismCells) {
        for (int i = 0; prismCells && i <= coverRows; ++i)
            prismCells = volume._PrepareSide(sides[i], 1, rowSlopes[i]);
        for (int i = 0; prismCells && i < coverRows; ++i)
            volume._PrepareBand(rowBands[i], sides[i], sides[i + 1]);
    }
    // For a swept box, each row's loop walks only the columns the prism's span on that row can reach
    // (ShadowCasterVolume::_RowSpan); the cells left out are ones whose column depths would come out empty.
    // Rows are numbered from the cover's first row, columns from its first column.
    int rowFirst[kMaxSides], rowLast[kMaxSides];
    // And, where its span is found, the depths of what of the prism lies in the row.
    ShadowCasterVolume::RowDepths rowDepths[kMaxSides];
    for (int r = 0; r < coverRows && r < kMaxSides; ++r) {
        rowFirst[r] = 0;
        rowLast[r] = coverColumns - 1;
        rowDepths[r].mbFound = false;
    }
    // What comes out empty only by rounding (at the scale of the box and of the covered part of the view)
    // counts.
    const Vector2 farExtents = mpShadowContext->GetFrustumExtents(cover.mMaxZ);
    const float prismSlack =
        1e-5f * std::max({volume._BoxScale(), cover.mMaxZ, std::fabs(farExtents.x), std::fabs(farExtents.y)});
    // The columns any row walks.
    int walkFirst = 0, walkLast = coverColumns - 1;
    if (prismCells && volume._RowSpansUsable(prismSlack)) {
        walkFirst = coverColumns;
        walkLast = -1;
        for (int r = 0; r < coverRows; ++r) {
            float uMin = 0.0f, uMax = 0.0f;
            if (volume._RowSpan(rowBands[r], prismSlack, uMin, uMax, &rowDepths[r])) {
                // The columns the span touches (it is widened for rounding already).
                int first = 0, last = coverColumns - 1;
                while (first < coverColumns && columnSlopes[first + 1] < uMin) ++first;
                while (last >= 0 && columnSlopes[last] > uMax) --last;
                rowFirst[r] = first;
                rowLast[r] = last;
            }
            walkFirst = std::min(walkFirst, rowFirst[r]);
            walkLast = std::max(walkLast, rowLast[r]);
        }
    }
    if (prismCells) {
        for (int i = walkFirst; prismCells && i <= walkLast + 1; ++i)
            prismCells = volume._PrepareSide(sides[i], 0, columnSlopes[i]);
        for (int i = walkFirst; prismCells && i <= walkLast; ++i)
            volume._PrepareBand(columnBands[i], sides[i], sides[i + 1]);
    }
    if (haveSides && !prismCells) {
        for (int i = 0; i <= coverColumns; ++i)
            columnSides[i].Set(volume, Vector3(1.0f, 0.0f, -columnSlopes[i]));
        for (int i = 0; i <= coverRows; ++i) rowSides[i].Set(volume, Vector3(0.0f, 1.0f, -rowSlopes[i]));
    }
    // A cell as other casters have left it so far (ReadShared, without the lock), read as late as possible:
    // every cell another caster filled by then can be left alone.
    auto readSeen = [&](int column, int row) {
        const ShadowGridResultCell& cell = GetCell(column, row);
        return Seen{ReadShared(cell.mMinZ), ReadShared(cell.mMaxZ),
                    ReadShared(cell.mRectMin.x) == 0.0f && ReadShared(cell.mRectMin.y) == 0.0f &&
                        ReadShared(cell.mRectMax.x) == 1.0f && ReadShared(cell.mRectMax.y) == 1.0f};
    };
    if (prismCells) {
        // One pass over the walked cells reads them and leaves alone, before their column's depths are worked
        // out, those without receivers and full ones whose depths already hold all the prism's depths in
        // their row that lie in the cell (its column's depths lie within the row's); the others are listed,
        // with the corner rays they read: corner row r serves cell rows r - 1 and r. Then the rays, then the
        // list.
        struct Listed {
            int mColumn;  // from the cover's first column
            int mRow;     // from the cover's first row
            Seen mWas;
        };
        Listed listed[kSeen];
        int listedCount = 0;
        int cornerFirst[kMaxSides], cornerLast[kMaxSides];
        for (int r = 0; r <= coverRows; ++r) {
            cornerFirst[r] = coverColumns;
            cornerLast[r] = -1;
        }
        for (int r = 0; r < coverRows; ++r) {
            const int row = cover.mFirstRow + r;
            for (int c = rowFirst[r]; c <= rowLast[r]; ++c) {
                const ShadowGridCell& cell = mpGrid->GetCell(cover.mFirstColumn + c, row);
                if (!(cell.mMaxZ >= 0.0f)) continue;
                const Seen was = readSeen(cover.mFirstColumn + c, row);
                if (was.mbFull && rowDepths[r].mbFound) {
                    const float low = std::max(cell.mCorners[0].z, rowDepths[r].mLow);
                    const float high = std::min(cell.mCorners[4].z, rowDepths[r].mHigh) + prismSlack;
                    if (low > high || (low >= was.mMinZ && high <= was.mMaxZ)) continue;
                }
                listed[listedCount++] = {c, r, was};
                for (const int corner : {r, r + 1}) {
                    cornerFirst[corner] = std::min(cornerFirst[corner], c);
                    cornerLast[corner] = std::max(cornerLast[corner], c + 1);
                }
            }
        }
        // The rays of every corner row in one list, four at a time: corner (c, r) is rays[rayRow[r] + c].
        int rayRow[kMaxSides];
        float rayX[kMaxRays], rayY[kMaxRays];
        int rayCount = 0;
        for (int r = 0; r <= coverRows; ++r) {
            rayRow[r] = rayCount - cornerFirst[r];
            for (int c = cornerFirst[r]; c <= cornerLast[r]; ++c) {
                rayX[rayCount] = columnSlopes[c];
                rayY[rayCount] = rowSlopes[r];
                ++rayCount;
            }
        }
        // No listed cell, no ray: nothing below reads the lists.
        if (rayCount > 0) volume._PrepareRayList(rays, rayX, rayY, rayCount);
        ShadowCasterVolume::ClipArea area;
        for (int i = 0; i < listedCount; ++i) {
            const int c = listed[i].mColumn, r = listed[i].mRow;
            const int column = cover.mFirstColumn + c, row = cover.mFirstRow + r;
            const ShadowGridCell& cell = mpGrid->GetCell(column, row);
            const Seen& was = listed[i].mWas;
            const bool full = was.mbFull;
            Hit& hit = slots[hitCount].mHit;
            hit.mRect = full ? HitRect::kNone : HitRect::kFromBox;
            const PrismRay* below = rays + (rayRow[r] + c);
            const PrismRay* above = rays + (rayRow[r + 1] + c);
            const PrismRay* corners[4] = {below, below + 1, above + 1, above};
            // The cell's depths inside the prism, exactly, and always found this way, so that a cell's depths
            // do not hang on which casters reached it first.
            float zMin = 0.0f, zMax = 0.0f;
            if (!volume._ColumnDepths(columnBands[c], rowBands[r], corners, prismSlack, zMin, zMax)) continue;
            const float low = std::max(cell.mCorners[0].z, zMin);
            float high = std::min(cell.mCorners[4].z, zMax);
            if (!(low <= high + prismSlack)) continue;
            high = std::max(high, low);
            if (full) {
                // The cell already holds its whole rectangle: only its depths can grow.
                if (low >= was.mMinZ && high <= was.mMaxZ) continue;
                hit.mBox.mMin = Vector3(cell.mCorners[0].x, cell.mCorners[0].y, low);
                hit.mBox.mMax = Vector3(cell.mCorners[2].x, cell.mCorners[2].y, high);
            } else if (CornerRaysMeet(corners, cell.mCorners[0].z, cell.mCorners[4].z)) {
                // The prism holds the cell's four corner points at one depth of the cell, so (both being
                // convex) the cell's whole cross-section there: the part is the whole cell rectangle.
                hit.mRect = HitRect::kWhole;
                hit.mBox.mMin.z = low;
                hit.mBox.mMax.z = high;
            } else {
                hit.mBox.Start();
                bool answered = false;
                const bool met = volume._IntersectGridCell(hit.mBox, cell.mCorners, columnBands[c],
                                                           rowBands[r], corners, answered);
                if (answered ? !met : !volume._IntersectCell(hit.mBox, cell.mCorners, nullptr, area))
                    continue;
                hit.mBox.mMin.z = low;
                hit.mBox.mMax.z = high;
            }
            hit.mColumn = column;
            hit.mRow = row;
            if (++hitCount == kBatch) apply();
        }
        if (hitCount > 0) apply();
        return;
    }
    // The other volumes: every covered cell with receivers.
    if (haveSeen)
        for (int row = 0; row < coverRows; ++row)
            for (int column = 0; column < coverColumns; ++column)
                seen[column + row * coverColumns] =
                    readSeen(cover.mFirstColumn + column, cover.mFirstRow + row);
    const float boxScale = volume._BoxScale();
    ShadowCasterVolume::ClipArea area;
    for (int row = cover.mFirstRow; row <= cover.mLastRow; ++row) {
        for (int column = cover.mFirstColumn; column <= cover.mLastColumn; ++column) {
            const ShadowGridCell& cell = mpGrid->GetCell(column, row);
            const int place = (column - cover.mFirstColumn) + (row - cover.mFirstRow) * coverColumns;
            if (!(cell.mMaxZ >= 0.0f)) continue;
            const Seen* was = haveSeen ? &seen[place] : nullptr;
            const bool full = was && was->mbFull;
            const float* kept = nullptr;
            const float keptDepths[2] = {full ? was->mMinZ : 0.0f, full ? was->mMaxZ : 0.0f};
            if (full && haveSides) {
                const int c = column - cover.mFirstColumn, r = row - cover.mFirstRow;
                if (SideBounds::DepthsWithin(cell.mCorners, boxScale, columnSides[c], columnSides[c + 1],
                                             rowSides[r], rowSides[r + 1], keptDepths[0], keptDepths[1]))
                    continue;
            } else if (full) {
                kept = keptDepths;
            }
            Hit& hit = slots[hitCount].mHit;
            hit.mRect = full ? HitRect::kNone : HitRect::kFromBox;
            hit.mBox.Start();
            if (!volume._IntersectCell(hit.mBox, cell.mCorners, kept, area)) continue;
            hit.mColumn = column;
            hit.mRow = row;
            if (++hitCount == kBatch) apply();
        }
    }
    if (hitCount > 0) apply();
}

void ShadowGridResult::_IntersectBounds(const BoundingBox& box, int column, int row) {
    ShadowGridResultCell grown;
    _CellPart(box, column, row, grown);
    _Unite(grown, column, row);
}

void ShadowGridResult::_CellPart(const BoundingBox& box, int column, int row, ShadowGridResultCell& part) const {
    const Vector2 nearExtents = mpShadowContext->GetFrustumExtents(box.mMin.z);
    const Vector2 farExtents = mpShadowContext->GetFrustumExtents(box.mMax.z);
    const float columns = static_cast<float>(mCellCountX), rows = static_cast<float>(mCellCountY);
    Vector2 rectMin(1.0f, 1.0f), rectMax(0.0f, 0.0f);
    for (const Vector2& extents : {nearExtents, farExtents}) {
        const float width = 2.0f * extents.x / columns, height = 2.0f * extents.y / rows;
        const float ox = -extents.x + static_cast<float>(column) * width;
        const float oy = -extents.y + static_cast<float>(row) * height;
        rectMin.x = std::min(rectMin.x, ClampCellFraction((box.mMin.x - ox) / width, 0.0f));
        rectMin.y = std::min(rectMin.y, ClampCellFraction((box.mMin.y - oy) / height, 0.0f));
        rectMax.x = std::max(rectMax.x, ClampCellFraction((box.mMax.x - ox) / width, 1.0f));
        rectMax.y = std::max(rectMax.y, ClampCellFraction((box.mMax.y - oy) / height, 1.0f));
    }
    part.mRectMin = rectMin;
    part.mRectMax = rectMax;
    part.mMinZ = box.mMin.z;
    part.mMaxZ = box.mMax.z;
}

void ShadowGridResult::_Unite(const ShadowGridResultCell& part, int column, int row) {
    // Only this thread writes the cell now (the lock is held), but casters read it without the lock.
    ShadowGridResultCell& cell = GetCell(column, row);
    WriteShared(cell.mRectMin.x, std::min(cell.mRectMin.x, part.mRectMin.x));
    WriteShared(cell.mRectMin.y, std::min(cell.mRectMin.y, part.mRectMin.y));
    WriteShared(cell.mRectMax.x, std::max(cell.mRectMax.x, part.mRectMax.x));
    WriteShared(cell.mRectMax.y, std::max(cell.mRectMax.y, part.mRectMax.y));
    UniteDepths(cell, part);
}

int ShadowGridResult::GetFilledCountRange(float nearDepth, float farDepth) const {
    int count = 0;
    const int cells = mCellCountX * mCellCountY;
    for (int i = 0; i < cells; ++i)
        if (mpCells[i].mMinZ <= farDepth && mpCells[i].mMaxZ >= nearDepth) ++count;
    return count;
}
