// Calls the script functions of the binding floor's collections (every part ScriptBindings installs, so
// new binding files join by themselves) with argument lists the input chooses: nil, booleans, numbers
// (NaN and huge ones included), texts (agent and bone names among them), vectors, tables, agents' tables
// (a freed agent's among them), functions, and texture, mesh, overlay and preload names, in a world of a
// scene and a few agents (one wearing a mesh, one with a particle emitter), textures, overlays and a scratch
// user location, now and then stepping a frame. The credential, cloud, upload and SyncFs functions also
// take names, tables with numeric, non-string and nested keys, and huge numbers; the credential store
// starts with an input's first call of a credential, cloud or upload function, with a cloud service whose
// protocol only records what would start. Each call runs in a coroutine of its own, so a function that
// waits may yield; none may end in a Lua error, crash, leave the caller's stack unbalanced or trip a
// sanitizer.
#include <lua.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../../tests/bindings/BindingWorld.h"
#include "FuzzSupport.h"
#include "bindings/ScriptBindings.h"
#include "chore/Chore.h"
#include "core/GameEngine.h"
#include "chore/ChoreResource.h"
#include "sound/SoundData.h"
#include "acting/ActingPaletteClass.h"
#include "acting/AgentMap.h"
#include "acting/PhonemeTable.h"
#include "acting/StyleGuide.h"
#include "containers/Map.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNodeCancelChoices.h"
#include "dialog/DlgNodeChoices.h"
#include "dialog/DlgNodeChore.h"
#include "dialog/DlgNodeConditional.h"
#include "dialog/DlgNodeControl.h"
#include "dialog/DlgNodeExchange.h"
#include "dialog/DlgNodeJump.h"
#include "dialog/DlgNodeParallel.h"
#include "dialog/DlgNodePlaying.h"
#include "dialog/DlgNodeSequence.h"
#include "gamelogic/IdleSettings.h"
#include "particles/runtime/ParticleProperties.h"
#include "particles/runtime/ParticleSprite.h"
#include "legacydialog/DialogBranch.h"
#include "legacydialog/DialogDialog.h"
#include "legacydialog/DialogExchange.h"
#include "legacydialog/DialogItem.h"
#include "legacydialog/DialogLine.h"
#include "legacydialog/DialogResource.h"
#include "legacydialog/DialogText.h"
#include "script/LuaFunctionRegistration.h"
// Event logs.
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/session/EventLogMgr.h"
#include "eventlog/session/EventLogUploader.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "jobs/JobScheduler.h"
#include "net/NetworkCloudSync.h"
#include "net/NetworkCloudSyncFileManager.h"
#include "net/NetworkIdentificationMgr.h"
#include "resource/ResourceDirectory.h"
#include "../../tests/support/LocationSupport.h"

extern LuaFunctionCollection gLuaCollectionLuaAgentPicking;
extern LuaFunctionCollection gLuaCollectionLuaNetworkAPI;
extern LuaFunctionCollection gLuaCollectionLuaSyncFs;
extern LuaFunctionCollection gLuaCollectionLuaResource;

