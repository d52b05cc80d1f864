// A lit mesh on the headless context: a unit cube written through the mesh file writer and read back by the
// engine's loader, drawn by its mesh object through the game render step (render quality 1 unless a test picks 0; the frame built
// and executed on the main thread) with the game's shader package, and a point light of the scene.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../tools/shaderpack/GameEffects.h"
#include "../../tools/shaderpack/ShaderPackWriter.h"
#include "../support/GamePackage.h"
#include "../../tools/vhpack/MaterialWriter.h"
#include "../scene/SceneTestSupport.h"
#include "effects/ZqMaterialInstance.h"
#include "../support/HeadlessGameRender.h"
#include "../render/GFXPlatformSupport.h"
#include "core/GameWindow.h"
#include "effects/ZqMaterialData.h"
#include "foundation/EngineConstants.h"
#include "foundation/math/Node.h"
#include "jobs/EventPool.h"
#include "jobs/JobScheduler.h"
#include "mesh/D3DMesh.h"
#include "mesh/Light.h"
#include "mesh/LightType.h"
#include "mesh/RenderMask.h"
#include "mesh/RenderObject_Mesh.h"
#include "reflection/MetaOperations.h"
#include "render/GameRender.h"
#include "render/RenderConfiguration.h"
#include "render/RenderDevice.h"
#include "render/RenderThread.h"
#include "render/RenderUtility.h"
#include "render/ZqEffectCache.h"
#include "render/ZqEffectCacheInternal.h"
#include "render/ZqEffectParameterBuffer.h"
#include "render/ZqMeshBuffer.h"
#include "render/ZqMeshVertexFormat.h"
#include "render/ZqRenderTargetManager.h"
#include "render/ZqTexture.h"
#include "render/shadow/RenderShadowMaps.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "stream/MetaStream.h"

namespace {

PropertySet* gPixelLightDefaults = nullptr;
void CopyPixelLightDefaults(const Ptr<ResourceConcreteLocation>&, const String&, const PropertySet& defaults) {
    if (gPixelLightDefaults != nullptr) *gPixelLightDefaults = defaults;
}

// The stored bytes of a box of half extents `half` around its origin (a unit cube by default; 24 vertices
// with outward normals, 12 triangles) of one batch naming "cube_material.prop".
std::vector<uint8_t> WriteCubeFile(const Vector3& half = Vector3(0.5f, 0.5f, 0.5f)) {
    D3DMesh mesh;
    mesh.mName = "cube.d3dmesh";
    ZqMeshData& d = mesh.mMeshData;
    d.mPropertyKeyBase = Symbol("cube");
    d.mVertexCount = 24;
    d.mVertexStreams.mWords[0] = 1u << 0 | 1u << 1;
    d.mBoundingBox = BoundingBox(-half, half);
    d.mBoundingSphere = Sphere(Vector3(0, 0, 0), half.Length());
    ZqMeshMaterial* material = d.mMaterials.Push_Back();
    material->mhMaterial = Symbol("cube_material.prop");
    material->mBaseMaterialName = Symbol("cube_material");
    ZqMeshLOD* lod = d.mLODs.Push_Back();
    lod->mVertexStreams = d.mVertexStreams;
    lod->mBoundingBox = d.mBoundingBox;
    lod->mBoundingSphere = d.mBoundingSphere;
    const ZqMeshBufferFormatEntry layout[] = {{eGFXPlatformVertexFormat_Float3, eGFXPlatformAttribute_Position, 0},
                                              {eGFXPlatformVertexFormat_Float3, eGFXPlatformAttribute_Normal, 0}};
    Ptr<ZqMeshVertexState> state = new ZqMeshVertexState();
    ZqMeshBuffer* vertices = ZqMeshUtil::CreateVertexBuffer(*state, 24, layout, 2, eGFXPlatformUsage_Static,
                                                            eGFXPlatformVertexFrequency_Vertex, nullptr);
    state->mpIndexBuffer = ZqMeshUtil::CreateIndexBuffer(36, eGFXPlatformIndexFormat_U16, eGFXPlatformUsage_Static);
    auto* v = static_cast<float*>(ZqMeshUtil::AllocateBuffer(*vertices));
    auto* index = static_cast<uint16_t*>(ZqMeshUtil::AllocateBuffer(*state->mpIndexBuffer));
    for (int face = 0; face < 6; ++face) {
        const int axis = face / 2;
        const float sign = face % 2 == 0 ? -1.0f : 1.0f;
        const int u = (axis + 1) % 3, w = (axis + 2) % 3;
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        for (int c = 0; c < 4; ++c) {
            float* at = v + (face * 4 + c) * 6;
            const float extent[3] = {half.x, half.y, half.z};
            at[axis] = extent[axis] * sign;
            at[u] = corners[c][0] * 2.0f * extent[u];
            at[w] = corners[c][1] * 2.0f * extent[w];
            at[3] = at[4] = at[5] = 0.0f;
            at[3 + axis] = sign;
        }
        const uint16_t base = uint16_t(face * 4);
        const uint16_t order[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) index[face * 6 + k] = uint16_t(base + (sign > 0 ? order[k] : order[5 - k]));
    }
    ZqMeshBatch* batch = lod->mBatches.Push_Back();
    batch->mBoundingBox = d.mBoundingBox;
    batch->mBoundingSphere = d.mBoundingSphere;
    batch->mMinVertIndex = 0;
    batch->mMaxVertIndex = 23;
    batch->mNumPrimitives = 12;
    batch->mMaterialIndex = 0;
    d.mVertexStates.Push_Back(state);

    std::vector<uint8_t> bytes;
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return bytes;
    if (PerformMetaOperation(&mesh, eMetaOpSerializeAsync, nullptr, &out) != eMetaOpResultSuccess) return bytes;
    PerformMetaOperation(&mesh, eMetaOpSerializeMain, nullptr, &out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file) return bytes;
    bytes.resize(file->GetSize());
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!file->Read(op)) bytes.clear();
    return bytes;
}

