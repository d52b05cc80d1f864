// The demo game's first scene, frame by frame, on the software renderer (Mesa's llvmpipe; an X server, as the
// shell needs one: `scripts/run-tests` style Xvfb, or the user's display).
// - BM_DemoFirstSceneFrame: the shipped shell's engine start-up and loop on the demo's game folder; once the
//   scene is open, its opening over (the hero walked in, the greeting spoken) and the scene settled, one
//   iteration is one engine frame. Reported per frame: the game update (the
//   loop less its render step), the render submission (the render step less its wait for the render thread)
//   and the GPU wait (the render step's wait for the render thread, which executes and presents frames on
//   the software rasterizer); the game update's heap blocks on the main thread (goal 0); start-up to the
//   first frame drawn after the scene opened.
// - BM_PlainGLDemoFrame: what a user would otherwise write: a plain OpenGL program on an SDL window of the same
//   size drawing the same meshes (their glTF sources, placed where the engine's scene put them, seen through
//   its camera) with the same textures (their PNG sources, mipmapped): vertex buffers uploaded once, one draw
//   per batch, one textured point-lit shader; the sun's shadow as a user would draw it (one depth-only pass
//   of the casters into one map, one hardware-compare lookup per pixel darkening the lit colour); and the post
//   effects the engine draws on the scene (its glow chain and anti-aliasing, when their programs are in the
//   game's package) as a user would write them for the same picture: the scene into a target of its own,
//   the glow's prepare, blur and composite, the engine's anti-aliasing filter into the game area. Start-up to
//   its first drawn frame reported likewise. Its trilinear sampling draws a blurrier picture than the
//   engine's: reported beside the goal, not as its baseline. Its frames
//   are drawn interleaved with the engine's, in blocks, on the engine's window (see Interleave below), so
//   both sides meet the same load on the machine.
// - BM_PlainGLDemoFrameSameSampling: the plain program (shadow included) sampling its textures as the engine
//   does on this device, so both draw the same picture: the goal's baseline.
// Goal: the engine's frame rate at least 0.5x the plain program's drawing the same picture.
#include <SDL.h>
#include <epoxy/gl.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>
#include <tiny_gltf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/EngineSteps.h"
#include "core/GameEngine.h"
#include "core/GameEngineEntry.h"
#include "foundation/Metrics.h"
#include "foundation/math/Matrix4.h"
#include "mesh/D3DMesh.h"
#include "platform/sdl/Application_SDL.h"
#include "platform/sdl/ShellHelpers.h"
#include "render/GameRender.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"
#include "render/ZqPostEffectUtil.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "support/HeapCount.h"
#include "support/Ratio.h"

namespace VH_BENCH_UNIT {

// The demo game's folder, the folders of its models' glTF sources, and what its script sets once the first
// scene is open.
constexpr const char* kGameFolder = VH_BENCH_DEMO_GAME_DIR;
constexpr const char* kModelFolders[] = {VH_BENCH_DEMO_MODEL_DIRS};
constexpr const char* kSceneOpen = "return tostring(gStory ~= nil and gStory.scene == 'room')";
// The scene's opening is over: the hero has walked in and the keeper's greeting has been spoken. Its frames
// load the greeting's chore, voice and text and start controllers and sounds: story events, not the steady
// state the timed frames measure.
constexpr const char* kOpeningOver =
    "return tostring(gStory ~= nil and gStory.scene == 'room' and gStory.greeted and not gStory.busy)";
// Engine frames after the opening before the timed frames (textures and fonts stream in over the first).
constexpr int kSettleFrames = 60;
constexpr int kTimedFrames = 300;
// The timed frames alternate in blocks of this many: engine frames, then plain frames.
constexpr int kBlockFrames = 30;

// What the engine's scene drew, for the plain program: each mesh agent's model and world matrix, the camera,
// the device and game area.
struct PlacedModel {
    std::string model;  // the glTF's base name
    Matrix4 world;
    bool castsShadow = false;  // the agent's "Cast Shadow": drawn into the sun's shadow map
};
struct SceneRecord {
    bool valid = false;
    int deviceWidth = 0, deviceHeight = 0, gameX = 0, gameY = 0, gameWidth = 0, gameHeight = 0;
    Matrix4 view, projection;
    Vector3 cameraPosition;
    Vector3 sunDirection;  // where the shadow-casting directional light shines (none: zero)
    std::vector<PlacedModel> models;
    // The post effects the engine draws on this scene: the glow chain (feature "glow" on, its programs in the
    // game's package) with the scene's bloom, and the anti-aliasing pass (the scene's after effects on and its
    // program there); the scene colour in a float target where the device has them, as the engine keeps it.
    bool glow = false;
    bool antialias = false;
    bool floatColour = false;
    float bloomThreshold = 0.0f, bloomIntensity = 0.0f;
};
SceneRecord gScene;

std::vector<std::string> ModelNames() {
    std::vector<std::string> names;
    for (const char* folder : kModelFolders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.path().extension() == ".gltf" || entry.path().extension() == ".glb")
                names.push_back(entry.path().stem().string());
    }
    return names;
}

std::string ModelPath(const std::string& name) {
    for (const char* folder : kModelFolders) {
        for (const char* extension : {".glb", ".gltf"}) {
            const std::string path = std::string(folder) + "/" + name + extension;
            if (std::filesystem::exists(path)) return path;
        }
    }
    return std::string();
}

void RecordScene() {
    SceneRecord record;
    Scene* scene = Scene::msActiveSceneList.GetHead();
    if (scene == nullptr) return;
    Ptr<Camera> camera = scene->GetViewCamera();
    if (!camera) return;
    record.view = camera->GetViewMatrix();
    record.projection = camera->GetProjectionMatrix();
    if (camera->mpAgent) record.cameraPosition = camera->mpAgent->GetWorldPosition();
    const std::vector<std::string> names = ModelNames();
    for (Scene* s = Scene::msActiveSceneList.GetHead(); s != nullptr; s = LinkedList<Scene, 0>::Next(s))
        for (Scene::AgentInfo* info = s->mAgentList.GetHead(); info != nullptr;
             info = LinkedList<Scene::AgentInfo, 0>::Next(info)) {
            Handle<D3DMesh> mesh;
            if (!info->mpAgent || !info->mAgentSceneProps.GetKeyValue(Symbol("D3D Mesh"), mesh)) continue;
            for (const std::string& name : names)
                if (mesh.GetObjectName() == Symbol((name + ".d3dmesh").c_str())) {
                    const Transform placed = info->mpAgent->GetWorldTransform();
                    PlacedModel model;
                    model.model = name;
                    MatrixTransformation(model.world, placed.mRot, placed.mTrans);
                    bool casts = false;
                    model.castsShadow = info->mAgentSceneProps.GetKeyValue(Symbol("Cast Shadow"), casts) && casts;
                    record.models.push_back(model);
                }
        }
    // The sun: the scene's light agent whose light type is "Directional shadows"; it shines along the
    // agent's +z.
    for (Scene::AgentInfo* info = scene->mAgentList.GetHead(); info != nullptr;
         info = LinkedList<Scene::AgentInfo, 0>::Next(info))
        if (info->mpAgent && std::string(info->mAgentName.c_str()) == "Sun")
            record.sunDirection = Vector3(0.0f, 0.0f, 1.0f) * info->mpAgent->GetWorldTransform().mRot;
    const bool afterEffects = scene->mbAfterEffectEnabled;
    record.glow = afterEffects && RenderConfiguration::TestFeature(eRenderFeature_Glow) &&
                  ZqPostEffectUtil::HasProgram(kPostEffect_Glow) && ZqPostEffectUtil::HasProgram(ZqPostEffectType(2));
    record.antialias = (afterEffects || scene->mbFXAntialiased) &&
                       ZqPostEffectUtil::GetAntialiasingEffect() == kPostEffect_FXAA &&
                       ZqPostEffectUtil::HasProgram(kPostEffect_FXAA);
    record.floatColour = (RenderDevice::mRenderCaps & (1u << 19)) != 0;
    record.bloomThreshold = scene->mFXBloomThreshold;
    record.bloomIntensity = scene->mFXBloomIntensity;
    RenderDevice::GetDeviceResolution(record.deviceWidth, record.deviceHeight);
    RenderDevice::GetGameViewportOffset(record.gameX, record.gameY);
    RenderDevice::GetGameResolution(record.gameWidth, record.gameHeight);
    record.valid = !record.models.empty() && record.gameWidth > 0;
    gScene = record;
}