namespace {

struct BindingCallable {
    const char* mpName;
    lua_CFunction mpFunction;
    bool mbPlaces;  // a picking, camera, path, walk-box or physics function: it may not place agents at NaN
    bool mbNetwork;      // a credential, cloud, upload or SyncFs function: it takes the network arguments too
    bool mbCredentials;  // a credential, cloud or upload function: the credential store starts first
};

std::vector<BindingCallable> gBindingCallables;

// The functions to call, in installation order (the same for every input).
bool CollectBindingCallables() {
    for (const ScriptBindings::Part& part : ScriptBindings::Parts()) {
        const std::string slot = part.mpSlot;
        const bool places = part.mpCollection == &gLuaCollectionLuaAgentPicking || slot == "LuaCamera" ||
                            slot == "LuaPath" || slot == "LuaWalkBoxes" || slot == "LuaPhysics";
        const bool credentials = part.mpCollection == &gLuaCollectionLuaNetworkAPI;
        const bool syncFs = part.mpCollection == &gLuaCollectionLuaSyncFs;
        for (const LuaFunctionRegObject* record = part.mpCollection->mpFirst; record; record = record->mpNext)
            gBindingCallables.push_back({record->mpName, record->mpFunction, places, credentials || syncFs,
                                         credentials});
    }
    // The resource functions of the script runtime's own floor: creating, saving, copying and deleting over
    // the world's cached objects and its scratch user folder.
    for (const LuaFunctionRegObject* record = gLuaCollectionLuaResource.mpFirst; record; record = record->mpNext)
        gBindingCallables.push_back({record->mpName, record->mpFunction, false, false, false});
    return true;
}

// The scene part of every input's world: a second scene "Yard" held by the object cache (so that scene
// functions find it by name; "Cellar" is cached but not active), a record without an agent, an agent of
// its own, and the entry functions scripts name. Scene entries never compile their argument: a text that
// would set "fuzzCodeRan" if it ran as code is among the words, and no input may set it.
void FurnishSceneWorld(BindingWorld& world) {
    Scene* yard = BindingWorld::MakeCachedScene("Yard", true, 5);
    BindingWorld::MakeCachedScene("Cellar");
    world.MakeAgent(yard, "Lamp", Vector3(0, 0, 3));
    yard->AddAgent("Sign", BindingWorld::MakePropertySet("sign.prop"));
    Check(luaL_dostring(world.L, "function Start(...) end function Yard(...) end") == LUA_OK);
}

bool SceneCodeRan(lua_State* L) {
    lua_getglobal(L, "fuzzCodeRan");
    const bool ran = !lua_isnil(L, -1);
    lua_pop(L, 1);
    return ran;
}

const char* const kSceneWords[] = {"Yard", "Yard.scene", "Cellar", "Start", "Start(1)", "Sign", "Lamp",
                                   "x\")fuzzCodeRan=true--", "sign.prop", "Yard.wbox", "Room.other"};

// Property-set pieces: the guard's scene set gives a walk speed and lighting groups, and a key set
// "fuzz_keys.prop" names one key the guard has and one nobody has.
void FurnishAgentProperties(const Ptr<Agent>& guard) {
    if (PropertySet* scene = BindingWorld::SetOf(guard->GetSceneProperties())) {
        scene->SetKeyValue<float>(Symbol("Walk Speed"), 1.5f);
        Map<Symbol, Symbol> groups;
        groups[Symbol("skin.d3dtx")] = Symbol("day");
        scene->SetKeyValue(Symbol("Render Lighting Groups"), groups);
    }
    Handle<PropertySet> keys = BindingWorld::MakePropertySet("fuzz_keys.prop");
    BindingWorld::SetOf(keys)->SetKeyValue<float>(Symbol("Walk Speed"), 0.0f);
    BindingWorld::SetOf(keys)->SetKeyValue<float>(Symbol("Nowhere"), 0.0f);
}

// The chore part of every input's world: a chore "walk" of the guard (a property resource and two sounds)
// and Bob, an animation "wave", and controller tables: a playing chore, a looping animation, a killed
// controller, and a chore's handle table (no controller).
void FurnishChoreWorld(BindingWorld& world) {
    Chore* walk = BindingWorld::MakeResource<Chore>("walk.chore").GetObject();
    walk->mName = "walk.chore";
    walk->mLength = 2.0f;
    walk->AddAgent("Guard");
    walk->AddAgent("Bob");
    const MetaClassDescription* sound = MetaClassDescription_Typed<SoundData>::GetMetaClassDescription();
    const MetaClassDescription* props = MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
    for (const char* name : {"Guard", "a.wav", "b.wav"}) {
        const int index = walk->AddResource(Symbol(name), name[0] == 'G' ? props : sound, Chore::eAgentResource);
        walk->GetAgent(0)->AddChoreResource(index);
    }
    Animation* wave = BindingWorld::MakeResource<Animation>("wave.anm").GetObject();
    wave->mName = Symbol("wave.anm");
    wave->mLength = 1.0f;
    Check(luaL_dostring(world.L, "fuzzChore = ChorePlay('walk') fuzzClip = PlayAnimationLooping('Bob', 'wave')"
                                 "fuzzDone = PlayAnimation('Guard', 'wave') ControllerKill(fuzzDone)"
                                 "fuzzChoreHandle = ChoreGetBaseChore('walk')") == LUA_OK);
}

const char* const kChoreWords[] = {"walk", "walk.chore", "wave", "wave.anm", "Scene: Location Info",
                                   "Guard blocking", "a.wav", "nothing.chore"};
const char* const kControllerGlobals[] = {"fuzzChore", "fuzzClip", "fuzzDone", "fuzzChoreHandle"};

// No controller keeps the script-lock flag once the state is gone.
bool NoControllerLocked() {
    for (PlaybackController* c = PlaybackController::msPlaybackControllerList.mpHead; c; c = c->mpNextInList)
        if ((c->mFlags.mFlags & PlaybackController::eScriptLocked) != 0) return false;
    return true;
}

// Picking, cameras, paths, walk boxes and physics: the Room's view camera "Cam" looking along +z from
// behind the agents, the walk boxes "floor.wbox" under the Room (a floor of 4 x 4 squares of 2.5 units),
// movers on Guard and Bob so that their walks move them, and the done-callback function "fuzzArrived".
void FurnishMovingWorld(BindingWorld& world, Scene* room) {
    world.MakeCamera(room, "Cam", Vector3(0, 1, -8), 60.0f);
    room->SetWalkBoxes(BindingWorld::MakeWalkBoxes("floor.wbox", 4, 2.5f));
    Check(luaL_dostring(world.L, "AgentEnableMover(guard, true) AgentEnableMover(bob, true) "
                                 "function fuzzArrived(name) fuzzArrivedName = name end") == LUA_OK);
}

// Words of the camera, path, walk-box and physics functions.
const char* const kMovingWords[] = {"Cam", "floor", "floor.wbox", "time", "TIME", "stopped", "eOrbit", "fuzzArrived"};

// Whether every agent of the world stands at a position that is a number. Functions of other files may
// break that on purpose (a rotation used as given, unnormalized); the placing functions and the frames that
// carry out their walks and moves may not.
bool AgentPositionsAreNumbers() {
    for (const char* name : {"Guard", "Bob", "Hat", "Lamp", "Cam"}) {
        Ptr<Agent> agent = Agent::FindAgent(Symbol(name));
        if (!agent) continue;
        const Vector3 p = agent->GetWorldPosition();
        if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return false;
    }
    return true;
}
void CheckPositionsKept(bool before, const char* what) {
    if (!before || AgentPositionsAreNumbers()) return;
    std::fprintf(stderr, "%s placed an agent at a position that is not a number\n", what);
    std::abort();
}

// The line part of every input's world: preferences, a legacy game database "english.langdb" and a
// current database (line 1234, and line 1 that a wrapped id would reach), a patch set "french", and two
// subtitles made by playing chores that speak a line of each generation; a subtitle callback that reads
// the subtitle back.
void FurnishLineWorld(BindingWorld& world) {
    world.Preferences();
    LanguageDatabase* legacy = world.MakeLegacyDatabase("english.langdb", true);
    BindingWorld::LegacyLine(*legacy, 7, "[a]Hello{b}", "GUARD").mhAnimation =
        BindingWorld::MakeResource<Animation>("hello.anm");
    LanguageDB& current = world.MakeLanguageDB(1);
    BindingWorld::CurrentLine(current, 1234, "[a x] Halt {b", "BOB");
    BindingWorld::CurrentLine(current, 1, "wrapped");
    new ResourcePatchSet(Symbol("french"), 1);
    BindingWorld::MakeResource<PhonemeTable>("mouth.ptable");
    BindingWorld::LineChore("say_legacy.chore", "Guard", "7.langres", 2.0f);
    BindingWorld::LineChore("say_current.chore", "Bob", "1234.lang", 2.0f);
    Check(luaL_dostring(world.L,
                        "function fuzzOnSubtitle(id) fuzzSeen = SubtitleGetText(id) .. SubtitleGetPrefix(id) end\n"
                        "SubtitleSetCreateCallback('fuzzOnSubtitle')\n"
                        "fuzzSayLegacy = ChorePlay('say_legacy') fuzzSayCurrent = ChorePlay('say_current')") == LUA_OK);
    world.StepFrame(0.0f);
    // Both lines show: the callback ran (as a script thread) and read them.
    Check(Subtitle::msSubtitleList.mCount == 2);
}

const char* const kLineWords[] = {"english", "english.langdb", "nothing.langdb", "1234", "4294967297",
                                  "-1234", "+1234", " 1234.wav", "99999999999999999999999999", "hello.anm",
                                  "French", "french", "mouth", "AA", "0", "7"};

// The dialog part of every input's world: the node-graph system with its manager, and a dialog
// "fuzz_dlg" holding every node kind and every child kind: start (1) -> exchange (2, a line and a chore)
// -> choices "menu" (3: an input choice "pick" -> logic 31, a timed one -> logic 33, pre- and post-choice)
// -> wait (4, a minute); logic 10 -> script 11 -> text 12 -> notes 13 -> marker 14 -> storyboard 15 ->
// idle 16 -> chore 17 -> cancel choices 18 -> sequence 19 (element -> logic 35) -> conditional 20 (case
// -> logic 37) -> parallel 21 (element -> logic 39) -> jump 22 (to logic 31) -> exit 23. Two folders
// ("main", "cut") head the chains. Two runs are going (globals fuzzRun1, fuzzRun2).
void FurnishDialogWorld(BindingWorld& world) {
    Check(world.StartDialogs());
    Dlg* dlg = BindingWorld::MakeDialog("fuzz_dlg");
    Chore* chore = BindingWorld::MakeResource<Chore>("fuzz_talk.chore").GetObject();
    chore->mName = "fuzz_talk.chore";
    chore->mLength = 1.0f;
    chore->AddAgent("Guard");
    auto* start = BindingWorld::AddDlgNode<DlgNodeStart>(dlg, 1, "start");
    auto* exchange = BindingWorld::AddDlgNode<DlgNodeExchange>(dlg, 2, "exchange");
    exchange->mhChore = chore->GetHandle();
    exchange->GetLineCollection()->mLines[1].mLangResProxy.mID = 1234;
    exchange->mEntries.Push_Back(DlgNodeExchange::Entry{1, DlgNodeExchange::eLine});
    auto* menu = BindingWorld::AddDlgNode<DlgNodeChoices>(dlg, 3, "menu");
    auto* wait = BindingWorld::AddDlgNode<DlgNodeWait>(dlg, 4, "wait");
    auto* minute = new DlgConditionTime();
    minute->mSeconds = 60.0f;
    wait->AddCondition(minute);
    BindingWorld::ChainDlgNodes({start, exchange, menu, wait});
    BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, 30, BindingWorld::AddDlgNode<DlgNodeLogic>(dlg, 31, "target"),
                                         "pick")
        ->AddCondition(new DlgConditionInput());
    auto* timed = new DlgConditionTime();
    timed->mSeconds = 2.0f;
    BindingWorld::AddDlgChild<DlgChoice>(menu->mChoices, menu, 32, BindingWorld::AddDlgNode<DlgNodeLogic>(dlg, 33))
        ->AddCondition(timed);
    BindingWorld::AddDlgChild<DlgChoicesChildPre>(menu->mPreChoice, menu, 40, BindingWorld::AddDlgNode<DlgNodeLogic>(dlg, 41));
    BindingWorld::AddDlgChild<DlgChoicesChildPost>(menu->mPostChoice, menu, 42, BindingWorld::AddDlgNode<DlgNodeLogic>(dlg, 43));