class MeshPixels : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        mRender.Start();
        if (!mRender.Started()) return;

        mpScene = MakeScene("Room");
        // The camera at the origin looking along +z.
        mCameraAgent = Ptr<Agent>(new Agent(String("Cam")));
        mCameraAgent->mpNode = Node::Allocate();
        mCamera.mpAgent = mCameraAgent;
        mCamera.SetHFOV(60.0f);
        mCamera.SetAspectRatio(1.0f);
        mCamera.SetNearClip(0.5f);
        mCamera.SetFarClip(100.0f);
        mpScene->mpCachedViewCamera = &mCamera;

        // The light module's defaults, then one point light agent.
        mLightModule = ModuleSet(kLightPropName);
        const AgentModules::GeneratePropsFunction saved = AgentModules::spGenerateProps;
        AgentModules::spGenerateProps = &CopyPixelLightDefaults;
        gPixelLightDefaults = SetOf(mLightModule);
        Light::CreateModuleProps(nullptr);
        gPixelLightDefaults = nullptr;
        AgentModules::spGenerateProps = saved;
        InitializeAgentModules();
        Handle<PropertySet> lampKind = Cached("lamp_kind.prop");
        SetOf(lampKind)->AddParent(mLightModule);
        mLamp = mpScene->CreateAgent("Lamp", lampKind);
        PropertySet* lamp = mLamp->GetAgentProps();
        lamp->SetKeyValue<Color>(Symbol("Light Color"), Color(1, 1, 1, 1));
        lamp->SetKeyValue<float>(Symbol("Light Min Distance"), 1.0f);
        lamp->SetKeyValue<float>(Symbol("Light Max Distance"), 10.0f);
        PropertySet::UpdatePropertyChanges();

        // The cube's material as the tools write it: one opaque main pass, no texture.
        const MetaClassDescription* setType = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
        mMaterial = Handle<PropertySet>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("cube_material.prop")), setType->New(), setType));
        vhpack::MakeMaterial("cube_material", "cube_white.d3dtx", *mMaterial.GetObject());
        // Its diffuse texture: one white texel.
        const MetaClassDescription* textureType = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
        auto* white = static_cast<ZqTexture*>(textureType->New());
        {
            ZqTextureBase::CreateParams create;
            create.mSurfaceFormat = eSurface_ARGB8;
            create.mWidth = create.mHeight = 1;
            create.mNumMipLevels = 1;
            ASSERT_TRUE(white->CreateTexture(create));
            ZqTextureBase::LockParams lockParams;
            lockParams.mbWriteAccess = true;
            ZqTextureBase::LockContext lock;
            auto* texel = static_cast<uint32_t*>(white->Lock(lock, lockParams));
            ASSERT_NE(texel, nullptr);
            *texel = 0xFFFFFFFFu;
            white->Unlock(lock);
            white->mSamplerState.mData = 0x11;  // repeat, unfiltered: one level is complete
        }
        mWhite = Handle<ZqTexture>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("cube_white.d3dtx")), white, textureType));

        // The cube read back from its file, 4 units in front of the camera.
        mMeshFile = WriteCubeFile();  // kept: its buffers are read by jobs
        const Handle<D3DMesh> handle = ReadMesh(mMeshFile, "cube.d3dmesh");
        ASSERT_TRUE(handle.GetObject() != nullptr);
        mCube = mpScene->CreateAgent("Cube", Cached("cube_kind.prop"));
        Node* node = mCube->GetNode();
        node->mLocalXform.mTrans = Vector3(0.0f, 0.0f, 4.0f);
        node->Invalidate();
        mpObject = new RenderObject_Mesh(Ptr<Scene>(mpScene));
        mpObject->SetAgent(mCube);
        mpObject->mhMesh = handle;
        mpObject->mbPreparedToDraw = false;
    }
    void TearDown() override {
        if (mRender.Started()) {
            delete mpObject;
            mCube = nullptr;
            mLamp = nullptr;
            mpScene->mpCachedViewCamera = nullptr;
            mCamera.mpAgent = nullptr;
            mCameraAgent = nullptr;
            mRender.StopRender();
        }
        SceneFixture::TearDown();
        mRender.StopDevice(true);
    }

    // The mesh of a file's bytes (kept by the caller while the test runs), cached under `name`.
    Handle<D3DMesh> ReadMesh(const std::vector<uint8_t>& bytes, const char* name) {
        if (bytes.empty()) return Handle<D3DMesh>();
        const MetaClassDescription* meshType = MetaClassDescription_Typed<D3DMesh>::GetMetaClassDescription();
        auto* mesh = static_cast<D3DMesh*>(meshType->New());
        MetaStream in;
        Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol(name), const_cast<uint8_t*>(bytes.data()),
                                                                     bytes.size());
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams()) ||
            PerformMetaOperation(mesh, eMetaOpSerializeAsync, nullptr, &in) != eMetaOpResultSuccess ||
            PerformMetaOperation(mesh, eMetaOpSerializeMain, nullptr, &in) != eMetaOpResultSuccess) {
            meshType->Delete(mesh);
            return Handle<D3DMesh>();
        }
        mesh->mName = name;
        mesh->InitializePropertySet();
        return Handle<D3DMesh>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol(name), ResourceAddress::kCache), mesh, meshType));
    }

    void MoveLamp(const Vector3& at) {
        Node* node = mLamp->GetNode();
        node->mLocalXform.mTrans = at;
        node->Invalidate();
    }
    // Draws a few frames (buffers and programs made by jobs arrive within them); the last frame's pixel at
    // (x, y).
    GLTestColor Frame(int x, int y) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(GameRender::RenderFrame());
            RenderThread::FinishFrame();
        }
        const std::vector<uint8_t> p = ReadGLPixels(x, y, 1, 1);
        return {p[0], p[1], p[2], p[3]};
    }

    testsupport::HeadlessGameRender mRender;
    std::vector<uint8_t> mMeshFile;
    Scene* mpScene = nullptr;
    Ptr<Agent> mCameraAgent, mLamp, mCube;
    Camera mCamera;
    Handle<PropertySet> mLightModule, mMaterial;
    Handle<ZqTexture> mWhite;
    RenderObject_Mesh* mpObject = nullptr;
};

