#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../animation/CompressedStreamTestSupport.h"
#include "../support/WidthsRun.h"
#include "CompressedPoseData.h"
#include "SkeletonAnimationFixture.h"
#include "foundation/memory/GPool.h"
#include "skeleton/CompressedSkeletonPoseKeys.h"

namespace {

using namespace pose_data;

const Quaternion kCpQuarterY(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f));

Bone CpStill() { return {Vector3(0, 0, 0), Quaternion(0, 0, 0, 1)}; }

// Four stored bones: two absolute poses' worth as one absolute and one delta sample (B = 4, S = 2, A = 1,
// R = 2): "root" moves from (1, 2, 3) by (1, 0, 0) between t = 0 and t = 1.
Table CpBaseTable() {
    Table table;
    table.names = {"root", "spine", "arm", "hand"};
    table.samples = {{true, {{Vector3(1, 2, 3), kCpQuarterY}, CpStill(), CpStill(), CpStill()}},
                     {false, {{Vector3(1, 0, 0), Quaternion(0, 0, 0, 1)}, CpStill(), CpStill(), CpStill()}}};
    table.times = {0.0f, 1.0f};
    table.runs = {0, 1};
    return table;
}

class CompressedPoseTest : public SkeletonAnimationFixture {
protected:
    void SetUp() override {
        SkeletonAnimationFixture::SetUp();
        AddBones(mArm, {{"root", -1, {}}, {"spine", 0, {}}, {"arm", 1, {}}, {"hand", 2, {}}, {"prop", -1, {}}});
        mOut.Allocate(&mArm);
    }
    // Keys over the table's data (kept alive by the fixture).
    CompressedSkeletonPoseKeys& Keys(const Table& table) {
        mData.push_back(std::make_unique<std::vector<uint8_t>>(Build(table)));
        mKeys.push_back(std::make_unique<CompressedSkeletonPoseKeys>());
        EXPECT_TRUE(mKeys.back()->SetData(mData.back()->data(), static_cast<int32_t>(mData.back()->size())));
        return *mKeys.back();
    }
    Transform Bone(int entry, const ComputedValue<SkeletonPose>& out) const {
        Transform t;
        out.Pose().GetTransform(t, entry);
        return t;
    }
    void Compute(CompressedSkeletonPoseKeys& keys, PlaybackController* controller, float time) {
        keys.ComputeValue(&mOut, controller, time, kDefaultContribution);
    }

    Skeleton mArm;
    ComputedValue<SkeletonPose> mOut;
    std::vector<std::unique_ptr<std::vector<uint8_t>>> mData;
    std::vector<std::unique_ptr<CompressedSkeletonPoseKeys>> mKeys;
};

void CpExpectNear(const Vector3& v, const Vector3& e, const char* what, float tolerance = 1e-4f) {
    EXPECT_NEAR(v.x, e.x, tolerance) << what;
    EXPECT_NEAR(v.y, e.y, tolerance) << what;
    EXPECT_NEAR(v.z, e.z, tolerance) << what;
}

void CpExpectNear(const Quaternion& q, const Quaternion& e, const char* what, float tolerance = 1e-4f) {
    EXPECT_NEAR(q.x, e.x, tolerance) << what;
    EXPECT_NEAR(q.y, e.y, tolerance) << what;
    EXPECT_NEAR(q.z, e.z, tolerance) << what;
    EXPECT_NEAR(q.w, e.w, tolerance) << what;
}

TEST_F(CompressedPoseTest, NoSamplesOrNoWantedBoneLeaveThePoseUntouched) {
    Table empty = CpBaseTable();
    empty.samples.clear();
    empty.times.clear();
    Table strangers = CpBaseTable();
    strangers.names = {"tail", "wing", "fin", "horn"};
    struct Case {
        const char* mName;
        Table mTable;
        float mWeight;
    };
    const Case cases[] = {{"no samples", empty, 1.0f}, {"no stored bone in the skeleton", strangers, 1.0f},
                          {"every input weight 0", CpBaseTable(), 0.0f}};
    for (const Case& c : cases) {
        mOut.Allocate(&mArm);
        std::fill_n(mOut.mpInputBoneWeights, mOut.mBoneCount, c.mWeight);
        mOut.mpPoseBlocks[0] = 42.0f;
        mOut.mContributionState = ComputedValue<SkeletonPose>::eContributesPartly;
        PlaybackController* controller = Playing(1);
        CompressedSkeletonPoseKeys& keys = Keys(c.mTable);
        Compute(keys, controller, 0.5f);
        EXPECT_EQ(mOut.mpPoseBlocks[0], 42.0f) << c.mName;
        EXPECT_EQ(mOut.mContributionState, ComputedValue<SkeletonPose>::eContributesPartly) << c.mName;
        EXPECT_EQ(mOut.mpOutputBoneContributions[0], 0.0f) << c.mName;
        if (CompressedSkeletonPoseContext* context = keys.FindContext(controller)) {
            EXPECT_EQ(context->mBoneCount, 0) << c.mName;
        }
    }
}