    auto* sequence = BindingWorld::AddDlgNode<DlgNodeSequence>(dlg, 19, "sequence");
    BindingWorld::AddDlgChild<DlgNodeSequence::Element>(sequence->mElements, sequence, 34,
                                                        BindingWorld::AddDlgNode<DlgNodeLogic>(dlg, 35));
    auto* conditional = BindingWorld::AddDlgNode<DlgNodeConditional>(dlg, 20, "conditional");
    BindingWorld::AddDlgChild<DlgConditionalCase>(conditional->mCases, conditional, 36,
                                                  BindingWorld::AddDlgNode<DlgNodeLogic>(dlg, 37));
    auto* parallel = BindingWorld::AddDlgNode<DlgNodeParallel>(dlg, 21, "parallel");
    BindingWorld::AddDlgChild<DlgNodeParallel::PElement>(parallel->mPElements, parallel, 38,
                                                         BindingWorld::AddDlgNode<DlgNodeLogic>(dlg, 39));
    auto* jump = BindingWorld::AddDlgNode<DlgNodeJump>(dlg, 22, "jump");
    jump->mJumpTargetClass = DlgNodeJump::eToName;
    jump->mJumpToName = Symbol("target");
    auto* choreNode = BindingWorld::AddDlgNode<DlgNodeChore>(dlg, 17, "chore");
    choreNode->mChore = chore->GetHandle();
    BindingWorld::ChainDlgNodes({BindingWorld::AddDlgNode<DlgNodeLogic>(dlg, 10, "logic"),
                                 BindingWorld::AddDlgNode<DlgNodeScript>(dlg, 11, "script"),
                                 BindingWorld::AddDlgNode<DlgNodeText>(dlg, 12, "text"),
                                 BindingWorld::AddDlgNode<DlgNodeNotes>(dlg, 13, "notes"),
                                 BindingWorld::AddDlgNode<DlgNodeMarker>(dlg, 14, "marker"),
                                 BindingWorld::AddDlgNode<DlgNodeStoryBoard>(dlg, 15, "storyboard"),
                                 BindingWorld::AddDlgNode<DlgNodeIdle>(dlg, 16, "idle"), choreNode,
                                 BindingWorld::AddDlgNode<DlgNodeCancelChoices>(dlg, 18, "cancel"), sequence,
                                 conditional, parallel, jump, BindingWorld::AddDlgNode<DlgNodeExit>(dlg, 23, "exit")});
    for (const auto& [name, first] : {std::pair<const char*, uint64_t>{"main", 1}, {"cut", 10}}) {
        Ptr<DlgFolder> folder = dlg->CreateFolder(Symbol(name), DlgObjID::msNULL, true);
        auto* head = new DlgFolderChild();
        head->mDlgObjID.Generate();
        head->AssignLink(BindingWorld::DlgID(first));
        folder->AddChild(head);
    }
    dlg->UpdateChildLookupMap();
    Check(luaL_dostring(world.L,
                        "fuzzRun1 = DlgRun('fuzz_dlg', 'start') fuzzRun2 = DlgRun('fuzz_dlg', 'logic')\n"
                        "fuzzDlgTable = DlgFindNode('fuzz_dlg', 'start').Dlog") == LUA_OK);
    world.StepFrame(0.1f);
}