// The cube's face toward the camera: brighter lit from the front than with the light off (by at least 60 in
// each channel: without ambient light the face is black, and the light adds about 0.94 of white 1.5 units
// away), and darker again with the light behind the cube; the corner keeps the clear colour within 2 per
// channel throughout.
TEST_F(MeshPixels, APointLightInFrontBrightensTheCubeAndBehindItDoesNot) {
    const int mid = GLTestContext::kWidth / 2;
    const GLTestColor clear = {40, 72, 120, 255};
    MoveLamp(Vector3(0.0f, 0.0f, 2.0f));
    mLamp->GetAgentProps()->SetKeyValue<bool>(Symbol("Light Turned On"), false);
    PropertySet::UpdatePropertyChanges();
    const GLTestColor off = Frame(mid, mid);
    EXPECT_TRUE(GLRectHasColor(0, 0, 2, 2, clear, 2));
    EXPECT_FALSE(off.r == clear.r && off.g == clear.g && off.b == clear.b) << "the cube was not drawn";

    mLamp->GetAgentProps()->SetKeyValue<bool>(Symbol("Light Turned On"), true);
    PropertySet::UpdatePropertyChanges();
    const GLTestColor front = Frame(mid, mid);
    EXPECT_TRUE(GLRectHasColor(0, 0, 2, 2, clear, 2));
    for (int c = 0; c < 3; ++c)
        EXPECT_GE(int((&front.r)[c]) - int((&off.r)[c]), 60)
            << "channel " << c << ": off " << int((&off.r)[c]) << ", lit " << int((&front.r)[c]);

    MoveLamp(Vector3(0.0f, 0.0f, 6.0f));
    const GLTestColor behind = Frame(mid, mid);
    EXPECT_TRUE(GLRectHasColor(0, 0, 2, 2, clear, 2));
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(int((&behind.r)[c]), int((&front.r)[c]) - 60) << "channel " << c;
}

