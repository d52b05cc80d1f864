#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "render/RenderDevice.h"
#include "scene/Camera.h"
#include "sound/SoundEventName.h"

namespace {

// The module set's defaults as the camera writes them, copied into the module set.
PropertySet* gCameraModuleTarget = nullptr;
void CopyCameraDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gCameraModuleTarget != nullptr) *gCameraModuleTarget = defaults;
}

// A 640 x 480 game area centred in a 660 x 500 device with a 24-bit depth buffer, and the camera module set.
class CameraTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RenderDevice::mDeviceWidth = 660;
        RenderDevice::mDeviceHeight = 500;
        RenderDevice::mGameWidth = 640;
        RenderDevice::mGameHeight = 480;
        RenderDevice::mDepthSize = 24;
        mModule = ModuleSet(kCameraPropName);
        gCameraModuleTarget = SetOf(mModule);
        mSavedWriter = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyCameraDefaults;
        Camera::CreateModuleProps(nullptr);
        AgentModules::spGenerateProps = mSavedWriter;
        gCameraModuleTarget = nullptr;
        InitializeAgentModules();
        mSavedWindow = Camera::spHasGameWindow;
    }
    void TearDown() override {
        Camera::spHasGameWindow = mSavedWindow;
        SceneFixture::TearDown();
        RenderDevice::mDeviceWidth = RenderDevice::mDeviceHeight = 0;
        RenderDevice::mGameWidth = RenderDevice::mGameHeight = 0;
    }

    // A camera agent whose class set inherits the module set and sets the given keys.
    Ptr<Agent> MakeCameraAgent(Scene* scene, const char* name,
                               const std::vector<std::pair<const char*, float>>& floats, bool push = false) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_kind.prop").c_str());
        SetOf(kind)->AddParent(mModule);
        for (const auto& [key, value] : floats) SetOf(kind)->SetKeyValue<float>(Symbol(key), value);
        if (push) SetOf(kind)->SetKeyValue<bool>(Symbol("Camera Push"), true);
        return scene->CreateAgent(name, kind);
    }
    // Frees a scene agent through its record, which forgets it.
    static void Free(Scene* scene, const Ptr<Agent>& agent) {
        Agent::FreeAgent(scene->FindAgentInfo(agent->mNameSymbol)->mpAgent);
    }
    static Camera* CameraOf(const Ptr<Agent>& agent) {
        return agent->GetNode()->GetObjData<Camera>(Symbol(), false);
    }
    static void SetKey(const Ptr<Agent>& agent, const char* key, float value) {
        agent->GetAgentProps()->SetKeyValue<float>(Symbol(key), value);
        PropertySet::UpdatePropertyChanges();
    }
    // A free camera at the origin looking along +Z with HFOV 60, near 1, far 100 and aspect 4:3.
    static void Lens(Camera& c, float nearClip = 1.0f, float farClip = 100.0f) {
        c.SetHFOV(60.0f);
        c.SetNearClip(nearClip);
        c.SetFarClip(farClip);
        c.SetAspectRatio(4.0f / 3.0f);
        c.SetCullObjects(true);
    }

    Handle<PropertySet> mModule;
    AgentModules::GeneratePropsFunction mSavedWriter = nullptr;
    Camera::WindowQuery mSavedWindow = nullptr;
};

void ExpectMatrix(const Matrix4& m, const float (&rows)[4][4]) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m(r, c), rows[r][c], 1e-5f) << r << "," << c;
}