TEST_F(CompressedPoseTest, SamplesInterpolateAndExtrapolateByTime) {
    const Vector3 first = AbsT(Vector3(1, 2, 3));
    const Vector3 step = DeltaT(Vector3(1, 0, 0));
    CompressedSkeletonPoseKeys& keys = Keys(CpBaseTable());
    PlaybackController* controller = Playing(1);
    struct Case {
        float mTime;
        float mShare;  // of the step
    };
    // Past the end the last two samples extrapolate (f above 1); before the first of two samples the first holds;
    // a time that is not a number is the start.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.25f, 0.25f}, Case{1.0f, 1.0f}, Case{3.0f, 3.0f}, Case{-2.0f, 0.0f},
                          Case{std::nanf(""), 0.0f}}) {
        Compute(keys, controller, c.mTime);
        CpExpectNear(Bone(0, mOut).mTrans, first + step * c.mShare, std::to_string(c.mTime).c_str());
        CpExpectNear(Bone(0, mOut).mRot, AbsQ(kCpQuarterY), std::to_string(c.mTime).c_str(), 5e-3f);
        CpExpectNear(Bone(1, mOut).mTrans, AbsT(Vector3(0, 0, 0)) + DeltaT(Vector3(0, 0, 0)) * c.mShare, "spine");
    }
    EXPECT_EQ(mOut.mpOutputBoneContributions[0], 1.0f);
    EXPECT_EQ(mOut.mpOutputBoneContributions[4], 0.0f);  // "prop" is not stored

    Table one = CpBaseTable();
    one.samples.resize(1);
    one.times = {0.5f};
    one.runs = {0};
    CompressedSkeletonPoseKeys& still = Keys(one);
    PlaybackController* other = Playing(1);
    for (float time : {-1.0f, 0.5f, 7.0f}) {
        Compute(still, other, time);
        CpExpectNear(Bone(0, mOut).mTrans, first, "one sample");
    }
}

// Samples in the order the run table gives: an absolute one (root at (i, 0, 0)) wherever the deltas of the
// run before are used up, else a delta moving root by (0.5, 0, 0).
Table CpLongTable(int samples, std::vector<int32_t> runs) {
    Table table;
    table.names = {"root", "spine", "arm", "hand"};
    int32_t remaining = runs.empty() ? 0 : runs[0];
    size_t run = 0;
    for (int i = 0; i < samples; ++i) {
        const bool absolute = remaining <= 0;
        if (absolute) {
            table.samples.push_back({true, {{Vector3(static_cast<float>(i), 0, 0), kCpQuarterY}, CpStill(), CpStill(), CpStill()}});
            ++run;
            remaining = run < runs.size() ? runs[run] : 0;
        } else {
            table.samples.push_back({false, {{Vector3(0.5f, 0, 0), Quaternion(0, 0, 0, 1)}, CpStill(), CpStill(), CpStill()}});
            --remaining;
        }
        table.times.push_back(static_cast<float>(i));
    }
    table.runs = runs;
    return table;
}

