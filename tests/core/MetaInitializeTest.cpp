#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "acting/PhonemeKeyAnimation.h"
#include "animation/AnimatedValueInterface.h"
#include "animation/Animation.h"
#include "animation/AnimationMixer.h"
#include "animation/LocomotionDB.h"
#include "chore/Chore.h"
#include "chore/ChoreResource.h"
#include "containers/List.h"
#include "core/GameEngineEntry.h"
#include "dialog/Dlg.h"
#include "dialog/DlgNodeChoices.h"
#include "font/Font.h"
#include "core/MetaInitialize.h"
#include "mesh/D3DMesh.h"
#include "particles/runtime/ParticleProperties.h"
#include "GameEngineTestSupport.h"
#include "../support/FreshProcess.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "render/ZqTexture.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/ResourceFinder.h"
#include "resource/ResourceLogicalLocation.h"
#include "scene/Agent.h"
#include "scene/EnumTonemapType.h"
#include "scene/LocationInfo.h"
#include "scene/Scene.h"
#include "skeleton/WalkBoxes.h"
#include "sound/SoundData.h"
#include "sound/SoundReverbDefinition.h"
#include "stream/Blowfish.h"
#include "../support/RemoveEntry.h"

using namespace enginetest;

namespace {

// The variable that tells a child run of this program what to do.
constexpr const char* kChildVariable = "VH_META_STARTUP_CHILD";

// The engine started as the shell starts it, on a clock of its own.
class MetaStartUpTest : public ::testing::Test {
protected:
    void SetUp() override {
        enginetest::PrepareShellStart(mClock);
    }
    void TearDown() override {
        enginetest::ShutdownShellStart();
    }
    void Start() { GameEngine_Start("", nullptr, nullptr, nullptr); }

    ManualClock mClock;
};

// Runs this program again, alone, on the disabled test MetaStartUpChild.DISABLED_<test> with `argument` in
// kChildVariable: a process in which no code has asked for any description yet.
bool RunInFreshProcess(const char* test, const std::string& argument, std::string& output) {
    const std::string name = std::string("MetaStartUpChild.DISABLED_") + test;
    return RunTestInFreshProcess(name.c_str(), kChildVariable, argument, output);
}

// A type name as a list spells it and as the type stores it, made comparable: no spaces, no comparator that is
// the key's own less-than, and the 32-bit unsigned long of the stored names as the unsigned int it is here.
std::string ComparableTypeName(const std::string& name) {
    std::string out;
    for (char c : name)
        if (c != ' ') out += c;
    for (const char* comparator : {",std::less<", ",less<"}) {
        for (size_t at = out.find(comparator); at != std::string::npos; at = out.find(comparator, at)) {
            size_t end = at + std::strlen(comparator);
            for (int depth = 1; end < out.size() && depth > 0; ++end)
                depth += out[end] == '<' ? 1 : out[end] == '>' ? -1 : 0;
            out.erase(at, end - at);
        }
    }
    const std::pair<const char*, const char*> spellings[] = {
        {"unsignedlonglong", "unsigned__int64"}, {"unsignedlong", "unsignedint"}};
    for (const auto& [from, to] : spellings)
        for (size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + std::strlen(to)))
            out.replace(at, std::strlen(from), to);
    return out;
}

TEST(MetaStartUpNames, ListAndStoredSpellingsCompareEqual) {
    const std::pair<const char*, const char*> same[] = {
        {"Map<String, Set<Symbol> >", "Map<String,Set<Symbol,less<Symbol>>,less<String>>"},
        {"Set<Color>", "Set<Color,std::less<Color>>"},
        {"Map<unsigned long, LanguageRes>", "Map<unsigned int,LanguageRes,less<unsigned int>>"},
        {"KeyframedValue<unsigned long long>", "KeyframedValue<unsigned __int64>"},
        {"Map<DlgObjID, int, DlgObjIDLess>", "Map<DlgObjID,int,DlgObjIDLess>"}};
    for (const auto& [listed, stored] : same) EXPECT_EQ(ComparableTypeName(listed), ComparableTypeName(stored)) << listed;
    EXPECT_NE(ComparableTypeName("Map<String, Set<Symbol> >"), ComparableTypeName("Set<Symbol>"));
}