// A material with a red specular colour and a high power, through the material instance, the lights buffer and
// the mesh program: the lamp between the camera and the cube puts a red highlight at the face's centre (red
// above green by at least 60 of 255, the diffuse light being grey) and next to none near the face's edge,
// about 0.4 units off it, where a power of 200 leaves about 3% of the highlight.
TEST_F(MeshPixels, AMaterialsSpecularColourAndPowerShapeTheHighlight) {
    vhpack::MaterialSpecular specular;
    specular.mColor[0] = 1.0f;
    specular.mPower = 200.0f;
    vhpack::MakeMaterial("cube_material", "cube_white.d3dtx", *mMaterial.GetObject(), &specular);
    mLamp->GetAgentProps()->SetKeyValue<Color>(Symbol("Light Color"), Color(0.4f, 0.4f, 0.4f, 1.0f));
    MoveLamp(Vector3(0.0f, 0.0f, 2.0f));
    PropertySet::UpdatePropertyChanges();
    const int mid = GLTestContext::kWidth / 2;
    const GLTestColor centre = Frame(mid, mid);
    EXPECT_GE(int(centre.r) - int(centre.g), 60) << int(centre.r) << " " << int(centre.g);
    EXPECT_NEAR(int(centre.g), int(centre.b), 2);
    // Near the face's right edge (the last pixels before the clear colour), about 0.4 units off the centre.
    int edge = mid;
    while (edge + 1 < GLTestContext::kWidth && ReadGLPixels(edge + 1, mid, 1, 1)[2] < 110) ++edge;
    ASSERT_GE(edge, mid + 6);
    const std::vector<uint8_t> p = ReadGLPixels(edge - 2, mid, 1, 1);
    EXPECT_LE(int(p[0]) - int(p[1]), 8) << int(p[0]) << " " << int(p[1]);
    EXPECT_GT(int(p[1]), 40) << "the face is lit there";
}

