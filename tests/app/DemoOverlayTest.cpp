// The demo's story booted by the shipped shell on the test's X server, once the keeper has greeted the hero:
// the cameras that show the keeper (a scene the engine's own start-up built, his mesh and his skeleton's
// head), the save overlay the demo names in its preferences while a save is made and after it, and a
// loading screen put in the preferences while a new game loads.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../support/MissingNeed.h"
#include "../support/FreshProcess.h"
#include "ShellFrames.h"
#include "ShellTestSupport.h"
#include "containers/List.h"
#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "core/GlobalPrefs.h"
#include "core/SaveLoadManager.h"
#include "foundation/math/Node.h"
#include "reflection/ObjData.h"
#include "render/RenderOverlay.h"
#include "render/RenderThread.h"
#include "render/ZqOverlayData.h"
#include "render/ZqTexture.h"
#include "resource/HandleObjectInfoCache.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"

namespace demooverlaytest {

using shelltest::Eval;

// A pixel counts as changed when a channel differs from the picture before by more than this.
constexpr int kChangedChannel = 40;
// The flame of the save overlay covers about 50 x 50 pixels of a 1280 x 720 picture, a few hundred of them
// bright: more than this many changed pixels in the corner mean it is there, at most kStill that it is not.
constexpr int kShownPixels = 30;
constexpr int kStill = 3;
// The loading screen's colour, exact in eight bits and apart from anything the room shows.
constexpr uint8_t kLoadingColor[3] = {187, 51, 102};

struct CameraCheck {
    bool ran = false;
    bool headFound = false;
    bool headCameraFirst = false;      // the camera aimed at his face, nearest, comes first
    bool headCameraShoots = false;
    bool chestCameraShoots = false;    // aimed at his body: his head is out of its narrow view
    bool chestCameraSeesBody = false;  // while his mesh's box is in it
    bool behindCameraShoots = false;   // sees his back
    int captionCameras = -1;           // the caption has no mesh: the array keeps its one entry
};

struct OverlayRun {
    int frame = 0;
    // 0 the room opens; 1 the cameras are made; 2 they are asked; 3 the save; 4 the overlay shows; 5 it has
    // ended; 6 the new game is asked for; 7 the loading screen shows; 8 it has gone; 9 done
    int phase = 0;
    int phaseFrame = 0;
    int phasePresents = 0;
    std::string failure;
    CameraCheck cameras;
    Ptr<Agent> headCamera, chestCamera, behindCamera;
    shelltest::ScreenShot before, during, after;
    Handle<ZqOverlayData> saveOverlay, loading;
    std::string saved;
    bool loadingRead = false, loadingGoneRead = false;
    uint8_t loadingShown[3] = {0, 0, 0}, loadingGone[3] = {0, 0, 0};
};
OverlayRun* gRun = nullptr;

void NextPhase(OverlayRun& run, int phase) {
    run.phase = phase;
    run.phaseFrame = run.frame;
    run.phasePresents = shelltest::gPresents.load(std::memory_order_acquire);
}

int PresentsInPhase(const OverlayRun& run) {
    return shelltest::gPresents.load(std::memory_order_acquire) - run.phasePresents;
}

// A rotation about the up axis that turns the camera's forward (+z) towards the horizontal direction.
Quaternion Facing(const Vector3& direction) {
    const float yaw = std::atan2(direction.x, direction.z);
    const Quaternion a(Vector3::Up, yaw), b(Vector3::Up, -yaw);
    return (Vector3::Forward * a).Dot(direction) >= (Vector3::Forward * b).Dot(direction) ? a : b;
}

// A camera agent of the keeper's scene at `at`, looking along `direction`, with its horizontal field of view.
Ptr<Agent> MakeCamera(Scene& scene, const char* name, const Vector3& at, const Vector3& direction, float fov) {
    Handle<PropertySet> module;
    module = ResourceAddress(Symbol("module_camera.prop"));
    Ptr<Agent> agent = scene.CreateAgent(String(name), module, at, Facing(direction), true, false, {});
    if (agent) agent->GetAgentProps()->SetKeyValue<float>(Symbol("Field of View"), fov);
    return agent;
}

Camera* CameraOf(const Ptr<Agent>& agent) {
    Node* node = agent ? agent->GetNode() : nullptr;
    return node != nullptr ? node->GetObjData<Camera>(Symbol(), false) : nullptr;
}

// Three cameras 2 m from the keeper's head: in front at head height aimed at his face, in front half a metre
// lower with a narrow view of his body, and behind him looking the way he looks.
bool MakeCameras(OverlayRun& run) {
    Ptr<Agent> keeper = Agent::FindAgent(Symbol("Keeper"));
    Node* head = keeper && Scene::spGetHeadNode != nullptr ? Scene::spGetHeadNode(keeper.get()) : nullptr;
    run.cameras.headFound = head != nullptr;
    if (head == nullptr || keeper->GetScene() == nullptr) return false;
    const Transform world = head->GetWorldTransform();
    Vector3 facing = Vector3::Forward * world.mRot;
    facing.y = 0.0f;
    if (facing.Length() < 0.5f) return false;
    facing = facing * (1.0f / facing.Length());
    const Vector3 front = world.mTrans + facing * 2.0f;
    Scene& scene = *keeper->GetScene();
    run.headCamera = MakeCamera(scene, "test_head_cam", front, facing * -1.0f, 40.0f);
    run.chestCamera = MakeCamera(scene, "test_chest_cam", front - Vector3::Up * 0.5f, facing * -1.0f, 4.0f);
    run.behindCamera = MakeCamera(scene, "test_behind_cam", world.mTrans - facing * 2.0f, facing, 40.0f);
    return run.headCamera && run.chestCamera && run.behindCamera;
}

void AskCameras(OverlayRun& run) {
    CameraCheck& check = run.cameras;
    Ptr<Agent> keeper = Agent::FindAgent(Symbol("Keeper"));
    Camera* head = CameraOf(run.headCamera);
    Camera* chest = CameraOf(run.chestCamera);
    Camera* behind = CameraOf(run.behindCamera);
    if (!keeper || head == nullptr || chest == nullptr || behind == nullptr) return;
    check.ran = true;
    DCArray<Ptr<Camera>> found;
    keeper->GetScene()->FindCamerasShootingAgent(keeper, found);
    check.headCameraFirst = found.GetSize() > 0 && found[0].get() == head;
    check.headCameraShoots = check.chestCameraShoots = check.behindCameraShoots = false;
    for (int i = 0; i < found.GetSize(); ++i) {
        check.headCameraShoots = check.headCameraShoots || found[i].get() == head;
        check.chestCameraShoots = check.chestCameraShoots || found[i].get() == chest;
        check.behindCameraShoots = check.behindCameraShoots || found[i].get() == behind;
    }
    BoundingBox body;
    check.chestCameraSeesBody = Scene::spGetMeshBounds != nullptr && Scene::spGetMeshBounds(keeper.get(), body) &&
                                chest->Visible(body, keeper->GetWorldTransform(), Vector3::Identity);
    Ptr<Agent> caption = Agent::FindAgent(Symbol("caption_room"));
    if (caption) {
        DCArray<Ptr<Camera>> kept;
        kept.Push_Back(Ptr<Camera>(head));
        keeper->GetScene()->FindCamerasShootingAgent(caption, kept);
        check.captionCameras = kept.GetSize();
    }
    for (Ptr<Agent>* agent : {&run.headCamera, &run.chestCamera, &run.behindCamera}) {
        keeper->GetScene()->RequestDeleteAgent(*agent);
        *agent = nullptr;
    }
}

// Changed pixels in the game area's top right corner, where the save overlay's flame is drawn.
int ChangedInCorner(const shelltest::ScreenShot& a, const shelltest::ScreenShot& b) {
    int changed = 0;
    const int w = a.gameWidth, h = a.gameHeight;
    for (int y = 0; y < h * 13 / 100; ++y)
        for (int x = w * 90 / 100; x < w; ++x) {
            const uint8_t* p = a.GamePixel(x, y);
            const uint8_t* q = b.GamePixel(x, y);
            if (p == nullptr || q == nullptr) continue;
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(p[c]) - int(q[c])) > kChangedChannel) {
                    ++changed;
                    break;
                }
        }
    return changed;
}