TEST_F(CameraTest, AnAgentInheritingTheModuleGetsOneListedCameraWithTheDefaultLens) {
    // The near clip floor applies below 24 depth bits.
    for (int depth : {24, 16}) {
        RenderDevice::mDepthSize = depth;
        Scene* room = MakeScene(depth == 24 ? "Room24" : "Room16");
        const int before = Camera::smCameraList.GetCount();
        Ptr<Agent> agent = MakeCameraAgent(room, "Cam", {});
        Camera* camera = CameraOf(agent);
        ASSERT_NE(camera, nullptr);
        EXPECT_EQ(agent->GetNode()->GetNumOwnedObjects(), 1);
        EXPECT_EQ(Camera::smCameraList.GetCount(), before + 1);
        EXPECT_EQ(Camera::smCameraList.GetTail(), camera);
        EXPECT_FLOAT_EQ(camera->mHFOV, 60.0f);
        EXPECT_FLOAT_EQ(camera->mHFOVScale, 1.0f);
        EXPECT_FLOAT_EQ(camera->mFarClip, 200.0f);
        EXPECT_FLOAT_EQ(camera->mNearClip, depth == 24 ? 0.01f : 0.1f);
        EXPECT_NEAR(camera->mFocalLength, 0.8660254f, 1e-6f);
        EXPECT_TRUE(camera->mbCullObjects);
        EXPECT_FLOAT_EQ(camera->mDOFCoverageBoost, 1.5f);
        EXPECT_FLOAT_EQ(camera->mFXColorOpacity, 0.5f);
        Free(room, agent);
        EXPECT_EQ(Camera::smCameraList.GetCount(), before);
    }
}

TEST_F(CameraTest, LensSettersMarkDirtyOnlyOnARealChange) {
    Camera c;
    Lens(c);
    c.GetProjectionMatrix();
    c.GetFrustum();
    ASSERT_FALSE(c.mbProjectionDirty || c.mbFrustumDirty);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    c.SetHFOV(60.0f);
    c.SetHFOV(nan);
    c.SetHFOVScale(1.0f);
    c.SetNearClip(nan);
    c.SetFarClip(100.0f);
    c.SetAspectRatio(4.0f / 3.0f);
    EXPECT_FALSE(c.mbProjectionDirty || c.mbFrustumDirty);
    EXPECT_FLOAT_EQ(c.mHFOV, 60.0f);
    c.SetHFOVScale(2.0f);
    EXPECT_TRUE(c.mbProjectionDirty && c.mbFrustumDirty);
    EXPECT_NEAR(c.mFocalLength, 0.5f / std::tan(60.0f * 2.0f * 0.008726646f), 1e-6f);
}

TEST_F(CameraTest, RadialBlurKeysAreClampedAndRadiiKeepTheirOrder) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> agent = MakeCameraAgent(room, "Cam", {});
    Camera* c = CameraOf(agent);
    struct Case {
        const char* mKey;
        float mValue;
        float Camera::*mField;
        float mExpected;
    };
    const Case cases[] = {
        {"FX Radial Blur Intensity", 5.0f, &Camera::mFXRadialBlurIntensity, 2.0f},
        {"FX Radial Blur Intensity", -1.0f, &Camera::mFXRadialBlurIntensity, 0.0f},
        {"FX Radial Blur Tint Intensity", 3.0f, &Camera::mFXRadialBlurTintIntensity, 2.0f},
        {"FX Radial Blur Scale", -3.0f, &Camera::mFXRadialBlurScale, 0.0f},
        {"FX Radial Blur Scale", 7.0f, &Camera::mFXRadialBlurScale, 7.0f},
        {"FX Radial Blur Out Radius", 0.5f, &Camera::mFXRadialBlurOuterRadius, 0.5f},
        {"FX Radial Blur In Radius", 0.8f, &Camera::mFXRadialBlurInnerRadius, 0.0f},  // not under the outer
        {"FX Radial Blur In Radius", -0.2f, &Camera::mFXRadialBlurInnerRadius, 0.0f},
        {"FX Radial Blur In Radius", 0.4f, &Camera::mFXRadialBlurInnerRadius, 0.4f},
        {"FX Radial Blur Out Radius", 0.3f, &Camera::mFXRadialBlurOuterRadius, 0.5f},  // not above the inner
        {"FX Radial Blur Out Radius", 1.7f, &Camera::mFXRadialBlurOuterRadius, 1.0f},
    };
    for (const Case& k : cases) {
        SetKey(agent, k.mKey, k.mValue);
        EXPECT_FLOAT_EQ(c->*k.mField, k.mExpected) << k.mKey << " " << k.mValue;
    }
    float v[8];
    c->GetDOFParameters(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
    EXPECT_FLOAT_EQ(v[0], 4.0f);  // far first
    EXPECT_FLOAT_EQ(v[1], 2.0f);
}

