#include <cmath>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "foundation/math/BoundingBox.h"
#include "render/RenderDevice.h"
#include "scene/Camera.h"
#include "scene/RenderObjectInterface.h"

namespace {

PropertySet* gLayerModuleTarget = nullptr;
void CopyLayerCameraDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gLayerModuleTarget != nullptr) *gLayerModuleTarget = defaults;
}

// Every camera-change call as "function agent".
std::vector<std::string>* gCameraChanges = nullptr;
void RecordCameraChange(const String& function, const String& agent) {
    if (gCameraChanges != nullptr) gCameraChanges->push_back(std::string(function.c_str()) + " " + agent.c_str());
}

struct DirtyRecorder : RenderObjectInterface {
    void SetRenderDirty(unsigned bits) override { mBits.push_back(bits); }
    std::vector<unsigned> mBits;
};

// The unit box of the shot agent's mesh, or no mesh.
bool gHasMesh = false;
bool UnitMesh(Agent*, BoundingBox& box) {
    box = BoundingBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    return gHasMesh;
}
Node* gHeadNode = nullptr;
Node* HeadNode(Agent*) { return gHeadNode; }

std::vector<std::string> gActiveCameraValues;
void RecordActiveCamera(const String& value) { gActiveCameraValues.push_back(value.c_str()); }

const float kPi = 3.14159265f;

// A scene "Room" with its base layer, camera agents of the camera module, and the scene's change calls
// recorded under the function name "OnCamera".
class CameraLayersTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        RenderDevice::mGameWidth = 640;
        RenderDevice::mGameHeight = 480;
        RenderDevice::mDepthSize = 24;
        mModule = ModuleSet(kCameraPropName);
        gLayerModuleTarget = SetOf(mModule);
        AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyLayerCameraDefaults;
        Camera::CreateModuleProps(nullptr);
        AgentModules::spGenerateProps = saved;
        gLayerModuleTarget = nullptr;
        InitializeAgentModules();
        mSavedChangeCall = Scene::spCallCameraChangeFunction;
        Scene::spCallCameraChangeFunction = &RecordCameraChange;
        gCameraChanges = &mChanges;
        mRoom = MakeScene("Room");
        mRoom->mCameraChangeCallbacks = {String("OnCamera"), String()};
        mRoom->AddRenderObject(&mDirty, eRenderObjectPriority_Default);
        mBase = mRoom->CreateCameraLayer("Room", 0);
    }
    void TearDown() override {
        gCameraChanges = nullptr;
        gHasMesh = false;
        gHeadNode = nullptr;
        Scene::spCallCameraChangeFunction = mSavedChangeCall;
        Scene::spGetMeshBounds = nullptr;
        Scene::spGetHeadNode = mSavedHeadNode;
        Scene::sbUseDeprecatedChoreCameraLayers = true;
        mRoom->RemoveRenderObject(&mDirty);
        SceneFixture::TearDown();
        RenderDevice::mGameWidth = RenderDevice::mGameHeight = 0;
        RenderDevice::mRenderDelayFrames = 0;
    }

    Ptr<Camera> MakeCamera(const char* name, const Vector3& position = Vector3(),
                           const Quaternion& rotation = Quaternion()) {
        Handle<PropertySet> kind = Cached((std::string(name) + "_layer_kind.prop").c_str());
        SetOf(kind)->AddParent(mModule);
        Ptr<Agent> agent = mRoom->CreateAgent(name, kind, position, rotation, false, false, Map<String, String>());
        return Ptr<Camera>(agent->GetNode()->GetObjData<Camera>(Symbol(), false));
    }
    void FreeAgentNamed(const char* name) { Agent::FreeAgent(mRoom->FindAgentInfo(Symbol(name))->mpAgent); }
    std::vector<std::string> TakeChanges() {
        std::vector<std::string> changes;
        changes.swap(mChanges);
        return changes;
    }
    static std::vector<Camera*> Stack(const Scene::CameraLayer* layer) {
        std::vector<Camera*> cameras;
        for (const WeakPtr<Camera>& entry : layer->mCameraStack) cameras.push_back(entry.get());
        return cameras;
    }

    Handle<PropertySet> mModule;
    Scene::CameraChangeCall mSavedChangeCall = nullptr;
    Scene::HeadNodeQuery mSavedHeadNode = Scene::spGetHeadNode;
    std::vector<std::string> mChanges;
    DirtyRecorder mDirty;
    Scene* mRoom = nullptr;
    Scene::CameraLayer* mBase = nullptr;
};