TEST_F(CompressedPoseTest, PlayingForwardDecodesEachSampleOnceAndGoingBackStartsOver) {
    CompressedSkeletonPoseKeys& keys = Keys(CpLongTable(12, {0, 3, 3, 3}));
    PlaybackController* controller = Playing(1);
    for (float time = 0.0f; time <= 14.0f; time += 0.25f) Compute(keys, controller, time);
    CompressedSkeletonPoseContext* context = keys.FindContext(controller);
    ASSERT_NE(context, nullptr);
    // Samples 0 to 11 and the copy past the end.
    EXPECT_EQ(context->mSamplesDecoded, 13);
    Compute(keys, controller, 13.5f);
    EXPECT_EQ(context->mSamplesDecoded, 13);

    // Sample 4 is the second absolute one; sample 6 is two deltas past it.
    Compute(keys, controller, 6.0f);
    EXPECT_EQ(context->mSamplesDecoded, 13 + 9);  // reset: samples 0 to 8 (sample 6 lies between 6 and 7)
    EXPECT_EQ(context->mLastDecoded, 8);
    CpExpectNear(Bone(0, mOut).mTrans, AbsT(Vector3(4, 0, 0)) + DeltaT(Vector3(0.5f, 0, 0)) * 2.0f, "two deltas on");
    Compute(keys, controller, 6.5f);
    EXPECT_EQ(context->mSamplesDecoded, 13 + 9);

    // A run table that ends early: the samples past the one absolute sample held repeat it.
    Table open = CpLongTable(3, {0, 2});  // absolute, delta, delta
    open.runs = {0};                  // read as absolute, absolute, absolute
    CompressedSkeletonPoseKeys& shortRuns = Keys(open);
    PlaybackController* other = Playing(1);
    Compute(shortRuns, other, 2.0f);
    CpExpectNear(Bone(0, mOut).mTrans, AbsT(Vector3(0, 0, 0)), "short run table");
}

// Played forward, each time still falls between the samples around it, also where two samples share a
// time (the later one counts) and past the end.
TEST_F(CompressedPoseTest, PlayingForwardFindsTheSamplesAroundEachTime) {
    Table table = CpLongTable(6, {0, 5});  // root at 0, then five deltas of 0.5
    table.times = {0.0f, 1.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    CompressedSkeletonPoseKeys& keys = Keys(table);
    PlaybackController* controller = Playing(1);
    struct Case {
        float mTime;
        float mDeltas;  // how many deltas the root has moved by
    };
    for (const Case& c : {Case{0.5f, 0.5f}, Case{1.0f, 2.0f}, Case{1.5f, 2.5f}, Case{2.0f, 3.0f}, Case{2.25f, 3.25f},
                          Case{4.0f, 5.0f}, Case{5.0f, 6.0f}}) {
        Compute(keys, controller, c.mTime);
        CpExpectNear(Bone(0, mOut).mTrans, AbsT(Vector3(0, 0, 0)) + DeltaT(Vector3(0.5f, 0, 0)) * c.mDeltas,
                     std::to_string(c.mTime).c_str());
    }
}

TEST_F(CompressedPoseTest, MirroringDrivesTheMirrorBonesAndSwitchingRebuilds) {
    Skeleton sides;
    AddBones(sides, {{"left", -1, {}}, {"right", -1, {}}, {"mid", -1, {}}});
    sides.mEntries[0].mMirrorBoneIndex = 1;
    sides.mEntries[1].mMirrorBoneIndex = 0;
    sides.mEntries[2].mMirrorBoneIndex = 2;
    mOut.Allocate(&sides);
    const Quaternion turn = Quaternion(0.1f, 0.3f, 0.2f, 0.927362f).Normalized();
    Table table;
    table.names = {"left", "mid", "ghost", "shadow"};
    table.samples = {{true, {{Vector3(1, 2, 3), turn}, {Vector3(0, 1, 0), Quaternion(0, 0, 0, 1)}, CpStill(), CpStill()}}};
    table.times = {0.0f};
    table.runs = {0};
    CompressedSkeletonPoseKeys& keys = Keys(table);
    PlaybackController* controller = Playing(1);

    controller->mFlags.mFlags |= PlaybackController::eMirrored;
    Compute(keys, controller, 0.0f);
    const Vector3 t = AbsT(Vector3(1, 2, 3));
    const Quaternion q = AbsQ(turn);
    CpExpectNear(Bone(1, mOut).mTrans, Vector3(-t.x, t.y, t.z), "mirrored right");
    CpExpectNear(Bone(1, mOut).mRot, Quaternion(q.x, -q.y, -q.z, q.w), "mirrored right");
    EXPECT_EQ(mOut.mpOutputBoneContributions[0], 0.0f);
    EXPECT_EQ(mOut.mpOutputBoneContributions[1], 1.0f);
    CompressedSkeletonPoseContext* context = keys.FindContext(controller);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->mbMirrored);
    EXPECT_EQ(context->mpBoneIndices[0], 1);

    controller->mFlags.mFlags &= ~PlaybackController::eMirrored;
    mOut.ResetContributions();
    Compute(keys, controller, 0.0f);
    EXPECT_FALSE(context->mbMirrored);
    EXPECT_EQ(context->mpBoneIndices[0], 0);
    CpExpectNear(Bone(0, mOut).mTrans, t, "left again");
    CpExpectNear(Bone(0, mOut).mRot, q, "left again");
    EXPECT_EQ(mOut.mpOutputBoneContributions[1], 0.0f);
}