TEST_F(CameraTest, CameraPushPushesAtSetUpAndDestructionPops) {
    Scene* room = MakeScene("Room");
    Scene::CameraLayer* base = room->CreateCameraLayer("Room", 0);
    Ptr<Agent> pushed = MakeCameraAgent(room, "Pushed", {}, true);
    Ptr<Agent> plain = MakeCameraAgent(room, "Plain", {});
    EXPECT_TRUE(CameraOf(pushed)->mbPushed);
    ASSERT_EQ(base->mCameraStack.size(), 1u);
    EXPECT_EQ(base->GetCamera().get(), CameraOf(pushed));
    EXPECT_EQ(room->GetViewCamera().get(), CameraOf(pushed));
    EXPECT_TRUE(CameraOf(pushed)->mbActiveViewCamera);
    Free(room, plain);
    EXPECT_EQ(base->mCameraStack.size(), 1u);
    Free(room, pushed);
    EXPECT_TRUE(base->mCameraStack.empty());
    EXPECT_EQ(room->GetViewCamera().get(), nullptr);
}

TEST_F(CameraTest, WithoutALayerPushingAndActivatingChangeOnlyTheCamera) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> pushed = MakeCameraAgent(room, "Pushed", {}, true);
    CameraOf(pushed)->ActivateCamera();
    EXPECT_TRUE(CameraOf(pushed)->mbPushed);
    EXPECT_EQ(room->GetViewCamera().get(), nullptr);
    Free(room, pushed);
}

TEST_F(CameraTest, AudioOverridesNameAgentsOfTheSceneAndForgetFreedOnes) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> cam = MakeCameraAgent(room, "Cam", {});
    Ptr<Agent> ear = room->CreateAgent("Ear", Handle<PropertySet>());
    Camera* c = CameraOf(cam);
    cam->GetAgentProps()->SetKeyValue<String>(Symbol("Audio Listener Override"), String("Ear"));
    cam->GetAgentProps()->SetKeyValue<String>(Symbol("Audio Player Origin Override"), String("Nobody"));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(c->GetAudioListenerOverrideAgent().get(), ear.get());
    EXPECT_EQ(c->GetAudioPlayerOriginOverrideAgent().get(), nullptr);
    Free(room, ear);
    EXPECT_EQ(c->GetAudioListenerOverrideAgent().get(), nullptr);
}

// The reverb snapshot override key is a default of the module and is followed; the scene's reverb snapshot
// takes the camera's override first.
TEST_F(CameraTest, ReverbSnapshotOverrideKeyIsFollowedAndWinsForTheScene) {
    EXPECT_TRUE(SetOf(mModule)->ExistKey(Symbol("Audio Reverb Event Snapshot Override"), false));
    Scene* room = MakeScene("Room");
    room->CreateCameraLayer("Room", 0);
    Ptr<Agent> cam = MakeCameraAgent(room, "Cam", {}, true);
    Camera* c = CameraOf(cam);
    ASSERT_EQ(room->GetViewCamera().get(), c);
    EXPECT_EQ(c->GetAudioReverbEventSnapshotOverride(), Symbol());
    cam->GetAgentProps()->SetKeyValue<SoundEventName<1>>(Symbol("Audio Reverb Event Snapshot Override"),
                                                         SoundEventName<1>(Symbol("{cave}")));
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(c->GetAudioReverbEventSnapshotOverride(), Symbol("{cave}"));
    EXPECT_EQ(room->GetReverbEventSnapshot(), Symbol("{cave}"));
    Free(room, cam);
}

