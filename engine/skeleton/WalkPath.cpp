#include "skeleton/WalkPath.h"

#include <cmath>

WalkPath::WalkPath(const WalkPath& other)
    : mhBoxes(other.mhBoxes), mRequestedDestination(other.mRequestedDestination), mTriangles(other.mTriangles) {
    for (PathBase* segment : other.mSegments) AddSegment(segment->Clone());
}

WalkPath& WalkPath::operator=(const WalkPath& other) {
    if (this == &other) return *this;
    Clear();
    mhBoxes = other.mhBoxes;
    mRequestedDestination = other.mRequestedDestination;
    mTriangles = other.mTriangles;
    for (PathBase* segment : other.mSegments) AddSegment(segment->Clone());
    return *this;
}

WalkPath::~WalkPath() { Clear(); }

void WalkPath::AddSegment(PathBase* segment) {
    if (segment == nullptr) return;
    segment->mpPrevLink = mSegments.empty() ? nullptr : mSegments.back();
    segment->mpNextLink = nullptr;
    if (!mSegments.empty()) mSegments.back()->mpNextLink = segment;
    mSegments.push_back(segment);
}

void WalkPath::Clear() {
    for (PathBase* segment : mSegments) delete segment;
    mSegments.clear();
    mTriangles.clear();
}

float WalkPath::GetLength() const {
    float length = 0.0f;
    for (PathBase* segment : mSegments) length += segment->GetLength();
    return length;
}

Vector3 WalkPath::GetPositionAlongPath(float distance) const {
    if (mSegments.empty()) return Vector3();
    if (!(distance > 0.0f)) return mSegments.front()->GetStart();
    for (PathBase* segment : mSegments) {
        const float length = segment->GetLength();
        if (distance <= length) return segment->GetPosition(distance);
        distance -= length;
    }
    return mSegments.back()->GetEnd();
}

bool WalkPath::PathReachedRequestedDestination() const {
    if (mSegments.empty()) return false;
    return (mSegments.back()->GetEnd() - mRequestedDestination).Length() <= kReachedDistance;
}
