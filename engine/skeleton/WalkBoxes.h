#pragma once

#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/SArray.h"
#include "foundation/math/Vector.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "sound/SoundFootsteps.h"

struct BoundingBox;
class WalkPath;
struct Transform;

// The walkable ground of a scene (".wbox"): a mesh of triangles over shared vertices, y up. Agents find
// paths over it, footsteps read the floor material of the triangle under a foot, and scripts disable
// triangles that something blocks.
//
// Stored as mTris then mVerts. A read checks every vertex index and position before anything is used, then
// derives the triangles' neighbours and a grid over the ground plane (x, z) that finds the triangles under
// a point without visiting the others. Edits of positions through SetVertexPos keep both current.
//
// Usable triangles: those with neither eDisabled nor eNoPoint. Point queries and path finding use only
// them (the point queries take every triangle when asked to include disabled ones).
// Main thread only: scripts, path finding and footsteps share one loaded object.
class WalkBoxes {
public:
    static constexpr char kMetaTypeName[] = "WalkBoxes";

    enum TriFlags : int32_t {
        eDisabled = 0x20,  // set and cleared by scripts and SetTrisIntersectingEnabled
        eNoPoint = 0x40,   // no point of the walk boxes is placed on this triangle
    };

    struct Tri {
        static constexpr char kMetaTypeName[] = "WalkBoxes::Tri";
        Tri() { mFootstepMaterial.mVal = SoundFootsteps::EnumMaterial::eDefault; }
        // "Default" unless the floor says otherwise.
        SoundFootsteps::EnumMaterial mFootstepMaterial;
        Flags mFlags;
        // Indices into mVerts, in the triangle's winding.
        SArray<int32_t, 3> mVerts{};
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    struct Vert {
        static constexpr char kMetaTypeName[] = "WalkBoxes::Vert";
        Flags mFlags;
        Vector3 mPos;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // Options of FindPath; none yet.
    struct PathRules {};

    WalkBoxes() = default;
    WalkBoxes(const WalkBoxes& other);
    WalkBoxes& operator=(const WalkBoxes& other);

    // Checks the triangles and vertices (indices in range, finite positions) and derives the neighbours and
    // the grid. False, with the walk boxes emptied, when the mesh is malformed. Loading calls it; so does
    // code that fills mTris and mVerts itself.
    bool Rebuild();

    // The index of the triangle whose vertical projection holds `point` (edges included); of several, the one
    // whose surface lies nearest above or below it. Every triangle counts, disabled ones too. -1 when none.
    int GetTriangleContainingPoint(const Vector3& point) const;

    // The nearest point of the walk boxes to `pos`, within `maxDist`, into *out; whether one was found
    // (*out unchanged otherwise). With heightOffset -1, `pos` is dropped vertically onto the plane of each
    // usable triangle and the triangle's point nearest to that (GetPointOnTri) is a candidate. With any
    // other offset, the point straight below `pos` raised by the offset (IntersectsWalkBoxes).
    bool GetPointOnWalkBoxes(const Vector3& pos, float maxDist, Vector3* out, bool includeDisabled,
                             float heightOffset) const;

    // The point of triangle `tri` nearest to `point` when it lies within `tolerance` of it.
    bool GetPointOnTri(const Vector3& point, int tri, float tolerance, Vector3* out) const;

    // Meets the ray from `origin` along `direction` with the plane of each usable triangle (in front of the
    // origin, and not farther than heightLimit along the ray unless heightLimit is negative) and takes the
    // triangle's point nearest to the meeting point; the candidate nearest its meeting point, within
    // `tolerance`, goes to *out. A candidate within 1e-5 ends the search. No triangles: false, *out
    // unchanged.
    bool IntersectsWalkBoxes(const Vector3& origin, Vector3 direction, float tolerance, Vector3* out,
                             bool includeDisabled, float heightLimit) const;

    // Clears eDisabled on every triangle.
    void EnableAllTris();
    // Sets (enabled false) or clears eDisabled on triangle `tri`; an index out of range does nothing.
    void SetTriDisabled(int tri, bool disabled);
    // For every triangle whose corners, placed by the inverse of `xform`, meet `box`: clears (enabled) or
    // sets eDisabled.
    void SetTrisIntersectingEnabled(const BoundingBox& box, const Transform& xform, bool enabled);
    // Moves vertex `vert`; an index out of range does nothing.
    void SetVertexPos(int vert, const Vector3& pos);

    // A path from `from` to `to` over the usable triangles into `out` (its segments, crossed triangles and
    // requested destination; its walk-box handle is the caller's). Both ends are clamped onto usable
    // triangles; a `to` that cannot be reached ends at the nearest point that can. With a radius above 0
    // the path keeps that distance from open edges where the triangles are wide enough. False, with an
    // empty path, when `from` is not over the walk boxes or no usable triangle is left.
    bool FindPath(const Vector3& from, const Vector3& to, float radius, WalkPath& out, PathRules rules) const;

    // The neighbour across edge e (from mVerts[e] to mVerts[(e + 1) % 3]) of triangle `tri`, -1 when none.
    int GetNeighbour(int tri, int edge) const { return mNeighbours[static_cast<size_t>(tri) * 3 + edge]; }
    bool IsUsable(int tri) const { return (mTris[tri].mFlags.mFlags & (eDisabled | eNoPoint)) == 0; }
    Vector3 GetTriVertex(int tri, int corner) const { return mVerts[mTris[tri].mVerts[corner]].mPos; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // The default serializer, then (reading) Rebuild; a malformed mesh fails the read.
    META_DECLARE_OPERATION(SerializeAsync);
    // Names come from the handle system: nothing to do.
    META_DECLARE_OPERATION(SetObjectName);

    DCArray<Tri> mTris;
    DCArray<Vert> mVerts;

private:
    void BuildGrid();
    // Cells of the grid that hold (x, z); false outside the grid.
    bool CellOf(float x, float z, int& cx, int& cz) const;
    // Whether (x, z) lies over triangle `tri` (edges included) and the height of its plane there.
    bool Covers(int tri, float x, float z, float* height) const;
    // The point of triangle `tri` nearest to `point` on the ground plane: the point over the triangle where
    // it covers `point`, else the nearest point of its outline.
    Vector3 NearestPointOnTri(int tri, const Vector3& point) const;
    // The nearest point over triangles for which accept(tri) holds, measured on the ground plane; -1 when
    // accept holds for none.
    template <class Accept>
    int NearestPointOn(const Vector3& point, Accept accept, Vector3* out) const;

    std::vector<int32_t> mNeighbours;
    // Grid over the vertices' ground-plane bounds: cell (cx, cz) lists the triangles whose bounds meet it,
    // mCellTris[mCellStart[c] .. mCellStart[c + 1]).
    float mGridMinX = 0.0f, mGridMinZ = 0.0f, mCellSizeX = 1.0f, mCellSizeZ = 1.0f;
    int mCellsX = 0, mCellsZ = 0;
    std::vector<int32_t> mCellStart;
    std::vector<int32_t> mCellTris;
};
