#include "resource/ResourceFolderRoots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/threads/CriticalSection.h"
#include "resource/ResourceConcreteLocation_Lazy.h"
#include "resource/ResourceDirectory.h"

namespace {

struct Root {
    std::string mFolder;  // resolved, ending in "/"
    ResourceFolderRoots::Use mUse;
    dev_t mDevice = 0;  // the folder's identity when it was entered
    ino_t mInode = 0;
};

struct RootList {
    CriticalSection mLock;
    std::vector<Root> mRoots;
    // The folder entered last, as given and resolved: game folders are entered parent before child, and a
    // child then resolves from its parent with one look at its own name. Resolving each of n nested folders
    // from the start (realpath looks at every part of the path) would take time of the order of n^3.
    std::string mLastGiven;
    std::string mLastResolved;
    RootList() { InitializeCriticalSection(&mLock); }
    ~RootList() { DeleteCriticalSection(&mLock); }
};

// Counts the changes of the roots, from 1 (a folder location's judgement of 0 is none).
std::atomic<uint64_t> sGeneration{1};

RootList& Roots() {
    static RootList* list = new RootList();  // lives to the end of the process
    return *list;
}

// realpath of an existing folder, ending in "/"; empty when it is not one.
std::string ResolvedFolder(const std::string& path) {
    char resolved[PATH_MAX];
    if (realpath(path.c_str(), resolved) == nullptr) return std::string();
    struct stat status;
    if (stat(resolved, &status) != 0 || !S_ISDIR(status.st_mode)) return std::string();
    std::string folder(resolved);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// The folder the path names once resolved: an existing folder through realpath; a missing one through
// its deepest existing parent, with plain names below it. Empty when it cannot be resolved.
std::string ResolvePath(const std::string& path) {
    // A path the system could not open names no folder (and looking up every part of a very long one
    // would take time of the order of its length squared).
    if (path.empty() || path.size() >= PATH_MAX || path.find('\0') != std::string::npos) return std::string();
    std::string existing = ResolvedFolder(path);
    if (!existing.empty()) return existing;

    std::vector<std::string> missing;  // the parts below the deepest existing folder, innermost first
    std::string head = path;
    while (head.size() > 1 && head.back() == '/') head.pop_back();
    // Something that exists but is no folder (a file, a dangling link) names none.
    struct stat status;
    if (lstat(head.c_str(), &status) == 0) return std::string();
    for (;;) {
        while (head.size() > 1 && head.back() == '/') head.pop_back();
        const size_t slash = head.rfind('/');
        std::string part = slash == std::string::npos ? head : head.substr(slash + 1);
        if (part == "." || part == "..") return std::string();
        if (!part.empty()) missing.push_back(part);
        // Up one part: to the working folder for a relative path, never above the root.
        if (slash == std::string::npos)
            head.assign(1, '.');
        else
            head.resize(slash == 0 ? 1 : slash);
        // The deepest part that exists; it must be a folder (checked below).
        if (lstat(head.c_str(), &status) == 0) break;
        if (head == "." || head == "/") break;
    }
    std::string folder = ResolvedFolder(head);
    if (folder.empty()) return std::string();
    for (auto part = missing.rbegin(); part != missing.rend(); ++part) folder += *part + "/";
    return folder;
}

bool Allows(ResourceFolderRoots::Use rootUse, ResourceFolderRoots::Use use) {
    return rootUse == ResourceFolderRoots::Use::kWrite || use == ResourceFolderRoots::Use::kRead;
}

}  // namespace

namespace {

// The child's resolved folder when `given` is the last entered folder's text followed by one plain name
// that is a folder there and no link; empty otherwise.
std::string ResolvedFromLast(const RootList& list, const std::string& given) {
    const std::string& parent = list.mLastGiven;
    if (parent.empty() || list.mLastResolved.empty() || given.size() <= parent.size() ||
        given.compare(0, parent.size(), parent) != 0)
        return std::string();
    std::string name = given.substr(parent.size());
    if (!name.empty() && name.back() == '/') name.pop_back();
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
        return std::string();
    const std::string folder = list.mLastResolved + name;
    struct stat status;
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::string();
    return folder + "/";
}

}  // namespace

bool ResourceFolderRoots::Add(const String& folder, Use use) {
    if (std::strlen(folder.c_str()) != folder.size()) return false;
    std::string given(folder.c_str(), folder.size());
    if (given.empty() || given.back() != '/') given += '/';
    RootList& list = Roots();
    CriticalSectionGuard guard(&list.mLock);
    std::string resolved = ResolvedFromLast(list, given);
    if (resolved.empty()) resolved = ResolvedFolder(given);
    if (resolved.empty()) return false;
    list.mLastGiven = given;
    list.mLastResolved = resolved;
    // A folder inside a root of a use that allows this one is reached already.
    for (Root& root : list.mRoots) {
        if (root.mFolder == resolved) {
            if (use == Use::kWrite && root.mUse != Use::kWrite) {
                root.mUse = Use::kWrite;
                struct stat status;
                if (stat(resolved.c_str(), &status) == 0) {
                    root.mDevice = status.st_dev;
                    root.mInode = status.st_ino;
                }
                sGeneration.fetch_add(1, std::memory_order_acq_rel);
            }
            return true;
        }
        if (Allows(root.mUse, use) && resolved.compare(0, root.mFolder.size(), root.mFolder) == 0) return true;
    }
    struct stat status;
    if (stat(resolved.c_str(), &status) != 0) return false;
    list.mRoots.push_back({resolved, use, status.st_dev, status.st_ino});
    sGeneration.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

void ResourceFolderRoots::Clear() {
    RootList& list = Roots();
    CriticalSectionGuard guard(&list.mLock);
    list.mRoots.clear();
    list.mLastGiven.clear();
    list.mLastResolved.clear();
    sGeneration.fetch_add(1, std::memory_order_acq_rel);
}

String ResourceFolderRoots::Resolve(const String& path, Use use) {
    const std::string resolved = ResolvePath(std::string(path.c_str(), path.size()));
    if (resolved.empty()) return String();
    RootList& list = Roots();
    CriticalSectionGuard guard(&list.mLock);
    for (const Root& root : list.mRoots)
        if (Allows(root.mUse, use) && resolved.compare(0, root.mFolder.size(), root.mFolder) == 0)
            return String(resolved.c_str());
    return String();
}

bool ResourceFolderRoots::MayScriptWrite(ResourceConcreteLocation* location) {
    if (location == nullptr) return false;
    ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(location);
    if (folder == nullptr) return true;
    const String resolved = Resolve(folder->GetPath(), Use::kWrite);
    if (resolved.empty()) return false;
    // Below its writable root, no folder of the path may be named as one of the engine's files (the cloud's
    // manifests are kept in "<CloudUser>/.mft/"): such a folder is the engine's alone.
    const std::string text(resolved.c_str(), resolved.size());
    size_t start = 0;
    {
        RootList& list = Roots();
        CriticalSectionGuard guard(&list.mLock);
        for (const Root& root : list.mRoots)
            if (root.mUse == Use::kWrite && text.compare(0, root.mFolder.size(), root.mFolder) == 0)
                start = std::max(start, root.mFolder.size());
    }
    for (size_t end = text.find('/', start); end != std::string::npos; start = end + 1, end = text.find('/', start))
        if (end > start && ResourceConcreteLocation::IsEngineFileName(text.data() + start, end - start)) return false;
    return true;
}

namespace {

// Folder levels climbed from a folder towards the file system's root before the climb gives up (and the
// folder counts as below a writable root: what cannot be told is not taken as the game's).
constexpr int kMaxClimb = 4096;

}  // namespace

bool ResourceFolderRoots::IsUnderWritableRoot(const String& path) {
    if (path.empty() || std::strlen(path.c_str()) != path.size()) return false;
    if (IsInside(path, Use::kWrite)) return true;
    std::vector<std::pair<dev_t, ino_t>> roots;
    {
        RootList& list = Roots();
        CriticalSectionGuard guard(&list.mLock);
        for (const Root& root : list.mRoots)
            if (root.mUse == Use::kWrite) roots.emplace_back(root.mDevice, root.mInode);
    }
    if (roots.empty()) return false;
    // Climbed through "..", which the system answers from the folder itself, whatever named it.
    int folder = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    const auto isRoot = [&roots](const struct stat& status) {
        for (const auto& [device, inode] : roots)
            if (status.st_dev == device && status.st_ino == inode) return true;
        return false;
    };
    bool under = true;  // a climb that cannot end is not taken for the game's folder
    struct stat status;
    for (int level = 0; level < kMaxClimb && fstat(folder, &status) == 0; ++level) {
        if (isRoot(status)) break;
        const int parent = openat(folder, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0) break;
        close(folder);
        folder = parent;
        struct stat above;
        if (fstat(folder, &above) != 0) break;
        // The root of the file system is its own parent.
        if (above.st_dev == status.st_dev && above.st_ino == status.st_ino) {
            under = false;
            break;
        }
    }
    close(folder);
    return under;
}

bool ResourceFolderRoots::IsWritableFolder(ResourceConcreteLocation* location) {
    if (auto* lazy = dynamic_cast<ResourceConcreteLocation_Lazy*>(location)) location = lazy->GetTarget();
    auto* folder = dynamic_cast<ResourceConcreteLocation_Directory*>(location);
    if (folder == nullptr) return false;
    // The generation is read before the roots are: a change meanwhile leaves an older generation behind,
    // and the next question judges again.
    const uint64_t generation = sGeneration.load(std::memory_order_acquire);
    const uint64_t memo = folder->mWritableMemo.load(std::memory_order_acquire);
    if (memo >> 1 == generation) return (memo & 1) != 0;
    const bool writable = IsUnderWritableRoot(folder->GetDirectory()->GetPath());
    folder->mWritableMemo.store(generation << 1 | (writable ? 1 : 0), std::memory_order_release);
    return writable;
}