const char* const kDlgWords[] = {"fuzz_dlg", "fuzz_dlg.dlog", "dlg_id: 1", "dlg_id: 2", "dlg_id: 3", "dlg_id: 19",
                                 "dlg_id: 20", "dlg_id: 22", "dlg_id: 30", "dlg_id: 34", "dlg_id: 40",
                                 "dlg_id: 18446744073709551615", "dlg_id: ", "dlg_id: dlg_id: 3", "start", "menu",
                                 "pick", "exchange", "ALL", "choices", "sequence", "bogus", "cut", "main",
                                 "{01234567-89AB-CDEF-0123-456789ABCDEF}", "Choice Display Text"};

// ---- Text on agents and idle slot defaults.
// The text part of every input's world: a cell font "fuzz.font", a legacy text agent "Plaque" and a styled
// one "Board" in the Room, showing a few lines; idle slot defaults "fuzz_slot" in the preferences (after the
// line part made them); the two subtitles bound to the two text agents as their display agents; globals
// for the text agents' tables, the slot defaults' table and a script text controller.
void FurnishTextWorld(BindingWorld& world, Scene* room) {
    Handle<Font> font = BindingWorld::MakeFont("fuzz.font");
    world.MakeTextAgent(room, "Plaque", font, false, "one two three\nfour five\nsix");
    world.MakeTextAgent(room, "Board", font, true, "one two three\nfour five\nsix");
    world.Preferences()->SetKeyValue<IdleSlotDefaults>(Symbol("fuzz_slot"), IdleSlotDefaults());
    Check(luaL_dostring(world.L,
                        "fuzzPlaque = AgentFind('Plaque') fuzzBoard = AgentFind('Board')\n"
                        "fuzzSlot = IdleGetSlotDefaults('fuzz_slot')\n"
                        "fuzzTextPbc = TextCreatePlaybackController('Plaque')") == LUA_OK);
    Check(Subtitle::msSubtitleList.mCount == 2);
    Subtitle::msSubtitleList.mpHead->BindDisplayAgent(Agent::FindAgent(Symbol("Plaque")));
    Subtitle::msSubtitleList.mpTail->BindDisplayAgent(Agent::FindAgent(Symbol("Board")));
}

const char* const kTextWords[] = {"Plaque", "Board", "fuzz.font", "fuzz", "fuzz_slot", "in", "OUT", "transition",
                                  "Ease", "linear", "immediate", "middle", "a\nb\nc", "\1\2", "none",
                                  // Acting: actors, models, a style guide, a palette class and group, an idle.
                                  "GUARD", "head", "guard.style", "Happy", "calm", "wave.anm"};
const char* const kTextGlobals[] = {"fuzzPlaque", "fuzzBoard", "fuzzSlot", "fuzzTextPbc"};
// ---- End of text on agents and idle slot defaults.

// The render part of every input's world: textures "skin.d3dtx" (one level) and "moss.d3dtx" (five), a mesh
// "bob.d3dmesh" whose mesh object Bob wears (two materials, one alpha-blended), the overlay service with
// overlays "title.overlay" and "loading.overlay" (the loading screen), the render configuration, and a
// scratch folder as the user location, where effect preload recordings may go and nowhere else.
std::string gFuzzUserFolder;
void FurnishRenderWorld(BindingWorld& world, const Ptr<Agent>& bob) {
    BindingWorld::MakeTexture("skin.d3dtx");
    BindingWorld::MakeTexture("moss.d3dtx", 5);
    BindingWorld::GiveMesh(bob, BindingWorld::MakeMesh("bob.d3dmesh", 12, {1, 0}), {"skin.d3dtx", "moss.d3dtx"});
    world.StartOverlays();
    BindingWorld::MakeOverlay("title.overlay");
    BindingWorld::SetLoadingScreen(BindingWorld::MakeOverlay("loading.overlay"));
    world.StartRenderConfiguration();
    gFuzzUserFolder = world.StartUserLocation();
    Check(!gFuzzUserFolder.empty());
}

const char* const kRenderWords[] = {"skin", "skin.d3dtx", "skin.D3DTX", "moss", "bob", "bob.d3dmesh", "title",
                                    "title.overlay", "loading", "shadows", "SHADOWS", "glow ", "*", "*sky*",
                                    "fuzzpack", "<User>/fuzzpack", "../fuzzpack", "<User>/../fuzzpack",
                                    "/tmp/fuzzpack", "<Game>/fuzzpack", "fuzzpack.zqfxpreloadpack"};

// No recording was written outside the scratch folder: not beside it, nor in the working folder.
bool NoPreloadFileOutsideTheUserFolder() {
    namespace fs = std::filesystem;
    const fs::path folder(gFuzzUserFolder);
    for (const fs::path& place : {folder.parent_path(), fs::current_path(), fs::path("/tmp")})
        for (const char* name : {"fuzzpack.zqfxpreloadpack", "fuzzpack"})
            if (fs::exists(place / name)) return false;
    return true;
}

