#pragma once
// Where on the screen, and at which view depths, the casters of one light can darken a receiver.
//
// ShadowGrid records per cell the depth range of the objects that receive the light's shadows (main
// thread: Initialize, BeginReceivers, AddReceiver for each receiver, EndReceivers). ShadowGridResult records
// per cell the part of the cell and the depth range where some caster's shadow meets a receiver; casters
// and cones are added from job threads, several at once, and the unions are applied under the result's
// lock. The cells of a result are read only after every job of the frame has finished. All of it lives on
// the frame heap and is rebuilt every frame.
#include "foundation/math/BoundingBox.h"
#include "foundation/math/Vector.h"
#include "foundation/threads/CriticalSection.h"

class LinearHeap;
class ShadowCasterVolume;
struct ShadowContext;
struct Sphere;
struct Transform;

struct ShadowGridCell {
    float mMinZ;  // largest float until a receiver reaches the cell
    float mMaxZ;  // minus the largest float until then; the cell has receivers when mMaxZ >= 0
    // The cell's slice of the view frustum between mMinZ and mMaxZ (0..3 near, 4..7 far, each
    // lower-left, lower-right, upper-right, upper-left); filled by EndReceivers.
    Vector3 mCorners[8];
};

class ShadowGrid {
public:
    // The cells a view-space box covers.
    struct ProjectResult {
        int mFirstColumn;
        int mFirstRow;
        int mLastColumn;  // inclusive
        int mLastRow;     // inclusive
        float mMinZ;      // the box's depth range cut to the camera's clip range
        float mMaxZ;
        Vector3 mNearSliceSize;  // corner 2 - corner 0 of the frustum slice at mMinZ
        Vector3 mFarSliceSize;   // the same at mMaxZ
        Vector3 mNearCorner;     // corner 0 of the slice at mMinZ (positive depth)
        Vector3 mFarCorner;      // corner 0 of the slice at mMaxZ
        Vector2 mNearCellSize;
        Vector2 mFarCellSize;

        bool CoversCells() const { return mFirstColumn <= mLastColumn && mFirstRow <= mLastRow; }
    };

    ShadowGrid();
    // Takes the cells from the context's heap (no cells when it has no memory left).
    void Initialize(ShadowContext& context);
    void BeginReceivers() {}
    // Widens the depth range of every cell the world-space sphere covers.
    void AddReceiver(const Sphere& sphere);
    // Fixes the corners of every cell with receivers.
    void EndReceivers();
    // False when the view-space box lies wholly outside the clip range, is inverted or has a coordinate
    // that is not finite; the covered range is empty (CoversCells false) when the box is beside the screen.
    bool _ProjectBoundingBox(ProjectResult& result, const BoundingBox& box) const;

    ShadowGridCell& GetCell(int column, int row) { return mpCells[column + row * mCellCountX]; }
    const ShadowGridCell& GetCell(int column, int row) const { return mpCells[column + row * mCellCountX]; }

    LinearHeap* mpHeap;
    ShadowContext* mpShadowContext;
    ShadowGridCell* mpCells;  // row by row from the bottom of the screen, columns from the left
    int mCellCountX;
    int mCellCountY;
};

struct ShadowGridResultCell {
    // The part of the cell, as fractions 0..1 of its width and height from its lower-left corner, where a
    // caster's shadow meets a receiver; (1, 1)-(-1, -1) while nothing was added.
    Vector2 mRectMin;
    Vector2 mRectMax;
    float mMinZ;  // largest float while empty
    float mMaxZ;  // -1 while empty
};

class ShadowGridResult {
public:
    ShadowGridResult();
    ~ShadowGridResult();
    ShadowGridResult(const ShadowGridResult&) = delete;
    ShadowGridResult& operator=(const ShadowGridResult&) = delete;

    // `lightDirection`: the world-space direction the light travels.
    void Initialize(ShadowGrid& grid, const Vector3& lightDirection);
    // One caster: its world-space centre and the 8 corners of its world bounding box (BoundingBox corner
    // order). Safe to call from several threads at once.
    void AddCaster(const Vector3& center, const Vector3* corners);
    // The cone of a spot light: its world transform and full cone angle in radians. Thread-safe.
    void AddCone(const Transform& lightTransform, float coneAngle);
    // Grows cell (column, row) by the view-space box of the part of the cell inside a caster volume.
    // Caller holds mLock.
    void _IntersectBounds(const BoundingBox& box, int column, int row);
    // The number of cells whose depth range meets [nearDepth, farDepth] (both ends inclusive).
    int GetFilledCountRange(float nearDepth, float farDepth) const;

    ShadowGridResultCell& GetCell(int column, int row) { return mpCells[column + row * mCellCountX]; }
    const ShadowGridResultCell& GetCell(int column, int row) const {
        return mpCells[column + row * mCellCountX];
    }

    ShadowGrid* mpGrid;
    ShadowContext* mpShadowContext;
    // The lock sits on cache lines of its own: casters on other threads take it while every caster reads the
    // fields around it, and a line shared with them would move between the threads' caches at each take.
    char mLockLineBefore[64];
    CriticalSection mLock;
    char mLockLineAfter[64];
    ShadowGridResultCell* mpCells;
    Vector3 mLightDirection;  // view space, normalised
    int mCellCountX;
    int mCellCountY;

private:
    // _IntersectBounds in two steps: what the box makes of cell (column, row) (no lock needed), then its union
    // with the cell (caller holds mLock).
    void _CellPart(const BoundingBox& box, int column, int row, ShadowGridResultCell& part) const;
    void _Unite(const ShadowGridResultCell& part, int column, int row);
    // The swept volume against every covered cell with receivers, under mLock.
    void _IntersectCells(const ShadowCasterVolume& volume, const ShadowGrid::ProjectResult& cover);
};