// The committed tables hold each list's rows in order, the rows of types not built marked "(not built)".
TEST_F(MetaStartUpTest, RegistrationFollowsTheGoldenTables) {
    StepRecorder steps;
    Start();
    const char* sections[] = {"Meta::Initialize", "Meta::Initialize2", "Meta::Initialize3", "Meta::Initialize4"};
    std::string skipped;
    for (const char* section : sections) {
        const std::string table = std::string(section + std::strlen("Meta::")) + ".txt";
        const std::vector<std::string> rows = steps.Section(section);
        EXPECT_EQ(rows, LoadTable("Meta" + table)) << section;
        for (const std::string& row : rows)
            if (row.find(" (not built)") != std::string::npos) skipped += std::string("  ") + section + " " + row + "\n";
    }
    std::printf("Rows passed over, their types not built yet:\n%s", skipped.c_str());
    // Start-up goes on to the metrics right after the registration.
    const std::vector<std::string> startUp = steps.Callees("Initialize2");
    const auto at = std::find(startUp.begin(), startUp.end(), "Meta::Initialize");
    ASSERT_NE(at, startUp.end());
    ASSERT_NE(at + 1, startUp.end());
    EXPECT_EQ(*(at + 1), "Metrics::Initialize");
}

// A second start after a shutdown registers every row again, to the same descriptions.
TEST_F(MetaStartUpTest, ARestartRegistersTheSameTypesAgain) {
    // A first cycle lets go of the descriptions earlier tests of this program made on first use: the count
    // below is then what start-up itself registers.
    Start();
    GameEngine_Stop();
    Start();
    const int first = MetaClassDescription::GetDescriptionCount();
    const MetaClassDescription* extents = MetaClassDescription::FindMetaClassDescription(Symbol("Chore::EnumExtentsMode"));
    ASSERT_NE(extents, nullptr);
    GameEngine_Stop();
    EXPECT_FALSE(extents->IsInitialized());
    Start();
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(Symbol("Chore::EnumExtentsMode")), extents);
    EXPECT_GE(MetaClassDescription::GetDescriptionCount(), first);
}

// After start-up a mixer can be made for the mixed kinds of every folder and for every built handle type.
TEST_F(MetaStartUpTest, MixersAreMadeForTextsPhonemeKeysAndHandleTypes) {
    Start();
    const MetaClassDescription* types[] = {
        MetaClassDescription_Typed<String>::GetMetaClassDescription(),
        MetaClassDescription_Typed<PhonemeKey>::GetMetaClassDescription(),
        MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription(),
        MetaClassDescription_Typed<Handle<Scene>>::GetMetaClassDescription(),
        MetaClassDescription_Typed<Handle<PropertySet>>::GetMetaClassDescription(),
        MetaClassDescription_Typed<Handle<WalkBoxes>>::GetMetaClassDescription()};
    for (const MetaClassDescription* type : types) {
        Meta::CreateAnimMixerInfo info;
        EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOpCreateAnimMixer,
                                       &Meta::MetaOperation_CreateAnimMixer, &info),
                  eMetaOpResultSuccess)
            << type->mpTypeName;
        ASSERT_NE(info.mpMixer, nullptr) << type->mpTypeName;
        EXPECT_EQ(info.mpMixer->GetValueClassDescription(), type);
        delete info.mpMixer;
    }
    // Phoneme keys also have their computed value.
    ComputedValueCreateInfo created;
    ASSERT_EQ(PerformMetaOperation(nullptr, types[1], nullptr, eMetaOpCreateComputedValue,
                                   &Meta::MetaOperation_CreateComputedValue, &created),
              eMetaOpResultSuccess);
    ASSERT_NE(created.mpOutput, nullptr);
    EXPECT_EQ(static_cast<PhonemeKey*>(created.mpOutput->GetValue())->mPhoneme, PhonemeKey::kNeutralPhoneme.mPhoneme);
    delete created.mpOutput;
    // And locations, whose keyframed tracks the scene folder evaluates.
    ComputedValueCreateInfo location;
    ASSERT_EQ(PerformMetaOperation(nullptr, MetaClassDescription_Typed<LocationInfo>::GetMetaClassDescription(), nullptr,
                                   eMetaOpCreateComputedValue, &Meta::MetaOperation_CreateComputedValue, &location),
              eMetaOpResultSuccess);
    ASSERT_NE(location.mpOutput, nullptr);
    EXPECT_EQ(static_cast<ComputedValue<LocationInfo>*>(location.mpOutput->GetComputedValue())->mContribution, 0.0f);
    delete location.mpOutput;
}

TEST_F(MetaStartUpTest, EveryBuiltTypeIsFoundByHashAndNameInAFreshProcess) {
    std::string output;
    EXPECT_TRUE(RunInFreshProcess("FindsEveryBuiltType", "find", output)) << output;
}

// Every row that says it is built registers the type it names, and no row that says it is not built names a
// type start-up registered anyway (as a member of another, say): checked in a process that has asked for
// nothing else.
TEST_F(MetaStartUpTest, StartUpTablesMatchWhatIsRegisteredInAFreshProcess) {
    std::string output;
    EXPECT_TRUE(RunInFreshProcess("TablesMatchWhatIsRegistered", "tables", output)) << output;
}