TEST_F(CameraLayersTest, PushingTheTopCameraAgainChangesNothingAndPoppingRemovesEveryEntry) {
    Ptr<Camera> a = MakeCamera("A");
    Ptr<Camera> b = MakeCamera("B");
    Ptr<Camera> c = MakeCamera("C");
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(TakeChanges().empty());  // a new layer without a camera announces nothing

    mBase->PushCamera(a);
    mBase->PushCamera(a);
    EXPECT_EQ(Stack(mBase), (std::vector<Camera*>{a.get()}));
    EXPECT_EQ(TakeChanges(), (std::vector<std::string>{"OnCamera A"}));
    EXPECT_EQ(mDirty.mBits, (std::vector<unsigned>{8u}));
    EXPECT_TRUE(a->mbActiveViewCamera);

    mBase->PushCamera(b);
    mBase->PushCamera(a);
    EXPECT_FALSE(b->mbActiveViewCamera);
    TakeChanges();
    mBase->PopCamera(a);
    EXPECT_EQ(Stack(mBase), (std::vector<Camera*>{b.get()}));
    EXPECT_EQ(mRoom->GetViewCamera(), b);
    EXPECT_EQ(TakeChanges(), (std::vector<std::string>{"OnCamera B"}));

    // A camera that is not in the stack: PopCamera does nothing, PopAllCamera still announces.
    mBase->PopCamera(c);
    EXPECT_TRUE(TakeChanges().empty());
    mBase->PopAllCamera(c);
    EXPECT_EQ(TakeChanges(), (std::vector<std::string>{"OnCamera B"}));
    // Popping a camera below the view camera removes it without an announcement.
    mBase->PushCamera(c);
    mBase->PushCamera(b);
    TakeChanges();
    mBase->PopCamera(c);
    EXPECT_EQ(Stack(mBase), (std::vector<Camera*>{b.get(), b.get()}));
    EXPECT_TRUE(TakeChanges().empty());
    mBase->PushCamera(Ptr<Camera>());
    EXPECT_EQ(mBase->mCameraStack.size(), 2u);
}

TEST_F(CameraLayersTest, SetCameraLeavesOneCameraAndNamesAreLookedUpAmongTheRecords) {
    Ptr<Camera> a = MakeCamera("A");
    Ptr<Camera> b = MakeCamera("B");
    Ptr<Agent> plain = mRoom->CreateAgent("Plain", Handle<PropertySet>());
    mRoom->AddAgent("Later", Handle<PropertySet>());
    mBase->PushCamera(a);
    mBase->PushCamera(b);
    TakeChanges();

    mBase->SetCamera(a);
    EXPECT_EQ(Stack(mBase), (std::vector<Camera*>{a.get()}));
    EXPECT_EQ(TakeChanges(), (std::vector<std::string>{"OnCamera A"}));
    mBase->SetCamera(a);
    EXPECT_TRUE(TakeChanges().empty());

    // From a stack holding A alone: whether A is still the view camera afterwards.
    struct Case {
        const char* mName;
        std::vector<Camera*> mStack;
        bool mAActive;
    };
    const Case cases[] = {
        {"B", {b.get()}, false},     // an agent with a camera
        {"Later", {a.get()}, true},  // a record whose agent is not created: nothing
        {"Plain", {}, false},        // an agent without a camera empties the stack
        {"Nobody", {}, false},       // no such record: emptied and announced
    };
    for (const Case& k : cases) {
        mBase->SetCamera(a);
        ASSERT_TRUE(a->mbActiveViewCamera);
        mBase->SetCamera(String(k.mName));
        EXPECT_EQ(Stack(mBase), k.mStack) << k.mName;
        EXPECT_EQ(a->mbActiveViewCamera, k.mAActive) << k.mName;
    }
    // A stack of one dead camera and an unknown name: the entry goes, nothing is announced.
    mBase->PushCamera(a);
    FreeAgentNamed("A");
    TakeChanges();
    mBase->SetCamera(String("Nobody"));
    EXPECT_TRUE(mBase->mCameraStack.empty());
    EXPECT_TRUE(TakeChanges().empty());
}