// The reverb override key is followed only by a camera whose set (or an ancestor) has it at set-up.
TEST_F(CameraTest, ReverbOverrideIsFollowedOnlyWhenTheKeyWasThere) {
    Scene* room = MakeScene("Room");
    Handle<PropertySet> first = Cached("first_reverb.prop");
    Handle<PropertySet> second = Cached("second_reverb.prop");
    Handle<PropertySet> withKey = Cached("reverb_kind.prop");
    SetOf(withKey)->AddParent(mModule);
    SetOf(withKey)->SetKeyValue<Handle<PropertySet>>(Symbol("Audio Reverb Override"), first);
    Ptr<Agent> follows = room->CreateAgent("Follows", withKey);
    Ptr<Agent> ignores = MakeCameraAgent(room, "Ignores", {});
    EXPECT_EQ(CameraOf(follows)->GetAudioReverbOverride().GetHandleObjectInfo(), first.GetHandleObjectInfo());
    for (const Ptr<Agent>& agent : {follows, ignores})
        agent->GetAgentProps()->SetKeyValue<Handle<PropertySet>>(Symbol("Audio Reverb Override"), second);
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(CameraOf(follows)->GetAudioReverbOverride().GetHandleObjectInfo(), second.GetHandleObjectInfo());
    EXPECT_TRUE(CameraOf(ignores)->GetAudioReverbOverride().IsEmpty());
    Free(room, follows);
    Free(room, ignores);
}

TEST_F(CameraTest, ColourEffectReachesTheSceneOnlyFromTheViewCamera) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> cam = MakeCameraAgent(room, "Cam", {});
    Camera* c = CameraOf(cam);
    SetKey(cam, "FX Color Opacity", 0.25f);
    EXPECT_FLOAT_EQ(room->mCameraFXColorOpacity, 0.0f);
    c->SetActiveViewCamera(room, true);
    EXPECT_FLOAT_EQ(room->mCameraFXColorOpacity, 0.25f);
    EXPECT_EQ(room->mCameraFXColor.r, 1.0f);  // the red default tint
    SetKey(cam, "FX Color Opacity", 0.75f);
    EXPECT_FLOAT_EQ(room->mCameraFXColorOpacity, 0.75f);
}

TEST_F(CameraTest, CameraCompareSortsNearestFirst) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> ref = room->CreateAgent("Ref", Handle<PropertySet>());
    std::vector<Ptr<Camera>> cameras;
    for (float d : {5.0f, 1.0f, 3.0f}) {
        Ptr<Agent> a = MakeCameraAgent(room, ("Cam" + std::to_string(int(d))).c_str(), {});
        CameraOf(a)->SetWorldPosition(Vector3(0.0f, d, 0.0f));
        cameras.push_back(CameraOf(a));
    }
    std::sort(cameras.begin(), cameras.end(), CameraCompare{ref});
    std::vector<float> order;
    for (const Ptr<Camera>& c : cameras) order.push_back(c->mpAgent->GetWorldPosition().y);
    EXPECT_EQ(order, (std::vector<float>{1.0f, 3.0f, 5.0f}));
}