// ---- Event logs.
// The event-log part of every input's world: the event logger, the log manager and the uploader (no
// "<Temp>/" location, no network resource manager and no platform object: nothing is ever sent), a log
// "facts" over an in-memory storage holding a few events, and a session log "story" in the user location.
void FurnishEventLogWorld(BindingWorld& world) {
    EventPool::Initialize();
    JobScheduler::Initialize(1);
    JobCallbacks::Initialize();
    EventLoggerImpl::Install(1700000000);
    EventLogDiskMgr::Initialize();
    EventLogUploader::Initialize();
    EventLogMgr::Initialize();
    Check(luaL_dostring(world.L,
                        "EventLogCreate('facts', {}) CreateEventLogEvent('chapter', 3) "
                        "CreateEventLogEvent('chapter', 'intro') CreateEventLogEvent('time', 5, true) "
                        "CreateSessionEventLog('story', {'chapter'}, {})") == LUA_OK);
}

void StopEventLogWorld() {
    EventLogMgr::Shutdown();
    EventLogUploader::Shutdown();
    EventLogDiskMgr::Shutdown();
    for (int i = 0; i < 4; ++i) JobCallbacks::Get()->CallCallbacks(0);
    EventLoggerImpl::Remove();
}

void StopEventLogJobs() {
    JobCallbacks::Shutdown();
    JobScheduler::Shutdown();
    EventPool::Shutdown();
}

// ---- End of event logs.

// The world of every input: the bottom scene "Room" with a box "Guard", a body "Bob" with bones, a "Hat"
// on Bob's head and a freed "Ghost" whose table is still held; globals for their tables and a function.
// The acting part of every input's world: the game's agent map "fuzz.amap" (Guard as actor GUARD with two
// models, Bob sharing one), a style guide "guard.style" with a palette class "Happy" of two groups, and its
// style idle set "guard-IDLES.prop".
void FurnishActingWorld(BindingWorld& world) {
    AgentMap* map = BindingWorld::MakeResource<AgentMap>("fuzz.amap").GetObject();
    map->MapActorToAgent("GUARD", "Guard");
    map->MapModelToAgent("head", "Guard");
    map->MapModelToAgent("body", "Guard");
    map->MapModelToAgent("head", "Bob");
    world.Preferences()->SetKeyValue<String>(Symbol("Agent Map"), String("fuzz.amap"));
    ActingPaletteClass* happy = BindingWorld::MakeResource<StyleGuide>("guard.style").GetObject()->AddPaletteClass(true);
    happy->mName = "Happy";
    happy->AddActingPaletteGroup("calm");
    happy->AddActingPaletteGroup("angry");
    BindingWorld::MakePropertySet("guard-IDLES.prop");
}

// The particle part of every input's world: an emitter "sparks" on the hat, with its sprite and particle
// properties, updated once (the world's plain buckets take no particles, so its counts stay 0).
void FurnishParticleWorld(const Ptr<Agent>& hat) {
    ParticleEmitter* emitter = BindingWorld::GiveEmitter(hat, "sparks");
    emitter->SetParticleSprite(BindingWorld::MakeResource<ParticleSprite>("spark.sprite"));
    emitter->SetParticleProperties(BindingWorld::MakeResource<ParticleProperties>("spark.particle"));
    emitter->SetSpawnRate(30.0f);
    emitter->Update(0.5f);
}

// The legacy dialog part of every input's world: "fuzz.dlg" with the dialog "Talk" (START offering "Ask",
// whose exchange has a line and a chore that does not load, and "Bye", which exits; a branch "Hall"), the
// solo items "Hint" and "Talk" (a name both kinds hold), an item list naming an id the resource lacks, and
// the text "Sign". The frames run the legacy dialog manager.
void FurnishLegacyDialogWorld() {
    DialogResource* talk = BindingWorld::MakeResource<DialogResource>("fuzz.dlg").GetObject();
    talk->mObjectName = "fuzz.dlg";
    Ptr<DialogDialog> dialog = talk->AddDialog();
    dialog->mName = "Talk";
    dialog->mUID = 500;
    Ptr<DialogBranch> start = dialog->GetStartBranch();
    start->mUID = 501;
    dialog->AddBranch()->mName = "Hall";
    Ptr<DialogItem> ask = start->AddNewItem();
    ask->mName = "Ask";
    ask->mUID = 502;
    Ptr<DialogExchange> exchange = ask->AddNewExchange();
    exchange->mUID = 503;
    exchange->mhChore = ResourceAddress(Symbol("nowhere.chore"));
    exchange->AddNewLine()->mUID = 504;
    Ptr<DialogItem> bye = start->AddNewItem();
    bye->mName = "Bye";
    bye->mExitTrigger = 2;
    start->mItems.Push_Back(77777);
    talk->AddSoloItem()->mName = "Hint";
    talk->AddSoloItem()->mName = "Talk";
    talk->AddText()->mName = "Sign";
}

const char* const kLegacyDialogWords[] = {"fuzz.dlg", "fuzz", "Talk", "Hint", "START", "Hall", "Sign", "Ask",
                                          "solo", "TEXT", "interactive", "fuzzFunction", "x)fuzzCodeRan=true--",
                                          "walk.chore", "missing.dlg"};

void FurnishWorld(BindingWorld& world) {
    Scene* room = world.MakeScene("Room");
    Ptr<Agent> guard = world.MakeAgent(room, "Guard", Vector3(1, 0, 0));
    Ptr<Agent> bob = world.MakeAgent(room, "Bob", Vector3(0, 0, 2), Quaternion::kIdentity, world.BodyKind());
    Ptr<Agent> hat = world.MakeAgent(room, "Hat", Vector3(0, 2, 2));
    Ptr<Agent> ghost = world.MakeAgent(room, "Ghost");
    if (Ptr<Node> head = bob->GetChildNode(Symbol("head"))) hat->AttachTo(head.get(), true);
    world.SetAgentGlobal("guard", guard.get());
    world.SetAgentGlobal("bob", bob.get());
    world.SetAgentGlobal("hat", hat.get());
    world.SetAgentGlobal("ghost", ghost.get());
    world.FreeAgent(ghost);
    Check(luaL_dostring(world.L, "function fuzzFunction(...) return ... end") == LUA_OK);
    FurnishAgentProperties(guard);
    FurnishSceneWorld(world);
    FurnishMovingWorld(world, room);
    FurnishChoreWorld(world);
    FurnishLineWorld(world);
    FurnishTextWorld(world, room);  // text on agents and idle slot defaults
    FurnishActingWorld(world);
    FurnishDialogWorld(world);
    FurnishLegacyDialogWorld();
    FurnishRenderWorld(world, bob);
    FurnishParticleWorld(hat);
    FurnishEventLogWorld(world);  // event logs (after the user location)
}