// ---- The engine

struct EngineRun {
    benchmark::State* state = nullptr;
    int frame = 0;
    int openFrame = -1;
    int settledFrame = -1;  // the frame the scene's opening was seen over
    bool timing = false;
    uint64_t startCycles = 0;
    std::atomic<uint64_t> firstDrawnCycles{0};
    std::atomic<bool> watchPresents{false};
    uint64_t loopCycles = 0, renderCycles = 0;
    double waitSeconds = 0.0;
    double drainSeconds = 0.0;  // the render thread finishing each block's last frames
    int64_t loopBlocks = 0, renderBlocks = 0, frames = 0;
    std::string failure;
};
EngineRun* gEngineRun = nullptr;
bool (*gEngineRenderFrame)() = nullptr;

// Where the game update's heap blocks come from: the main thread's blocks between one engine step and the
// next are counted to the first, in timed frames (printed after the run when any step takes blocks).
struct StepBlocks {
    const char* callee = nullptr;
    int64_t blocks = 0;
};
std::vector<StepBlocks> gStepBlocks;
const char* gCurrentStep = nullptr;
int64_t gStepStartBlocks = 0;

void CountStepBlocks(void*, const char*, const char*, const char* callee, bool) {
    if (gEngineRun == nullptr || !gEngineRun->timing || !RenderThread::IsMainThread()) return;
    const int64_t now = vhbench::gThreadHeapBlocks;
    if (gCurrentStep != nullptr && now != gStepStartBlocks) {
        auto found = std::find_if(gStepBlocks.begin(), gStepBlocks.end(),
                                  [](const StepBlocks& s) { return s.callee == gCurrentStep; });
        if (found == gStepBlocks.end()) found = gStepBlocks.insert(gStepBlocks.end(), StepBlocks{gCurrentStep, 0});
        found->blocks += now - gStepStartBlocks;
    }
    gCurrentStep = callee;
    gStepStartBlocks = vhbench::gThreadHeapBlocks;
}

void NotingPresent() {
    RenderThreadServices::kDefaults.mpPresent();
    EngineRun& run = *gEngineRun;
    uint64_t none = 0;
    if (run.watchPresents.load()) run.firstDrawnCycles.compare_exchange_strong(none, TimeStamp::GetCycles());
}

bool TimedRenderFrame() {
    EngineRun& run = *gEngineRun;
    if (!run.timing) return gEngineRenderFrame();
    const uint64_t start = TimeStamp::GetCycles();
    const int64_t blocks = vhbench::gThreadHeapBlocks;
    const double wait = RenderThread::GetSubmitWaitSeconds();
    const bool drawn = gEngineRenderFrame();
    run.renderCycles += TimeStamp::GetCycles() - start;
    run.renderBlocks += vhbench::gThreadHeapBlocks - blocks;
    run.waitSeconds += RenderThread::GetSubmitWaitSeconds() - wait;
    return drawn;
}

double gEngineFrameSeconds = 0.0;  // the engine row's time per timed frame
// The plain program's frames interleaved with the engine's (defined with the plain program below).
double DrainEngine();
bool OpenInterleavedPlain();
void RunPlainBlock(int frames);
void CloseInterleavedPlain();

// The answer of a script expression that yields "true" or "false".
bool AskScript(const char* expression) {
    if (ScriptManager::GetState() == nullptr) return false;
    const std::vector<String> answer = ScriptManager::Execute(String(expression));
    return !answer.empty() && std::string(answer.front().c_str()) == "true";
}

int TimedLoop() {
    EngineRun& run = *gEngineRun;
    if (run.timing && !run.state->KeepRunning()) {
        run.timing = false;
        CloseInterleavedPlain();
        GameEngine_RequestQuit();
        return Application_SDL::RealEngine().loop();
    }
    const uint64_t start = TimeStamp::GetCycles();
    const int64_t blocks = vhbench::gThreadHeapBlocks;
    int result = Application_SDL::RealEngine().loop();
    // The engine's clock counts whole milliseconds: a pass of the loop that starts within the millisecond
    // the last one started in has no time step, and updates and draws nothing. In a timed frame (right
    // after a block's drain the render thread waits on nothing) such passes belong to the frame that follows.
    for (int spin = 0; run.timing && Metrics::mFrameTime <= 0.0f && !GameEngine::mbRequestedQuit && spin < 100000; ++spin)
        result = Application_SDL::RealEngine().loop();
    ++run.frame;
    if (run.timing) {
        run.loopCycles += TimeStamp::GetCycles() - start;
        run.loopBlocks += vhbench::gThreadHeapBlocks - blocks;
        ++run.frames;
        if (run.frames % kBlockFrames == 0) {
            // The block's frames count once they are presented; then the plain program draws as many.
            run.drainSeconds += DrainEngine();
            run.state->PauseTiming();
            RunPlainBlock(kBlockFrames);
            run.state->ResumeTiming();
        }
    } else if (run.openFrame < 0) {
        if (AskScript(kSceneOpen)) {
            run.openFrame = run.frame;
            run.watchPresents = true;
        }
        if (run.frame > 3000) {
            run.failure = "the demo's first scene never opened";
            GameEngine_RequestQuit();
        }
    } else if (run.settledFrame < 0) {
        if (AskScript(kOpeningOver)) run.settledFrame = run.frame;
        if (run.frame - run.openFrame > 6000) {
            run.failure = "the demo's opening never ended";
            GameEngine_RequestQuit();
        }
    } else if (run.frame - run.settledFrame >= kSettleFrames && !GameEngine::mbRequestedQuit) {
        RecordScene();
        if (!gScene.valid || !OpenInterleavedPlain()) {
            run.failure = "the plain program could not draw beside the engine";
            CloseInterleavedPlain();
            GameEngine_RequestQuit();
            return result;
        }
        run.timing = true;  // the next call's KeepRunning starts the first timed frame
    }
    return result;
}