TEST_F(CameraTest, ProjectionsFollowTheirFormulasAndMapDepthToMinusOneOne) {
    Camera c;
    Lens(c, 0.5f, 40.0f);
    const float n = 0.5f, f = 40.0f, aspect = 4.0f / 3.0f;
    const float ys = 1.0f / std::tan(60.0f * 0.01308997f / 2.0f), xs = ys / aspect;
    const float persp[4][4] = {
        {xs, 0, 0, 0}, {0, ys, 0, 0}, {0, 0, (f + n) / (n - f), -1}, {0, 0, 2 * n * f / (n - f), 0}};
    ExpectMatrix(c.GetProjectionMatrix(), persp);
    EXPECT_NEAR(c.ProjectDepth(n), -1.0f, 1e-5f);
    EXPECT_NEAR(c.ProjectDepth(f), 1.0f, 1e-4f);
    float hfov = 0, vfov = 0;
    c.GetAdjustedFOV(hfov, vfov);
    EXPECT_NEAR(hfov, vfov * aspect, 1e-6f);

    Camera o;
    Lens(o);
    o.SetOrthoParameters(-10.0f, 10.0f, 5.0f, -5.0f, 1.0f, 100.0f);
    const float on = 1.0f, of = 100.0f;
    const float ortho[4][4] = {{2.0f / 20.0f, 0, 0, 0},
                               {0, 2.0f / 10.0f, 0, 0},
                               {0, 0, 2 / (on - of), 0},
                               {0, 0, (on + of) / (on - of), 1}};
    ExpectMatrix(o.GetProjectionMatrix(), ortho);
    const FrustumBase<6>& planes = o.GetFrustum();
    EXPECT_FLOAT_EQ(planes.mPlanes[1].mD, 10.0f);
    EXPECT_FLOAT_EQ(planes.mPlanes[2].mD, 10.0f);
    EXPECT_FLOAT_EQ(planes.mPlanes[3].mD, 5.0f);
    EXPECT_FLOAT_EQ(planes.mPlanes[4].mD, 5.0f);
    EXPECT_TRUE(o.PointInFrustrum(Vector3(9.0f, -4.0f, 50.0f)));
    EXPECT_FALSE(o.PointInFrustrum(Vector3(11.0f, 0.0f, 50.0f)));
    EXPECT_FALSE(o.PointInFrustrum(Vector3(0.0f, 6.0f, 50.0f)));
}

TEST_F(CameraTest, TheViewMatrixAndWorldCornersFollowTheCameraPlacement) {
    Camera c;
    Lens(c, 1.0f, 3.0f);
    const Vector3 eye(2.0f, 1.0f, -4.0f);
    c.LookAt(eye, Vector3(2.0f, 1.0f, 6.0f));  // still looking along +Z
    EXPECT_TRUE(c.mbViewDirty && c.mbFrustumDirty);
    ExpectNear(TransformPoint(eye + Vector3(0, 0, 2), c.GetViewMatrix()), 0.0f, 0.0f, -2.0f);
    Vector3 corners[8];
    c.GetWorldFrustumCorners(corners, 0.0f, 0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(corners[i].z, eye.z + 1.5f, 1e-4f) << i;
    for (int i = 4; i < 8; ++i) EXPECT_NEAR(corners[i].z, eye.z + 3.0f, 1e-4f) << i;
    Vector3 view[8];
    c.GetViewFrustumCorners(view, 0.0f, 0.0f);
    EXPECT_NEAR(view[6].z, -3.0f, 1e-6f);
    EXPECT_NEAR(view[6].y / 3.0f, std::tan(60.0f * 0.006544985f), 1e-5f);
}

TEST_F(CameraTest, VisibilityOfBoxesAndSpheres) {
    Camera c;
    Lens(c, 1.0f, 100.0f);
    const Vector3 one(1.0f, 1.0f, 1.0f);
    // A flat box lying in the near plane: no corner strictly inside it, yet every corner on the inner side.
    const BoundingBox flat(Vector3(-0.1f, -0.1f, 1.0f), Vector3(0.1f, 0.1f, 1.0f));
    EXPECT_FALSE(c.Visible(flat, Transform(), one));
    EXPECT_TRUE(c.EntirelyInside(flat, Transform(), one));
    const BoundingBox unit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    EXPECT_TRUE(c.Visible(unit, Transform(Quaternion(), Vector3(0, 0, 10)), one));
    EXPECT_FALSE(c.Visible(unit, Transform(Quaternion(), Vector3(0, 0, -10)), one));
    // The scale applies to the box: scaled up it reaches over the near plane from behind the camera.
    EXPECT_TRUE(c.Visible(unit, Transform(Quaternion(), Vector3(0, 0, -10)), Vector3(1, 1, 30)));
    EXPECT_FALSE(c.EntirelyInside(unit, Transform(Quaternion(), Vector3(0, 0, 1)), one));
    const Sphere ball(Vector3(), 1.0f);
    EXPECT_FALSE(c.Visible(ball, Transform(Quaternion(), Vector3(0, 0, -10)), one));
    EXPECT_TRUE(
        c.Visible(ball, Transform(Quaternion(), Vector3(0, 0, -10)), Vector3(1, 12, 1)));  // radius 12
    // A copy made while the planes are current answers from the planes it was given.
    Camera copy(c);
    ASSERT_FALSE(copy.mbFrustumDirty);
    EXPECT_TRUE(copy.Visible(unit, Transform(Quaternion(), Vector3(0, 0, 10)), one));
    EXPECT_FALSE(copy.Visible(unit, Transform(Quaternion(), Vector3(0, 0, -10)), one));
    EXPECT_TRUE(copy.Visible(unit, Transform(Quaternion(), Vector3(0, 0, -10)), Vector3(1, 1, 30)));
    c.SetCullObjects(false);
    EXPECT_TRUE(c.Visible(unit, Transform(Quaternion(), Vector3(0, 0, -10)), one));
    EXPECT_FALSE(c.Visible(ball, Transform(Quaternion(), Vector3(0, 0, -10)), one));  // spheres always cull
}

TEST_F(CameraTest, TheFrustumFollowsTheAgentNodeLazily) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> cam = MakeCameraAgent(room, "Cam", {});
    Camera* c = CameraOf(cam);
    c->SetCullObjects(true);
    const BoundingBox unit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    const Transform ahead(Quaternion(), Vector3(0, 0, 10));
    EXPECT_TRUE(c->Visible(unit, ahead, Vector3(1, 1, 1)));
    c->GetViewMatrix();
    c->SetWorldQuaternion(Quaternion(Vector3::Up, 3.14159265f));  // turn round
    EXPECT_TRUE(c->mbTransformDirty && c->mbFrustumDirty && c->mbViewDirty);
    EXPECT_FALSE(c->Visible(unit, ahead, Vector3(1, 1, 1)));
    EXPECT_TRUE(c->Visible(unit, Transform(Quaternion(), Vector3(0, 0, -10)), Vector3(1, 1, 1)));
    EXPECT_FALSE(c->mbTransformDirty);
}