bool Near(const uint8_t* got, const uint8_t* want) {
    return std::abs(got[0] - want[0]) <= 2 && std::abs(got[1] - want[1]) <= 2 && std::abs(got[2] - want[2]) <= 2;
}

bool ReadCentre(uint8_t rgb[3]) {
    SDL_Window* window = Application_SDL::GetWindow();
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return ShellReadWindowPixel(window, w / 2, h / 2, rgb);
}

int LoopForOverlays() {
    const int result = Application_SDL::RealEngine().loop();
    OverlayRun& run = *gRun;
    ++run.frame;
    switch (run.phase) {
        case 0:
            if (Eval("return tostring(gStory ~= nil and gStory.scene == 'room' and gStory.greeted and not gStory.busy)") ==
                "true") {
                // Nothing moves in the corner: the cursor is off.
                Eval("CursorEnable(false)");
                if (!MakeCameras(run)) run.failure = "the cameras could not be made";
                NextPhase(run, 1);
            }
            break;
        case 1:
            // The new agents are set up (their camera modules made) within a frame or two.
            if (run.frame - run.phaseFrame >= 3) {
                AskCameras(run);
                NextPhase(run, 2);
            }
            break;
        case 2:
            if (run.frame - run.phaseFrame >= 3 && PresentsInPhase(run) >= 3) {
                run.saveOverlay = GlobalPrefs::sPrefSavingOverlay.GetValue();
                if (run.saveOverlay.IsEmpty()) run.failure = "the demo names no save overlay";
                if (!run.before.Take("/dev/null")) run.failure = "the screen could not be read";
                run.saved = Eval("return tostring(DemoSave())");
                NextPhase(run, 3);
            }
            break;
        case 3:
            // The overlay stays for its display time (1.5 s) after the save has ended it.
            if (RenderOverlay::IsOverlayShowing(run.saveOverlay) && PresentsInPhase(run) >= 2) {
                if (!run.during.Take("/dev/null")) run.failure = "the screen could not be read";
                NextPhase(run, 4);
            } else if (run.frame - run.phaseFrame > 100) {
                run.failure = "the save overlay was not seen";
            }
            break;
        case 4:
            if (!RenderOverlay::IsOverlayShowing(run.saveOverlay)) {
                NextPhase(run, 5);
            } else if (run.frame - run.phaseFrame > 600) {
                run.failure = "the save overlay did not end";
            }
            break;
        case 5:
            if (run.frame - run.phaseFrame >= 4 && PresentsInPhase(run) >= 4) {
                if (!run.after.Take("/dev/null")) run.failure = "the screen could not be read";
                // The loading screen, as a game's preferences name it; the texture is made with the context
                // on this thread, and the next submit hands it back.
                RenderThread::FinishFrame();
                run.loading = shelltest::SolidColourOverlay("demotest_loading", kLoadingColor);
                GameEngine::GetPreferences()->SetKeyValue<Handle<ZqOverlayData>>(Symbol("Loading Screen Overlay"),
                                                                                  run.loading);
                NextPhase(run, 6);
            }
            break;
        case 6:
            // The preference has reached its object: a new game of the story's own boot script.
            if (run.frame - run.phaseFrame >= 2 && GlobalPrefs::sLoadingScreenOverlay.GetValue().GetHandleObjectInfo() == run.loading.GetHandleObjectInfo()) {
                SaveLoadManager::NewGame(String("_boot.lua"), List<Symbol>());
                NextPhase(run, 7);
            } else if (run.frame - run.phaseFrame > 100) {
                run.failure = "the loading screen preference did not reach its object";
            }
            break;
        case 7:
            // The frame just run carried the request out and handed the loading screen to the render thread;
            // the main thread stalls here as a long load would, and the window shows the screen meanwhile.
            if (RenderOverlay::IsOverlayShowing(run.loading)) {
                const auto start = std::chrono::steady_clock::now();
                const int presents = shelltest::gRenderThreadPresents.load();
                auto elapsed = [&] {
                    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                };
                // The screen's texture reaches the device within a few of the render thread's passes.
                while (elapsed() < 10.0) {
                    if (elapsed() >= 0.2 && shelltest::gRenderThreadPresents.load() - presents >= 3) {
                        run.loadingRead = ReadCentre(run.loadingShown);
                        if (!run.loadingRead || Near(run.loadingShown, kLoadingColor)) break;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                NextPhase(run, 8);
            } else if (run.frame - run.phaseFrame > 5) {
                run.failure = "the loading screen was not shown";
            }
            break;
        case 8:
            // Hidden once loading has finished (four rendered frames later), then faded out.
            if (!RenderOverlay::IsOverlayShowing(run.loading) &&
                RenderOverlay::GetState().mTransitionState == eOverlayTransition_None && run.frame - run.phaseFrame >= 4) {
                RenderThread::FinishFrame();
                run.loadingGoneRead = ReadCentre(run.loadingGone);
                NextPhase(run, 9);
            } else if (run.frame - run.phaseFrame > 300) {
                run.failure = "the loading screen did not go";
            }
            break;
        default:
            break;
    }
    if (run.phase == 9 || !run.failure.empty() || run.frame > 3000) GameEngine_RequestQuit();
    // The handles go before the engine's shutdown frees the cache they point into.
    if (GameEngine::mbRequestedQuit) {
        run.saveOverlay = Handle<ZqOverlayData>();
        run.loading = Handle<ZqOverlayData>();
        run.headCamera = run.chestCamera = run.behindCamera = nullptr;
    }
    return result;
}

class DemoOverlayTest : public shelltest::ShellBootTest {};

TEST_F(DemoOverlayTest, DISABLED_CamerasShowTheKeeperAndTheSaveAndLoadingOverlaysComeAndGo) {
    OverlayRun run;
    gRun = &run;
    shelltest::gRenderThreadPresents = 0;
    const int status = shelltest::RunDemoStory(&LoopForOverlays);
    gRun = nullptr;
    EXPECT_EQ(status, 0);
    ASSERT_EQ(run.failure, "");
    ASSERT_EQ(run.phase, 9) << "stopped in phase " << run.phase << " after " << run.frame << " frames";

    // The cameras: the one aimed at his face is found, nearest first; the one whose narrow view holds his
    // body but not his head, and the one behind him, are not; an agent without a mesh leaves the array alone.
    const CameraCheck& cameras = run.cameras;
    EXPECT_TRUE(cameras.headFound);
    ASSERT_TRUE(cameras.ran);
    EXPECT_TRUE(cameras.headCameraShoots);
    EXPECT_TRUE(cameras.headCameraFirst);
    EXPECT_TRUE(cameras.chestCameraSeesBody);
    EXPECT_FALSE(cameras.chestCameraShoots);
    EXPECT_FALSE(cameras.behindCameraShoots);
    EXPECT_EQ(cameras.captionCameras, 1);

    // The save: written, its overlay's flame in the corner after it, gone once its display time is over.
    EXPECT_NE(run.saved, "nil");
    const int during = ChangedInCorner(run.before, run.during);
    const int after = ChangedInCorner(run.before, run.after);
    EXPECT_GT(during, kShownPixels) << "the save overlay was not drawn";
    EXPECT_LE(after, kStill) << "the save overlay stayed";

    // The new game: the loading screen covered the window while the main thread was busy, and went.
    ASSERT_TRUE(run.loadingRead && run.loadingGoneRead);
    EXPECT_TRUE(Near(run.loadingShown, kLoadingColor))
        << int(run.loadingShown[0]) << "," << int(run.loadingShown[1]) << "," << int(run.loadingShown[2]);
    EXPECT_FALSE(Near(run.loadingGone, kLoadingColor));
}

TEST(DemoOverlays, CamerasShowTheKeeperAndTheSaveAndLoadingOverlaysComeAndGo) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        VH_MISSING_NEED() << "the shell tests run with an X server (scripts/run-tests starts Xvfb)";
    std::string output;
    EXPECT_TRUE(RunTestInFreshProcess("DemoOverlayTest.DISABLED_CamerasShowTheKeeperAndTheSaveAndLoadingOverlaysComeAndGo",
                                      nullptr, "", output))
        << output;
}

}  // namespace demooverlaytest
