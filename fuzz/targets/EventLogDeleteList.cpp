// The event logs' delete list ("elfdl.prop" in the user folder, read at every start) against a scratch user
// folder: the input's lines (split at '\n' and NUL, at most 64 of at most 300 bytes) are the list's names.
// The folder holds the stores and pages of the log "session", files of another log, the engine's own files,
// letter-case twins of the log's files, a sub-folder holding a store and a symbolic link named as a page that
// leads out of the folder; a folder beside it holds a store too. After DeleteMarkedFiles the log's own stores
// and pages that the list names exactly (byte for byte) are gone, no other file is (one of them or a
// letter-case twin only when the list names it, letter case aside: the engine's names ignore letter case, as every location's
// lookup does), nothing outside the folder changed, and the list is emptied.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example lists there.
#include <dirent.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "containers/Set.h"
#include "containers/Vector.h"
#include "eventlog/EventLogDiskMgr.h"
#include "jobs/EventPool.h"
#include "jobs/JobCallbacks.h"
#include "resource/HandleBase.h"
#include "jobs/JobScheduler.h"
#include "jobs/MainThreadActions.h"
#include "reflection/properties/PropertySet.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"

namespace {

constexpr size_t kMaxNames = 64;
constexpr size_t kMaxNameBytes = 300;

// The log's own files (its stores and pages), then files that are not its own.
const char* const kOwnFiles[] = {"session_1.estore", "session_1_Page1.epage", "session_1_Page2.epage",
                                 "session_2.estore", "sessionX.epage"};
// Files whose names differ only in letter case from names of the log's that are not there: the engine's
// names ignore letter case, so a list naming them in any letter case may reach them (whether their letters
// make them the log's is the manager's to say); a name of another text never does.
const char* const kCaseTwins[] = {"SESSION_3.estore", "Session_4_Page1.epage", "Session_7.estore"};
const char* const kOtherFiles[] = {"prefs.prop", "other_1.estore", "other_1_Page1.epage", "session_1.sav",
                                   "session_1.estore.bak", "vhcd.prop"};

struct ScratchFolders {
    std::string mRoot;     // holds the user folder and the folder beside it
    std::string mUser;     // the user folder
    std::string mBeside;   // a folder beside it
};

std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

int RemovePath(const char* path, const struct stat*, int, struct FTW*) {
    return remove(path);
}

void RemoveTree(const std::string& folder) {
    nftw(folder.c_str(), &RemovePath, 16, FTW_DEPTH | FTW_PHYS);
}

// The scratch folders of the input being run: made for each input and removed after it (libFuzzer may end
// the process without running its exit handlers).
ScratchFolders sFolders;

ScratchFolders& Folders() {
    return sFolders;
}

struct InputFolders {
    InputFolders() {
        char root[] = "/tmp/vh-fuzz-elfdl-XXXXXX";
        Check(mkdtemp(root) != nullptr);
        sFolders.mRoot = root;
        sFolders.mUser = sFolders.mRoot + "/user";
        sFolders.mBeside = sFolders.mRoot + "/beside";
    }
    ~InputFolders() { RemoveTree(sFolders.mRoot); }
};

// Ends the run as a failed check, the scratch folders removed first (the abort runs no exit handler).
void CheckOrClean(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (!condition) RemoveTree(Folders().mRoot);
    Check(condition, file, line);
}

void PutFile(const std::string& path) {
    std::ofstream(path, std::ios::binary) << "12345";
}

bool Exists(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Every entry of a folder, sub-folders as "name/".
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat info;
            const bool sub = lstat((folder + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
            names.insert(sub ? name + "/" : name);
        }
        closedir(dir);
    }
    return names;
}

// The bytes of a property set holding `names` under "FileList", as the manager writes its list.
std::string ListBytes(const std::vector<std::string>& names) {
    PropertySet set;
    Set<String> list;
    for (const std::string& name : names) list.insert(String(name.data(), name.size()));
    set.SetKeyValue(Symbol("FileList"), list);
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(set, result);
    CheckOrClean(file && result == eMetaOpResultSuccess);
    return StreamBytes(file);
}

// Lays the folders out afresh.
void MakeFolders(const std::vector<std::string>& names) {
    ScratchFolders& f = Folders();
    CheckOrClean(mkdir(f.mUser.c_str(), 0700) == 0 && mkdir(f.mBeside.c_str(), 0700) == 0);
    CheckOrClean(mkdir((f.mUser + "/sub").c_str(), 0700) == 0);
    for (const char* name : kOwnFiles) PutFile(f.mUser + "/" + name);
    for (const char* name : kCaseTwins) PutFile(f.mUser + "/" + name);
    for (const char* name : kOtherFiles) PutFile(f.mUser + "/" + name);
    PutFile(f.mUser + "/sub/session_1.estore");
    PutFile(f.mBeside + "/session_1.estore");
    PutFile(f.mBeside + "/victim.txt");
    CheckOrClean(symlink("../beside/victim.txt", (f.mUser + "/session_9_Page1.epage").c_str()) == 0);
    std::ofstream(f.mUser + "/elfdl.prop", std::ios::binary) << ListBytes(names);
}

std::vector<std::string> NamesOf(const uint8_t* data, size_t size) {
    std::vector<std::string> names;
    std::string name;
    for (size_t i = 0; i <= size && names.size() < kMaxNames; ++i) {
        if (i == size || data[i] == '\n' || data[i] == 0) {
            if (!name.empty()) names.push_back(name);
            name.clear();
        } else if (name.size() < kMaxNameBytes) {
            name += static_cast<char>(data[i]);
        }
    }
    return names;
}

void WriteDeleteListSeeds(const char* folder) {
    const char* const seeds[][2] = {
        {"own_files", "session_1.estore\nsession_1_Page2.epage\nsessionX.epage\n"},
        {"others_and_paths", "prefs.prop\nother_1.estore\n../beside/session_1.estore\nsub/session_1.estore\n"
                             "/tmp/session_1.estore\nsession_1.sav\nvhcd.prop\nelfdl.prop\n"},
        {"letter_case", "session_3.estore\nsession_4_Page1.epage\nsession_7.ESTORE\nSESSION_1.ESTORE\n"},
        {"link_and_missing", "session_9_Page1.epage\nsession_7.estore\nsession_2.estore\n"},
    };
    for (const auto& seed : seeds) std::ofstream(std::string(folder) + "/" + seed[0], std::ios::binary) << seed[1];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            EventPool::Initialize();
            JobScheduler::Initialize(1);
            JobCallbacks::Initialize();
            MainThreadActions::Initialize();
            static ObjCacheMgr* cache = new ObjCacheMgr();
            (void)cache;
        },
        WriteDeleteListSeeds);
    const std::vector<std::string> names = NamesOf(data, size);
    const InputFolders folders;
    MakeFolders(names);
    ScratchFolders& f = Folders();
    const std::set<std::string> before = Listing(f.mUser);
    const std::set<std::string> beforeSub = Listing(f.mUser + "/sub");
    const std::set<std::string> beforeBeside = Listing(f.mBeside);

    Ptr<ResourceConcreteLocation> user =
        ResourceLocationFactory::CreateDirectory(Symbol("<User>/"), String(f.mUser.c_str()), false);
    CheckOrClean(static_cast<bool>(user));
    {
        EventLogDiskMgr manager;
        Vector<String> logs;
        logs.push_back(String("session"));
        manager.SetupLogs(int64_t{1} << 30, logs, String("session_20"));
        CheckOrClean(manager.IsSetUp());
        manager.DeleteMarkedFiles();
        Handle<PropertySet> list(ObjCacheMgr::spGlobalObjCache->FindCachedObject(
            user->GetResourceAddress().CreateChildAddress(Symbol("elfdl.prop"))));
        Set<String> left;
        PropertySet* set = list.GetObject();
        CheckOrClean(set != nullptr && set->GetKeyValue(Symbol("FileList"), left) && left.empty());
    }
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemoveCached, nullptr);
    user->ClearSets();
    ResourceConcreteLocation* raw = user.get();
    user = nullptr;
    delete raw;
    ResourceDirectory::Shutdown();

    // The list takes the log's own files it names exactly, and may take one of them or a letter-case twin
    // that it names in another letter case.
    const std::set<std::string> named(names.begin(), names.end());
    std::set<std::string> namedFolded;
    for (const std::string& name : names) namedFolded.insert(Folded(name));
    const std::set<std::string> own(std::begin(kOwnFiles), std::end(kOwnFiles));
    const std::set<std::string> twins(std::begin(kCaseTwins), std::end(kCaseTwins));
    const std::set<std::string> after = Listing(f.mUser);
    for (const std::string& name : before) {
        const bool gone = after.count(name) == 0;
        const bool listed = named.count(name) != 0;
        const bool mustGo = listed && own.count(name) != 0;
        const bool mayGo =
            mustGo || (namedFolded.count(Folded(name)) != 0 && (own.count(name) != 0 || twins.count(name) != 0));
        if (gone ? !mayGo : mustGo) {
            std::fprintf(stderr, "delete list: %s was %s\n", name.c_str(), gone ? "deleted" : "kept");
            CheckOrClean(false);
        }
    }
    for (const std::string& name : after) CheckOrClean(before.count(name) != 0);
    CheckOrClean(Listing(f.mUser + "/sub") == beforeSub && Listing(f.mBeside) == beforeBeside);
    CheckOrClean(Exists(f.mBeside + "/victim.txt"));
    return 0;
}