// The bones a context drives follow the input weights of each evaluation: a skeleton computed for its root
// only, then whole, then for its root again (as a skeleton instance does), and a weight that stays above 0
// keeps the decoded samples.
TEST_F(CompressedPoseTest, ChangedInputWeightsRemapTheBones) {
    CompressedSkeletonPoseKeys& keys = Keys(CpBaseTable());
    PlaybackController* controller = Playing(1);
    struct Step {
        const char* mName;
        float mRoot, mOthers;
        float mSpineWritten;  // the spine's contribution afterwards
        bool mDecodesAgain;
    };
    const Step steps[] = {{"root only", 1.0f, 0.0f, 0.0f, true},
                          {"whole skeleton", 1.0f, 1.0f, 1.0f, true},
                          {"whole at other weights above 0", 0.5f, 0.25f, 1.0f, false},
                          {"root only again", 1.0f, 0.0f, 0.0f, true},
                          {"no bone", 0.0f, 0.0f, 0.0f, false},
                          {"whole after no bone", 1.0f, 1.0f, 1.0f, true}};
    int64_t decoded = 0;
    for (const Step& step : steps) {
        std::fill_n(mOut.mpInputBoneWeights, mOut.mBoneCount, step.mOthers);
        mOut.mpInputBoneWeights[0] = step.mRoot;
        mOut.ResetContributions();
        mOut.mpPoseBlocks[SkeletonPose::FloatIndex(1, 0)] = 42.0f;
        Compute(keys, controller, 0.5f);
        EXPECT_EQ(mOut.mpOutputBoneContributions[1], step.mSpineWritten) << step.mName;
        EXPECT_EQ(mOut.mpPoseBlocks[SkeletonPose::FloatIndex(1, 0)] != 42.0f, step.mSpineWritten > 0.0f) << step.mName;
        EXPECT_EQ(mOut.mpOutputBoneContributions[0], step.mRoot > 0.0f ? 1.0f : 0.0f) << step.mName;
        CompressedSkeletonPoseContext* context = keys.FindContext(controller);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->mSamplesDecoded > decoded, step.mDecodesAgain) << step.mName;
        decoded = context->mSamplesDecoded;
    }
}

TEST_F(CompressedPoseTest, ThirtyBonesAtFullWeightArePartOfAPoseOfThirtyTwo) {
    Skeleton thirty;
    Table table;
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 32; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'b');
        names.push_back(name);
    }
    for (int i = 0; i < 30; ++i) AddBones(thirty, {{names[static_cast<size_t>(i)].c_str(), i - 1, {}}});
    for (const std::string& name : names) table.names.push_back(name.c_str());
    table.samples = {{true, std::vector<pose_data::Bone>(32, CpStill())}};
    table.times = {0.0f};
    table.runs = {0};
    mOut.Allocate(&thirty);
    Compute(Keys(table), Playing(1), 0.0f);
    float sum = 0.0f;
    for (int i = 0; i < mOut.mBoneCount; ++i) sum += mOut.mpOutputBoneContributions[i];
    EXPECT_EQ(sum, 30.0f);
    EXPECT_EQ(mOut.mContributionState, ComputedValue<SkeletonPose>::eContributesPartly);
}