// One kind of file per case, written here and loaded by a fresh process that has touched none of its
// types: the file's extension must select its type, and the stream must find the types it names by hash.
struct LoadCase {
    const char* mFileName;
    void (*mWrite)(const std::string& path);
};

// Writes `object` of `type` to `path` as a meta stream file.
void WriteResourceFile(const std::string& path, void* object, const MetaClassDescription* type) {
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    ASSERT_EQ(PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                   &out),
              eMetaOpResultSuccess);
    ASSERT_EQ(PerformMetaOperation(object, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                   &out),
              eMetaOpResultSuccess);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    ASSERT_TRUE(file);
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    ASSERT_TRUE(file->Read(op));
    std::ofstream written(path, std::ios::binary);
    written.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(written.good()) << path;
}

void WriteAnimation(const std::string& path) {
    Animation animation;
    WriteResourceFile(path, &animation, MetaClassDescription_Typed<Animation>::GetMetaClassDescription());
}

// The AnimationValueInterfaceBase part of a value object of `type`, reached through its base-class members.
AnimationValueInterfaceBase* ValueBase(void* object, const MetaClassDescription* type) {
    if (type == MetaClassDescription_Typed<AnimationValueInterfaceBase>::GetDescriptionAddress())
        return static_cast<AnimationValueInterfaceBase*>(object);
    for (const MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember)
        if ((m->mFlags & eMemberFlagBaseClass) != 0 && m->mpMemberType != nullptr)
            if (AnimationValueInterfaceBase* found = ValueBase(static_cast<char*>(object) + m->mOffset, m->mpMemberType))
                return found;
    return nullptr;
}

// An animation holding one value of every track type the value list registers, made through its description.
void WriteEveryValueTrack(const std::string& path) {
    Animation animation;
    int index = 0;
    for (const MetaStartupRow& row : MetaStartup::ValueTracks()) {
        if (row.mpRegister == nullptr) continue;
        const MetaClassDescription* type = row.mpRegister();
        AnimationValueInterfaceBase* value = ValueBase(type->New(), type);
        ASSERT_NE(value, nullptr) << row.mpName;
        value->mName = Symbol(("value" + std::to_string(index++)).c_str());
        animation.mValues.Push_Back(value);
    }
    WriteResourceFile(path, &animation, MetaClassDescription_Typed<Animation>::GetMetaClassDescription());
}

// A property set whose value's type only start-up registers in a process that never uses it.
void WriteProperties(const std::string& path) {
    PropertySet set;
    Chore::EnumExtentsMode mode;
    mode.mVal = 2;
    set.SetKeyValue(Symbol("extents"), mode);
    WritePropertyFile(path, set);
}

// Handle keys of an agent's properties: the key, the handle's type and its target's, and the resource named.
struct HandleKey {
    const char* mKey;
    MetaClassDescription* (*mpHandleType)();
    MetaClassDescription* (*mpType)();
    const char* mResource;
};
template <class T>
constexpr HandleKey KeyOf(const char* key, const char* resource) {
    return {key, &MetaClassDescription_Typed<Handle<T>>::GetMetaClassDescription,
            &MetaClassDescription_Typed<T>::GetMetaClassDescription, resource};
}
const HandleKey kHandleKeys[] = {
    KeyOf<D3DMesh>("mesh", "statue.d3dmesh"),
    KeyOf<ZqTexture>("texture", "marble.d3dtx"),
    KeyOf<Font>("font", "plaque.font"),
    KeyOf<ParticleProperties>("dust", "dust.particle"),
    KeyOf<SoundData>("voice", "hum.wav"),
    KeyOf<SoundReverbDefinition>("reverb", "hall.reverb"),
};

// A scene whose agent record holds a value of a type only start-up registers in the reading process.
void WriteScene(const std::string& path) {
    Scene scene;
    scene.mName = "town";
    auto* info = new Scene::AgentInfo();
    info->mAgentName = "Lamp";
    info->mAgentNameSymbol = Symbol("Lamp");
    EnumTonemapType tonemap;
    tonemap.mVal = EnumTonemapType::eTonemapType_Filmic;
    info->mAgentSceneProps.SetKeyValue(Symbol("tonemap"), tonemap);
    scene.mAgentList.PushBack(info);
    scene.mAgentInfoSet.Insert(*info);
    // A second agent holds handles to resources of types whose owners have only their descriptions so far.
    auto* statue = new Scene::AgentInfo();
    statue->mAgentName = "Statue";
    statue->mAgentNameSymbol = Symbol("Statue");
    for (const HandleKey& key : kHandleKeys) {
        HandleBase handle;
        handle.SetObject(ResourceAddress::FromDataName(String(key.mResource)), key.mpType());
        statue->mAgentSceneProps.SetKeyValueBlind(Symbol(key.mKey), &handle, key.mpHandleType(), true);
    }
    scene.mAgentList.PushBack(statue);
    scene.mAgentInfoSet.Insert(*statue);
    WriteResourceFile(path, &scene, MetaClassDescription_Typed<Scene>::GetMetaClassDescription());
}