TEST_F(CameraLayersTest, AChoreLayerOverTheBaseGivesItsCameraUntilItIsDestroyed) {
    Ptr<Camera> a = MakeCamera("A");
    Ptr<Camera> b = MakeCamera("B");
    mRoom->SetViewCamera(a);
    // Owner ids keep the whole pointer width: an id differing only in its upper half is another owner.
    const long owner = static_cast<long>(0x100000007LL);
    Scene::CameraLayer* chore = mRoom->CreateCameraLayer("walk", owner);
    ASSERT_NE(chore, nullptr);
    EXPECT_EQ(mRoom->mCameraLayers.GetHead(), chore);
    chore->PushCamera(b);
    EXPECT_EQ(mRoom->GetViewCamera(), b);
    EXPECT_TRUE(b->mbActiveViewCamera);
    EXPECT_FALSE(a->mbActiveViewCamera);
    TakeChanges();

    mRoom->DestroyCameraLayer("walk", 7);
    mRoom->DestroyCameraLayer("other", owner);
    EXPECT_EQ(mRoom->mCameraLayers.GetCount(), 2);
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 0);

    mRoom->ClearRenderDirty();
    mDirty.mBits.clear();
    mRoom->DestroyCameraLayer("walk", owner);
    EXPECT_EQ(mRoom->mCameraLayers.GetCount(), 1);
    EXPECT_EQ(mRoom->GetViewCamera(), a);
    EXPECT_TRUE(a->mbActiveViewCamera);
    EXPECT_FALSE(b->mbActiveViewCamera);
    EXPECT_EQ(TakeChanges(), (std::vector<std::string>{"OnCamera A"}));
    EXPECT_EQ(mDirty.mBits, (std::vector<unsigned>{8u}));
    EXPECT_GE(RenderDevice::mRenderDelayFrames, 1);
}

TEST_F(CameraLayersTest, AChoreLayerWhoseCameraDiedFallsBackToTheBase) {
    Ptr<Camera> a = MakeCamera("A");
    Ptr<Camera> b = MakeCamera("B");
    mRoom->PushViewCamera(a);
    Scene::CameraLayer* chore = mRoom->CreateCameraLayer("walk", 1);
    chore->PushCamera(b);
    ASSERT_EQ(mRoom->GetViewCamera(), b);
    FreeAgentNamed("B");
    EXPECT_EQ(mRoom->GetViewCamera(), a);
    EXPECT_TRUE(chore->mCameraStack.empty());
    // A shared layer taken again while it holds a living camera announces that camera.
    Scene::sbUseDeprecatedChoreCameraLayers = false;
    Scene::CameraLayer* talk = mRoom->CreateCameraLayer("talk", 0);
    EXPECT_NE(talk, chore);
    talk->PushCamera(a);
    TakeChanges();
    EXPECT_EQ(mRoom->CreateCameraLayer("talk", 0), talk);
    EXPECT_EQ(TakeChanges(), (std::vector<std::string>{"OnCamera A"}));
}

TEST_F(CameraLayersTest, SharedChoreLayerCountsItsHolders) {
    Scene::sbUseDeprecatedChoreCameraLayers = false;
    Scene::CameraLayer* first = mRoom->CreateCameraLayer("Chore", 11);
    Scene::CameraLayer* second = mRoom->CreateCameraLayer("Chore", 12);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->mId, 2);
    EXPECT_EQ(mRoom->mCameraLayers.GetCount(), 2);
    mRoom->DestroyCameraLayer("Chore", 99);  // the id does not matter in shared mode
    EXPECT_EQ(mRoom->mCameraLayers.GetCount(), 2);
    EXPECT_EQ(first->mId, 1);
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 0);
    mRoom->DestroyCameraLayer("Chore", 11);
    EXPECT_EQ(mRoom->mCameraLayers.GetCount(), 1);
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 1);
}