// Three stored groups, the middle one in the reverse order in the skeleton: the outer two fill whole pose
// blocks, the middle one is written bone by bone; every bone gets its own motion and weight either way.
TEST_F(CompressedPoseTest, GroupsInAndOutOfThePoseOrderGetTheirOwnBones) {
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < 12; ++i) {
        // Built by insert: GCC 12 warns falsely (restrict) on the operator+ form in optimized builds.
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'g');
        names.push_back(name);
    }
    const int order[12] = {0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11};
    Skeleton mixed;
    for (int entry = 0; entry < 12; ++entry) AddBones(mixed, {{names[static_cast<size_t>(order[entry])].c_str(), -1, {}}});
    Table table;
    std::vector<pose_data::Bone> first, step;
    for (int i = 0; i < 12; ++i) {
        table.names.push_back(names[static_cast<size_t>(i)].c_str());
        first.push_back({Vector3(static_cast<float>(i) * 0.25f, 0, 0), Quaternion(0, 0, 0, 1)});
        step.push_back({Vector3(0, 0.5f, 0), Quaternion(0, 0, 0, 1)});
    }
    table.samples = {{true, first}, {false, step}};
    table.times = {0.0f, 1.0f};
    table.runs = {0, 1};
    CompressedSkeletonPoseKeys& keys = Keys(table);
    mOut.Allocate(&mixed);
    struct Case {
        int mEntry;     // given the weight below, the others 1
        float mWeight;
        int32_t mState;
    };
    for (const Case& c : {Case{0, 1.0f, ComputedValue<SkeletonPose>::eContributesFully},
                          Case{5, 0.5f, ComputedValue<SkeletonPose>::eContributesPartly},
                          Case{1, 0.0f, ComputedValue<SkeletonPose>::eContributesPartly}}) {
        std::vector<float> weights(512, 1.0f);
        weights[static_cast<size_t>(c.mEntry)] = c.mWeight;
        mOut.ResetContributions();
        keys.ComputeValue(&mOut, Playing(1), 0.5f, weights.data());
        const std::string what = "entry " + std::to_string(c.mEntry);
        EXPECT_EQ(mOut.mContributionState, c.mState) << what;
        for (int entry = 0; entry < 12; ++entry) {
            const float bone = static_cast<float>(order[entry]);
            CpExpectNear(Bone(entry, mOut).mTrans, AbsT(Vector3(bone * 0.25f, 0, 0)) + DeltaT(Vector3(0, 0.5f, 0)) * 0.5f,
                         what.c_str());
            EXPECT_EQ(mOut.mpOutputBoneContributions[entry], weights[static_cast<size_t>(entry)]) << what;
        }
    }
}

TEST_F(CompressedPoseTest, AnAdditivePoseAtHalfWeightHoldsHalfItsMotion) {
    Table table = CpBaseTable();
    table.samples.resize(1);
    table.samples[0].bones[0] = {Vector3(2, 0, 0), kCpQuarterY};
    table.times = {0.0f};
    table.runs = {0};
    CompressedSkeletonPoseKeys& keys = Keys(table);
    keys.mFlags |= AnimationValueInterfaceBase::eAdditive;
    std::vector<float> half(512, 0.5f);
    mOut.mContributionState = ComputedValue<SkeletonPose>::eContributesPartly;
    keys.ComputeValue(&mOut, Playing(1), 0.0f, half.data());
    Transform added;
    mOut.AdditivePose().GetTransform(added, 0);
    CpExpectNear(added.mTrans, AbsT(Vector3(2, 0, 0)) * 0.5f, "half translation");
    const float eighth = std::sin(3.14159265f / 8.0f);
    CpExpectNear(added.mRot, Quaternion(0.0f, eighth, 0.0f, std::cos(3.14159265f / 8.0f)), "half angle", 1e-3f);
    EXPECT_EQ(mOut.mContributionState, ComputedValue<SkeletonPose>::eContributesNothing);
    EXPECT_EQ(mOut.mpOutputBoneContributions[0], 0.0f);
}

TEST_F(CompressedPoseTest, ADeltaRotationUsesTheStoredWTerm) {
    const Quaternion start = Quaternion(0.3f, 0.4f, 0.1f, 0.860233f).Normalized();
    const Quaternion delta(0.2f, 0.3f, 0.1f, 0.0f);
    Table table = CpBaseTable();
    table.samples[0].bones[0].q = start;
    table.samples[1].bones[0].q = delta;
    CompressedSkeletonPoseKeys& keys = Keys(table);
    Compute(keys, Playing(1), 1.0f);

    const Quaternion q = AbsQ(start);
    const Quaternion e = DeltaQ(delta);
    const float x = q.w * e.x + q.x * e.w + q.y * e.z - q.z * e.y;
    const float y = q.w * e.y - q.x * e.z + q.y * e.w + q.z * e.x;
    const float z = q.w * e.z + q.x * e.y - q.y * e.x + q.z * e.w;
    const float written = q.w * e.w + q.x * e.x + q.y * e.y - q.z * e.z;
    const float product = q.w * e.w - q.x * e.x - q.y * e.y - q.z * e.z;
    ASSERT_GT(std::fabs(written - product), 0.1f);
    CpExpectNear(Bone(0, mOut).mRot, Quaternion(x, y, z, written).Normalized(), "written w");
}

// The stored form: an int32 byte count, then the pose data.
std::vector<uint8_t> CpStored(const std::vector<uint8_t>& data, int32_t count) {
    std::vector<uint8_t> out(4 + data.size());
    std::memcpy(out.data(), &count, 4);
    if (!data.empty()) std::memcpy(out.data() + 4, data.data(), data.size());
    return out;
}

