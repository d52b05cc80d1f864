#include <cstring>
#include <vector>

#include "SceneTestSupport.h"
#include "reflection/MetaOperations.h"
#include "resource/preload/PreloadPackage.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

namespace {

class SceneFileTest : public SceneFixture {
protected:
    void SetUp() override {
        SceneFixture::SetUp();
        MetaClassDescription_Typed<PreloadPackage::RuntimeDataScene>::GetMetaClassDescription();
    }

    // The whole file of a scene, as the scene writes it (both phases).
    static Ptr<DataStream> Write(Scene& scene) {
        MetaStream out;
        if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return nullptr;
        if (PerformMetaOperation(&scene, eMetaOpSerializeAsync, nullptr, &out) != eMetaOpResultSuccess) return nullptr;
        PerformMetaOperation(&scene, eMetaOpSerializeMain, nullptr, &out);
        return out.CloseAndDetachStream();
    }
    static std::vector<uint8_t> Bytes(const Ptr<DataStream>& file) {
        std::vector<uint8_t> bytes(file->GetSize());
        DataStreamOp op;
        op.mpBuffer = bytes.data();
        op.mSize = static_cast<uint32_t>(bytes.size());
        EXPECT_TRUE(file->Read(op));
        return bytes;
    }
    // The object part: the default section after the header and the version table.
    static std::vector<uint8_t> ObjectPart(const std::vector<uint8_t>& file) {
        uint32_t defaultSize = 0;
        int32_t versions = 0;
        std::memcpy(&defaultSize, file.data() + 4, 4);
        std::memcpy(&versions, file.data() + 16, 4);
        const size_t start = 20 + 12 * static_cast<size_t>(versions);
        return std::vector<uint8_t>(file.begin() + start, file.begin() + start + defaultSize);
    }
    // Reads a scene through both phases; the result of the stream phase.
    static MetaOpResult Read(const Ptr<DataStream>& file, Scene& scene) {
        MetaStream in;
        if (!in.Attach(file, eMetaStream_Read, MetaStreamParams())) return eMetaOpResultFailure;
        const MetaOpResult result = PerformMetaOperation(&scene, eMetaOpSerializeAsync, nullptr, &in);
        if (result == eMetaOpResultSuccess) PerformMetaOperation(&scene, eMetaOpSerializeMain, nullptr, &in);
        return result;
    }
    static std::vector<String> RecordNames(const Scene& scene) {
        std::vector<String> names;
        for (Scene::AgentInfo* info = scene.mAgentList.GetHead(); info != nullptr;
             info = LinkedList<Scene::AgentInfo, 0>::Next(info))
            names.push_back(info->mAgentName);
        return names;
    }
};

TEST_F(SceneFileTest, AnEmptySceneHasItsExactStoredFormAndReadsBack) {
    Scene scene;
    scene.mName = "s";
    scene.mTimeScale = 3.0f;
    Ptr<DataStream> file = Write(scene);
    ASSERT_TRUE(file);
    const std::vector<uint8_t> expected = {0x30, 9, 0, 0, 0, 1, 0, 0, 0, 's', 8, 0, 0, 0, 0, 0,
                                           0,    0, 8, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ObjectPart(Bytes(file)), expected);

    Scene read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_EQ(read.mName, String("s"));
    EXPECT_FALSE(read.mbHidden);
    EXPECT_EQ(read.mTimeScale, 1.0f);
    EXPECT_FALSE(read.mbActive);
    EXPECT_TRUE(read.mAgentList.IsEmpty());
    EXPECT_EQ(read.mAgentInfoSet.Find(Symbol("s").mCrc64), nullptr);
}

TEST_F(SceneFileTest, RecordsRoundTripTransientOnesAreDroppedAndTheFirstOfANameIsFound) {
    Scene scene;
    scene.mName = "room";
    scene.mbHidden = true;
    Handle<PropertySet> ghostClass = Cached("ghost_class.prop");
    SetOf(ghostClass)->SetKeyValue<bool>(Scene::kSceneTransientKey, true);
    struct Row {
        const char* mpName;
        int mTransient;  // -1: no key; 0/1: own key; 2: through the class parent
        float mMark;
    } rows[] = {{"Chair", 0, 1.0f}, {"Ghost", 1, 2.0f}, {"CHAIR", -1, 3.0f}, {"Shade", 2, 4.0f}, {"Lamp", -1, 5.0f}};
    for (const Row& row : rows) {
        auto* info = new Scene::AgentInfo();
        info->mAgentName = row.mpName;
        info->mAgentNameSymbol = Symbol(row.mpName);
        info->mAgentSceneProps.SetKeyValue<float>(Symbol("Mark"), row.mMark);
        if (row.mTransient == 0 || row.mTransient == 1)
            info->mAgentSceneProps.SetKeyValue<bool>(Scene::kSceneTransientKey, row.mTransient == 1);
        if (row.mTransient == 2) info->mAgentSceneProps.AddParent(ghostClass);
        scene.mAgentList.PushBack(info);
        if (scene.mAgentInfoSet.Find(info->mAgentNameSymbol.mCrc64) == nullptr) scene.mAgentInfoSet.Insert(*info);
    }
    Ptr<DataStream> file = Write(scene);
    ASSERT_TRUE(file);
    // Every record is written, the transient ones too.
    EXPECT_EQ(RecordNames(scene).size(), 5u);

    Scene read;
    ASSERT_EQ(Read(file, read), eMetaOpResultSuccess);
    EXPECT_TRUE(read.mbHidden);
    EXPECT_EQ(RecordNames(read), (std::vector<String>{"Chair", "CHAIR", "Lamp"}));
    Scene::AgentInfo* chair = read.FindAgentInfo(Symbol("chair"));
    ASSERT_NE(chair, nullptr);
    float mark = 0.0f;
    EXPECT_TRUE(chair->mAgentSceneProps.GetKeyValue<float>(Symbol("Mark"), mark));
    EXPECT_EQ(mark, 1.0f);
    EXPECT_EQ(chair->mAgentNameSymbol, Symbol("Chair"));
    EXPECT_FALSE(chair->mpAgent);
}

TEST_F(SceneFileTest, ReferencedScenesAreReadUnloadedWithOneLockEach) {
    Scene scene;
    scene.mName = "top";
    for (const char* name : {"a.scene", "b.scene"}) scene.mReferencedScenes.Push_Back(HandleLock<Scene>(String(name)));
    Ptr<DataStream> file = Write(scene);
    ASSERT_TRUE(file);
    HandleObjectInfo* a = scene.mReferencedScenes[0].GetHandleObjectInfo();
    HandleObjectInfo* b = scene.mReferencedScenes[1].GetHandleObjectInfo();
    Handle<Scene> holdA(a), holdB(b);
    const int lockA = a->mLockCount.load();
    const int lockB = b->mLockCount.load();
    {
        auto read = std::make_unique<Scene>();
        ASSERT_EQ(Read(file, *read), eMetaOpResultSuccess);
        ASSERT_EQ(read->mReferencedScenes.GetSize(), 2);
        EXPECT_EQ(read->mReferencedScenes[0].GetHandleObjectInfo(), a);
        EXPECT_EQ(read->mReferencedScenes[1].GetHandleObjectInfo(), b);
        EXPECT_EQ(a->mLockCount.load(), lockA + 1);
        EXPECT_EQ(b->mLockCount.load(), lockB + 1);
        EXPECT_FALSE(holdA.Loaded());
        EXPECT_FALSE(holdB.Loaded());
    }
    EXPECT_EQ(a->mLockCount.load(), lockA);
    EXPECT_EQ(b->mLockCount.load(), lockB);
}

TEST_F(SceneFileTest, TheRuntimeDataSceneIsABareNameBesideTheScene) {
    EXPECT_EQ(Scene::RDSNameFromSceneName("room"), String("room.preloadpackagerts"));
    EXPECT_EQ(Scene::RDSSymbolFromSceneSymbol(Symbol("ROOM")).mCrc64, 0xF5558A21991092EAull);
    EXPECT_EQ(Scene::RDSSymbolFromSceneSymbol(Symbol("ROOM")), Symbol("room.preloadpackagerts"));

    struct Case {
        const char* mpName;
        bool mbAttached;
    } cases[] = {{"room", true}, {"a:b", false}, {"up/room", false}, {"up\\room", false}, {"..room", false}};
    for (const Case& c : cases) {
        Scene scene;
        scene.mName = c.mpName;
        Ptr<DataStream> file = Write(scene);
        ASSERT_TRUE(file);
        Scene read;
        ASSERT_EQ(Read(file, read), eMetaOpResultSuccess) << c.mpName;
        EXPECT_EQ(!read.mhRuntimeDataScene.IsEmpty(), c.mbAttached) << c.mpName;
        if (c.mbAttached) {
            EXPECT_EQ(read.mhRuntimeDataScene.GetObjectName(), Symbol("room.preloadpackagerts"));
            EXPECT_FALSE(read.mhRuntimeDataScene.Loaded());
        }
    }
}

TEST_F(SceneFileTest, NameLengthAndSelfHandle) {
    Scene* scene = CachedScene("s");
    String name;
    EXPECT_EQ(PerformMetaOperation(scene, eMetaOpGetObjectName, nullptr, &name), eMetaOpResultSuccess);
    EXPECT_EQ(name, String("Scene: s"));
    float length = 0.0f;
    EXPECT_EQ(PerformMetaOperation(scene, eMetaOpGetLength, nullptr, &length), eMetaOpResultSuccess);
    EXPECT_EQ(length, 1.0f);
    String renamed("other.scene");
    EXPECT_EQ(PerformMetaOperation(scene, eMetaOpSetObjectName, nullptr, &renamed), eMetaOpResultSuccess);
    EXPECT_EQ(scene->mName, String("s"));
    EXPECT_EQ(scene->GetSceneHandle().GetHandleObjectInfo(), SceneHandle("s").GetHandleObjectInfo());
    EXPECT_EQ(Scene::ResolveScene(scene->GetSceneHandle()), scene);
    Scene loose;
    EXPECT_TRUE(loose.GetSceneHandle().IsEmpty());
}

TEST_F(SceneFileTest, DamagedRecordCountsAreRefused) {
    Scene scene;
    scene.mName = "s";
    std::vector<uint8_t> bytes = Bytes(Write(scene));
    const size_t count = bytes.size() - 4;  // the agent list's count is the file's last field
    for (int32_t bad : {-1, 1, 0x7fffffff}) {
        std::memcpy(bytes.data() + count, &bad, 4);
        Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol("bad"), bytes.data(), bytes.size());
        Scene read;
        EXPECT_NE(Read(file, read), eMetaOpResultSuccess) << bad;
        EXPECT_TRUE(read.mAgentList.IsEmpty());
    }
}

}  // namespace