// The input, read from the front; zeros once it is used up.
struct BindingReader {
    const uint8_t* mpData;
    size_t mSize;
    size_t mAt = 0;
    bool Done() const { return mAt >= mSize; }
    uint8_t Byte() { return mAt < mSize ? mpData[mAt++] : 0; }
};

const char* const kBindingWords[] = {"Guard", "Bob", "Hat", "Ghost", "Nobody", "", "head", "spine", "root",
                                     "Room", "Room.scene", "body_kind.prop", "x", "\xff\xfe", "Guard ", "0"};
// Words of the property functions: keys, sets and a skeleton name.
const char* const kAgentPropertyWords[] = {"Walk Speed",           "Render Lighting Groups", "fuzz_keys",
                                           "Room_Guard_kind.prop", "module_selectable.prop", "body",
                                           "Runtime: Visible",     "Nowhere"};
const char* const kAgentGlobals[] = {"guard", "bob", "hat", "ghost"};
const double kNumbers[] = {0.0, 1.0, -1.0, 0.5, 90.0, -720.0, 1e30, -1e30, 3e9, 1e-30};

// ---- Event logs.
const char* const kEventLogWords[] = {"facts", "facts.estore", "story", "story_1700000000", "session", "chapter",
                                      "CHAPTER", "Time", "intro", "3", "../facts", "<User>/facts", "story.estore",
                                      "nothing.estore"};

// A criteria or tag table of the input's shape: up to four values, each a criterion table (fields "tag",
// "data", another field, an array item, in an order the input picks), a word or a number, under array or
// hash keys.
void PushEventLogTable(lua_State* L, BindingReader& in) {
    constexpr size_t kWords = sizeof kEventLogWords / sizeof kEventLogWords[0];
    lua_newtable(L);
    const int entries = in.Byte() % 5;
    for (int i = 0; i < entries; ++i) {
        const uint8_t shape = in.Byte();
        if (shape & 1) {
            lua_newtable(L);
            for (int field = 0; field < 4; ++field) {
                if ((shape >> (field + 1) & 1) == 0) continue;
                const uint8_t pick = in.Byte();
                if (pick & 1)
                    lua_pushnumber(L, kNumbers[(pick >> 1) % (sizeof kNumbers / sizeof kNumbers[0])]);
                else
                    lua_pushstring(L, kEventLogWords[(pick >> 1) % kWords]);
                if (field == 0)
                    lua_setfield(L, -2, "tag");
                else if (field == 1)
                    lua_setfield(L, -2, "data");
                else if (field == 2)
                    lua_setfield(L, -2, "foo");
                else
                    lua_rawseti(L, -2, 1);
            }
        } else if (shape & 2) {
            lua_pushstring(L, kEventLogWords[(shape >> 2) % kWords]);
        } else {
            lua_pushnumber(L, static_cast<int8_t>(shape) / 4);
        }
        if (shape & 0x80)
            lua_rawseti(L, -2, i + 1);
        else
            lua_setfield(L, -2, kEventLogWords[(shape >> 3) % kWords]);
    }
}
// ---- End of event logs.

// ---- Credentials, cloud locations and uploads.
// Names (bare and not: separators, "..", a scheme, a name past the 255-byte bound), field names, masks,
// JSON texts and function names.
const char* const kNetworkWords[] = {"loc", "save", "n", "B", "a", "*.save", "../x", "a/b", "..", "x:y",
                                     "http://127.0.0.1/x", "OUT_r", "user", "password", "{}",
                                     "{\"a\":[1,{\"b\":null}]}", "{", "fuzzFunction", "\xff", "a\\b"};
// Doubles at and past the ends of the integer and float ranges the functions convert to, and a fraction.
const double kNetworkNumbers[] = {1e308, -1e308, HUGE_VAL, -HUGE_VAL, 9223372036854775808.0,
                                  18446744073709551616.0, 3221225472.0, 9007199254740993.0, 4294967296.0,
                                  -0.0, 2147483648.0, 1.5};

void PushNetworkWord(lua_State* L, uint8_t pick) {
    constexpr size_t kWords = sizeof kNetworkWords / sizeof kNetworkWords[0];
    if (pick % (kWords + 1) == kWords) {
        const std::string longName(300, 'n');
        lua_pushlstring(L, longName.data(), longName.size());
    } else {
        lua_pushstring(L, kNetworkWords[pick % (kWords + 1)]);
    }
}

// A table of up to five entries whose keys are array indices, words, booleans, numbers (huge, fractional),
// a table or a function, and whose values are words, huge numbers, booleans or tables of the same kind (to
// depth three).
void PushNetworkTable(lua_State* L, BindingReader& in, int depth) {
    constexpr size_t kNumbers = sizeof kNetworkNumbers / sizeof kNetworkNumbers[0];
    lua_newtable(L);
    const int entries = in.Byte() % 6;
    for (int i = 0; i < entries; ++i) {
        const uint8_t shape = in.Byte();
        switch (shape & 7) {
            case 0:
            case 1: lua_pushinteger(L, i + 1); break;
            case 2:
            case 3: PushNetworkWord(L, in.Byte()); break;
            case 4: lua_pushboolean(L, shape & 0x80); break;
            case 5: lua_pushnumber(L, kNetworkNumbers[in.Byte() % kNumbers]); break;
            case 6: lua_newtable(L); break;
            default: lua_getglobal(L, "fuzzFunction"); break;
        }
        switch ((shape >> 3) & 3) {
            case 0: PushNetworkWord(L, in.Byte()); break;
            case 1: lua_pushnumber(L, kNetworkNumbers[in.Byte() % kNumbers]); break;
            case 2:
                if (depth < 3)
                    PushNetworkTable(L, in, depth + 1);
                else
                    lua_pushboolean(L, 1);
                break;
            default: lua_pushboolean(L, shape & 0x40); break;
        }
        lua_rawset(L, -3);
    }
}