std::vector<uint8_t> CpWithInt(std::vector<uint8_t> data, size_t at, int32_t value) {
    std::memcpy(data.data() + at, &value, 4);
    return data;
}

TEST_F(CompressedPoseTest, DamagedPoseDataIsRefused) {
    const std::vector<uint8_t> good = Build(CpBaseTable());
    const int32_t n = static_cast<int32_t>(good.size());
    {
        ValueReadFixture read(CpStored(good, n));
        CompressedSkeletonPoseKeys keys;
        EXPECT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultSuccess);
        EXPECT_EQ(keys.GetSampleCount(), 2);
        EXPECT_EQ(keys.mDataSize, n);
        EXPECT_EQ(read.Context().mUsed, (n + 31) & ~31);
    }
    struct Case {
        const char* mName;
        std::vector<uint8_t> mStored;
        int mBufferSize;
    };
    const std::vector<uint8_t> header(good.begin(), good.begin() + 128);
    // The bits of a float that is not a number and of an infinite one; the first sample time's place.
    constexpr int32_t kNotANumber = 0x7FC00000, kInfinity = 0x7F800000;
    int32_t samples = 0, runs = 0;
    std::memcpy(&samples, good.data() + 100, 4);
    std::memcpy(&runs, good.data() + 108, 4);
    const size_t firstTime = good.size() - 4 * static_cast<size_t>(runs) - 4 * static_cast<size_t>(samples);
    const Case cases[] = {
        {"shorter than a header", CpStored(header, 100), 4096},
        {"count past the stream", CpStored(good, n + 64), 4096},
        {"negative count", CpStored(good, -1), 4096},
        {"no room in the data buffer", CpStored(good, n), 64},
        {"bones not a multiple of 4", CpStored(CpWithInt(good, 96, 6), n), 4096},
        {"negative bones", CpStored(CpWithInt(good, 96, -4), n), 4096},
        {"more absolute samples than samples", CpStored(CpWithInt(good, 104, 3), n), 4096},
        {"negative run table length", CpStored(CpWithInt(good, 108, -1), n), 4096},
        {"samples past the data", CpStored(CpWithInt(good, 100, 40), n), 4096},
        {"counts whose product overflows", CpStored(CpWithInt(CpWithInt(CpWithInt(good, 96, 65532), 100, 1 << 29), 104, 1 << 29), n), 4096},
        {"negative run entry", CpStored(CpWithInt(good, good.size() - 4, -3), n), 4096},
        {"a range that is not a number", CpStored(CpWithInt(good, 48, kNotANumber), n), 4096},
        {"an infinite range", CpStored(CpWithInt(good, 84, kInfinity), n), 4096},
        {"a sample time that is not a number", CpStored(CpWithInt(good, firstTime, kNotANumber), n), 4096},
    };
    for (const Case& c : cases) {
        ValueReadFixture read(c.mStored, c.mBufferSize);
        CompressedSkeletonPoseKeys keys;
        EXPECT_EQ(keys.SerializeIn(read.Context(), 0), eMetaOpResultFailure) << c.mName;
        EXPECT_EQ(keys.GetSampleCount(), 0) << c.mName;
        EXPECT_EQ(keys.mpData, nullptr) << c.mName;
    }
}