// A chore with an agent and a resource whose control curve and properties only start-up registers.
void WriteChore(const std::string& path) {
    Chore chore;
    chore.mName = "duel.chore";
    chore.mLength = 3.0f;
    const int resource = chore.AddResource(Symbol("swing.anm"), nullptr, 0);
    chore.GetResource(resource)->mBlocks.Push_Back()->mEndTime = 3.0f;
    chore.GetResource(resource)->CreateKeyedControllValue<float>(ChoreResource::kValueTime, 1);
    Chore::EnumExtentsMode mode;
    mode.mVal = 1;
    chore.GetResource(resource)->mResourceProperties.SetKeyValue(Symbol("extents"), mode);
    chore.GetAgent(chore.AddAgent("Ann"))->AddChoreResource(resource);
    WriteResourceFile(path, &chore, MetaClassDescription_Typed<Chore>::GetMetaClassDescription());
}

// A dialog whose folder child leads to a choices node with one choice: node, child and choice kinds are
// found by the hashes the file stores.
void WriteDialog(const std::string& path) {
    Dlg dlg;
    dlg.mDlgObjID = DlgObjID("dlg");
    dlg.mName = "bridge.dlog";
    Ptr<DlgFolder> folder = dlg.CreateFolder(Symbol("F"), DlgObjID("F"), false);
    auto* head = new DlgFolderChild();
    head->mDlgObjID = DlgObjID("h");
    head->AssignLink(DlgObjID("A1"));
    ASSERT_TRUE(folder->AddChild(head));
    auto* choices = new DlgNodeChoices();
    choices->mDlgObjID = DlgObjID("A1");
    choices->mName = Symbol("A1");
    choices->mPrev = DlgObjID("h");
    choices->mFlags.mFlags = DlgNode::kPrevIsChainHead;
    auto* choice = new DlgChoice();
    choice->mDlgObjID = DlgObjID("c");
    ASSERT_TRUE(choices->mChoices.AddChild(choice));
    ASSERT_TRUE(dlg.AddNode(choices));
    WriteResourceFile(path, &dlg, MetaClassDescription_Typed<Dlg>::GetMetaClassDescription());
}

// Two animations, one of them turning as it starts, its time stamp above 32 bits.
void WriteLocomotion(const std::string& path) {
    LocomotionDB db;
    LocomotionDB::AnimationInfo& turn = db.maAnimInfoList[String("turn_start")];
    turn.mzName = "turn_start";
    turn.meCategory = LocomotionDB::AnimationInfo::Category_TurnAndStart;
    turn.mu64TimeStamp = 0x1234567890ull;
    turn.mfTurnAngle = 90.0f;
    turn.mbTurnRight = true;
    db.maAnimInfoList[String("idle")].mzName = "idle";
    WriteResourceFile(path, &db, MetaClassDescription_Typed<LocomotionDB>::GetMetaClassDescription());
}

const LoadCase kLoadCases[] = {
    {"walk.anm", &WriteAnimation},
    {"tracks.anm", &WriteEveryValueTrack},
    {"town.scene", &WriteScene},
    {"chore_settings.prop", &WriteProperties},
    {"duel.chore", &WriteChore},
    {"bridge.dlog", &WriteDialog},
    {"walk.ldb", &WriteLocomotion},
};

TEST_F(MetaStartUpTest, FilesOfEachKindLoadInAFreshProcess) {
    char folder[] = "/tmp/vh-metastartup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Start();
    for (const LoadCase& kind : kLoadCases) kind.mWrite(std::string(folder) + "/" + kind.mFileName);
    for (const LoadCase& kind : kLoadCases) {
        std::string output;
        EXPECT_TRUE(RunInFreshProcess("LoadsAFile", std::string(folder) + "/" + kind.mFileName, output))
            << kind.mFileName << "\n"
            << output;
    }
    nftw(folder, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// ---- The child runs: each starts the engine in a fresh process and checks one thing.

class MetaStartUpChild : public MetaStartUpTest {
protected:
    void SetUp() override {
        const char* argument = std::getenv(kChildVariable);
        if (argument == nullptr) GTEST_SKIP() << "runs only as a child of its parent test";
        mArgument = argument;
        MetaStartUpTest::SetUp();
    }
    std::string mArgument;
};

// Checks that `type` is found by its hash and by its name.
void ExpectFound(const MetaClassDescription* type, const char* listedAs) {
    ASSERT_NE(type, nullptr) << listedAs;
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(type->mHash), type) << listedAs;
    const String name = type->GetToolDescriptionName();
    EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(Symbol(name)), type) << listedAs;
    // A list names a plain type as the type names itself.
    if (std::strchr(listedAs, '<') == nullptr) {
        EXPECT_STREQ(name.c_str(), listedAs);
    }
}