// The shell's environment for one run: a scratch user folder, no sound device, the game folder as the resource
// folder.
struct ShellScratch {
    std::string folder;
    ShellScratch() {
        char path[] = "/tmp/vh_bench_demo_XXXXXX";
        if (mkdtemp(path) == nullptr) return;
        folder = path;
        setenv("HOME", (folder + "/home").c_str(), 1);
        setenv("XDG_DATA_HOME", (folder + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (folder + "/cache").c_str(), 1);
        for (const char* sub : {"/home", "/data", "/config", "/cache"}) std::filesystem::create_directories(folder + sub);
        setenv("VH_AUDIO_OUTPUT", "null", 0);
    }
    ~ShellScratch() {
        std::error_code error;
        if (!folder.empty()) std::filesystem::remove_all(folder, error);
    }
};

void BM_DemoFirstSceneFrame(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr || *std::getenv("DISPLAY") == 0)
        return state.SkipWithError("the shell needs an X server (DISPLAY)");
    ShellScratch scratch;
    const std::string cwd = std::filesystem::current_path().string();
    if (chdir(kGameFolder) != 0) return state.SkipWithError("no demo game folder");
    Apple_SetBundleResourceDirectory(kGameFolder);
    EngineRun run;
    run.state = &state;
    gEngineRun = &run;
    run.startCycles = TimeStamp::GetCycles();
    const float minFrameTime = Metrics::mMinFrameTime;
    Metrics::mMinFrameTime = 0.0f;  // no frame-rate cap: the frame takes what its work takes
    RenderThreadServices::sServices.mpPresent = &NotingPresent;
    gEngineRenderFrame = GameRender::spRenderFrame;
    GameRender::spRenderFrame = &TimedRenderFrame;
    GameEngine::mbRequestedQuit = false;
    Shell_InstallEngineServices();
    Application_SDL::sEngine = Application_SDL::RealEngine();
    Application_SDL::sEngine.loop = &TimedLoop;
    gStepBlocks.reserve(256);
    EngineSteps::SetObserver(&CountStepBlocks, nullptr);
    const int status = Application_SDL::Run();
    EngineSteps::SetObserver(nullptr, nullptr);
    Application_SDL::sEngine = Application_SDL::RealEngine();
    GameRender::spRenderFrame = gEngineRenderFrame;
    RenderThreadServices::sServices = RenderThreadServices::kDefaults;
    Metrics::mMinFrameTime = minFrameTime;
    gEngineRun = nullptr;
    if (chdir(cwd.c_str()) != 0) {}
    if (!run.failure.empty() || status != 0 || run.frames == 0)
        return state.SkipWithError(run.failure.empty() ? "the shell's run failed" : run.failure.c_str());

    const double seconds = TimeStamp::SecondsPerCycle();
    const double frames = double(run.frames);
    const double render = double(run.renderCycles) * seconds;
    gEngineFrameSeconds = (double(run.loopCycles) * seconds + run.drainSeconds) / frames;
    state.counters["update_ms"] = (double(run.loopCycles) * seconds - render) * 1e3 / frames;
    state.counters["submit_ms"] = (render - run.waitSeconds) * 1e3 / frames;
    state.counters["gpu_wait_ms"] = (run.waitSeconds + run.drainSeconds) * 1e3 / frames;
    state.counters["update_allocs_per_frame"] = double(run.loopBlocks - run.renderBlocks) / frames;
    state.counters["submit_allocs_per_frame"] = double(run.renderBlocks) / frames;
    const uint64_t drawn = run.firstDrawnCycles.load();
    state.counters["startup_ms"] = drawn > run.startCycles ? double(drawn - run.startCycles) * seconds * 1e3 : 0.0;
    state.counters["meshes"] = double(gScene.models.size());
    for (const StepBlocks& step : gStepBlocks)
        std::printf("  heap blocks per frame after the step %s: %.2f\n", step.callee, double(step.blocks) / frames);
    state.counters["game_width"] = double(gScene.gameWidth);
}
BENCHMARK(BM_DemoFirstSceneFrame)->Iterations(kTimedFrames)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- The plain program