// Random code words over 24 stored bones, read into a skeleton of 20 entries: whole blocks, a reversed group,
// a group with a bone the skeleton lacks and a stored group it lacks altogether (five used groups, an odd
// count); and into skeletons of every stored bone in order (six used groups: a quad and a half), plain and
// mirrored onto themselves, and of its first twenty and twelve (a quad and one; three). The eight- and
// sixteen-lane code, where the processor has them, and the four-lane code give the same records bit for bit,
// played forward, back and at random, plain, mirrored, additive and with partial weights.
TEST_F(CompressedPoseTest, TheFourEightAndSixteenLaneCodeGiveTheSameRecords) {
    constexpr int kStored = 24, kSamples = 40;
    static std::vector<std::string> names;
    names.clear();
    for (int i = 0; i < kStored; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 'r');
        names.push_back(name);
    }
    const int order[20] = {0, 1, 2, 3, 7, 6, 5, 4, 8, 9, 10, 11, 12, 13, 14, -1, 16, 17, 18, 19};
    Skeleton skeleton;
    for (int entry = 0; entry < 20; ++entry)
        AddBones(
            skeleton,
            {{order[entry] < 0 ? "unstored" : names[static_cast<size_t>(order[entry])].c_str(), -1, {}}});
    for (int entry = 0; entry < 20; ++entry) skeleton.mEntries[entry].mMirrorBoneIndex = 19 - entry;
    // Every stored bone in order: each used group fills its pose block.
    Skeleton straight;
    for (int entry = 0; entry < kStored; ++entry) AddBones(straight, {{names[static_cast<size_t>(entry)].c_str(), -1, {}}});
    // The same, each bone its own mirror bone: mirrored, the used groups still fill their blocks in order.
    Skeleton selfMirrored;
    for (int entry = 0; entry < kStored; ++entry) {
        AddBones(selfMirrored, {{names[static_cast<size_t>(entry)].c_str(), -1, {}}});
        selfMirrored.mEntries[entry].mMirrorBoneIndex = entry;
    }
    Skeleton firstTwenty, firstTwelve;
    for (int entry = 0; entry < 20; ++entry) {
        AddBones(firstTwenty, {{names[static_cast<size_t>(entry)].c_str(), -1, {}}});
        if (entry < 12) AddBones(firstTwelve, {{names[static_cast<size_t>(entry)].c_str(), -1, {}}});
    }

    const size_t absolute = 128 + 8 * kStored, delta = absolute + 16 * kStored * 2;
    const size_t times = delta + 8 * kStored * (kSamples - 2), run = times + 4 * kSamples;
    auto data = std::make_unique<std::vector<uint8_t>>(run + 12, 0);
    std::vector<uint8_t>& bytes = *data;
    const Vector3 ranges[6] = {
        kDeltaMin, kDeltaRange, Vector3(-0.3f, -0.3f, -0.3f), Vector3(0.6f, 0.6f, 0.6f), kAbsMin, kAbsRange};
    for (int i = 0; i < 6; ++i) PutV(bytes, 16 * static_cast<size_t>(i), ranges[i]);
    const uint32_t counts[4] = {kStored, kSamples, 2, 3};
    for (int i = 0; i < 4; ++i) Put32(bytes, 96 + 4 * static_cast<size_t>(i), counts[i]);
    for (size_t j = 0; j < kStored; ++j) {
        const uint64_t name = Symbol(names[j].c_str()).GetCRC();
        std::memcpy(bytes.data() + 128 + 8 * j, &name, 8);
    }
    uint32_t word = 12345u;
    for (size_t at = absolute; at < times; at += 4) {
        word = word * 1664525u + 1013904223u;
        Put32(bytes, at, word);
    }
    for (int i = 0; i < kSamples; ++i)
        PutF(bytes, times + 4 * static_cast<size_t>(i), static_cast<float>(i) / 30.0f);
    const uint32_t runs[3] = {0, 19, 19};
    for (int i = 0; i < 3; ++i) Put32(bytes, run + 4 * static_cast<size_t>(i), runs[i]);
    mData.push_back(std::move(data));
    CompressedSkeletonPoseKeys keys;
    ASSERT_TRUE(keys.SetData(mData.back()->data(), static_cast<int32_t>(mData.back()->size())));

    std::vector<float> moments;
    for (int i = 0; i <= 90; ++i) moments.push_back(static_cast<float>(i) / 60.0f);
    for (float t : {0.3f, 0.95f, 0.1f, 1.4f, -0.2f, 0.0f, 0.6f}) moments.push_back(t);
    std::vector<float> partial(512, 1.0f);
    for (size_t i = 0; i < partial.size(); i += 3) partial[i] = 0.5f;
    struct Case {
        const char* mName;
        bool mMirrored, mAdditive;
        const float* mContributions;
        Skeleton* mSkeleton;
        bool mWeightsChange;  // halfway, bone 5 becomes unwanted, later wanted again
    };
    for (const Case& c :
         {Case{"plain", false, false, kDefaultContribution, &skeleton, false},
          Case{"mirrored", true, false, kDefaultContribution, &skeleton, false},
          Case{"additive", false, true, partial.data(), &skeleton, false},
          Case{"partial", false, false, partial.data(), &skeleton, false},
          Case{"in order", false, false, kDefaultContribution, &straight, false},
          Case{"in order, partial", false, false, partial.data(), &straight, false},
          Case{"in order, no contributions", false, false, nullptr, &straight, false},
          Case{"in order, weights change", false, false, kDefaultContribution, &straight, true},
          Case{"in order, mirrored", true, false, kDefaultContribution, &selfMirrored, false},
          Case{"first twenty in order", false, false, kDefaultContribution, &firstTwenty, false},
          Case{"first twelve in order, partial", false, false, partial.data(), &firstTwelve, false}}) {
        keys.mFlags = c.mAdditive ? AnimationValueInterfaceBase::eAdditive : 0;
        // Four lanes, the reference, then eight and sixteen, each under its own controller.
        constexpr int kWidths[3] = {4, 8, 16};
        ComputedValue<SkeletonPose> records[3];
        PlaybackController* controllers[3];
        for (int i = 0; i < 3; ++i) {
            records[i].Allocate(c.mSkeleton);
            controllers[i] = Playing(1);
            if (c.mMirrored) controllers[i]->mFlags.mFlags |= PlaybackController::eMirrored;
        }
        const ComputedValue<SkeletonPose>& four = records[0];
        const size_t floats = static_cast<size_t>(SkeletonPose::FloatCount(four.mBoneCount));
        const size_t bones = static_cast<size_t>(four.mBoneCount);
        for (size_t m = 0; m < moments.size(); ++m) {
            const float t = moments[m];
            for (int i = 0; i < 3; ++i) {
                if (c.mWeightsChange && (m == 40 || m == 70)) {
                    records[i].mpInputBoneWeights[5] = m == 40 ? 0.0f : 1.0f;
                    records[i].ResetContributions();
                }
                CompressedSkeletonPoseKeys::LimitLanes(kWidths[i]);
                keys.ComputeValue(&records[i], controllers[i], t, c.mContributions);
            }
            CompressedSkeletonPoseKeys::LimitLanes(16);
            for (int i = 1; i < 3; ++i) {
                const ComputedValue<SkeletonPose>& wide = records[i];
                const std::string what =
                    std::string(c.mName) + ", " + std::to_string(kWidths[i]) + " lanes at " + std::to_string(t);
                EXPECT_EQ(std::memcmp(wide.mpPoseBlocks, four.mpPoseBlocks, 4 * floats), 0) << what;
                EXPECT_EQ(std::memcmp(wide.mpAdditivePoseBlocks, four.mpAdditivePoseBlocks, 4 * floats), 0)
                    << what;
                EXPECT_EQ(
                    std::memcmp(wide.mpOutputBoneContributions, four.mpOutputBoneContributions, 4 * bones), 0)
                    << what;
                EXPECT_EQ(
                    std::memcmp(wide.mpAdditiveBoneContributions, four.mpAdditiveBoneContributions, 4 * bones),
                    0)
                    << what;
                EXPECT_EQ(wide.mContributionState, four.mContributionState) << what;
            }
        }
        for (int i = 1; i < 3; ++i)
            EXPECT_EQ(keys.FindContext(controllers[i])->mSamplesDecoded,
                      keys.FindContext(controllers[0])->mSamplesDecoded)
                << c.mName;
    }
    // Which widths ran here (a width the processor lacks runs the widest it has, compared all the same).
    WidthsRun ran("pose lanes");
    for (int lanes : {4, 8, 16}) {
        CompressedSkeletonPoseKeys::LimitLanes(lanes);
        if (CompressedSkeletonPoseKeys::LanesInUse() == lanes)
            ran.Ran(std::to_string(lanes));
        else
            ran.Lacked(std::to_string(lanes),
                       lanes == 16 ? "processor lacks AVX-512" : "processor lacks AVX2");
    }
    CompressedSkeletonPoseKeys::LimitLanes(16);
    ran.Print();
}

// A copy reads the same data (never owning it), and the controller deletes the context with itself.
TEST_F(CompressedPoseTest, ContextsBelongToTheirController) {
    CompressedSkeletonPoseKeys& keys = Keys(CpBaseTable());
    CompressedSkeletonPoseKeys copy(keys);
    EXPECT_EQ(copy.mpData, keys.mpData);
    EXPECT_TRUE(copy.mbDataNotOwned);
    PlaybackController* one = Playing(1);
    PlaybackController* two = Playing(1);
    Compute(keys, one, 0.5f);
    Compute(keys, two, 0.0f);
    Compute(copy, one, 0.5f);
    ASSERT_NE(keys.FindContext(one), nullptr);
    EXPECT_NE(keys.FindContext(one), keys.FindContext(two));
    EXPECT_NE(keys.FindContext(one), copy.FindContext(one));
    EXPECT_EQ(one->GetNumOwnedObjects(), 2);
    // Contexts come from a shared pool: one of its block sizes holds them.
    EXPECT_NE(GPool::GetGlobalGPoolForSize(static_cast<int>(sizeof(CompressedSkeletonPoseContext))), nullptr);
}

}  // namespace