TEST_F(CameraLayersTest, ActiveCameraPicksTheCameraOfTheChoreLayers) {
    Ptr<Camera> a = MakeCamera("A");
    Ptr<Camera> cam = MakeCamera("cam");
    mRoom->SetViewCamera(a);

    // Shared mode: the layer is always "Chore"; the camera name is the text after the first colon.
    Scene::sbUseDeprecatedChoreCameraLayers = false;
    Scene::CameraLayer* chore = mRoom->CreateCameraLayer("Chore", 0);
    for (const char* value : {"X:cam", "cam"}) {
        chore->mCameraStack.clear();
        mRoom->SetChoreCamera(value);
        EXPECT_EQ(Stack(chore), (std::vector<Camera*>{cam.get()})) << value;
        EXPECT_EQ(Stack(mBase), (std::vector<Camera*>{a.get()})) << value;
    }
    mRoom->DestroyCameraLayer("Chore", 0);

    // Legacy mode: the layer is the text before the colon. The base's name with no camera leaves it alone.
    Scene::sbUseDeprecatedChoreCameraLayers = true;
    TakeChanges();
    mRoom->SetChoreCamera("Room:");
    EXPECT_EQ(Stack(mBase), (std::vector<Camera*>{a.get()}));
    EXPECT_TRUE(TakeChanges().empty());
    Scene::CameraLayer* walk1 = mRoom->CreateCameraLayer("walk", 1);
    Scene::CameraLayer* walk2 = mRoom->CreateCameraLayer("walk", 2);
    mRoom->SetChoreCamera("walk:cam");
    EXPECT_EQ(Stack(walk1), (std::vector<Camera*>{cam.get()}));  // every layer of the name
    EXPECT_EQ(Stack(walk2), (std::vector<Camera*>{cam.get()}));
    EXPECT_EQ(mRoom->GetViewCamera(), cam);
    mRoom->SetChoreCamera("Room:cam");
    EXPECT_EQ(Stack(mBase), (std::vector<Camera*>{cam.get()}));
    mRoom->SetChoreCamera(":cam");  // an empty layer name
    mRoom->SetChoreCamera("");
    EXPECT_EQ(Stack(mBase), (std::vector<Camera*>{cam.get()}));
}

TEST_F(CameraLayersTest, MakingTheChoreLayerMarksTheSceneAgentsActiveCamera) {
    Ptr<Camera> cam = MakeCamera("cam");
    Ptr<Agent> sceneAgent = mRoom->CreateAgent("Room", Handle<PropertySet>());
    mRoom->mpSceneAgent = sceneAgent;
    PropertySet* props = sceneAgent->GetAgentProps();
    ASSERT_NE(props, nullptr);
    props->SetKeyValue<String>(Symbol("Active Camera"), String("cam"));
    PropertySet::UpdatePropertyChanges();
    gActiveCameraValues.clear();
    ASSERT_TRUE(props->AddCallbackBase(Symbol("Active Camera"),
                                       new FunctionImpl<void(const String&)>(&RecordActiveCamera)));
    Scene::sbUseDeprecatedChoreCameraLayers = false;
    Scene::CameraLayer* chore = mRoom->CreateCameraLayer("Chore", 0);
    EXPECT_TRUE(chore->mCameraStack.empty());  // filled by the callback, not by the layer
    PropertySet::UpdatePropertyChanges();
    EXPECT_EQ(gActiveCameraValues, (std::vector<std::string>{"cam"}));
    FunctionImpl<void(const String&)> like(&RecordActiveCamera);
    props->RemoveCallbackBase(Symbol("Active Camera"), &like);
}

