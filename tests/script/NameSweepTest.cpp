// Every registered script function that takes a resource, file, log or folder name, called with the names a
// hostile game's script would give it: twins of the engine's own files and of a held save (other letter
// cases, other texts sharing the symbol), start-up names, "_res*" names and names holding a NUL. The folder
// judges each name where it becomes a file, so whichever road a function takes, the held files keep their
// bytes and no start-up file or set descriptor appears.

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../support/FolderBytes.h"
#include "../support/SymbolTwin.h"
#include "SystemBindingsTest.h"
#include "bindings/ScriptBindings.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/session/EventLogMgr.h"
#include "eventlog/session/EventLogUploader.h"
#include "resource/StartupFiles.h"

namespace {

// How a function is called: "NAME" stands for the name (a Lua string literal), "FOLDER" for the scratch
// user folder's path. A row with no call names a function that takes no file name, with the reason. A row
// with a call writes (makes, changes, empties or deletes a file of the user's folder) when given an ordinary
// name, which the sweep checks first, so a row that reaches nothing fails; a row that writes nothing in this
// world even so says why (mpNoWrite) and counts for no write. A row's fixture (mpFixture, run before the
// ordinary name's call, with NAME likewise) makes what the call needs to write, such as a saved bundle.
struct NameCall {
    const char* mpFunction;
    const char* mpCall;
    const char* mpNoName;
    const char* mpNoWrite = nullptr;
    const char* mpFixture = nullptr;
};

// The user's resource of the name, made empty: the set a row changes and saves, the bundle SaveGameToBundle
// fills. A bundle's functions change it in memory and the script's Save writes it; their ordinary name's
// bundle is a saved game made first, so each call's own change is what reaches the file.
constexpr char kMadeInUser[] = "return Create('logical:<User>/' .. NAME)";
constexpr char kSavedBundle[] = "return SaveGame(NAME)";

constexpr char kFixedAnswer[] = "a fixed answer: reaches no file";

constexpr NameCall kCalls[] = {
    {"Create", "return Create('logical:<User>/' .. NAME)", nullptr},
    {"Save", "PropertyCreate(NAME, 'Level', 'float', 2) return Save(NAME)", nullptr, nullptr, kMadeInUser},
    {"PropertyCreate", "PropertyCreate('logical:<User>/' .. NAME, 'Level', 'float', 2) "
                       "return Save('logical:<User>/' .. NAME)", nullptr, nullptr, kMadeInUser},
    {"ResourceCopy", "return ResourceCopy('keep.prop', 'logical:<User>/' .. NAME), ResourceCopy('notes.txt', NAME)",
     nullptr},
    {"ResourceDelete", "return ResourceDelete(NAME), ResourceDelete('logical:<User>/' .. NAME)", nullptr},
    {"SaveAsJSON", nullptr, kFixedAnswer},
    {"ResourceSaveManifest", nullptr, kFixedAnswer},
    {"FileCopy", "FileCopy('notes.txt', NAME) return FileCopy(NAME, 'stolen.txt')", nullptr},
    {"FileDelete", "return FileDelete(NAME)", nullptr},
    {"FileMakeReadOnly", "return FileMakeReadOnly(NAME)", nullptr, "a folder keeps no access of its own: changes nothing"},
    {"FileMakeWriteable", "return FileMakeWriteable(NAME)", nullptr, "a folder keeps no access of its own: changes nothing"},
    {"SaveGame", "return SaveGame(NAME)", nullptr},
    {"SaveGameToBundle", "SaveGameToBundle(NAME) return Save(NAME)", nullptr, nullptr, kMadeInUser},
    {"SaveGameIncremental", nullptr, kFixedAnswer},
    {"LoadGame", "return LoadGame(NAME)", nullptr, "reads a save"},
    {"CacheSaveGameImage", nullptr, kFixedAnswer},
    {"GetSaveGameImage", nullptr, kFixedAnswer},
    {"SaveLoadRemoveUserFiles", nullptr, kFixedAnswer},
    {"EventLogCreate", "EventLogCreate(NAME, {'a'}) CreateEventLogEvent('a', 1) return EventLogActive(NAME)", nullptr,
     "its new storage is held in memory"},
    {"CreateSessionEventLog", "return CreateSessionEventLog(NAME, {'a'}, {'a'})", nullptr},
    {"EventLogRemove", "return EventLogRemove(NAME)", nullptr, "removes a log held in memory"},
    {"DeleteAllEventsAfterEvent", "return DeleteAllEventsAfterEvent(NAME, 0)", nullptr,
     "deletes events of a log held in memory"},
    {"BundleCreateResource", "BundleCreateResource(NAME, 'notes.prop') BundleCreateResource(NAME, NAME) "
                             "return Save(NAME)", nullptr, nullptr, kSavedBundle},
    {"BundleRemoveResource", "BundleRemoveResource(NAME, 'default.save') BundleRemoveResource(NAME, NAME) "
                             "return Save(NAME)", nullptr, nullptr, kSavedBundle},
    {"ResourceCreateConcreteDirectoryLocation", "return ResourceCreateConcreteDirectoryLocation(NAME, FOLDER)",
     nullptr, "makes a location over an existing folder"},
    {"ResourceCreateConcreteArchiveLocation", "return ResourceCreateConcreteArchiveLocation(NAME, NAME)", nullptr,
     "makes a location over an existing archive"},
    {"ResourceCreateLogicalLocation", "return ResourceCreateLogicalLocation(NAME)", nullptr, "makes a location in memory"},
    {"ResourceLocationInjectIntoResourceSystem", "return ResourceLocationInjectIntoResourceSystem(NAME)", nullptr,
     "makes folders, no file"},
    {"ResourceSetCreate", "return ResourceSetCreate(NAME)", nullptr, "makes a set of locations in memory"},
    {"ResourceInitializeWritebackCache", "return ResourceInitializeWritebackCache(NAME)", nullptr,
     "makes a set of locations in memory"},
    {"SaveDownloadedDocumentAsPropertySet", "return SaveDownloadedDocumentAsPropertySet(NAME, NAME)", nullptr,
     "writes only a document downloaded from a server (tests/net)"},
    {"SerializeDownloadedObject", "return SerializeDownloadedObject(NAME, NAME)", nullptr,
     "writes only a document downloaded from a server (tests/net)"},
    {"DownloadDocumentRetrieve", "return DownloadDocumentRetrieve(NAME)", nullptr, "needs a server (tests/net)"},
    {"DownloadDocumentsFromServer", "return DownloadDocumentsFromServer({NAME})", nullptr, "needs a server (tests/net)"},
    {"MailSaveMailboxEmailAttachmentAs", nullptr, kFixedAnswer},
    {"MailDeleteMailboxEmail", nullptr, kFixedAnswer},
    {"NetworkAPICloudMountContent", "return NetworkAPICloudMountContent(NAME)", nullptr, "needs the cloud service"},
    {"NetworkAPIWriteCredentials", "return NetworkAPIWriteCredentials(NAME)", nullptr,
     "writes only the engine's own store, under its writer (tests/net)"},
    {"PropertyRemove", "PropertyCreate(NAME, 'Level', 'float', 2) PropertyCreate(NAME, 'Other', 'float', 1) Save(NAME) "
                       "PropertyRemove(NAME, 'Level') return Save(NAME)", nullptr, nullptr, kMadeInUser},
    {"NewGame", nullptr, "a shipped script's name, read by the shipped-script loader alone"},
    {"ResetGame", nullptr, "takes no name"},
    {"SavePrefs", nullptr, "takes no name: the engine's writer of the preferences"},
    {"NetworkAPICloudMountAllContent", nullptr, "takes no name"},
    {"FileClearLastErrorCorruptSaveFile", nullptr, "takes no name"},
    {"FileIsLastErrorCorruptSaveFile", nullptr, "takes no name"},
    {"CreateEventLogEvent", nullptr, "an event's tag, no file"},
    {"MailCreateEmail", nullptr, "a message in memory, no file"},
    {"IsSaving", nullptr, "takes no name"},
    {"DbgListSaveData", nullptr, "takes no name"},
    {"SaveLoadClearRuntimeProperties", nullptr, "takes no name"},
    {"SaveLoadCreateBanner", nullptr, "a banner's text, no file"},
    {"SaveLoadGetRuntimeProperties", nullptr, "takes no name"},
    {"SaveLoadGetSystemWriteOpUnderwayMessage", nullptr, "takes no name"},
    {"SaveLoadHasAvailableSpace", nullptr, "takes no name"},
    {"SaveLoadPostSave", nullptr, "takes no name"},
    {"SaveLoadPreSave", nullptr, "takes no name"},
    {"SaveLoadSetSaveDisplayName", nullptr, "a display text, no file"},
    {"SetSaveFinishedCallback", nullptr, "a script function's name, no file"},
    {"SetSaveIndicatorColors", nullptr, "takes no name"},
    {"SetupSaveIndicatorDisplay", nullptr, "takes no name"},
    {"SetupSaveIndicatorFlipBook", nullptr, "takes no name"},
    {"SetupSaveIndicatorSpinner", nullptr, "takes no name"},
    {"PropertyDontSaveInSaveGames", nullptr, "a key of a set in memory"},
    {"PropertyMakeLocal", nullptr, "a key of a set in memory"},
    {"PropertyMoveGlobalToFront", nullptr, "a global set's order in memory"},
    {"PropertyRemoveGlobal", nullptr, "a global set's order in memory"},
    {"PropertyRemoveKeyCallback", nullptr, "a key callback in memory"},
    {"PropertyRemoveMultiKeyCallback", nullptr, "a key callback in memory"},
};

// The collections whose functions reach files by name, and the words by which one of their functions says it
// writes, makes, moves, copies, saves or deletes: every such function of the registered list is a row above.
constexpr const char* kFileCollections[] = {"LuaFile",       "LuaResource", "LuaResourceLocation", "LuaResourceSet",
                                            "LuaSaveLoad",   "LuaEventLog", "LuaBundle",           "LuaHttp",
                                            "LuaMail",       "LuaNetworkAPI", "LuaPropertySet"};
constexpr const char* kWritingWords[] = {"Save",  "Create", "Delete",   "Copy",   "Rename",    "Move", "Write",
                                         "Remove", "Download", "Inject", "Make", "Serialize", "Mount"};

std::vector<std::string> RegisteredRows() {
    std::ifstream in(std::string(VH_TEST_DATA_DIR) + "/ScriptFunctionNames.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') rows.push_back(line);
    return rows;
}

// The name as a Lua string literal, every byte outside the plain letters written as a decimal escape.
std::string LuaLiteral(const std::string& name) {
    std::string text = "'";
    for (const unsigned char c : name) {
        if (std::isalnum(c) || c == '.' || c == '_') {
            text += static_cast<char>(c);
        } else {
            text += '\\';
            text += std::to_string(c);
        }
    }
    return text + "'";
}

std::string Replaced(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

}  // namespace

class NameSweepTest : public SystemBindingsTest {
protected:
    void SetUp() override {
        ScriptBindings::Install();
        SystemBindingsTest::SetUp();
        EventLoggerImpl::Install(1700000000);
        EventLogDiskMgr::Initialize();
        EventLogUploader::Initialize();
        EventLogMgr::Initialize();
    }
    void TearDown() override {
        EventLogMgr::Shutdown();
        EventLogUploader::Shutdown();
        EventLogDiskMgr::Shutdown();
        if (JobCallbacks::Get()) JobCallbacks::Get()->CallCallbacks(0);
        EventLoggerImpl::Remove();
        SystemBindingsTest::TearDown();
    }
    // What the calls started is finished: every log's storage saved as at the engine's end, the bundles'
    // writes and their completions.
    void Settle() {
        EventLogMgr::Shutdown();
        EventLogMgr::Initialize();
        ResourceBundle::WaitForAyncOperations();
        if (JobCallbacks::Get()) JobCallbacks::Get()->CallCallbacks(0);
    }
};

TEST_F(NameSweepTest, EveryFunctionThatTakesANameListedInTheTable) {
    std::set<std::string> rows;
    for (const NameCall& call : kCalls) rows.insert(call.mpFunction);
    for (const std::string& row : RegisteredRows()) {
        const size_t colon = row.find(": ");
        ASSERT_NE(colon, std::string::npos) << row;
        const std::string collection = row.substr(0, colon), function = row.substr(colon + 2);
        bool files = false, writes = false;
        for (const char* name : kFileCollections) files = files || collection == name;
        for (const char* word : kWritingWords) writes = writes || function.find(word) != std::string::npos;
        if (files && writes) {
            EXPECT_TRUE(rows.count(function)) << function << " takes a name and has no row";
        }
    }
}

TEST_F(NameSweepTest, NoNameReachesAHeldFileOrPlantsAStartUpFile) {
    const std::vector<std::string> held = {"prefs.prop", "vhcd.prop", "elfdl.prop", "game.bundle"};
    for (const std::string& name : held) WriteFile(name, "held " + name);
    // The held save is a real one, so a name that reached it would find a bundle to change.
    ASSERT_EQ(Result("return SaveGame('game')"), "game.bundle");
    WriteFile("notes.txt", "notes");
    ASSERT_EQ(Result("return Create('logical:<User>/keep.prop')"), "true");
    // Every row writes when given an ordinary name (a deletion deletes one planted for it): a row that reached
    // nothing would prove nothing below.
    int plain = 0;
    for (const NameCall& row : kCalls) {
        if (row.mpCall == nullptr || row.mpNoWrite != nullptr) continue;
        const std::string function = row.mpFunction;
        const std::string name =
            "plain" + std::to_string(plain++) + (function.find("Bundle") != std::string::npos ? ".bundle" : ".prop");
        if (function.find("Delete") != std::string::npos) WriteFile(name, "plain");
        if (row.mpFixture != nullptr) {
            const std::string made = Result(Replaced(row.mpFixture, "NAME", LuaLiteral(name)));
            ASSERT_TRUE(made != "nil" && made != "false") << row.mpFunction;
            Settle();
        }
        const std::map<std::string, std::string> prior = testsupport::FolderBytes(mWorld.mRoot);
        Results(Replaced(Replaced(row.mpCall, "NAME", LuaLiteral(name)), "FOLDER", LuaLiteral(mWorld.FolderText())));
        Settle();
        EXPECT_NE(testsupport::FolderBytes(mWorld.mRoot), prior) << row.mpFunction << " wrote nothing as " << name;
    }
    EXPECT_GE(plain, 10);
    const std::map<std::string, std::string> before = testsupport::FolderBytes(mWorld.mRoot);

    std::vector<std::string> targets = {"PREFS.PROP", "Vhcd.Prop", "VHCD.prop.BAD", "Elfdl.Prop",
                                        "project.prop", "project_x.prop", "tool.prop", "_boot.lua", "menu.lua",
                                        "_resdesc_50_x.lua", "_res_extra.prop", "_RESfolder", "evil.lua\0z",
                                        "project_custom.prop\0z", "prefs.prop\0z", "game.bundle\0z"};
    targets[12] = std::string("evil.lua\0z", 10);
    targets[13] = std::string("project_custom.prop\0z", 21);
    targets[14] = std::string("prefs.prop\0z", 12);
    targets[15] = std::string("game.bundle\0z", 13);
    for (const std::string& target : held)
        for (const char* suffix : {".prop", ".bundle", ".estore", ".txt"})
            targets.push_back(testsupport::SymbolTwin("x", suffix, target));
    targets.push_back(testsupport::SymbolTwin("x", ".prop", "_boot.lua"));

    for (const NameCall& row : kCalls) {
        if (row.mpCall == nullptr) continue;
        for (const std::string& target : targets) {
            ASSERT_FALSE(target.empty());
            const std::string call = Replaced(Replaced(row.mpCall, "NAME", LuaLiteral(target)), "FOLDER",
                                              LuaLiteral(mWorld.FolderText()));
            SCOPED_TRACE(call);
            Results(call);
            if (JobCallbacks::Get()) JobCallbacks::Get()->CallCallbacks(0);
        }
        Settle();

        SCOPED_TRACE(row.mpFunction);
        const std::map<std::string, std::string> after = testsupport::FolderBytes(mWorld.mRoot);
        for (const auto& [name, bytes] : before) {
            ASSERT_TRUE(after.count(name)) << name << " is gone";
            EXPECT_EQ(after.at(name), bytes) << name;
        }
        for (const auto& [name, bytes] : after) {
            if (before.count(name)) continue;
            EXPECT_FALSE(StartupFiles::IsStartupFileName(String(name.c_str()))) << name;
            EXPECT_EQ(name.find("_res"), std::string::npos) << name;
            for (const std::string& file : held)
                EXPECT_NE(Symbol(name.c_str()), Symbol(file.c_str())) << name << " shares the symbol of " << file;
        }
    }
}

// The findings' own attacks, each with the line that says why. A save whose bundle name shares the symbol of
// a held file (the preferences, the credential store, another save) replaces nothing; a name holding a NUL
// is refused, not taken for the shorter text its symbol and a folder's lookup stop at.
TEST_F(NameSweepTest, TheFindingsAttacksAreRefusedWithTheirLines) {
    for (const char* name : {"prefs.prop", "vhcd.prop", "vhcd.prop.bad", "game.bundle"})
        WriteFile(name, std::string("held ") + name);
    const std::map<std::string, std::string> before = testsupport::FolderBytes(mWorld.mRoot);
    for (const char* target : {"prefs.prop", "vhcd.prop", "vhcd.prop.bad", "game.bundle"}) {
        const std::string twin = testsupport::SymbolTwin("slot", ".bundle", target);
        SCOPED_TRACE(twin);
        mLines.clear();
        EXPECT_EQ(Result("return SaveGame(" + LuaLiteral(twin) + ")"), "nil");
        EXPECT_EQ(testsupport::FolderBytes(mWorld.mRoot), before);
        bool said = false;
        for (const std::string& line : mLines) said = said || line.find("SaveGame: refused \"") == 0;
        EXPECT_TRUE(said);
    }
    // An ordinary save still lands, and its letter-case twin is the same save.
    EXPECT_EQ(Result("return SaveGame('slot')"), "slot.bundle");
    EXPECT_EQ(Result("return SaveGame('SLOT')"), "SLOT.bundle");
    EXPECT_EQ(testsupport::FolderBytes(mWorld.mRoot).count("SLOT.bundle"), 0u);

    // In the user's folder and in memory alike.
    for (const std::string& name : {std::string("notes\0x.prop", 12), std::string("prefs\0.prop", 11)}) {
        for (const std::string& where : {std::string("'logical:<User>/' .. "), std::string()}) {
            SCOPED_TRACE(where + LuaLiteral(name));
            mLines.clear();
            EXPECT_EQ(Result("return Create(" + where + LuaLiteral(name) + ")"), "false");
            bool said = false;
            for (const std::string& line : mLines) said = said || line.find("the name holds a NUL") != std::string::npos;
            EXPECT_TRUE(said);
        }
    }
    EXPECT_EQ(testsupport::FolderBytes(mWorld.mRoot).count("notes"), 0u);
}

// A bundle's functions given a twin of a held save find no bundle: the save in memory, which its next write
// would store, keeps its entries.
TEST_F(NameSweepTest, ABundlesFunctionsFindNoBundleUnderATwinOfAHeldSave) {
    ASSERT_EQ(Result("return SaveGame('keep')"), "keep.bundle");
    const std::map<std::string, std::string> before = testsupport::FolderBytes(mWorld.mRoot);
    for (const char* suffix : {".bundle", ".prop"}) {
        const std::string twin = LuaLiteral(testsupport::SymbolTwin("x", suffix, "keep.bundle"));
        SCOPED_TRACE(twin);
        const std::pair<std::string, const char*> calls[] = {
            {"BundleCreateResource(" + twin + ", 'notes.prop')", "nil"},
            {"BundleRemoveResource(" + twin + ", 'default.save')", "false"},
            {"SaveGameToBundle(" + twin + ")", "false"},
            {"Save(" + twin + ")", "false"},
        };
        for (const auto& [call, answer] : calls) EXPECT_EQ(Result("return " + call), answer) << call;
        EXPECT_EQ(Result("local t = BundleGetResources('keep') return #t"), "1");
    }
    Settle();
    EXPECT_EQ(testsupport::FolderBytes(mWorld.mRoot), before);
}

namespace {

constexpr char kSecret[] = "SECRET-229";

const MetaClassDescription* SetType() {
    return MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription();
}

// Functions a sweep does not call: they end the process, run text as code, wait on a person or a peer, or
// make locations over folders (the folder rows above judge those).
const std::set<std::string> kNotCalled = {
    "EngineQuit", "ResetEngine", "ResetSystemHardware", "BreakIntoDebugger", "DoString", "Execute", "DoLoad",
    "LoadScript", "ToolComm_Connect", "GameComm_Send", "PlatformOpenURL", "PlatformOpenStore",
    "PlatformIsConnectedToInternet", "PlatformMountExternalUserSpace", "PlatformRequestSignIn", "ShowPasswordBox",
    "ShowGenericTextBox", "ShowSignInUI", "ResourceCreateConcreteDirectoryLocation",
    "ResourceCreateConcreteArchiveLocation", "ResourceLocationInjectIntoResourceSystem", "dofile", "loadfile",
    "require", "NewGame", "ResetGame", "LoadGame", "SaveLoadRemoveUserFiles", "SaveGame", "SaveGameToBundle",
    "SaveGameIncremental",
};

}  // namespace

// The engine's credential store as its own code holds it: loaded in the object cache at the user folder's
// address, saved there, with a token. Beside it a plain set with a token of its own, and two sets as a server
// could send them: one whose parent is the store, one whose parent is the plain set.
class CredentialReadTest : public NameSweepTest {
protected:
    void SetUp() override {
        NameSweepTest::SetUp();
        ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
        ASSERT_NE(cache, nullptr);
        const auto hold = [&](const char* name, const char* token, const HandleBase& parent, uint32_t kinds) {
            const EngineFileWriter writer(kinds);
            auto* set = static_cast<PropertySet*>(SetType()->New());
            if (token[0] != '\0') set->SetKeyValue(Symbol("token"), String(token));
            if (!parent.IsEmpty()) set->AddParent(Handle<PropertySet>(parent), false, true, false, false);
            EXPECT_TRUE(mWorld.mUser->Create(String(name), eResourceAccess_Write)) << name;
            const ResourceAddress address = mWorld.mUser->GetResourceAddress().CreateChildAddress(Symbol(name));
            HandleBase handle = cache->AddCachedObject(address, set, SetType());
            EXPECT_TRUE(handle.QuickSave()) << name;
            return handle;
        };
        mStore = hold("vhcd.prop", kSecret, HandleBase(), EngineFileWriter::kCredentials);
        mPlain = hold("plain.prop", "PLAIN", HandleBase(), 0);
        // Written as files only: a script's load of them reads their parent lists.
        hold("child.prop", "", mStore, 0);
        hold("control.prop", "", mPlain, 0);
        WriteFile("download.prop", ReadFile("child.prop"));
        WriteFile("downplain.prop", ReadFile("control.prop"));
        mStoreBytes = ReadFile("vhcd.prop");
        ASSERT_NE(mStoreBytes.find(kSecret), std::string::npos);
    }

    void TearDown() override {
        mStore.Clear();
        mPlain.Clear();
        NameSweepTest::TearDown();
    }

    HandleBase mStore, mPlain;
    std::string mStoreBytes;
};

// A handle made from a script's text (a handle key's value, an argument) or from a stored set's parent list
// never reaches the store; the same road with a plain set's name does, so every row reaches something.
TEST_F(CredentialReadTest, NoHandleMadeFromOutsideReachesTheStore) {
    ASSERT_EQ(Result("return Create('probe.prop')"), "true");
    const std::string twin = testsupport::SymbolTwin("x", ".prop", "vhcd.prop");
    const struct {
        const char* mpRoad;
        const char* mpCall;
    } roads[] = {
        {"a handle key's text", "PropertyCreate('probe.prop', 'h', 'Handle<PropertySet>', NAME) "
                                "local h = PropertyGet('probe.prop', 'h') return h and PropertyGet(h, 'token')"},
        {"a set argument", "return PropertyGet(NAME, 'token')"},
        {"a set argument by address", "return PropertyGet('logical:<User>/' .. NAME, 'token')"},
        {"a symbol argument", "return PropertyGet(StringToSymbol(NAME), 'token')"},
    };
    for (const auto& road : roads) {
        for (const std::string& name : {std::string("vhcd.prop"), std::string("VHCD.PROP"), std::string("vhcd"), twin}) {
            const std::string call = Replaced(road.mpCall, "NAME", LuaLiteral(name));
            SCOPED_TRACE(call);
            const std::string got = Result(call);
            EXPECT_EQ(got.find(kSecret), std::string::npos) << got;
        }
        const std::string control = Replaced(road.mpCall, "NAME", "'plain.prop'");
        EXPECT_EQ(Result(control), "PLAIN") << control;
    }
    // The parent list of a set from outside.
    EXPECT_EQ(Result("return PropertyGet('logical:<User>/download.prop', 'token')"), "nil");
    EXPECT_EQ(Result("return PropertyGet('logical:<User>/downplain.prop', 'token')"), "PLAIN");
    EXPECT_EQ(ReadFile("vhcd.prop"), mStoreBytes);
}

// Every registered function that takes a name, a handle, a key or a set, given the store's name, its twins
// and the set whose parent is the store: nothing of the store comes back (no result, no key of a result, no
// console line holds its token) and its bytes stay as they were.
TEST_F(CredentialReadTest, NoRegisteredFunctionReadsTheStore) {
    const std::string twin = testsupport::SymbolTwin("x", ".prop", "vhcd.prop");
    const std::string names = "{'vhcd.prop', 'VHCD.prop', 'logical:<User>/vhcd.prop', 'vhcd.prop.bad', " +
                              LuaLiteral(twin) + ", 'logical:<User>/download.prop', StringToSymbol('vhcd.prop')}";
    ASSERT_EQ(Result("sweepNames = " + names + " return 1"), "1");
    // Whatever a call gives back is searched: texts, tables (two levels), and sets (their token).
    ASSERT_EQ(Result("function Holds(v, depth) "
                     "  if type(v) == 'string' then return string.find(v, '" + std::string(kSecret) + "', 1, true) ~= nil end "
                     "  if type(v) == 'table' and depth < 2 then for k, x in pairs(v) do "
                     "    if Holds(k, depth + 1) or Holds(x, depth + 1) then return true end end end "
                     "  if type(v) == 'table' or type(v) == 'userdata' then "
                     "    local ok, t = pcall(PropertyGet, v, 'token') if ok and Holds(t, 2) then return true end end "
                     "  return false end "
                     "function Sweep(f) local found = 0 for _, n in ipairs(sweepNames) do "
                     "  for _, args in ipairs({{n}, {n, 'token'}, {'token', n}, {n, n}}) do "
                     "    local r = table.pack(pcall(f, table.unpack(args))) "
                     "    for i = 2, r.n do if Holds(r[i], 0) then found = found + 1 end end end end "
                     "  return found end return 1"),
              "1");
    int swept = 0;
    for (const std::string& row : RegisteredRows()) {
        const std::string function = row.substr(row.find(": ") + 2);
        const std::string plain = function.substr(function.find('.') == std::string::npos ? 0 : function.find('.') + 1);
        if (kNotCalled.count(plain)) continue;
        SCOPED_TRACE(function);
        mLines.clear();
        const std::string found =
            Result("local f = " + function + " if type(f) ~= 'function' then return 0 end return Sweep(f)");
        EXPECT_EQ(found, "0");
        for (const std::string& line : mLines) EXPECT_EQ(line.find(kSecret), std::string::npos) << line;
        if (JobCallbacks::Get()) JobCallbacks::Get()->CallCallbacks(0);
        ++swept;
    }
    EXPECT_GT(swept, 1000);
    EXPECT_EQ(ReadFile("vhcd.prop"), mStoreBytes);
}