TEST_F(MetaStartUpChild, DISABLED_FindsEveryBuiltType) {
    Start();
    // Types that no code of this process has asked for, found from data alone.
    for (const char* name : {"Chore::EnumExtentsMode", "AutoActStatus", "ClipResourceFilter", "PerAgentClipResourceFilter",
                             "MovieCaptureInfo", "NavCam::EnumMode", "Handle<Animation>", "EnumHTextAlignmentType",
                             "DialogItem::EnumPlaybackMode", "Handle<Scene>", "EnumTonemapType", "LogicGroup",
                             "LanguageResProxy", "KeyframedValue<float>"})
        EXPECT_NE(MetaClassDescription::FindMetaClassDescription(Symbol(name)), nullptr) << name;
    for (const char* extension : {"anm", "scene", "d3dmesh", "dlg", "font", "probe", "particle", "sprite", "ptable",
                                  "ambience", "reverb", "bussnapshot", "snapshotsuite", "style", "d3dtx", "wav"})
        EXPECT_NE(MetaClassDescription::FindMetaClassDescriptionByExtension(extension), nullptr) << extension;

    // Every description start-up made carries the hash of its internal name, whether the hash was taken while
    // compiling or from the name at run time.
    const int registered = MetaClassDescription::GetDescriptionCount();
    for (int i = 0; i < registered; ++i) {
        const MetaClassDescription* type = MetaClassDescription::GetDescriptionAt(i);
        EXPECT_EQ(type->mHash, Symbol(type->GetToolDescriptionName()).mCrc64) << type->mpTypeName;
    }

    // Asking every row again registers nothing new: start-up had registered them all.
    std::vector<std::span<const MetaStartupRow>> lists = {MetaStartup::TypeList(), MetaStartup::ValueTracks()};
    for (int group = 0; group < 4; ++group) lists.push_back(MetaStartup::Containers(group));
    for (std::span<const MetaStartupRow> list : lists)
        for (const MetaStartupRow& row : list)
            if (row.mpRegister != nullptr) ExpectFound(row.mpRegister(), row.mpName);
    for (const MetaStartupResourceRow& row : MetaStartup::ResourceTypes()) {
        if (row.mpRegister == nullptr) continue;
        const MetaClassDescription* type = row.mpRegister();
        ExpectFound(type, row.mpName);
        const std::string handleName = std::string("Handle<") + row.mpName + ">";
        const MetaClassDescription* handle = MetaClassDescription::FindMetaClassDescription(Symbol(handleName.c_str()));
        ExpectFound(handle, handleName.c_str());
        if (handle != nullptr) {
            EXPECT_EQ(handle->mClassFlags.load() & 0x20004u, 0x20004u) << handleName;
        }
        if (type != nullptr && type->mpExtension != nullptr) {
            EXPECT_EQ(MetaClassDescription::FindMetaClassDescriptionByExtension(type->mpExtension), type) << row.mpName;
        }
    }
    EXPECT_EQ(MetaClassDescription::GetDescriptionCount(), registered);
}