TEST_F(CameraLayersTest, WithoutALayerTheBaseCallsDoNothing) {
    Scene* empty = MakeScene("Empty");
    Handle<PropertySet> kind = Cached("EmptyCam_layer_kind.prop");
    SetOf(kind)->AddParent(mModule);
    Ptr<Agent> agent = empty->CreateAgent("EmptyCam", kind);
    Ptr<Camera> camera(agent->GetNode()->GetObjData<Camera>(Symbol(), false));
    empty->SetViewCamera(camera);
    empty->PushViewCamera(camera);
    empty->PopViewCamera(camera);
    empty->PopAllViewCamera(camera);
    camera->ActivateCamera();
    empty->DestroyCameraLayer("Empty", 0);
    EXPECT_EQ(empty->GetViewCamera(), nullptr);
    EXPECT_TRUE(TakeChanges().empty());
    EXPECT_EQ(RenderDevice::mRenderDelayFrames, 0);
    // With a layer, activating makes the camera the base layer's only camera.
    empty->CreateCameraLayer("Empty", 0);
    camera->ActivateCamera();
    EXPECT_EQ(empty->GetViewCamera(), camera);
}

TEST_F(CameraLayersTest, CameraQueriesListTheSceneCameras) {
    Ptr<Camera> a = MakeCamera("A");
    Ptr<Camera> b = MakeCamera("B");
    mRoom->CreateAgent("Plain", Handle<PropertySet>());
    Scene::AgentInfo* later = mRoom->AddAgent("LaterCam", Handle<PropertySet>());
    later->mAgentSceneProps.AddParent(mModule);
    mRoom->AddAgent("LaterPlain", Handle<PropertySet>());

    Set<Ptr<Camera>> cameras;
    mRoom->GetAllCameras(cameras);
    EXPECT_EQ(std::vector<Ptr<Camera>>(cameras.begin(), cameras.end()),
              (a.get() < b.get() ? std::vector<Ptr<Camera>>{a, b} : std::vector<Ptr<Camera>>{b, a}));
    Set<String> names;
    mRoom->GetAllCameraNames(names);
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()),
              (std::vector<String>{String("A"), String("B"), String("LaterCam")}));
}

TEST_F(CameraLayersTest, CamerasShootingAnAgentFaceItAndComeNearestFirst) {
    const Quaternion facingBack(Vector3::Up, kPi);
    Ptr<Camera> far = MakeCamera("Far", Vector3(0, 0, 5), facingBack);
    Ptr<Camera> near = MakeCamera("Near", Vector3(0, 0, 1), facingBack);
    Ptr<Camera> middle = MakeCamera("Middle", Vector3(0, 0, 3), facingBack);
    Ptr<Camera> behind = MakeCamera("Behind", Vector3(0, 0, -4));  // sees the agent's back
    Ptr<Camera> away = MakeCamera("Away", Vector3(0, 0, 8));       // looks away from the agent
    Ptr<Agent> hero = mRoom->CreateAgent("Hero", Handle<PropertySet>());

    // No mesh: the array is left as it was, unsorted.
    DCArray<Ptr<Camera>> found;
    found.Push_Back(far);
    found.Push_Back(near);
    mRoom->FindCamerasShootingAgent(hero, found);
    ASSERT_EQ(found.GetSize(), 2);
    EXPECT_EQ(found[0], far);

    Scene::spGetMeshBounds = &UnitMesh;
    gHasMesh = true;
    DCArray<Ptr<Camera>> shooting;
    mRoom->FindCamerasShootingAgent(hero, shooting);
    ASSERT_EQ(shooting.GetSize(), 3);
    EXPECT_EQ(shooting[0], near);
    EXPECT_EQ(shooting[1], middle);
    EXPECT_EQ(shooting[2], far);
    gHasMesh = false;
    DCArray<Ptr<Camera>> none;
    mRoom->FindCamerasShootingAgent(hero, none);
    EXPECT_EQ(none.GetSize(), 0);

    // A head turned backwards: the camera behind the body sees the face, wholly in view, the others do not.
    gHasMesh = true;
    Ptr<Node> head = Node::Allocate();
    head->mLocalXform = Transform(facingBack, Vector3(0, 0.2f, 0));
    head->AttachTo(hero->GetNode(), false);
    gHeadNode = head.get();
    Scene::spGetHeadNode = &HeadNode;
    DCArray<Ptr<Camera>> faces;
    mRoom->FindCamerasShootingAgent(hero, faces);
    ASSERT_EQ(faces.GetSize(), 1);
    EXPECT_EQ(faces[0], behind);
    gHeadNode = nullptr;
    head->UnAttach(false);
}

}  // namespace