struct PlainGL {
#define VH_PLAIN_GL(X)                                                                                            \
    X(void, Clear, (GLbitfield))                                                                                   \
    X(void, ClearColor, (GLfloat, GLfloat, GLfloat, GLfloat))                                                      \
    X(void, Enable, (GLenum))                                                                                      \
    X(void, Viewport, (GLint, GLint, GLsizei, GLsizei))                                                            \
    X(void, Scissor, (GLint, GLint, GLsizei, GLsizei))                                                             \
    X(void, GenTextures, (GLsizei, GLuint*))                                                                       \
    X(void, BindTexture, (GLenum, GLuint))                                                                         \
    X(void, TexImage2D, (GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*))              \
    X(void, TexParameteri, (GLenum, GLenum, GLint))                                                                \
    X(void, TexParameterf, (GLenum, GLenum, GLfloat))                                                              \
    X(void, GenerateMipmap, (GLenum))                                                                              \
    X(void, DrawElements, (GLenum, GLsizei, GLenum, const void*))                                                  \
    X(void, ReadPixels, (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))                                   \
    X(void, GenBuffers, (GLsizei, GLuint*))                                                                        \
    X(void, BindBuffer, (GLenum, GLuint))                                                                          \
    X(void, BufferData, (GLenum, GLsizeiptr, const void*, GLenum))                                                 \
    X(void, GenVertexArrays, (GLsizei, GLuint*))                                                                   \
    X(void, BindVertexArray, (GLuint))                                                                             \
    X(void, VertexAttribPointer, (GLuint, GLint, GLenum, GLboolean, GLsizei, const void*))                         \
    X(void, EnableVertexAttribArray, (GLuint))                                                                     \
    X(GLuint, CreateShader, (GLenum))                                                                              \
    X(void, ShaderSource, (GLuint, GLsizei, const GLchar* const*, const GLint*))                                   \
    X(void, CompileShader, (GLuint))                                                                               \
    X(GLuint, CreateProgram, ())                                                                                   \
    X(void, AttachShader, (GLuint, GLuint))                                                                        \
    X(void, BindAttribLocation, (GLuint, GLuint, const GLchar*))                                                   \
    X(void, LinkProgram, (GLuint))                                                                                 \
    X(void, GetProgramiv, (GLuint, GLenum, GLint*))                                                                \
    X(void, UseProgram, (GLuint))                                                                                  \
    X(GLint, GetUniformLocation, (GLuint, const GLchar*))                                                          \
    X(void, UniformMatrix4fv, (GLint, GLsizei, GLboolean, const GLfloat*))                                         \
    X(void, Uniform3f, (GLint, GLfloat, GLfloat, GLfloat))                                                         \
    X(void, Uniform1i, (GLint, GLint))                                                                             \
    X(void, Disable, (GLenum))                                                                                     \
    X(void, CullFace, (GLenum))                                                                                    \
    X(void, PolygonOffset, (GLfloat, GLfloat))                                                                     \
    X(void, ActiveTexture, (GLenum))                                                                               \
    X(void, TexParameterfv, (GLenum, GLenum, const GLfloat*))                                                      \
    X(void, GenFramebuffers, (GLsizei, GLuint*))                                                                   \
    X(void, BindFramebuffer, (GLenum, GLuint))                                                                     \
    X(void, FramebufferTexture2D, (GLenum, GLenum, GLenum, GLuint, GLint))                                         \
    X(void, DrawBuffer, (GLenum))                                                                                  \
    X(void, ReadBuffer, (GLenum))                                                                                  \
    X(void, DrawArrays, (GLenum, GLint, GLsizei))                                                                  \
    X(void, Uniform1f, (GLint, GLfloat))                                                                           \
    X(void, Uniform2f, (GLint, GLfloat, GLfloat))
#define VH_PLAIN_GL_MEMBER(ret, name, args) ret(APIENTRY* name) args = nullptr;
    VH_PLAIN_GL(VH_PLAIN_GL_MEMBER)
#define VH_PLAIN_GL_LOAD(ret, name, args) \
    name = reinterpret_cast<ret(APIENTRY*) args>(SDL_GL_GetProcAddress("gl" #name)); \
    if (name == nullptr) return false;
    bool Load() {
        VH_PLAIN_GL(VH_PLAIN_GL_LOAD)
        return true;
    }
};

// One batch: a glTF primitive's vertices (position, normal, texture coordinates) and indices in buffers of
// its own, its texture, and the world matrix of the agent it belongs to.
struct PlainBatch {
    GLuint vertexArray = 0;
    GLsizei indices = 0;
    GLuint texture = 0;
    bool castsShadow = false;
    Matrix4 worldViewProjection;
    Matrix4 world;
};

// The world-space box around the shadow casters' vertices (the sun's map covers it).
struct CasterBounds {
    Vector3 low{1e30f, 1e30f, 1e30f}, high{-1e30f, -1e30f, -1e30f};
    void Add(const Matrix4& world, const float* p) {
        for (int i = 0; i < 3; ++i) {
            const float v = p[0] * world.m[0][i] + p[1] * world.m[1][i] + p[2] * world.m[2][i] + world.m[3][i];
            (&low.x)[i] = std::min((&low.x)[i], v);
            (&high.x)[i] = std::max((&high.x)[i], v);
        }
    }
    bool Empty() const { return low.x > high.x; }
};

const uint8_t* AccessorData(const tinygltf::Model& model, int index, size_t& count, size_t& stride) {
    const tinygltf::Accessor& accessor = model.accessors[size_t(index)];
    const tinygltf::BufferView& view = model.bufferViews[size_t(accessor.bufferView)];
    count = accessor.count;
    stride = size_t(accessor.ByteStride(view));
    return model.buffers[size_t(view.buffer)].data.data() + view.byteOffset + accessor.byteOffset;
}

bool SkipImages(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int, void*) {
    return true;
}

GLuint LoadTexture(PlainGL& gl, const std::string& path, float anisotropy) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return 0;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> texels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, texels.data(), 0, nullptr)) return 0;
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(image.width), GLsizei(image.height), 0, GL_RGBA,
                  GL_UNSIGNED_BYTE, texels.data());
    gl.GenerateMipmap(GL_TEXTURE_2D);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (anisotropy > 1.0f) gl.TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    return texture;
}

// Uploads every primitive of the model, once.
void LoadModel(PlainGL& gl, const PlacedModel& placed, const Matrix4& viewProjection, float anisotropy,
               std::vector<PlainBatch>& batches, CasterBounds& casters) {
    tinygltf::TinyGLTF loader;
    loader.SetImageLoader(&SkipImages, nullptr);
    tinygltf::Model model;
    std::string error, warning;
    const std::string path = ModelPath(placed.model);
    const bool binary = std::filesystem::path(path).extension() == ".glb";
    if (!(binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                 : loader.LoadASCIIFromFile(&model, &error, &warning, path)))
        return;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    std::vector<GLuint> textures(model.textures.size(), 0);
    for (size_t t = 0; t < model.textures.size(); ++t) {
        const int source = model.textures[t].source;
        if (source >= 0) textures[t] = LoadTexture(gl, folder + "/" + model.images[size_t(source)].uri, anisotropy);
    }
    for (const tinygltf::Mesh& mesh : model.meshes)
        for (const tinygltf::Primitive& primitive : mesh.primitives) {
            const auto position = primitive.attributes.find("POSITION");
            const auto normal = primitive.attributes.find("NORMAL");
            const auto uv = primitive.attributes.find("TEXCOORD_0");
            if (position == primitive.attributes.end() || primitive.indices < 0) continue;
            size_t count = 0, stride = 0, normalCount = 0, normalStride = 0, uvCount = 0, uvStride = 0;
            const uint8_t* positions = AccessorData(model, position->second, count, stride);
            const uint8_t* normals = normal != primitive.attributes.end()
                                         ? AccessorData(model, normal->second, normalCount, normalStride)
                                         : nullptr;
            const uint8_t* uvs =
                uv != primitive.attributes.end() ? AccessorData(model, uv->second, uvCount, uvStride) : nullptr;
            std::vector<float> vertices;
            vertices.reserve(count * 8);
            for (size_t i = 0; i < count; ++i) {
                float v[8] = {0, 0, 0, 0, 1, 0, 0, 0};
                std::memcpy(v, positions + i * stride, 12);
                if (normals != nullptr && i < normalCount) std::memcpy(v + 3, normals + i * normalStride, 12);
                if (uvs != nullptr && i < uvCount) std::memcpy(v + 6, uvs + i * uvStride, 8);
                if (placed.castsShadow) casters.Add(placed.world, v);
                vertices.insert(vertices.end(), v, v + 8);
            }
            size_t indexCount = 0, indexStride = 0;
            const uint8_t* indexBytes = AccessorData(model, primitive.indices, indexCount, indexStride);
            const int indexType = model.accessors[size_t(primitive.indices)].componentType;
            std::vector<uint32_t> indices(indexCount);
            for (size_t i = 0; i < indexCount; ++i) {
                if (indexType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) std::memcpy(&indices[i], indexBytes + i * indexStride, 4);
                else if (indexType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
                    uint16_t value;
                    std::memcpy(&value, indexBytes + i * indexStride, 2);
                    indices[i] = value;
                } else {
                    indices[i] = indexBytes[i * indexStride];
                }
            }
            PlainBatch batch;
            gl.GenVertexArrays(1, &batch.vertexArray);
            gl.BindVertexArray(batch.vertexArray);
            GLuint buffers[2];
            gl.GenBuffers(2, buffers);
            gl.BindBuffer(GL_ARRAY_BUFFER, buffers[0]);
            gl.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * 4), vertices.data(), GL_STATIC_DRAW);
            gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
            gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 4), indices.data(), GL_STATIC_DRAW);
            for (GLuint a = 0; a < 3; ++a) {
                static const GLint sizes[3] = {3, 3, 2};
                static const size_t offsets[3] = {0, 12, 24};
                gl.EnableVertexAttribArray(a);
                gl.VertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, 32, reinterpret_cast<const void*>(offsets[a]));
            }
            gl.BindVertexArray(0);
            batch.indices = GLsizei(indices.size());
            if (primitive.material >= 0) {
                const int texture = model.materials[size_t(primitive.material)].pbrMetallicRoughness.baseColorTexture.index;
                if (texture >= 0) batch.texture = textures[size_t(texture)];
            }
            batch.world = placed.world;
            batch.castsShadow = placed.castsShadow;
            batch.worldViewProjection = placed.world * viewProjection;
            batches.push_back(batch);
        }
}