// "Render Mask Test" Set draws only where the stencil's mask bit is set. Nothing writes the mask here, so the
// cube testing it is hidden while a cube beside it without the test is drawn, at render quality 0 and at 1
// (where opaque depth-writing batches also write their shadow layer into the stencil).
TEST_F(MeshPixels, AMaskTestingCubeIsHiddenWhereNoMaskWasWrittenAtEitherQuality) {
    Ptr<Agent> plainAgent = mpScene->CreateAgent("Plain", Cached("plain_kind.prop"));
    plainAgent->GetNode()->mLocalXform.mTrans = Vector3(0.8f, 0.0f, 4.0f);
    plainAgent->GetNode()->Invalidate();
    std::unique_ptr<RenderObject_Mesh> plain(new RenderObject_Mesh(Ptr<Scene>(mpScene)));
    plain->SetAgent(plainAgent);
    plain->mhMesh = mpObject->mhMesh;
    plain->mbPreparedToDraw = false;
    mCube->GetNode()->mLocalXform.mTrans = Vector3(-0.8f, 0.0f, 4.0f);
    mCube->GetNode()->Invalidate();
    EnumRenderMaskTest set;
    set.mVal = 2;
    mpObject->SetMaskTest(set);
    MoveLamp(Vector3(0.0f, 0.0f, 2.0f));

    // Seen from the camera the cube on the agent's -x side is on the right: the cubes' centres fall 18 pixels
    // either side of the middle, each about 22 pixels wide.
    const int mid = GLTestContext::kHeight / 2;
    const int maskedX = GLTestContext::kWidth / 2 + 18, plainX = GLTestContext::kWidth / 2 - 18;
    const GLTestColor clear = {40, 72, 120, 255};
    for (RenderQualityType quality : {eRenderQuality_0, eRenderQuality_1}) {
        SCOPED_TRACE(testing::Message() << "quality " << int(quality));
        RenderConfiguration::SetQuality(quality);
        const GLTestColor drawn = Frame(plainX, mid);
        EXPECT_FALSE(drawn.r == clear.r && drawn.g == clear.g && drawn.b == clear.b) << "the plain cube was not drawn";
        EXPECT_TRUE(GLRectHasColor(maskedX - 2, mid - 2, 4, 4, clear, 2)) << "the masked cube was drawn";
    }
}

// On the post-effect path without an anti-aliasing program (the game's package has none: a copy brings the
// back buffer to the device), a mesh set to render after the post effects is tested against the scene's
// depth: a large box behind the cube shows around it but not through it (the middle keeps the cube's colour
// within 3 per channel).
TEST_F(MeshPixels, AMeshDrawnAfterThePostEffectsIsHiddenByNearerSceneGeometry) {
    mpScene->SetAfterEffectEnabled(true);
    MoveLamp(Vector3(0.0f, 0.0f, 2.0f));
    const int mid = GLTestContext::kWidth / 2;
    const GLTestColor clear = {40, 72, 120, 255};
    const GLTestColor alone = Frame(mid, mid);
    ASSERT_FALSE(alone.r == clear.r && alone.g == clear.g && alone.b == clear.b) << "the cube was not drawn";

    const std::vector<uint8_t> boxFile = WriteCubeFile(Vector3(1.5f, 1.5f, 0.5f));
    const Handle<D3DMesh> boxMesh = ReadMesh(boxFile, "box.d3dmesh");
    ASSERT_TRUE(boxMesh.GetObject() != nullptr);
    Ptr<Agent> boxAgent = mpScene->CreateAgent("Box", Cached("box_kind.prop"));
    boxAgent->GetNode()->mLocalXform.mTrans = Vector3(0.0f, 0.0f, 6.0f);
    boxAgent->GetNode()->Invalidate();
    std::unique_ptr<RenderObject_Mesh> box(new RenderObject_Mesh(Ptr<Scene>(mpScene)));
    box->SetAgent(boxAgent);
    box->mhMesh = boxMesh;
    box->mbPreparedToDraw = false;
    box->SetRenderAfterPostEffects(true);

    const GLTestColor front = Frame(mid, mid);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int((&front.r)[c]), int((&alone.r)[c]), 3) << "channel " << c << ": the box drew over the cube";
    // Beside the cube (about 11 pixels either side of the middle) the box shows.
    const std::vector<uint8_t> beside = ReadGLPixels(mid + 17, mid, 1, 1);
    EXPECT_FALSE(beside[0] == clear.r && beside[1] == clear.g && beside[2] == clear.b) << "the box was not drawn";
}

