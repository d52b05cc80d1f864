#include "skeleton/PathSegment.h"

#include <algorithm>
#include <cmath>

#include "animation/ComputedValue.h"
#include "foundation/math/GeometryQueries.h"

namespace {

// Samples of the arc-length table of a Hermite segment.
constexpr int kArcLengthSteps = 16;

Vector3 UnitOrZero(const Vector3& v) {
    const float length = v.Length();
    return length > 0.0f ? v * (1.0f / length) : Vector3();
}

}  // namespace

bool PathBase::IntersectWithRay(const Vector3&, const Vector3&, Vector3*) { return false; }

// --- PathSegment ---

PathSegment::PathSegment(const Vector3& start, const Vector3& end) : mStart(start), mEnd(end) { Update(); }

Vector3 PathSegment::GetPosition(float distance) {
    if (!(distance > 0.0f) || mLength <= 0.0f) return mStart;
    if (distance >= mLength) return mEnd;
    return mStart + (mEnd - mStart) * (distance / mLength);
}

void PathSegment::SetStart(const Vector3& start) {
    mStart = start;
    Update();
}

void PathSegment::SetEnd(const Vector3& end) {
    mEnd = end;
    Update();
}

Vector3 PathSegment::GetStartDirection() { return UnitOrZero(mEnd - mStart); }

Vector3 PathSegment::GetClosestPtOnSegment(const Vector3& point) { return SegPointNearestPoint(mStart, mEnd, point); }

void PathSegment::Update() { mLength = (mEnd - mStart).Length(); }

// --- HermiteCurvePathSegment ---

HermiteCurvePathSegment::HermiteCurvePathSegment(const Vector3& start, const Vector3& end, const Vector3& startDir,
                                                 const Vector3& endDir)
    : mStart(start), mEnd(end), mStartDir(startDir), mEndDir(endDir) {}

float HermiteCurvePathSegment::GetLength() {
    if (mbNeedsUpdate) Update();
    return mLength;
}

Vector3 HermiteCurvePathSegment::Evaluate(float u) const {
    return ((mCoefficients[0] * u + mCoefficients[1]) * u + mCoefficients[2]) * u + mCoefficients[3];
}

Vector3 HermiteCurvePathSegment::GetPosition(float distance) {
    if (mbNeedsUpdate) Update();
    if (std::isnan(distance)) return mStart;
    ComputedValue<float> parameter;
    const float contribution = 1.0f;
    mArcLengthCurve.ComputeValue(&parameter, nullptr, distance, &contribution);
    float u = parameter.mValue;
    if (!(u >= 0.0f)) u = 0.0f;
    if (u > 1.0f) u = 1.0f;
    return Evaluate(u);
}

void HermiteCurvePathSegment::SetStart(const Vector3& start) {
    mStart = start;
    mbNeedsUpdate = true;
}

void HermiteCurvePathSegment::SetEnd(const Vector3& end) {
    mEnd = end;
    mbNeedsUpdate = true;
}

Vector3 HermiteCurvePathSegment::GetStartDirection() { return UnitOrZero(mStartDir); }

void HermiteCurvePathSegment::SetStartDirection(const Vector3& direction) {
    mStartDir = direction;
    mbNeedsUpdate = true;
}

Vector3 HermiteCurvePathSegment::GetEndDirection() { return UnitOrZero(mEndDir); }

void HermiteCurvePathSegment::SetEndDirection(const Vector3& direction) {
    mEndDir = direction;
    mbNeedsUpdate = true;
}

Vector3 HermiteCurvePathSegment::GetClosestPtOnSegment(const Vector3& point) {
    if (mbNeedsUpdate) Update();
    // The nearest of the chords between the arc-length samples.
    Vector3 best = mStart;
    float bestDistance = (point - mStart).LengthSquared();
    Vector3 previous = mStart;
    for (int i = 1; i <= kArcLengthSteps; ++i) {
        const Vector3 next = Evaluate(static_cast<float>(i) / kArcLengthSteps);
        const Vector3 candidate = SegPointNearestPoint(previous, next, point);
        const float d = (point - candidate).LengthSquared();
        if (d < bestDistance) {
            bestDistance = d;
            best = candidate;
        }
        previous = next;
    }
    return best;
}

void HermiteCurvePathSegment::Update() {
    mCoefficients[0] = mStart * 2.0f - mEnd * 2.0f + mStartDir + mEndDir;
    mCoefficients[1] = mEnd * 3.0f - mStart * 3.0f - mStartDir * 2.0f - mEndDir;
    mCoefficients[2] = mStartDir;
    mCoefficients[3] = mStart;

    // Chord lengths between evenly spaced parameters approximate the arc length; each sample becomes a
    // linear key (distance -> parameter).
    mArcLengthCurve.mSamples.Clear(0);
    float travelled = 0.0f;
    Vector3 previous = mStart;
    for (int i = 0; i <= kArcLengthSteps; ++i) {
        const float u = static_cast<float>(i) / kArcLengthSteps;
        const Vector3 point = Evaluate(u);
        travelled += (point - previous).Length();
        previous = point;
        // Keys need increasing times: a step that does not move keeps the earlier key.
        if (i > 0 && travelled <= mArcLengthCurve.mSamples[mArcLengthCurve.mSamples.mSize - 1].mTime) continue;
        KeyframedValue<float>::Sample sample;
        sample.mTime = travelled;
        sample.mValue = u;
        sample.mbInterpolateToNextKey = true;
        sample.mTangentMode = eTangentKnot;
        mArcLengthCurve.mSamples.Push_Back(sample);
    }
    // A curve that never moves maps every distance to its end.
    if (mArcLengthCurve.mSamples.mSize == 1) mArcLengthCurve.mSamples[0].mValue = 1.0f;
    mArcLengthCurve.Update();
    mLength = travelled;
    mbNeedsUpdate = false;
}
