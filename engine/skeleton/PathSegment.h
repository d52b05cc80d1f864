#pragma once

#include <cstdint>

#include "animation/KeyframedValue.h"
#include "foundation/math/Vector.h"
#include "reflection/MetaForward.h"

// The pieces of a walk path. A path is a chain of segments, each one a curve from its start to its end
// that can be walked by distance: GetPosition(d) is the point d along the segment, held at the ends.

// The base of every segment. Its two links chain the segment to its neighbours inside one path; they
// belong to that path alone, so a copy starts unlinked and an assignment keeps the target's links.
class PathBase {
public:
    static constexpr char kMetaTypeName[] = "PathBase";

    PathBase() = default;
    PathBase(const PathBase&) {}
    PathBase& operator=(const PathBase&) { return *this; }
    virtual ~PathBase() = default;

    virtual Vector3 GetStart() const = 0;
    virtual Vector3 GetEnd() const = 0;
    // The length along the segment.
    virtual float GetLength() = 0;
    // The point `distance` along the segment, clamped to [0, length]; a distance that is not a number gives
    // the start.
    virtual Vector3 GetPosition(float distance) = 0;
    virtual void SetStart(const Vector3& start) = 0;
    virtual void SetEnd(const Vector3& end) = 0;
    // Unit directions at the ends (zero for a segment of length 0).
    virtual Vector3 GetStartDirection() = 0;
    virtual void SetStartDirection(const Vector3& direction) = 0;
    virtual Vector3 GetEndDirection() = 0;
    virtual void SetEndDirection(const Vector3& direction) = 0;
    // The point of the segment nearest to `point`.
    virtual Vector3 GetClosestPtOnSegment(const Vector3& point) = 0;
    // Segments have no ray test of their own: false, `out` unchanged.
    virtual bool IntersectWithRay(const Vector3& origin, const Vector3& direction, Vector3* out);
    // Recomputes what the segment derives from its stored members.
    virtual void Update() = 0;
    virtual MetaClassDescription* GetMetaClassDescription() const = 0;
    virtual const void* GetMetaClassObjPointer() const { return this; }
    // A new copy of the segment (unlinked), owned by the caller.
    virtual PathBase* Clone() const = 0;

    // Class flag 0x100000, no members; nothing is made through the description of the base.
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    PathBase* mpPrevLink = nullptr;
    PathBase* mpNextLink = nullptr;
};

// A straight segment from mStart to mEnd.
class PathSegment : public PathBase {
public:
    static constexpr char kMetaTypeName[] = "PathSegment";

    PathSegment() = default;
    PathSegment(const Vector3& start, const Vector3& end);

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() override { return mLength; }
    Vector3 GetPosition(float distance) override;
    void SetStart(const Vector3& start) override;
    void SetEnd(const Vector3& end) override;
    Vector3 GetStartDirection() override;
    // A straight segment's directions follow from its ends: the setters change nothing.
    void SetStartDirection(const Vector3&) override {}
    Vector3 GetEndDirection() override { return GetStartDirection(); }
    void SetEndDirection(const Vector3&) override {}
    Vector3 GetClosestPtOnSegment(const Vector3& point) override;
    // The length becomes the distance from mStart to mEnd.
    void Update() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    PathBase* Clone() const override { return new PathSegment(*this); }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // The default serializer; a read then updates the length. Answers what the default serializer answered.
    META_DECLARE_OPERATION(SerializeAsync);

    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;
    // The walk-box triangle the segment starts on, -1 when none was assigned.
    int32_t mTriangleId = -1;
};

// A cubic Hermite curve from mStart to mEnd leaving along mStartDir and arriving along mEndDir (the
// directions are the curve's tangents, their lengths shape it). Distances along the curve are mapped to the
// curve parameter through an arc-length table kept as a keyframed float curve. Setting any of the four
// members marks the segment for update; GetLength and GetPosition update it first when marked.
class HermiteCurvePathSegment : public PathBase {
public:
    static constexpr char kMetaTypeName[] = "HermiteCurvePathSegment";

    HermiteCurvePathSegment() = default;
    HermiteCurvePathSegment(const Vector3& start, const Vector3& end, const Vector3& startDir,
                            const Vector3& endDir);

    Vector3 GetStart() const override { return mStart; }
    Vector3 GetEnd() const override { return mEnd; }
    float GetLength() override;
    Vector3 GetPosition(float distance) override;
    void SetStart(const Vector3& start) override;
    void SetEnd(const Vector3& end) override;
    Vector3 GetStartDirection() override;
    void SetStartDirection(const Vector3& direction) override;
    Vector3 GetEndDirection() override;
    void SetEndDirection(const Vector3& direction) override;
    Vector3 GetClosestPtOnSegment(const Vector3& point) override;
    // Recomputes the cubic's coefficients, the arc-length curve and the length; clears the mark.
    void Update() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    PathBase* Clone() const override { return new HermiteCurvePathSegment(*this); }
    bool NeedsUpdate() const { return mbNeedsUpdate; }
    // The curve's point at parameter u in [0, 1].
    Vector3 Evaluate(float u) const;

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    // The default serializer; a read marks the segment for update. Answers what the default serializer
    // answered.
    META_DECLARE_OPERATION(SerializeAsync);

    float mLength = 0.0f;
    Vector3 mStart;
    Vector3 mEnd;
    Vector3 mStartDir;
    Vector3 mEndDir;
    // The cubic a u^3 + b u^2 + c u + d.
    Vector3 mCoefficients[4];
    // Distance along the curve -> curve parameter.
    KeyframedValue<float> mArcLengthCurve;
    bool mbNeedsUpdate = true;
    uint32_t mStartNodeId = 0;
    uint32_t mEndNodeId = 0;
};