TEST_F(CameraTest, ScreenMappingWithAndWithoutAGameWindow) {
    Camera c;
    Lens(c, 1.0f, 100.0f);
    Camera::spHasGameWindow = [] { return false; };
    ExpectNear(c.WorldPosToViewportPos(Vector3(0, 0, 5)), 0, 0, 0);
    ExpectNear(c.ViewportPosToDirVector(10, 10), 0, 0, 1);
    ExpectNear(c.ScreenPosToViewportPos(10, 10), 0, 0, 0);

    Camera::spHasGameWindow = [] { return true; };
    const int h = RenderDevice::mGameHeight;
    const Vector3 clamped = c.ViewportPosToDirVector(-5, h + 10);
    const Vector3 corner = c.ViewportPosToDirVector(0, h);
    ExpectNear(clamped, corner.x, corner.y, corner.z);
    EXPECT_GT(corner.x, 0.0f);  // the left edge is the camera's +X
    EXPECT_LT(corner.y, 0.0f);  // the bottom edge
    ExpectNear(c.ViewportPosToDirVector(320, 240), 0, 0, 1);

    const Vector3 centre = c.WorldPosToViewportPos(Vector3(0, 0, 5));
    ExpectNear(centre, 0.5f, 0.5f, 5.0f);
    // A logical position and back.
    const Vector3 world = c.LogicalScreenPosToWorldPos(0.25f, 0.75f, 8.0f);
    ExpectNear(c.WorldPosToLogicalScreenPos(world), 0.25f, 0.75f, 8.0f);
    // The pixel under a point at depth 8 is the logical position times the game size.
    const Vector3 under = c.ScreenPosToViewportPos(160, 360, 8.0f);
    ExpectNear(under, world.x, world.y, world.z);
    EXPECT_FLOAT_EQ(c.WorldPosToLogicalScreenPos(Vector3(3, 2, 0)).z, -0.000001f);
    // Device positions lose the letterbox offset (10, 10).
    const Vector3 through = c.DevicePosToDirVector(330, 250);
    ExpectNear(through, 0, 0, 1);
    const Vector2 relative = c.ViewportRelativeToAbsolute(Vector2(1.5f, 0.5f));
    EXPECT_FLOAT_EQ(relative.x, 640.0f);
    EXPECT_FLOAT_EQ(relative.y, 240.0f);
}