TEST_F(MetaStartUpChild, DISABLED_TablesMatchWhatIsRegistered) {
    Start();
    std::set<std::string> registered;
    for (int i = 0; MetaClassDescription* d = MetaClassDescription::GetDescriptionAt(i); ++i)
        registered.insert(ComparableTypeName(d->GetToolDescriptionName().c_str()));
    std::vector<std::span<const MetaStartupRow>> lists = {MetaStartup::TypeList(), MetaStartup::ValueTracks()};
    for (int group = 0; group < 4; ++group) lists.push_back(MetaStartup::Containers(group));
    for (std::span<const MetaStartupRow> list : lists) {
        for (const MetaStartupRow& row : list) {
            if (row.mpRegister == nullptr) {
                EXPECT_EQ(registered.count(ComparableTypeName(row.mpName)), 0u)
                    << row.mpName << " is marked not built, yet start-up registered it";
                continue;
            }
            const MetaClassDescription* type = row.mpRegister();
            ASSERT_NE(type, nullptr) << row.mpName;
            EXPECT_EQ(ComparableTypeName(type->GetToolDescriptionName().c_str()), ComparableTypeName(row.mpName))
                << row.mpName << " registers " << type->GetToolDescriptionName().c_str();
            EXPECT_TRUE(type->IsInitialized()) << row.mpName;
        }
    }
    for (const MetaStartupResourceRow& row : MetaStartup::ResourceTypes()) {
        const std::string handleName = std::string("Handle<") + row.mpName + ">";
        if (row.mpRegister == nullptr) {
            EXPECT_EQ(registered.count(ComparableTypeName(row.mpName)), 0u) << row.mpName;
            EXPECT_EQ(registered.count(ComparableTypeName(handleName)), 0u) << handleName;
            continue;
        }
        const MetaClassDescription* type = row.mpRegister();
        ASSERT_NE(type, nullptr) << row.mpName;
        EXPECT_STREQ(type->GetToolDescriptionName().c_str(), row.mpName);
        const MetaClassDescription* handle = MetaClassDescription::FindMetaClassDescription(Symbol(handleName.c_str()));
        ASSERT_NE(handle, nullptr) << handleName;
        EXPECT_NE(row.mpInstallMixer, nullptr) << row.mpName;
        EXPECT_NE(handle->GetOperationSpecialization(eMetaOpCreateAnimMixer), nullptr) << handleName;
    }
    // Types that stored files name and loaders find by hash, outside the lists: the entries of transition
    // maps and the items of rules.
    for (const char* name : {"TransitionMap::TransitionMapInfo", "LogicGroup::LogicItem"})
        EXPECT_NE(MetaClassDescription::FindMetaClassDescription(Symbol(name)), nullptr) << name;
}