// The cube 1 unit above a floor, a point lamp over both and a "Directional shadows" light shining down (and
// a little away from the camera), drawn on the post-effect path that plans shadows, at both render
// qualities: at 1 the simple mode (shadows applied at half strength over the colour), at 0 the deferred one
// (the G-buffer lays depth, the shadows go to the occlusion target that the lit draws read, and the main
// colour passes through RGBM on its way to the device). The floor under the cube is darker than the floor
// beside it by at least 30 in each channel; with the cube casting no shadow the same point is lit again (at
// least 30 brighter), the floor beside the cube keeps its colour within 2, and a corner above the floor shows
// the clear colour within 2 (a main colour read without its RGBM decode doubles it here). Both qualities
// light the floor beside the cube alike, within 4.
TEST_F(MeshPixels, ADirectionalShadowLightDarkensTheFloorUnderTheCubeAtEitherQuality) {
    const std::vector<uint8_t> floorFile = WriteCubeFile(Vector3(4.0f, 0.05f, 5.0f));
    const Handle<D3DMesh> floorMesh = ReadMesh(floorFile, "floor.d3dmesh");
    ASSERT_TRUE(floorMesh.GetObject() != nullptr);
    Ptr<Agent> floorAgent = mpScene->CreateAgent("Floor", Cached("floor_kind.prop"));
    floorAgent->GetNode()->mLocalXform.mTrans = Vector3(0.0f, -1.55f, 6.0f);
    floorAgent->GetNode()->Invalidate();
    std::unique_ptr<RenderObject_Mesh> floor(new RenderObject_Mesh(Ptr<Scene>(mpScene)));
    floor->SetAgent(floorAgent);
    floor->mhMesh = floorMesh;
    floor->mbPreparedToDraw = false;
    mpScene->SetAfterEffectEnabled(true);  // the game render step plans shadows on this path only

    MoveLamp(Vector3(0.0f, 3.0f, 4.4f));
    PropertySet* lamp = mLamp->GetAgentProps();
    lamp->SetKeyValue<Color>(Symbol("Light Color"), Color(0.6f, 0.6f, 0.6f, 1.0f));
    lamp->SetKeyValue<float>(Symbol("Light Max Distance"), 20.0f);
    Handle<PropertySet> sunKind = Cached("sun_kind.prop");
    SetOf(sunKind)->AddParent(mLightModule);
    Ptr<Agent> sun = mpScene->CreateAgent("Sun", sunKind);
    // Forward (+z) turned about x towards -y: the light travels down and a quarter unit away per unit.
    Quaternion down(Vector3(1.0f, 0.0f, 0.0f), 1.3258f);
    if ((Vector3(0.0f, 0.0f, 1.0f) * down).y > 0.0f) down = Quaternion(Vector3(1.0f, 0.0f, 0.0f), -1.3258f);
    sun->GetNode()->mLocalXform.mRot = down;
    sun->GetNode()->mLocalXform.mTrans = Vector3(0.0f, 10.0f, 2.0f);
    sun->GetNode()->Invalidate();
    PropertySet* sunProps = sun->GetAgentProps();
    sunProps->SetKeyValue<Color>(Symbol("Light Color"), Color(0.4f, 0.4f, 0.4f, 1.0f));
    sunProps->SetKeyValue<LightType>(Symbol("Light Type"), LightType{RenderShadowMaps::kDirectionalShadows});
    PropertySet::UpdatePropertyChanges();

    // Floor points at view depth about 4.4: under the cube (its shadow spans depths 3.75 to 5), and 1.5 units
    // to its right.
    const int shadowX = GLTestContext::kWidth / 2, litX = GLTestContext::kWidth * 58 / 64;
    const int y = GLTestContext::kHeight * 5 / 64;
    auto channel = [](const GLTestColor& c, int i) { return int((&c.r)[i]); };
    auto pixel = [](int x, int at) {
        const std::vector<uint8_t> p = ReadGLPixels(x, at, 1, 1);
        return GLTestColor{p[0], p[1], p[2], p[3]};
    };
    const int clear[3] = {40, 72, 120};
    GLTestColor litAt[2] = {};
    for (RenderQualityType quality : {eRenderQuality_0, eRenderQuality_1}) {
        SCOPED_TRACE(testing::Message() << "quality " << int(quality));
        RenderConfiguration::SetQuality(quality);
        mpObject->SetCastShadow(true);
        const GLTestColor shaded = Frame(shadowX, y);
        const GLTestColor lit = pixel(litX, y);
        const GLTestColor corner = pixel(0, GLTestContext::kHeight - 1);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(channel(corner, c), clear[c], 2) << "channel " << c;
            EXPECT_GE(channel(lit, c) - channel(shaded, c), 30)
                << "channel " << c << ": shadowed " << channel(shaded, c) << ", lit " << channel(lit, c);
        }

        mpObject->SetCastShadow(false);
        const GLTestColor unshaded = Frame(shadowX, y);
        const GLTestColor litAgain = pixel(litX, y);
        for (int c = 0; c < 3; ++c) {
            EXPECT_GE(channel(unshaded, c) - channel(shaded, c), 30) << "channel " << c;
            EXPECT_NEAR(channel(litAgain, c), channel(lit, c), 2) << "channel " << c;
        }
        litAt[quality] = lit;
    }
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(channel(litAt[0], c), channel(litAt[1], c), 4) << "channel " << c;
}