TEST_F(CameraTest, PixelScaleBoundsTheDepth) {
    Camera c;
    Lens(c, 1.0f, 100.0f);
    const float perUnit = c.GetPixelScale(Vector3(0, 0, 1));
    struct Case {
        float mDepth;
        float mUsed;
    };
    for (const Case& k : {Case{25.7f, 10.0f}, Case{1.5f, 2.0f}, Case{5.5f, 5.5f}, Case{-25.7f, -10.0f}})
        EXPECT_NEAR(c.GetPixelScale(Vector3(0, 0, k.mDepth), 10.0f, 2.0f), perUnit * k.mUsed, 1e-5f)
            << k.mDepth;
    EXPECT_NEAR(c.GetPixelScaleLimitDistance(Vector3(0, 0, 7.9f), 3.0f), perUnit * 7.0f, 1e-5f);
    // One world unit covers `pixels` pixels at the returned distance.
    const float th = perUnit / 0.2f;
    EXPECT_NEAR(c.GetPixelScale(32), 1.0f / ((32.0f / 320.0f) * th), 1e-3f);
}

TEST_F(CameraTest, MotionBlurDelayResetsThroughItsKeyAndExcludedAgentsFollowTheirKey) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> cam = MakeCameraAgent(room, "Cam", {});
    Camera* c = CameraOf(cam);
    cam->GetAgentProps()->SetKeyValue<bool>(Symbol("FX Delay Motion Blur"), true);
    Set<Symbol> hidden;
    hidden.insert(Symbol("Ghost"));
    cam->GetAgentProps()->SetKeyValue<Set<Symbol>>(Symbol("Exclude Agents"), hidden);
    PropertySet::UpdatePropertyChanges();
    ASSERT_TRUE(c->mbFXMotionBlurDelay);
    EXPECT_TRUE(c->IsAgentExcluded(Symbol("Ghost")));
    EXPECT_FALSE(c->IsAgentExcluded(Symbol("Cam")));
    c->ResetMotionBlurDelay();
    PropertySet::UpdatePropertyChanges();
    EXPECT_FALSE(c->mbFXMotionBlurDelay);
    bool stored = true;
    cam->GetAgentProps()->GetKeyValue(Symbol("FX Delay Motion Blur"), stored);
    EXPECT_FALSE(stored);
}

TEST_F(CameraTest, AspectZeroFollowsTheGameAreaAndAResizeMarksListedCamerasStale) {
    Scene* room = MakeScene("Room");
    Ptr<Agent> cam = MakeCameraAgent(room, "Cam", {});
    Camera* c = CameraOf(cam);
    EXPECT_FLOAT_EQ(c->GetAspectRatio(), 640.0f / 480.0f);
    const float ys = c->GetProjectionMatrix()(1, 1);
    EXPECT_NEAR(c->GetProjectionMatrix()(0, 0), ys / (640.0f / 480.0f), 1e-5f);
    c->GetFrustum();
    RenderDevice::mGameWidth = 960;
    RenderDevice::Initialize(0);
    EXPECT_TRUE(c->mbProjectionDirty && c->mbFrustumDirty);
    EXPECT_NEAR(c->GetProjectionMatrix()(0, 0), ys / 2.0f, 1e-5f);
    // A set aspect drives the projection; the pixel conversions keep the game area's proportions.
    SetKey(cam, "Aspect Ratio", 2.0f);
    RenderDevice::mGameWidth = 640;
    EXPECT_FLOAT_EQ(c->GetAspectRatio(), 2.0f);
    Camera::spHasGameWindow = [] { return true; };
    const Vector3 edge = c->ViewportPosToDirVector(0, 240);
    const float halfV = std::tan(60.0f * 0.006544985f);
    EXPECT_NEAR(edge.x / edge.z, halfV * 640.0f / 480.0f, 1e-4f);
}

}  // namespace