void PushNetworkArgument(lua_State* L, BindingReader& in) {
    constexpr size_t kNumbers = sizeof kNetworkNumbers / sizeof kNetworkNumbers[0];
    const uint8_t pick = in.Byte();
    if ((pick & 3) == 0)
        PushNetworkWord(L, pick >> 2);
    else if ((pick & 3) == 1)
        lua_pushnumber(L, kNetworkNumbers[(pick >> 2) % kNumbers]);
    else
        PushNetworkTable(L, in, 0);
}
// ---- End of credentials, cloud locations and uploads.

// The network kind is one more choice for the network functions only: every other function reads its
// arguments from an input as it did before the kind was added.
void PushBindingArgument(lua_State* L, BindingReader& in, bool network) {
    switch (in.Byte() % (network ? 18 : 17)) {
        case 0: lua_pushnil(L); break;
        case 1: lua_pushboolean(L, in.Byte() & 1); break;
        case 2: {
            // Any float, NaN and infinities included.
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = (bits << 8) | in.Byte();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            lua_pushnumber(L, value);
            break;
        }
        case 3: lua_pushnumber(L, kNumbers[in.Byte() % (sizeof kNumbers / sizeof kNumbers[0])]); break;
        case 4: lua_pushstring(L, kBindingWords[in.Byte() % (sizeof kBindingWords / sizeof kBindingWords[0])]); break;
        case 5: {
            // Every other word is a property word; half of the rest are scene words.
            const uint8_t word = in.Byte();
            constexpr size_t kPropertyWords = sizeof kAgentPropertyWords / sizeof kAgentPropertyWords[0];
            constexpr size_t kMoving = sizeof kMovingWords / sizeof kMovingWords[0];
            if ((word & 3) == 3)
                lua_pushstring(L, kMovingWords[(word >> 2) % kMoving]);
            else if (word & 1)
                lua_pushstring(L, kAgentPropertyWords[(word >> 1) % kPropertyWords]);
            else if (word & 0x80)
                lua_pushstring(L, kSceneWords[(word >> 1) % (sizeof kSceneWords / sizeof kSceneWords[0])]);
            else
                lua_pushstring(L, kBindingWords[(word >> 1) % (sizeof kBindingWords / sizeof kBindingWords[0])]);
            break;
        }
        case 6:
        case 7: lua_getglobal(L, kAgentGlobals[in.Byte() % 4]); break;
        case 8: {
            const float scale = static_cast<float>(static_cast<int8_t>(in.Byte()));
            ScriptManager::PushVector3(L, Vector3(scale, 1.0f, -scale));
            break;
        }
        case 9: {
            // A table: empty, a position, a list of agent names, or a screen position (fractions).
            lua_newtable(L);
            const uint8_t kind = in.Byte() % 4;
            if (kind == 1) {
                for (const char* key : {"x", "y", "z"}) {
                    lua_pushnumber(L, static_cast<int8_t>(in.Byte()));
                    lua_setfield(L, -2, key);
                }
            } else if (kind == 2) {
                for (int i = 1; i <= 2; ++i) {
                    lua_pushstring(L, kBindingWords[in.Byte() % 4]);
                    lua_rawseti(L, -2, i);
                }
            } else if (kind == 3) {
                for (const char* key : {"x", "y"}) {
                    lua_pushnumber(L, static_cast<float>(in.Byte()) / 200.0f - 0.1f);
                    lua_setfield(L, -2, key);
                }
            }
            break;
        }
        case 10: lua_getglobal(L, "fuzzFunction"); break;
        case 12: {
            // Chore and animation names, controller tables.
            const uint8_t pick = in.Byte();
            if (pick & 1)
                lua_getglobal(L, kControllerGlobals[(pick >> 1) % 4]);
            else
                lua_pushstring(L, kChoreWords[(pick >> 1) % (sizeof kChoreWords / sizeof kChoreWords[0])]);
            break;
        }
        case 11: {
            // Subtitle ids (of live subtitles now and then), line words, databases and id texts.
            const uint8_t pick = in.Byte();
            if (pick & 1) {
                const Subtitle* s = (pick & 2) ? Subtitle::msSubtitleList.mpHead : Subtitle::msSubtitleList.mpTail;
                lua_pushinteger(L, s != nullptr ? s->mSubID : static_cast<int>(pick >> 2));
            } else {
                lua_pushstring(L, kLineWords[(pick >> 1) % (sizeof kLineWords / sizeof kLineWords[0])]);
            }
            break;
        }
        case 13: {
            // Dialog words, the dialog's table, and the ids of the runs.
            const uint8_t pick = in.Byte();
            if ((pick & 3) == 3)
                lua_getglobal(L, (pick & 4) ? "fuzzRun1" : (pick & 8) ? "fuzzRun2" : "fuzzDlgTable");
            else if ((pick & 3) == 2)  // legacy dialog words
                lua_pushstring(L, kLegacyDialogWords[(pick >> 2) % (sizeof kLegacyDialogWords / sizeof kLegacyDialogWords[0])]);
            else
                lua_pushstring(L, kDlgWords[(pick >> 2) % (sizeof kDlgWords / sizeof kDlgWords[0])]);
            break;
        }
        // ---- Text on agents and idle slot defaults: text agents, fonts, slot and transition names, tables.
        case 14: {
            const uint8_t pick = in.Byte();
            if (pick & 1)
                lua_getglobal(L, kTextGlobals[(pick >> 1) % 4]);
            else
                lua_pushstring(L, kTextWords[(pick >> 1) % (sizeof kTextWords / sizeof kTextWords[0])]);
            break;
        }
        // ---- End of text on agents and idle slot defaults.
        case 15: {
            // Texture, mesh, overlay, feature and preload names.
            lua_pushstring(L, kRenderWords[in.Byte() % (sizeof kRenderWords / sizeof kRenderWords[0])]);
            break;
        }
        // ---- Event logs: log, storage and tag words, criteria and tag tables of random shape.
        case 16: {
            const uint8_t pick = in.Byte();
            if (pick & 1)
                PushEventLogTable(L, in);
            else
                lua_pushstring(L, kEventLogWords[(pick >> 1) % (sizeof kEventLogWords / sizeof kEventLogWords[0])]);
            break;
        }
        // ---- End of event logs.
        case 17: PushNetworkArgument(L, in); break;
        default: lua_pushinteger(L, static_cast<int8_t>(in.Byte())); break;
    }
}

}  // namespace