// The lit shader: the lamp's point light, darkened where the sun's shadow map says a caster lies between the
// pixel and the sun (one hardware-compare lookup; the map's border and a receiver past its far side are lit).
const char* const kVertexShader = R"(#version 130
in vec3 aPosition; in vec3 aNormal; in vec2 aUV;
uniform mat4 uWorldViewProjection; uniform mat4 uWorld; uniform mat4 uShadowTexture;
out vec3 vWorld; out vec3 vNormal; out vec2 vUV; out vec3 vShadow;
void main() {
    vWorld = (uWorld * vec4(aPosition, 1.0)).xyz;
    vNormal = (uWorld * vec4(aNormal, 0.0)).xyz;
    vUV = aUV;
    vShadow = (uShadowTexture * vec4(vWorld, 1.0)).xyz;
    gl_Position = uWorldViewProjection * vec4(aPosition, 1.0);
})";
const char* const kFragmentShader = R"(#version 130
in vec3 vWorld; in vec3 vNormal; in vec2 vUV; in vec3 vShadow;
uniform sampler2D uTexture; uniform sampler2DShadow uShadowMap; uniform vec3 uLight;
out vec4 oColor;
void main() {
    vec3 toLight = uLight - vWorld;
    float lit = max(dot(normalize(vNormal), normalize(toLight)), 0.0) / (1.0 + 0.05 * dot(toLight, toLight));
    float sunlit = texture(uShadowMap, vec3(vShadow.xy, min(vShadow.z, 1.0)));
    oColor = vec4(texture(uTexture, vUV).rgb * (0.2 + lit) * (0.5 + 0.5 * sunlit), 1.0);
})";
// The shadow map's pass: depth only.
const char* const kDepthVertexShader = R"(#version 130
in vec3 aPosition;
uniform mat4 uShadowClip; uniform mat4 uWorld;
void main() {
    gl_Position = uShadowClip * (uWorld * vec4(aPosition, 1.0));
})";
const char* const kDepthFragmentShader = R"(#version 130
void main() {})";

// The post effects as a user would write them for the same picture as the engine's: one full-screen triangle
// per pass. The glow: the scene colour above the bloom threshold times the bloom intensity, read once with
// filtering into a target of half the size; one 3 x 3 binomial blur of it into a quarter-size target (the
// level the engine's glow composite adds); the composite adds it to the scene colour. The smaller blur levels
// the engine's chain draws are read by nothing and left out, and so is the glow of meshes (none glows here).
// The anti-aliasing: the engine's filter, tap for tap, on the composited picture, into the game area.
const char* const kPostVertexShader = R"(#version 130
out vec2 vUV;
void main() {
    vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
    vUV = p * 0.5 + 0.5;
    gl_Position = vec4(p, 0.0, 1.0);
})";
const char* const kGlowPrepareShader = R"(#version 130
in vec2 vUV; uniform sampler2D uInput; uniform float uThreshold; uniform float uIntensity;
out vec4 oColor;
void main() {
    vec3 c = texture(uInput, vUV).rgb;
    oColor = vec4(max(c - vec3(uThreshold), vec3(0.0)) * uIntensity, 1.0);
})";
const char* const kGlowBlurShader = R"(#version 130
in vec2 vUV; uniform sampler2D uInput; uniform vec2 uTexel;
out vec4 oColor;
void main() {
    vec4 sum = vec4(0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x)
            sum += float((x == 0 ? 2 : 1) * (y == 0 ? 2 : 1)) * texture(uInput, vUV + vec2(float(x), float(y)) * uTexel);
    oColor = sum / 16.0;
})";
const char* const kCompositeShader = R"(#version 130
in vec2 vUV; uniform sampler2D uInput; uniform sampler2D uGlow;
out vec4 oColor;
void main() {
    vec4 c = texture(uInput, vUV);
    oColor = vec4(c.rgb + texture(uGlow, vUV).rgb, c.a);
})";
const char* const kAntialiasShader = R"(#version 130
in vec2 vUV; uniform sampler2D uInput; uniform vec2 uTexel;
out vec4 oColor;
float Luma(vec3 c) { return c.g * 1.9632 + c.r; }
void main() {
    vec2 t = uTexel, uv = vUV, h = 0.5 * t;
    vec4 rgbM = texture(uInput, uv);
    float lNW = Luma(texture(uInput, uv + vec2(-h.x, h.y)).rgb);
    float lNE = Luma(texture(uInput, uv + h).rgb);
    float lSW = Luma(texture(uInput, uv - h).rgb);
    float lSE = Luma(texture(uInput, uv + vec2(h.x, -h.y)).rgb);
    float lM = Luma(rgbM.rgb);
    float lMax = max(max(lNW, lNE), max(lSW, lSE));
    float lMin = min(min(lNW, lNE), min(lSW, lSE));
    if (max(lMax, lM) - min(lMin, lM) < max(0.0925, lMax * 0.125)) { oColor = rgbM; return; }
    float sw = lSW - lNE, se = lSE - lNW;
    vec2 dir = normalize(vec2(sw + se, sw - se) + vec2(1.0e-6, 0.0));
    vec3 a = 0.5 * (texture(uInput, uv - dir * h).rgb + texture(uInput, uv + dir * h).rgb);
    vec2 dir2 = clamp(dir / (min(abs(dir.x), abs(dir.y)) * 8.0 + 1.0e-6), -2.0, 2.0);
    vec3 b = 0.5 * a + 0.25 * (texture(uInput, uv - dir2 * t).rgb + texture(uInput, uv + dir2 * t).rgb);
    float lB = Luma(b);
    oColor = vec4(lB < lMin || lB > lMax ? a : b, rgbM.a);
})";

GLuint BuildProgram(PlainGL& gl, const char* vertexSource, const char* fragmentSource) {
    const GLuint vertex = gl.CreateShader(GL_VERTEX_SHADER);
    const GLuint fragment = gl.CreateShader(GL_FRAGMENT_SHADER);
    gl.ShaderSource(vertex, 1, &vertexSource, nullptr);
    gl.ShaderSource(fragment, 1, &fragmentSource, nullptr);
    gl.CompileShader(vertex);
    gl.CompileShader(fragment);
    const GLuint program = gl.CreateProgram();
    gl.AttachShader(program, vertex);
    gl.AttachShader(program, fragment);
    gl.BindAttribLocation(program, 0, "aPosition");
    gl.BindAttribLocation(program, 1, "aNormal");
    gl.BindAttribLocation(program, 2, "aUV");
    gl.LinkProgram(program);
    GLint linked = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked ? program : 0;
}

