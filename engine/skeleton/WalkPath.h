#pragma once

#include <vector>

#include "containers/Set.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"
#include "skeleton/PathSegment.h"

class WalkBoxes;

// A path over walk boxes: a chain of segments (owned, linked to their neighbours), the walk boxes it was
// found on, the destination that was asked for and the ascending indices of the triangles it crosses.
//
// Stored as the walk-box handle, the requested destination, the segment count and each segment as its type
// name's hash and the segment, then the triangle set. A read accepts only segment types derived from
// PathBase and fails without a partial path.
class WalkPath {
public:
    static constexpr char kMetaTypeName[] = "WalkPath";
    // How near the path's end must come to the requested destination to have reached it.
    static constexpr float kReachedDistance = 0.01f;

    WalkPath() = default;
    // A copy owns copies of the segments.
    WalkPath(const WalkPath& other);
    WalkPath& operator=(const WalkPath& other);
    ~WalkPath();

    void SetBoxes(const Handle<WalkBoxes>& boxes) { mhBoxes = boxes; }
    const Handle<WalkBoxes>& HandleForBoxes() const { return mhBoxes; }

    // Appends a segment, taking ownership, and links it behind the last one.
    void AddSegment(PathBase* segment);
    // Destroys the segments and forgets the crossed triangles.
    void Clear();
    int GetNumSegments() const { return static_cast<int>(mSegments.size()); }
    PathBase* GetSegment(int index) const { return mSegments[static_cast<size_t>(index)]; }

    // The sum of the segments' lengths.
    float GetLength() const;
    // The point `distance` along the path: below 0 (or not a number) the start, past the end the end;
    // (0, 0, 0) for a path without segments.
    Vector3 GetPositionAlongPath(float distance) const;
    void SetRequestedDestination(const Vector3& destination) { mRequestedDestination = destination; }
    const Vector3& GetRequestedDestination() const { return mRequestedDestination; }
    // Whether the path ends within kReachedDistance of the requested destination (false without segments).
    bool PathReachedRequestedDestination() const;

    void AddTriangle(int tri) { mTriangles.insert(tri); }
    Set<int>::const_iterator trianglesBegin() const { return mTriangles.begin(); }
    Set<int>::const_iterator trianglesEnd() const { return mTriangles.end(); }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(SerializeAsync);

    Handle<WalkBoxes> mhBoxes;
    Vector3 mRequestedDestination;
    Set<int> mTriangles;

private:
    std::vector<PathBase*> mSegments;
};
