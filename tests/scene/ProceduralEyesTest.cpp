#include "SceneTestSupport.h"

#include <cmath>

#include "animation/ComputedValue.h"
#include "scene/ProceduralEyes.h"

namespace procedural_eyes_test {

constexpr float kDeg = 0.017453292f;

class ProceduralEyesTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mRoom = MakeScene("Room");  // no view camera: the eyes look at the origin
        mAgent = mRoom->CreateAgent("Face", Handle<PropertySet>(), Vector3(0, 0, -10), Quaternion::kIdentity, false,
                                    false, {});
    }
    void Place(const Vector3& position) {
        mAgent->GetNode()->mLocalXform.mTrans = position;
        mAgent->GetNode()->Invalidate();
    }
    static void ExpectRot(const Quaternion& a, float pitchDegrees, float yawDegrees) {
        Quaternion e;
        e.SetEuler(-pitchDegrees * kDeg, yawDegrees * kDeg, 0.0f);
        EXPECT_NEAR(std::fabs(a.Dot(e)), 1.0f, 1e-5f) << pitchDegrees << " " << yawDegrees;
    }

    Scene* mRoom = nullptr;
    Ptr<Agent> mAgent;
    ProceduralEyes mEyes;
};

TEST_F(ProceduralEyesTest, TheEyesTurnWithinTheirLimits) {
    EXPECT_EQ(mEyes.GetLookAtQuat(), Quaternion::kIdentity);  // no agent
    EXPECT_EQ(mEyes.mLength, 1.0f);
    ASSERT_EQ(mEyes.mValues.mSize, 3);
    mEyes.Bind(mAgent.get(), nullptr, nullptr);
    struct Case {
        Vector3 mAt;
        float mPitch, mYaw;
    } cases[] = {{{0, 0, -10}, 0, 0},       {{10, 0, 0}, 0, -40},      {{-10, 0, 0}, 0, 40},
                 {{0, -100, -1}, 35, 0},    {{0, 100, -1}, -20, 0},    {{-3, 0, -10}, 0, 16.699244f}};
    for (const Case& c : cases) {
        Place(c.mAt);
        ExpectRot(mEyes.GetLookAtQuat(), c.mPitch, c.mYaw);
    }
    Place(Vector3(0, 0, 0));  // at the target: no direction, no NaN
    const Quaternion q = mEyes.GetLookAtQuat();
    EXPECT_FALSE(std::isnan(q.x) || std::isnan(q.w));
}

TEST_F(ProceduralEyesTest, TheValuesApplyTheRotationWithTheirWeights) {
    std::vector<AnimationValueInterfaceBase*> added;
    mEyes.Bind(mAgent.get(), [](void* list, AnimationValueInterfaceBase* value) {
        static_cast<std::vector<AnimationValueInterfaceBase*>*>(list)->push_back(value);
    }, &added);
    ASSERT_EQ(added.size(), 3u);
    Place(Vector3(10, 0, 0));
    struct Case {
        float mIn;
        float mOut[3];
    } cases[] = {{0.05f, {0.025f, 0.025f, 0.005f}}, {0.5f, {0.5f, 0.5f, 0.05f}}};
    for (const Case& c : cases) {
        for (int i = 0; i < 3; ++i) {
            ComputedValue<Transform> out;
            out.mValue.mTrans = Vector3(1, 2, 3);
            out.mContribution = 1.0f;
            added[i]->ComputeValue(&out, nullptr, 0.0f, &c.mIn);
            EXPECT_NEAR(out.mRotationContribution, c.mOut[i], 1e-6f) << i;
            EXPECT_EQ(out.mContribution, 0.0f);
            ExpectNear(out.mValue.mTrans, 1, 2, 3);
            ExpectRot(out.mValue.mRot, 0, -40);
        }
    }
}

}  // namespace procedural_eyes_test