// The sun's shadow map: one square depth texture for all the casters, as large as the four 512-texel maps the
// engine draws for them at the demo's render quality put together.
constexpr int kShadowMapSize = 1024;

// The sun's orthographic view around the casters' box, as GL matrices (column-major): to clip space for the
// depth pass, and to the map's texture space and depth (less a small bias) for the lookup.
void SunMatrices(const Vector3& direction, const CasterBounds& casters, float clip[16], float texture[16]) {
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    const float f[3] = {length > 1e-6f ? direction.x / length : 0.0f, length > 1e-6f ? direction.y / length : -1.0f,
                        length > 1e-6f ? direction.z / length : 0.0f};
    const float up[3] = {std::fabs(f[1]) < 0.99f ? 0.0f : 1.0f, std::fabs(f[1]) < 0.99f ? 1.0f : 0.0f, 0.0f};
    float r[3] = {up[1] * f[2] - up[2] * f[1], up[2] * f[0] - up[0] * f[2], up[0] * f[1] - up[1] * f[0]};
    const float rl = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    for (float& c : r) c /= rl;
    const float u[3] = {f[1] * r[2] - f[2] * r[1], f[2] * r[0] - f[0] * r[2], f[0] * r[1] - f[1] * r[0]};
    const float* axes[3] = {r, u, f};
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (int corner = 0; corner < 8; ++corner) {
        const float p[3] = {corner & 1 ? casters.high.x : casters.low.x, corner & 2 ? casters.high.y : casters.low.y,
                            corner & 4 ? casters.high.z : casters.low.z};
        for (int a = 0; a < 3; ++a) {
            const float d = axes[a][0] * p[0] + axes[a][1] * p[1] + axes[a][2] * p[2];
            low[a] = std::min(low[a], d);
            high[a] = std::max(high[a], d);
        }
    }
    std::fill(clip, clip + 16, 0.0f);
    std::fill(texture, texture + 16, 0.0f);
    for (int a = 0; a < 3; ++a) {
        const float scale = 1.0f / std::max(high[a] - low[a], 1e-4f);
        for (int c = 0; c < 3; ++c) {
            clip[c * 4 + a] = 2.0f * axes[a][c] * scale;
            texture[c * 4 + a] = axes[a][c] * scale;
        }
        clip[12 + a] = -2.0f * low[a] * scale - 1.0f;
        texture[12 + a] = -low[a] * scale - (a == 2 ? 0.002f : 0.0f);
    }
    clip[15] = texture[15] = 1.0f;
}

// The plain program's state: its own GL context on a window, the programs, the batches uploaded once, the
// sun's shadow map.
struct PlainProgram {
    PlainGL gl;
    SDL_GLContext context = nullptr;
    GLuint program = 0;
    GLint worldViewProjection = -1;
    GLint world = -1;
    GLuint depthProgram = 0;
    GLint depthWorld = -1;
    GLuint shadowMap = 0, shadowFramebuffer = 0;
    // The post chain (when the engine draws post effects): the scene's colour and depth, the two glow levels,
    // the composited picture the anti-aliasing reads; a framebuffer for each target drawn into.
    struct Target {
        GLuint texture = 0, framebuffer = 0;
        int width = 0, height = 0;
    };
    Target sceneTarget, glowHalf, glowQuarter, composite;
    GLuint sceneDepth = 0, emptyVertexArray = 0;
    GLuint prepareProgram = 0, blurProgram = 0, compositeProgram = 0, antialiasProgram = 0;
    GLint blurTexel = -1, antialiasTexel = -1;
    int gameY = 0;
    float anisotropy = 1.0f;  // above 1: the textures' maximum anisotropy
    std::vector<PlainBatch> batches;

    bool PostEffects() const { return gScene.glow || gScene.antialias; }

    Target MakeTarget(int width, int height, GLint format, GLuint depth) {
        Target target;
        target.width = std::max(width, 1);
        target.height = std::max(height, 1);
        gl.GenTextures(1, &target.texture);
        gl.BindTexture(GL_TEXTURE_2D, target.texture);
        gl.TexImage2D(GL_TEXTURE_2D, 0, format, target.width, target.height, 0, GL_RGBA,
                      format == GL_RGBA16F ? GL_HALF_FLOAT : GL_UNSIGNED_BYTE, nullptr);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl.GenFramebuffers(1, &target.framebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
        if (depth != 0) gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        return target;
    }

    GLuint PostProgram(const char* fragment, GLint* texel) {
        const GLuint made = BuildProgram(gl, kPostVertexShader, fragment);
        if (made == 0) return 0;
        gl.UseProgram(made);
        gl.Uniform1i(gl.GetUniformLocation(made, "uInput"), 0);
        gl.Uniform1i(gl.GetUniformLocation(made, "uGlow"), 2);
        if (texel != nullptr) *texel = gl.GetUniformLocation(made, "uTexel");
        return made;
    }

    // The post chain's targets and programs; false when one cannot be made.
    bool OpenPostEffects() {
        const int w = gScene.gameWidth, h = gScene.gameHeight;
        gl.GenTextures(1, &sceneDepth);
        gl.BindTexture(GL_TEXTURE_2D, sceneDepth);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, w, h, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        const GLint colour = gScene.floatColour ? GL_RGBA16F : GL_RGBA8;
        sceneTarget = MakeTarget(w, h, colour, sceneDepth);
        if (gScene.glow) {
            glowHalf = MakeTarget(w / 2, h / 2, GL_RGBA8, 0);
            glowQuarter = MakeTarget(w / 4, h / 4, colour, 0);
            prepareProgram = PostProgram(kGlowPrepareShader, nullptr);
            gl.Uniform1f(gl.GetUniformLocation(prepareProgram, "uThreshold"), gScene.bloomThreshold);
            gl.Uniform1f(gl.GetUniformLocation(prepareProgram, "uIntensity"), gScene.bloomIntensity);
            blurProgram = PostProgram(kGlowBlurShader, &blurTexel);
            compositeProgram = PostProgram(kCompositeShader, nullptr);
            if (prepareProgram == 0 || blurProgram == 0 || compositeProgram == 0) return false;
        }
        if (gScene.antialias) {
            if (gScene.glow) composite = MakeTarget(w, h, GL_RGBA8, 0);
            antialiasProgram = PostProgram(kAntialiasShader, &antialiasTexel);
            if (antialiasProgram == 0) return false;
        }
        gl.GenVertexArrays(1, &emptyVertexArray);
        return true;
    }

    // One full-screen pass of `post` reading `input` (unit 0) into `target` (none: the game area on the window).
    void PostPass(GLuint post, GLuint input, const Target* target, GLint texel, float texelX, float texelY) {
        if (target != nullptr) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
            gl.Viewport(0, 0, target->width, target->height);
        } else {
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.Enable(GL_SCISSOR_TEST);
            gl.Viewport(gScene.gameX, gameY, gScene.gameWidth, gScene.gameHeight);
        }
        gl.UseProgram(post);
        if (texel >= 0) gl.Uniform2f(texel, texelX, texelY);
        gl.BindTexture(GL_TEXTURE_2D, input);
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
    }