// ---- The cloud service of an input's first credential, cloud or upload call: its "<CloudUser>/" and
// "<CloudUserSpace>/" folders in the scratch user folder, and a protocol step that only records what would
// start. At the input's end each recorded transaction hears a progress report and then its one end (failed),
// so that its progress thread, its record and its completion data all go.
std::vector<NetworkCloudSync::TransactionForTests> gFuzzTransactions;
std::vector<Ptr<ResourceConcreteLocation>> gFuzzCloudFolders;

bool RecordFuzzTransaction(const NetworkCloudSync::TransactionForTests& transaction) {
    gFuzzTransactions.push_back(transaction);
    return true;
}

void StartFuzzCloud() {
    namespace fs = std::filesystem;
    const std::pair<const char*, const char*> places[] = {{"<CloudUser>/", "cloud"}, {"<CloudUserSpace>/", "space"}};
    for (const auto& [name, leaf] : places) {
        const fs::path folder = fs::path(gFuzzUserFolder) / leaf;
        fs::create_directories(folder);
        gFuzzCloudFolders.push_back(
            ResourceLocationFactory::CreateDirectory(Symbol(name), String(folder.string().c_str()), false));
        Check(gFuzzCloudFolders.back() != nullptr);
    }
    NetworkCloudSync::SetTransactionStepForTests(RecordFuzzTransaction);
    NetworkCloudSyncFileManager::Initialize();
    NetworkCloudSync::Initialize();
}

void StopFuzzCloud(BindingWorld& world) {
    for (const NetworkCloudSync::TransactionForTests& transaction : gFuzzTransactions) {
        const CloudSyncCallbacks& callbacks = transaction.mCallbacks;
        if (callbacks.mpProgress != nullptr)
            callbacks.mpProgress(transaction.mName, true, 3, 3, callbacks.mpProgressUserData);
        if (callbacks.mpCompletion != nullptr)
            callbacks.mpCompletion(transaction.mName, false, false, false, false, false, true, String("fuzz over"),
                                   callbacks.mpCompletionUserData);
    }
    gFuzzTransactions.clear();
    world.StepFrame(1.0f / 30.0f);
    NetworkCloudSyncFileManager::Shutdown();
    NetworkCloudSync::Shutdown();
    NetworkCloudSync::SetTransactionStepForTests(nullptr);
    for (Ptr<ResourceConcreteLocation>& location : gFuzzCloudFolders) {
        testsupport::DeleteLocation(location);
    }
    gFuzzCloudFolders.clear();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = CollectBindingCallables();
    (void)ready;
    BindingWorld world;
    Check(world.Start());
    FurnishWorld(world);
    lua_State* L = world.L;
    BindingReader in{data, size};
    bool credentialStore = false;
    for (int call = 0; call < 32 && !in.Done() && !gBindingCallables.empty(); ++call) {
        const uint8_t choice = in.Byte();
        if (choice == 0xff) {
            const bool numbers = AgentPositionsAreNumbers();
            world.StepFrame(in.Byte() & 1 ? 0.5f : 1.0f / 30.0f);
            CheckPositionsKept(numbers, "a frame");
            continue;
        }
        if (choice == 0xfe) {
            // The cursor moves somewhere in or around the window.
            const int x = in.Byte() * 3 - 60, y = in.Byte() * 2 - 30;
            world.mpWindow->SetCursor(x, y);
            continue;
        }
        const BindingCallable& callable = gBindingCallables[(choice << 8 | in.Byte()) % gBindingCallables.size()];
        const bool numbers = callable.mbPlaces && AgentPositionsAreNumbers();
        if (callable.mbCredentials && !credentialStore) {
            NetworkIdentificationMgr::Initialize();
            StartFuzzCloud();
            credentialStore = true;
        }
        const int base = lua_gettop(L);
        lua_State* coroutine = lua_newthread(L);
        lua_pushcfunction(coroutine, callable.mpFunction);
        // Up to nine arguments: the longest optional lists (a naming function ninth) stay reachable.
        const int count = in.Byte() % 10;
        for (int i = 0; i < count; ++i) {
            PushBindingArgument(L, in, callable.mbNetwork);
            lua_xmove(L, coroutine, 1);
        }
        const int status = lua_resume(coroutine, L, count);
        if (status != LUA_OK && status != LUA_YIELD) {
            std::fprintf(stderr, "%s ended in a Lua error: %s\n", callable.mpName,
                         lua_tostring(coroutine, -1) ? lua_tostring(coroutine, -1) : "(no message)");
            std::abort();
        }
        lua_settop(L, base);
        Check(lua_gettop(L) == base);
        CheckPositionsKept(numbers, callable.mpName);
    }
    world.StepFrame(1.0f / 30.0f);
    // Preference saves a script started ("SavePrefs") finish before the jobs that write them stop.
    GameEngine::WaitForCriticalOperations();
    Check(!SceneCodeRan(L));
    Check(NoPreloadFileOutsideTheUserFolder());
    if (credentialStore) {
        StopFuzzCloud(world);
        NetworkIdentificationMgr::Shutdown();
    }
    StopEventLogWorld();
    world.Stop();
    StopEventLogJobs();
    Check(NoControllerLocked());
    return 0;
}