TEST_F(MetaStartUpChild, DISABLED_LoadsAFile) {
    Start();
    const std::filesystem::path path(mArgument);
    Ptr<ResourceConcreteLocation> folder = ResourceLocationFactory::CreateDirectory(
        Symbol("<MetaStartUp>/"), String(path.parent_path().string().c_str()), false);
    ASSERT_TRUE(folder);
    ResourceFinder::GetMasterLocator()->AddSet(Symbol("startup"), 0, Ptr<ResourceLogicalLocation>(folder.get()));
    const String name(path.filename().string().c_str());
    const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescriptionByExtension(name.Extension().c_str());
    ASSERT_NE(type, nullptr) << "no type for the extension of " << name.c_str();
    HandleBase handle;
    handle.SetObject(ResourceAddress::FromDataName(name), type);
    ASSERT_NE(handle.GetHandleObjectInfo(), nullptr);
    ASSERT_TRUE(handle.GetHandleObjectInfo()->Load(Ptr<Blowfish>())) << name.c_str();
    void* object = handle.GetHandleObjectPointer();
    ASSERT_NE(object, nullptr);
    if (type == MetaClassDescription_Typed<Animation>::GetDescriptionAddress() && name == String("tracks.anm")) {
        // Every value came back, each of the type it was written as.
        auto* animation = static_cast<Animation*>(object);
        int index = 0;
        for (const MetaStartupRow& row : MetaStartup::ValueTracks()) {
            if (row.mpRegister == nullptr) continue;
            ASSERT_LT(index, animation->mValues.GetSize()) << row.mpName;
            const MetaClassDescription* read = animation->mValues[index++]->GetMetaClassDescription();
            ASSERT_NE(read, nullptr) << row.mpName;
            EXPECT_EQ(read, row.mpRegister()) << row.mpName << " read as " << read->GetToolDescriptionName().c_str();
        }
        EXPECT_EQ(animation->mValues.GetSize(), index);
    }
    if (type == MetaClassDescription_Typed<PropertySet>::GetDescriptionAddress()) {
        auto* set = static_cast<PropertySet*>(object);
        const MetaClassDescription* valueType = set->GetKeyMetaClassDescription(Symbol("extents"));
        ASSERT_NE(valueType, nullptr);
        EXPECT_STREQ(valueType->GetToolDescriptionName().c_str(), "Chore::EnumExtentsMode");
        Chore::EnumExtentsMode mode;
        EXPECT_TRUE(set->GetKeyValue(Symbol("extents"), mode));
        EXPECT_EQ(mode.mVal, 2);
    }
    if (type == MetaClassDescription_Typed<Scene>::GetDescriptionAddress()) {
        Scene::AgentInfo* lamp = static_cast<Scene*>(object)->FindAgentInfo(Symbol("lamp"));
        ASSERT_NE(lamp, nullptr);
        const MetaClassDescription* valueType = lamp->mAgentSceneProps.GetKeyMetaClassDescription(Symbol("tonemap"));
        ASSERT_NE(valueType, nullptr);
        EXPECT_STREQ(valueType->GetToolDescriptionName().c_str(), "EnumTonemapType");
        Scene::AgentInfo* statue = static_cast<Scene*>(object)->FindAgentInfo(Symbol("statue"));
        ASSERT_NE(statue, nullptr);
        for (const HandleKey& key : kHandleKeys) {
            EXPECT_EQ(statue->mAgentSceneProps.GetKeyMetaClassDescription(Symbol(key.mKey)), key.mpHandleType()) << key.mKey;
            const auto* handle = static_cast<const HandleBase*>(statue->mAgentSceneProps.GetBlindKeyValue(Symbol(key.mKey), false));
            ASSERT_NE(handle, nullptr) << key.mKey;
            EXPECT_EQ(handle->GetObjectName(), Symbol(key.mResource)) << key.mKey;
        }
    }
    if (type == MetaClassDescription_Typed<Chore>::GetDescriptionAddress()) {
        auto* chore = static_cast<Chore*>(object);
        EXPECT_EQ(chore->mLength, 3.0f);
        ASSERT_EQ(chore->GetNumResources(), 1);
        ASSERT_EQ(chore->GetNumAgents(), 1);
        EXPECT_EQ(chore->GetAgent(0)->GetResourceID(0), 0);
        EXPECT_TRUE(chore->GetResource(0)->GetControlValue(ChoreResource::kValueTime, 1));
        Chore::EnumExtentsMode mode;
        EXPECT_TRUE(chore->GetResource(0)->mResourceProperties.GetKeyValue(Symbol("extents"), mode));
        EXPECT_EQ(mode.mVal, 1);
    }
    if (type == MetaClassDescription_Typed<LocomotionDB>::GetDescriptionAddress()) {
        // The stream named the type by its hash alone; the nine lists are never read.
        EXPECT_EQ(MetaClassDescription::FindMetaClassDescription(Symbol("LocomotionDB")), type);
        auto* db = static_cast<LocomotionDB*>(object);
        ASSERT_EQ(db->maAnimInfoList.size(), 2u);
        const LocomotionDB::AnimationInfo& turn = db->maAnimInfoList[String("turn_start")];
        EXPECT_EQ(turn.mu64TimeStamp, 0x1234567890ull);
        EXPECT_EQ(turn.meCategory, LocomotionDB::AnimationInfo::Category_TurnAndStart);
        EXPECT_EQ(turn.mfTurnAngle, 90.0f);
        EXPECT_TRUE(turn.mbTurnRight);
        EXPECT_EQ(db->maAnimInfoList[String("idle")].meCategory, LocomotionDB::AnimationInfo::Category_Idle);
        for (const DCArray<LocomotionDB::AnimationInfo*>& list : db->maAnimInfoPtrLists) EXPECT_EQ(list.GetSize(), 0);
    }
    if (type == MetaClassDescription_Typed<Dlg>::GetDescriptionAddress()) {
        Ptr<DlgNode> node = static_cast<Dlg*>(object)->FindNode(DlgObjID("A1"));
        ASSERT_TRUE(node);
        auto* choices = dynamic_cast<DlgNodeChoices*>(node.get());
        ASSERT_NE(choices, nullptr);
        EXPECT_EQ(choices->mChoices.GetNumChildren(), 1);
    }
    handle.Clear();
}

}  // namespace

namespace {

// One row of the registered-container table (tests/containers/data/RegisteredContainers.txt).
struct ContainerRow {
    std::string mFamily, mName, mElement, mKey, mWhen, mOwner;
};

std::vector<ContainerRow> LoadContainerRows() {
    std::vector<ContainerRow> rows;
    for (const std::string& line : LoadTable("../../containers/data/RegisteredContainers.txt")) {
        std::vector<std::string> cells;
        size_t from = 0;
        for (size_t bar = line.find(" | "); ; bar = line.find(" | ", from)) {
            cells.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos) break;
            from = bar + 3;
        }
        if (cells.size() == 6) rows.push_back({cells[0], cells[1], cells[2], cells[3], cells[4], cells[5]});
        else ADD_FAILURE() << "malformed row: " << line;
    }
    return rows;
}

// The ids of a description's operations in the order they were installed.
std::vector<int> InstalledOperations(const MetaClassDescription* d) {
    std::vector<int> ids;
    for (const MetaOperationDescription* op = d->mpOperations; op != nullptr; op = op->mpNext) ids.insert(ids.begin(), op->mId);
    return ids;
}