    void DrawPostEffects() {
        gl.Disable(GL_DEPTH_TEST);
        gl.Disable(GL_CULL_FACE);
        gl.Disable(GL_SCISSOR_TEST);
        gl.BindVertexArray(emptyVertexArray);
        GLuint picture = sceneTarget.texture;
        if (gScene.glow) {
            PostPass(prepareProgram, sceneTarget.texture, &glowHalf, -1, 0.0f, 0.0f);
            PostPass(blurProgram, glowHalf.texture, &glowQuarter, blurTexel, 1.0f / float(glowQuarter.width),
                     1.0f / float(glowQuarter.height));
            gl.ActiveTexture(GL_TEXTURE2);
            gl.BindTexture(GL_TEXTURE_2D, glowQuarter.texture);
            gl.ActiveTexture(GL_TEXTURE0);
            PostPass(compositeProgram, sceneTarget.texture, gScene.antialias ? &composite : nullptr, -1, 0.0f, 0.0f);
            picture = composite.texture;
        }
        if (gScene.antialias)
            PostPass(antialiasProgram, picture, nullptr, antialiasTexel, 1.0f / float(gScene.gameWidth),
                     1.0f / float(gScene.gameHeight));
        gl.Enable(GL_DEPTH_TEST);
        gl.Enable(GL_CULL_FACE);
        gl.Enable(GL_SCISSOR_TEST);
    }

    // Creates the context on the window (current afterwards) and uploads everything; false without GL.
    bool Open(SDL_Window* window) {
        SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
        context = SDL_GL_CreateContext(window);
        if (context == nullptr || !gl.Load()) return false;
        SDL_GL_SetSwapInterval(0);
        program = BuildProgram(gl, kVertexShader, kFragmentShader);
        depthProgram = BuildProgram(gl, kDepthVertexShader, kDepthFragmentShader);
        const Matrix4 viewProjection = gScene.view * gScene.projection;
        CasterBounds casters;
        for (const PlacedModel& model : gScene.models)
            LoadModel(gl, model, viewProjection, anisotropy, batches, casters);
        if (casters.Empty()) casters.Add(Matrix4(), &gScene.cameraPosition.x);
        float shadowClip[16], shadowTexture[16];
        SunMatrices(gScene.sunDirection, casters, shadowClip, shadowTexture);

        // The map: a depth texture compared in hardware (1 where the pixel is nearer the sun than the map's
        // depth), its border lit; a framebuffer with only that depth attached.
        gl.GenTextures(1, &shadowMap);
        gl.ActiveTexture(GL_TEXTURE1);
        gl.BindTexture(GL_TEXTURE_2D, shadowMap);
        gl.TexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowMapSize, kShadowMapSize, 0, GL_DEPTH_COMPONENT,
                      GL_UNSIGNED_INT, nullptr);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        const GLfloat border[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        gl.TexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        gl.ActiveTexture(GL_TEXTURE0);
        gl.GenFramebuffers(1, &shadowFramebuffer);
        gl.BindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap, 0);
        gl.DrawBuffer(GL_NONE);
        gl.ReadBuffer(GL_NONE);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

        gl.UseProgram(depthProgram);
        depthWorld = gl.GetUniformLocation(depthProgram, "uWorld");
        gl.UniformMatrix4fv(gl.GetUniformLocation(depthProgram, "uShadowClip"), 1, GL_FALSE, shadowClip);
        gl.UseProgram(program);
        worldViewProjection = gl.GetUniformLocation(program, "uWorldViewProjection");
        world = gl.GetUniformLocation(program, "uWorld");
        gl.Uniform1i(gl.GetUniformLocation(program, "uTexture"), 0);
        gl.Uniform1i(gl.GetUniformLocation(program, "uShadowMap"), 1);
        gl.UniformMatrix4fv(gl.GetUniformLocation(program, "uShadowTexture"), 1, GL_FALSE, shadowTexture);
        const Vector3 light = gScene.cameraPosition + Vector3(0.0f, 1.5f, 1.0f);
        gl.Uniform3f(gl.GetUniformLocation(program, "uLight"), light.x, light.y, light.z);
        gl.Enable(GL_DEPTH_TEST);
        gl.Enable(GL_CULL_FACE);
        gl.Enable(GL_SCISSOR_TEST);
        gameY = gScene.deviceHeight - gScene.gameY - gScene.gameHeight;
        gl.Viewport(gScene.gameX, gameY, gScene.gameWidth, gScene.gameHeight);
        gl.Scissor(gScene.gameX, gameY, gScene.gameWidth, gScene.gameHeight);
        if (PostEffects() && !OpenPostEffects()) return false;
        gl.UseProgram(program);
        return program != 0 && depthProgram != 0;
    }

    void Draw(SDL_Window* window) {
        // The sun's shadow map: the casters' depth (every frame, as the engine redraws its maps).
        gl.BindFramebuffer(GL_FRAMEBUFFER, shadowFramebuffer);
        gl.Disable(GL_SCISSOR_TEST);
        gl.Viewport(0, 0, kShadowMapSize, kShadowMapSize);
        gl.Clear(GL_DEPTH_BUFFER_BIT);
        gl.Disable(GL_CULL_FACE);
        gl.Enable(GL_POLYGON_OFFSET_FILL);
        gl.PolygonOffset(1.5f, 2.0f);
        gl.UseProgram(depthProgram);
        for (const PlainBatch& batch : batches) {
            if (!batch.castsShadow) continue;
            gl.UniformMatrix4fv(depthWorld, 1, GL_FALSE, &batch.world.m[0][0]);
            gl.BindVertexArray(batch.vertexArray);
            gl.DrawElements(GL_TRIANGLES, batch.indices, GL_UNSIGNED_INT, nullptr);
        }
        gl.Disable(GL_POLYGON_OFFSET_FILL);
        gl.Enable(GL_CULL_FACE);
        // The scene: into the game area, or with post effects into the scene's own targets.
        if (PostEffects()) {
            gl.BindFramebuffer(GL_FRAMEBUFFER, sceneTarget.framebuffer);
            gl.Viewport(0, 0, sceneTarget.width, sceneTarget.height);
        } else {
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
            gl.Enable(GL_SCISSOR_TEST);
            gl.Viewport(gScene.gameX, gameY, gScene.gameWidth, gScene.gameHeight);
        }
        gl.UseProgram(program);

        gl.ClearColor(0.16f, 0.28f, 0.47f, 1.0f);
        gl.Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        for (const PlainBatch& batch : batches) {
            gl.UniformMatrix4fv(worldViewProjection, 1, GL_FALSE, &batch.worldViewProjection.m[0][0]);
            gl.UniformMatrix4fv(world, 1, GL_FALSE, &batch.world.m[0][0]);
            gl.BindTexture(GL_TEXTURE_2D, batch.texture);
            gl.BindVertexArray(batch.vertexArray);
            gl.DrawElements(GL_TRIANGLES, batch.indices, GL_UNSIGNED_INT, nullptr);
        }
        if (PostEffects()) DrawPostEffects();
        SDL_GL_SwapWindow(window);
    }

    void Close() {
        if (context != nullptr) SDL_GL_DeleteContext(context);
        context = nullptr;
        batches.clear();
    }
};

