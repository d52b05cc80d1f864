#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "SkeletonFixture.h"
#include "foundation/text/Symbol.h"
#include "skeleton/PathSegment.h"
#include "skeleton/WalkBoxes.h"
#include "skeleton/WalkPath.h"

namespace {


using WalkPathTest = SkeletonFixture;



TEST_F(WalkPathTest, AReadSegmentTakesItsLengthFromItsEnds) {
    PathSegment stored;
    stored.mStart = Vector3(0, 0, 0);
    stored.mEnd = Vector3(3, 4, 0);
    stored.mStartNodeId = 7;
    ASSERT_EQ(stored.GetLength(), 0.0f);  // not updated since the ends were set
    PathSegment read;
    ASSERT_EQ(Read(Write(stored), read), eMetaOpResultSuccess);
    EXPECT_EQ(read.GetLength(), 5.0f);
    EXPECT_EQ(read.mStartNodeId, 7u);
    EXPECT_EQ(read.mTriangleId, -1);
    EXPECT_TRUE(Near(read.GetPosition(2.5f), {1.5f, 2, 0}));
    EXPECT_TRUE(Near(read.GetPosition(-1.0f), {0, 0, 0}));
    EXPECT_TRUE(Near(read.GetPosition(NAN), {0, 0, 0}));
    EXPECT_TRUE(Near(read.GetPosition(9.0f), {3, 4, 0}));
}

TEST_F(WalkPathTest, SegmentsReportAFailedRead) {
    // A stream whose version table lacks the segment's layout: the default serializer fails.
    Vector3 other(1, 2, 3);
    auto readAs = [&other](void* segment, const MetaClassDescription* type) {
        MetaStream in;
        EXPECT_TRUE(in.Attach(Write(other), eMetaStream_Read, MetaStreamParams()));
        in.mRuntimeFlags &= ~MetaStream::eStreamFlag_VersionsMatch;
        return PerformMetaOperation(segment, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                    &in);
    };
    PathSegment segment;
    EXPECT_EQ(readAs(&segment, MetaClassDescription_Typed<PathSegment>::GetMetaClassDescription()),
              eMetaOpResultFailure);
    HermiteCurvePathSegment hermite;
    EXPECT_EQ(readAs(&hermite, MetaClassDescription_Typed<HermiteCurvePathSegment>::GetMetaClassDescription()),
              eMetaOpResultFailure);
}

TEST_F(WalkPathTest, HermiteSettersMakeTheLengthRecompute) {
    // Tangents as long as the chord make a straight, evenly timed curve.
    HermiteCurvePathSegment curve(Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(3, 0, 0), Vector3(3, 0, 0));
    EXPECT_NEAR(curve.GetLength(), 3.0f, 1e-4f);
    EXPECT_FALSE(curve.NeedsUpdate());
    EXPECT_TRUE(Near(curve.GetPosition(1.5f), {1.5f, 0, 0}, 1e-3f));
    curve.SetEnd(Vector3(0, 0, 6));
    curve.SetStartDirection(Vector3(0, 0, 6));
    curve.SetEndDirection(Vector3(0, 0, 6));
    EXPECT_TRUE(curve.NeedsUpdate());
    EXPECT_NEAR(curve.GetLength(), 6.0f, 1e-4f);
    EXPECT_TRUE(Near(curve.GetPosition(3.0f), {0, 0, 3}, 1e-3f));
    EXPECT_TRUE(Near(curve.GetPosition(100.0f), {0, 0, 6}));
    EXPECT_TRUE(Near(curve.GetStartDirection(), {0, 0, 1}));

    // A read curve is updated before it is measured.
    HermiteCurvePathSegment read;
    ASSERT_EQ(Read(Write(curve), read), eMetaOpResultSuccess);
    EXPECT_TRUE(read.NeedsUpdate());
    EXPECT_NEAR(read.GetLength(), 6.0f, 1e-4f);
}

TEST_F(WalkPathTest, ACopiedSegmentIsUnlinked) {
    WalkPath path;
    path.AddSegment(new PathSegment(Vector3(0, 0, 0), Vector3(1, 0, 0)));
    path.AddSegment(new HermiteCurvePathSegment(Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(1, 0, 0),
                                                Vector3(1, 0, 0)));
    PathSegment* first = static_cast<PathSegment*>(path.GetSegment(0));
    auto* second = static_cast<HermiteCurvePathSegment*>(path.GetSegment(1));
    ASSERT_EQ(first->mpNextLink, second);
    ASSERT_EQ(second->mpPrevLink, first);

    PathSegment copy(*first);
    EXPECT_EQ(copy.mpNextLink, nullptr);
    EXPECT_EQ(copy.GetLength(), 1.0f);
    const HermiteCurvePathSegment curveCopy(*second);
    EXPECT_EQ(curveCopy.mpPrevLink, nullptr);
    // Assignment keeps the target's own links.
    PathSegment linked(Vector3(5, 0, 0), Vector3(6, 0, 0));
    linked.mpPrevLink = first;
    linked = copy;
    EXPECT_EQ(linked.mpPrevLink, first);

    // A copied path links its own copies.
    const WalkPath pathCopy(path);
    ASSERT_EQ(pathCopy.GetNumSegments(), 2);
    EXPECT_NE(pathCopy.GetSegment(0), first);
    EXPECT_EQ(pathCopy.GetSegment(0)->mpNextLink, pathCopy.GetSegment(1));
}

TEST_F(WalkPathTest, PositionsAlongThePath) {
    WalkPath empty;
    EXPECT_TRUE(Near(empty.GetPositionAlongPath(1.0f), {0, 0, 0}));
    EXPECT_EQ(empty.GetLength(), 0.0f);
    EXPECT_FALSE(empty.PathReachedRequestedDestination());

    WalkPath path;
    path.AddSegment(new PathSegment(Vector3(0, 0, 0), Vector3(2, 0, 0)));
    path.AddSegment(new PathSegment(Vector3(2, 0, 0), Vector3(2, 0, 3)));
    struct Case {
        float mDistance;
        Vector3 mPoint;
    };
    const Case cases[] = {{-1.0f, {0, 0, 0}}, {NAN, {0, 0, 0}}, {0.0f, {0, 0, 0}}, {1.0f, {1, 0, 0}},
                          {2.0f, {2, 0, 0}},  {3.5f, {2, 0, 1.5f}}, {5.0f, {2, 0, 3}}, {50.0f, {2, 0, 3}}};
    for (const Case& c : cases)
        EXPECT_TRUE(Near(path.GetPositionAlongPath(c.mDistance), c.mPoint)) << c.mDistance;
    EXPECT_EQ(path.GetLength(), 5.0f);
    path.SetRequestedDestination(Vector3(2, 0, 3.009f));
    EXPECT_TRUE(path.PathReachedRequestedDestination());
    path.SetRequestedDestination(Vector3(2, 0, 3.02f));
    EXPECT_FALSE(path.PathReachedRequestedDestination());
}

TEST_F(WalkPathTest, AStoredPathReadsBack) {
    WalkPath path;
    path.SetRequestedDestination(Vector3(9, 8, 7));
    path.AddSegment(new PathSegment(Vector3(0, 0, 0), Vector3(2, 0, 0)));
    path.AddSegment(new HermiteCurvePathSegment(Vector3(2, 0, 0), Vector3(2, 0, 4), Vector3(0, 0, 4),
                                                Vector3(0, 0, 4)));
    path.AddTriangle(4);
    path.AddTriangle(1);
    WalkPath read;
    read.AddSegment(new PathSegment(Vector3(5, 5, 5), Vector3(6, 6, 6)));
    ASSERT_EQ(Read(Write(path), read), eMetaOpResultSuccess);
    ASSERT_EQ(read.GetNumSegments(), 2);
    EXPECT_NE(dynamic_cast<HermiteCurvePathSegment*>(read.GetSegment(1)), nullptr);
    EXPECT_EQ(read.GetSegment(1)->mpPrevLink, read.GetSegment(0));
    EXPECT_NEAR(read.GetLength(), 6.0f, 1e-4f);
    EXPECT_TRUE(Near(read.GetRequestedDestination(), {9, 8, 7}));
    EXPECT_EQ((std::vector<int>(read.trianglesBegin(), read.trianglesEnd())), (std::vector<int>{1, 4}));
}

// Writes a path whose segment count is `segmentCount` and whose one segment, a PathSegment's bytes, is
// stored under `segmentType`, followed by an empty set of crossed triangles.
Ptr<DataStream> PathWithSegmentType(const char* segmentType, unsigned segmentCount) {
    MetaStream out;
    EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    Handle<WalkBoxes> none;
    PerformMetaOperation(&none, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    Vector3 destination(1, 2, 3);
    PerformMetaOperation(&destination, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    out.serialize_uint32(segmentCount);
    unsigned long long hash = Symbol(segmentType).GetCRC();
    out.serialize_uint64(hash);
    PathSegment body(Vector3(0, 0, 0), Vector3(1, 0, 0));
    PerformMetaOperation(&body, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    Set<int> triangles;
    PerformMetaOperation(&triangles, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out);
    return out.CloseAndDetachStream();
}

TEST_F(WalkPathTest, OnlyPathSegmentTypesAreRead) {
    MetaClassDescription_Typed<PathSegment>::GetMetaClassDescription();
    MetaClassDescription_Typed<Vector3>::GetMetaClassDescription();
    struct Case {
        const char* mpType;
        unsigned mCount;
        MetaOpResult mResult;
    };
    const Case cases[] = {
        {"PathSegment", 1, eMetaOpResultSuccess},
        {"Vector3", 1, eMetaOpResultFailure},       // not a segment
        {"PathBase", 1, eMetaOpResultFailure},      // the abstract base
        {"NoSuchType", 1, eMetaOpResultFailure},    // not registered
        {"PathSegment", 1000000, eMetaOpResultFailure},  // more segments than bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mpType);
        WalkPath read;
        read.AddSegment(new PathSegment(Vector3(5, 5, 5), Vector3(6, 6, 6)));
        EXPECT_EQ(Read(PathWithSegmentType(c.mpType, c.mCount), read), c.mResult);
        if (c.mResult == eMetaOpResultFailure) {
            EXPECT_EQ(read.GetNumSegments(), 0);
            EXPECT_TRUE(Near(read.GetRequestedDestination(), {0, 0, 0}));
        }
    }
}

}  // namespace