// The scene's reflection cube map on a shiny white cube, the lamp off (without it and without ambient light
// the face is black): with "LightEnv Reflection Enabled" on the face towards the camera shows the map's green
// (green above red and blue by at least 100 of 255); with it off, or with the mesh's own "Render LightEnv
// Reflection Enable" off, the face stays as it is without a map, within 2 per channel.
TEST_F(MeshPixels, TheSceneReflectionMapShowsOnAShinyMeshOnlyWithTheReflectionSwitchedOn) {
    vhpack::MaterialSpecular specular;
    specular.mColor[0] = specular.mColor[1] = specular.mColor[2] = 1.0f;
    specular.mPower = 20.0f;
    vhpack::MakeMaterial("cube_material", "cube_white.d3dtx", *mMaterial.GetObject(), &specular);
    mLamp->GetAgentProps()->SetKeyValue<bool>(Symbol("Light Turned On"), false);
    PropertySet::UpdatePropertyChanges();

    // Every face of the map green, its RGBM scale a sixth: the reflection is about full green.
    const MetaClassDescription* textureType = MetaClassDescription_Typed<ZqTexture>::GetMetaClassDescription();
    auto* map = static_cast<ZqTexture*>(textureType->New());
    ZqTextureBase::CreateParams create;
    create.mTextureLayout = eTextureLayout_Cube;
    create.mSurfaceFormat = eSurface_ARGB8;
    create.mWidth = create.mHeight = 1;
    create.mNumMipLevels = 1;
    ASSERT_TRUE(map->CreateTexture(create));
    for (int face = 0; face < 6; ++face) {
        ZqTextureBase::LockParams lockParams;
        lockParams.mbWriteAccess = true;
        lockParams.mFaceIndex = face;
        ZqTextureBase::LockContext lock;
        auto* texel = static_cast<uint32_t*>(map->Lock(lock, lockParams));
        ASSERT_NE(texel, nullptr);
        *texel = 0x2A00FF00u;  // alpha 42, green 255
        map->Unlock(lock);
    }
    map->mSamplerState.mData = 0x11;
    const Handle<ZqTexture> mapHandle(HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("room_reflection.d3dtx")), map, textureType));
    mpScene->SetLightEnvReflectionTexture(mapHandle);
    mpScene->SetLightEnvReflectionTint(Color(1.0f, 1.0f, 1.0f, 1.0f));
    mpScene->SetLightEnvReflectiontIntensity(1.0f);
    mpObject->SetLightEnvReflectionIntensity(1.0f);
    mpObject->SetLightEnvReflectionEnable(true);

    const int mid = GLTestContext::kWidth / 2;
    auto channel = [](const GLTestColor& c, int i) { return int((&c.r)[i]); };
    mpScene->SetLightEnvReflectionEnabled(false);
    const GLTestColor off = Frame(mid, mid);
    mpScene->SetLightEnvReflectionEnabled(true);
    const GLTestColor on = Frame(mid, mid);
    EXPECT_GE(channel(on, 1) - channel(on, 0), 100) << channel(on, 0) << " " << channel(on, 1) << " " << channel(on, 2);
    EXPECT_GE(channel(on, 1) - channel(on, 2), 100);
    mpObject->SetLightEnvReflectionEnable(false);
    const GLTestColor meshOff = Frame(mid, mid);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(channel(meshOff, c), channel(off, c), 2) << "channel " << c;
        EXPECT_LE(channel(off, c), 40) << "channel " << c << ": the unlit face";
    }
}

}  // namespace