// The plain program's frames, interleaved with the engine's: after every block of engine frames (their
// render thread drained within the engine's time), as many plain frames on the engine's own window (same
// size, same visibility, same swap path and interval), drawn on the main thread by a context of their own
// while the engine's render thread holds nothing. A load that comes and goes on the machine then weighs on
// both sides alike.
// A second plain program samples its textures as the engine's materials ask for diffuse maps on this device
// (4x anisotropic filtering): the same picture's cost, shown beside the goal's baseline, not instead of it.
struct Interleave {
    PlainProgram plain;
    PlainProgram sameSampling;
    SDL_Window* window = nullptr;
    SDL_GLContext engineContext = nullptr;
    std::vector<double> plainFrameSeconds;
    std::vector<double> sameSamplingFrameSeconds;
};

Interleave gInterleave;

// Takes the engine's context from its render thread (every frame record back) onto the main thread.
double DrainEngine() {
    const uint64_t start = TimeStamp::GetCycles();
    RenderThread::FinishFrame();
    return double(TimeStamp::GetCycles() - start) * TimeStamp::SecondsPerCycle();
}

bool OpenInterleavedPlain() {
    Interleave& in = gInterleave;
    in = Interleave();
    in.plainFrameSeconds.reserve(kTimedFrames);
    in.sameSamplingFrameSeconds.reserve(kTimedFrames);
    DrainEngine();
    in.window = SDL_GL_GetCurrentWindow();
    in.engineContext = SDL_GL_GetCurrentContext();
    if (in.window == nullptr || in.engineContext == nullptr) return false;
    SDL_GL_SetSwapInterval(0);  // the engine's context: no wait for a display refresh, as the plain one
    in.sameSampling.anisotropy = 4.0f;
    const bool opened = in.plain.Open(in.window) && in.sameSampling.Open(in.window);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);  // the shell's setting, for a later reset
    if (opened) {
        // First use of the programs and textures, untimed.
        in.sameSampling.Draw(in.window);
        SDL_GL_MakeCurrent(in.window, in.plain.context);
        in.plain.Draw(in.window);
    }
    SDL_GL_MakeCurrent(in.window, in.engineContext);
    return opened;
}

void RunPlainBlock(int frames) {
    Interleave& in = gInterleave;
    for (PlainProgram* plain : {&in.plain, &in.sameSampling}) {
        std::vector<double>& times = plain == &in.plain ? in.plainFrameSeconds : in.sameSamplingFrameSeconds;
        SDL_GL_MakeCurrent(in.window, plain->context);
        for (int i = 0; i < frames; ++i) {
            const uint64_t start = TimeStamp::GetCycles();
            plain->Draw(in.window);
            times.push_back(double(TimeStamp::GetCycles() - start) * TimeStamp::SecondsPerCycle());
        }
    }
    SDL_GL_MakeCurrent(in.window, in.engineContext);
}

void CloseInterleavedPlain() {
    Interleave& in = gInterleave;
    if (in.plain.context == nullptr && in.sameSampling.context == nullptr) return;
    DrainEngine();
    in.plain.Close();
    in.sameSampling.Close();
    SDL_GL_MakeCurrent(in.window, in.engineContext);
}

// The plain frames' mean time over the engine's (above 1: the engine is faster).
double SpeedRatio(const std::vector<double>& plainFrames) {
    if (plainFrames.empty() || gEngineFrameSeconds <= 0.0) return 0.0;
    double sum = 0.0;
    for (double seconds : plainFrames) sum += seconds;
    return sum / double(plainFrames.size()) / gEngineFrameSeconds;
}

// Start-up (window, context, files and uploads to the first swap) and coverage are the plain program's own,
// in a window of its own; its frame times are the ones measured interleaved with the engine's.
void BM_PlainGLDemoFrame(benchmark::State& state) {
    if (!gScene.valid) return state.SkipWithError("the engine's row recorded no scene (run it first, same file)");
    if (gInterleave.plainFrameSeconds.size() < size_t(kTimedFrames))
        return state.SkipWithError("the engine's row measured no interleaved plain frames");
    const uint64_t start = TimeStamp::GetCycles();
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return state.SkipWithError("no video");
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("plain", 0, 0, gScene.deviceWidth, gScene.deviceHeight,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    PlainProgram plain;
    if (window == nullptr || !plain.Open(window)) {
        plain.Close();
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
        return state.SkipWithError("no GL context");
    }
    plain.Draw(window);
    const double startup = double(TimeStamp::GetCycles() - start) * TimeStamp::SecondsPerCycle();
    size_t frame = 0;
    for (auto _ : state) state.SetIterationTime(gInterleave.plainFrameSeconds[frame++ % gInterleave.plainFrameSeconds.size()]);

    // How much of the game area the meshes cover (not the clear colour), so a camera that looked away shows.
    std::vector<uint8_t> pixels(size_t(gScene.gameWidth) * size_t(gScene.gameHeight) * 4);
    plain.Draw(window);
    plain.gl.ReadPixels(gScene.gameX, plain.gameY, gScene.gameWidth, gScene.gameHeight, GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels.data());
    size_t covered = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        covered += (pixels[i] != 41 || pixels[i + 1] != 71 || pixels[i + 2] != 120) ? 1 : 0;
    state.counters["covered_share"] = double(covered) / double(pixels.size() / 4);
    state.counters["startup_ms"] = startup * 1e3;
    state.counters["batches"] = double(plain.batches.size());
    state.counters["engine_speed_ratio"] = SpeedRatio(gInterleave.plainFrameSeconds);
    plain.Close();
    SDL_DestroyWindow(window);
    SDL_Quit();
}
BENCHMARK(BM_PlainGLDemoFrame)->Iterations(kTimedFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

// The plain program with the engine's texture sampling (4x anisotropic where the device offers it), interleaved
// the same way: the same picture as the engine's, so the goal is measured against it. BM_PlainGLDemoFrame's
// trilinear frames draw a blurrier picture and are reported beside it (engine_speed_ratio).
void BM_PlainGLDemoFrameSameSampling(benchmark::State& state) {
    const std::vector<double>& frames = gInterleave.sameSamplingFrameSeconds;
    if (frames.size() < size_t(kTimedFrames))
        return state.SkipWithError("the engine's row measured no interleaved plain frames");
    size_t frame = 0;
    for (auto _ : state) state.SetIterationTime(frames[frame++ % frames.size()]);
    state.counters["engine_speed_ratio"] = SpeedRatio(frames);
}
BENCHMARK(BM_PlainGLDemoFrameSameSampling)->Iterations(kTimedFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

// The engine's row runs the shell once and interleaves the plain program's frames with its own; the plain
// rows report what it measured, so the rows run once each, in order.
VH_BENCH_RUN_ONCE_IN_ORDER();
VH_BENCH_RATIO("BM_DemoFirstSceneFrame/iterations:300/real_time",
               "BM_PlainGLDemoFrameSameSampling/iterations:300/manual_time", 0.5);
VH_BENCH_LIMIT("BM_DemoFirstSceneFrame", "update_allocs_per_frame", 0);

}  // namespace VH_BENCH_UNIT