// The hash stored data gives a type: its stored name lower-cased, without blanks.
Symbol StoredNameSymbol(const std::string& name) {
    std::string packed;
    for (char c : name)
        if (c != ' ') packed += c;
    return Symbol(packed.c_str());
}

// A ready row: found by the hash of its stored name and by that name, with the family's flag, members and
// operations, and the element and key the row names.
void ExpectContainerRow(const ContainerRow& row, const MetaClassDescription* d) {
    SCOPED_TRACE(row.mName);
    ASSERT_NE(d, nullptr) << "a ready row registers nothing";
    EXPECT_EQ(d->mHash, StoredNameSymbol(row.mName).mCrc64);
    EXPECT_EQ(ComparableTypeName(d->GetToolDescriptionName().c_str()), ComparableTypeName(row.mName));
    EXPECT_NE(d->mClassFlags.load() & eClassFlagContainer, 0u);
    std::vector<std::pair<std::string, uint32_t>> members;
    for (const MetaMemberDescription* m = d->mpFirstMember; m != nullptr; m = m->mpNextMember)
        members.emplace_back(m->mpName, m->mFlags & eMemberFlagBaseClass);
    std::vector<std::pair<std::string, uint32_t>> wanted = {{"Baseclass_ContainerInterface", eMemberFlagBaseClass}};
    std::vector<int> operations = {74, 75, 15, 9};
    if (row.mFamily == "array") {
        wanted.insert(wanted.end(), {{"mSize", 0u}, {"mCapacity", 0u}});
        operations = {74, 75, 15, 9, 10, 23, 54};
    } else if (row.mFamily == "list") {
        operations = {74, 75, 9, 15};
    }
    EXPECT_EQ(members, wanted);
    EXPECT_EQ(InstalledOperations(d), operations);
    void* object = d->New();
    ASSERT_NE(object, nullptr);
    ContainerInterface* container = AsContainerInterface(object);
    EXPECT_EQ(container->GetNumberOfElements(), 0);
    const MetaClassDescription* element = container->GetContainerDataClassDescription();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(ComparableTypeName(element->GetToolDescriptionName().c_str()), ComparableTypeName(row.mElement));
    const MetaClassDescription* key = container->GetContainerKeyClassDescription();
    if (row.mKey == "-") {
        EXPECT_EQ(key, nullptr);
    } else if (key == nullptr) {
        ADD_FAILURE() << "no key description";
    } else {
        EXPECT_EQ(ComparableTypeName(key->GetToolDescriptionName().c_str()), ComparableTypeName(row.mKey));
    }
    d->Delete(object);
}

}  // namespace

// Every row of the registered-container table holds in a process that has asked for no type yet: start-up rows
// are registered as the row says, first-use rows only once used, and waiting rows not at all.
TEST_F(MetaStartUpTest, RegisteredContainersFollowTheirTableInAFreshProcess) {
    std::string output;
    EXPECT_TRUE(RunInFreshProcess("RegisteredContainersFollowTheirTable", "containers", output)) << output;
}

TEST_F(MetaStartUpChild, DISABLED_RegisteredContainersFollowTheirTable) {
    Start();
    const std::vector<ContainerRow> rows = LoadContainerRows();
    EXPECT_EQ(rows.size(), 59u);
    std::vector<const ContainerRow*> firstUse;
    for (const ContainerRow& row : rows) {
        const MetaClassDescription* d = MetaClassDescription::FindMetaClassDescription(StoredNameSymbol(row.mName));
        if (row.mWhen == "start-up") {
            ExpectContainerRow(row, d);
        } else if (row.mWhen.rfind("first use: ", 0) == 0) {
            EXPECT_EQ(d, nullptr) << row.mName << " is registered before its first use";
            firstUse.push_back(&row);
        } else {
            EXPECT_EQ(row.mWhen.rfind("waiting ", 0), 0u) << row.mName;
            EXPECT_EQ(d, nullptr) << row.mName << " is described: turn its row on";
        }
    }
    // The one first-use row: a list of symbol lists written out needs the inner list's description.
    ASSERT_EQ(firstUse.size(), 1u);
    EXPECT_EQ(firstUse[0]->mName, "List<Symbol>");
    List<List<Symbol>> lists;
    lists.push_back(List<Symbol>());
    lists.back().push_back(Symbol("a"));
    MetaStream out;
    ASSERT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
    EXPECT_EQ(PerformMetaOperation(&lists, MetaClassDescription_Typed<List<List<Symbol>>>::GetMetaClassDescription(), nullptr,
                                   eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out),
              eMetaOpResultSuccess);
    ExpectContainerRow(*firstUse[0], MetaClassDescription::FindMetaClassDescription(Symbol("List<Symbol>")));
    out.CloseAndDetachStream();
}
