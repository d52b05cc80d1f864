#include "resource/ResourceDirectory_Posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <mutex>

#include "platform/posix/DescriptorLimit.h"
#include "resource/ResourceBundleFile_Posix.h"
#include "resource/ResourceFolderRoots.h"
#include "resource/StartupFiles.h"
#include "resource/UserFolderBudget.h"
#include "stream/DataStreamFile_Posix.h"
#include "stream/DataStreamUtil.h"

namespace {

int OpenFlags(ResourceAccessType access, int32_t createType) {
    int flags = O_CLOEXEC | O_NOFOLLOW;
    switch (access & eResourceAccess_ReadWrite) {
    case eResourceAccess_Write:
        flags |= O_WRONLY;
        break;
    case eResourceAccess_ReadWrite:
        flags |= O_RDWR;
        break;
    default:
        flags |= O_RDONLY;
        break;
    }
    if (createType == DataStreamFile_Posix::eCreate_Truncate) flags |= O_CREAT | O_TRUNC;
    else if (createType == DataStreamFile_Posix::eCreate_IfMissing) flags |= O_CREAT;
    return flags;
}

// Makes every missing folder along the path (which ends with "/"): each "/" from index 1 on that does not
// follow a ":" ends a folder to make. Failures, such as a folder that exists, are ignored. A path the
// system could not open whole (PATH_MAX, NAME_MAX) makes nothing at all. A folder made inside the user's
// folders counts against their budget: once it refuses, nothing deeper is made.
void MakeFolders(const String& path, mode_t mode) {
    if (!ResourceDirectory::IsWithinSystemLimits(path)) return;
    for (String::size_type i = 1; i < path.size(); ++i) {
        if (path[i] != '/' || path[i - 1] == ':') continue;
        String folder(path.data(), i + 1);
        struct stat status;
        if (lstat(folder.c_str(), &status) == 0) continue;
        if (!UserFolderBudget::ChargeFolder(folder)) return;
        if (mkdir(folder.c_str(), mode) != 0) UserFolderBudget::CreditFolder(folder);
    }
}

// Another game's own files in its user folder: its credential store and its preferences.
bool IsPrivateToItsGame(const String& name) {
    for (const char* own : {"vhcd.prop", "vhcd.prop.bad", "prefs.prop"})
        if (strcasecmp(name.c_str(), own) == 0) return true;
    return false;
}

// How far a file of a counted folder has grown through its streams: the size it had when it was opened (or
// emptied), and every byte past it once the budget let it through. Shared by a stream and its clones.
struct FileGrowth {
    std::mutex mLock;
    String mName;
    uint64_t mEnd = 0;
};

// A writable file of a folder the user's folders' budget counts: a write that would take the file past
// the size counted so far asks the budget for the difference first, and is refused whole (nothing written,
// false) when the budget refuses it. What a failed or short write did not add is given back.
class DataStreamFile_Counted final : public DataStreamFile_Posix {
public:
    DataStreamFile_Counted(const ResourceAddress& address, const Ptr<FileHandle_Posix>& handle, uint64_t offset,
                           uint64_t size, std::shared_ptr<FileGrowth> growth)
        : DataStreamFile_Posix(address, handle, offset, size), mpGrowth(std::move(growth)) {}

    bool InternalWrite(DataStreamOp& op) override {
        uint64_t start = 0;
        const uint32_t count =
            DataStreamUtil::GetWindowTransfer(GetWindowOffset(), GetWindowSize(), op.mPosition, op.mSize, start);
        if (count == 0) return DataStreamFile_Posix::InternalWrite(op);
        // Writes of one file are counted one at a time, so that two growing it at once charge it once.
        std::lock_guard<std::mutex> guard(mpGrowth->mLock);
        const uint64_t before = mpGrowth->mEnd;
        const uint64_t end = start + count;
        if (end > before) {
            if (!UserFolderBudget::ChargeGrowth(mpGrowth->mName, end - before)) {
                op.mProcessedBytes = 0;
                return false;
            }
            mpGrowth->mEnd = end;
        }
        const bool written = DataStreamFile_Posix::InternalWrite(op);
        const uint64_t reached = start + (written ? op.mProcessedBytes : 0);
        if (end > before && reached < end) {
            const uint64_t kept = reached > before ? reached : before;
            UserFolderBudget::CreditGrowth(end - kept);
            mpGrowth->mEnd = kept;
        }
        return written;
    }

    Ptr<DataStream> Clone(DataStreamCloneOp& op) override {
        uint64_t offset = 0;
        uint64_t size = 0;
        DataStreamUtil::GetSubStreamParam(offset, size, GetWindowOffset(), GetWindowSize(), op.mOffset, op.mSize);
        return Ptr<DataStream>(new DataStreamFile_Counted(op.mAddress, GetHandle(), offset, size, mpGrowth));
    }

private:
    std::shared_ptr<FileGrowth> mpGrowth;
};

int OpenFolderDescriptor(const char* path) {
    int descriptor;
    do {
        descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

}  // namespace

Ptr<ResourceDirectory> ResourceDirectory::CreateImpl(const String& path, bool create, ResourceFolderUse use) {
    String folder = path.EndsWith("/") ? path : path + "/";
    if (create) MakeFolders(folder, use == eResourceFolder_UserData ? 0700 : 0755);

    const int descriptor = OpenFolderDescriptor(folder.c_str());
    if (descriptor < 0) {
        DescriptorLimit::NoteFailure(errno);
        return nullptr;
    }
    struct stat identity;
    DIR* entries = fstat(descriptor, &identity) == 0 ? fdopendir(descriptor) : nullptr;
    if (!entries) {
        close(descriptor);
        return nullptr;
    }

    Ptr<ResourceDirectory_Posix> directory(new ResourceDirectory_Posix(folder, identity, use));
    while (dirent* entry = readdir(entries)) {
        const String name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (use == eResourceFolder_OtherGame && IsPrivateToItsGame(name)) continue;
        // Symbolic links are not listed: files are never opened through one.
        struct stat status;
        if (fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(status.st_mode)) {
            directory->mSubDirectories.insert(name);
        } else if (S_ISREG(status.st_mode)) {
            const Symbol symbol(name);
            // A file made to share the symbol of one of the engine's own files is never found in its place.
            if (ResourceConcreteLocation::IsEngineFileSymbol(symbol) && ResourceConcreteLocation::IsEngineFileTwin(name))
                continue;
            directory->mFiles.emplace(symbol, name);
        }
    }
    closedir(entries);  // closes the descriptor too: the object keeps none while idle
    return directory;
}

bool ResourceDirectory::IsWithinSystemLimits(const String& path) {
    if (path.size() >= PATH_MAX) return false;
    size_t part = 0;
    for (String::size_type i = 0; i < path.size(); ++i) {
        part = path[i] == '/' ? 0 : part + 1;
        if (part > NAME_MAX) return false;
    }
    return true;
}

ResourceDirectory_Posix::ResourceDirectory_Posix(const String& path, const struct stat& identity,
                                                 ResourceFolderUse use)
    : ResourceDirectory(path), mDevice(identity.st_dev), mInode(identity.st_ino), mUse(use) {
    InitializeCriticalSection(&mListingLock);
    InitializeCriticalSection(&mHoldLock);
}

ResourceDirectory_Posix::~ResourceDirectory_Posix() {
    if (mHeldDescriptor >= 0) close(mHeldDescriptor);
    DeleteCriticalSection(&mHoldLock);
    DeleteCriticalSection(&mListingLock);
}

int ResourceDirectory_Posix::OpenSameFolder() const {
    const int descriptor = OpenFolderDescriptor(GetPath().c_str());
    if (descriptor < 0) {
        DescriptorLimit::NoteFailure(errno);
        return -1;
    }
    // The folder made under the same path since is another folder: nothing of it is reached.
    struct stat status;
    if (fstat(descriptor, &status) != 0 || status.st_dev != mDevice || status.st_ino != mInode) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

void ResourceDirectory_Posix::HoldFolder() {
    CriticalSectionGuard guard(&mHoldLock);
    // A descriptor still borrowed after the last hold ended is held again as it is.
    if (mHolds++ == 0 && mHeldDescriptor < 0) mHeldDescriptor = OpenSameFolder();
}

void ResourceDirectory_Posix::ReleaseFolder() {
    CriticalSectionGuard guard(&mHoldLock);
    if (mHolds == 0) return;
    if (--mHolds == 0 && mBorrows == 0 && mHeldDescriptor >= 0) {
        close(mHeldDescriptor);
        mHeldDescriptor = -1;
    }
}

int ResourceDirectory_Posix::BorrowHeld() const {
    CriticalSectionGuard guard(&mHoldLock);
    if (mHolds == 0 || mHeldDescriptor < 0) return -1;
    ++mBorrows;
    return mHeldDescriptor;
}

void ResourceDirectory_Posix::ReturnHeld() const {
    CriticalSectionGuard guard(&mHoldLock);
    if (--mBorrows == 0 && mHolds == 0 && mHeldDescriptor >= 0) {
        close(mHeldDescriptor);
        mHeldDescriptor = -1;
    }
}

ResourceDirectory_Posix::Folder::Folder(const ResourceDirectory_Posix& directory)
    : mDescriptor(directory.BorrowHeld()) {
    if (mDescriptor >= 0) {
        mpBorrowedFrom = &directory;
        return;
    }
    mDescriptor = directory.OpenSameFolder();
}

ResourceDirectory_Posix::Folder::~Folder() {
    if (mpBorrowedFrom != nullptr) mpBorrowedFrom->ReturnHeld();
    else if (mDescriptor >= 0) close(mDescriptor);
}

bool ResourceDirectory_Posix::GetResourceNames(Set<String>& names, const StringMask* mask) {
    CriticalSectionGuard guard(&mListingLock);
    // The engine's own files are listed only to their own code.
    for (const auto& [symbol, name] : mFiles)
        if ((!mask || *mask == name) && EngineFileReader::MayReadListed(symbol, name)) names.insert(name);
    return true;
}

bool ResourceDirectory_Posix::GetSubDirectories(Set<String>& paths, const StringMask* mask) {
    CriticalSectionGuard guard(&mListingLock);
    for (const String& name : mSubDirectories)
        if (!mask || *mask == name) paths.insert(GetPath() + name);
    return true;
}

bool ResourceDirectory_Posix::HasResource(const Symbol& name, String*) {
    CriticalSectionGuard guard(&mListingLock);
    auto at = mFiles.find(name);
    // To everyone but its own code, an engine file is not there: nothing finds it.
    return at != mFiles.end() && EngineFileReader::MayReadListed(name, at->second);
}

ResourceAccessType ResourceDirectory_Posix::GetAccess(const Symbol& name) {
    return HasResource(name, nullptr) ? eResourceAccess_ReadWrite : eResourceAccess_None;
}

bool ResourceDirectory_Posix::SetAccess(const Symbol& name, ResourceAccessType) {
    return HasResource(name, nullptr);
}

bool ResourceDirectory_Posix::GetResourceInfo(const Symbol& name, ResourceInfo& info) {
    String file = GetResourceName(name);
    if (file.empty() || !EngineFileReader::MayReadListed(name, file)) return false;
    const Folder folder(*this);
    struct stat status;
    if (!folder.Open() || fstatat(folder.Descriptor(), file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    info.mSize = static_cast<uint64_t>(status.st_size);
    return true;
}

String ResourceDirectory_Posix::GetResourceName(const Symbol& name) {
    CriticalSectionGuard guard(&mListingLock);
    auto at = mFiles.find(name);
    return at == mFiles.end() ? String() : at->second;
}

bool ResourceDirectory_Posix::IsStartupFileOfAWritableFolder(const String& file) const {
    return StartupFiles::IsStartupFileName(file) && ResourceFolderRoots::IsUnderWritableRoot(GetPath());
}

bool ResourceDirectory_Posix::DeleteResource(const Symbol& name) {
    return DeleteListed(name, nullptr);
}

bool ResourceDirectory_Posix::DeleteResourceNamed(const String& name) {
    return IsSafeResourceName(name) && DeleteListed(Symbol(name), &name);
}

bool ResourceDirectory_Posix::DeleteListed(const Symbol& name, const String* text) {
    CriticalSectionGuard guard(&mListingLock);
    auto at = mFiles.find(name);
    if (at == mFiles.end()) return false;
    if (text != nullptr && !ResourceConcreteLocation::MayTakeNameHeldAs(*text, at->second)) return false;
    // The engine's own files are deleted only by their writers.
    if (!EngineFileWriter::MayWrite(at->second)) return false;
    const Folder folder(*this);
    if (!folder.Open()) return false;
    struct stat status;
    const bool sized = fstatat(folder.Descriptor(), at->second.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    if (unlinkat(folder.Descriptor(), at->second.c_str(), 0) != 0) return false;
    mFiles.erase(at);
    // What the file held no longer counts against the user's folders.
    UserFolderBudget::Credit(*this, {sized ? static_cast<int64_t>(status.st_size) : 0, 1});
    return true;
}

Ptr<DataStream> ResourceDirectory_Posix::OpenFile(const String& name, ResourceAccessType access, int32_t createType) {
    if (!IsSafeResourceName(name) || GetPath().size() + name.size() > kMaxFullPath) return nullptr;
    if (mUse == eResourceFolder_OtherGame && IsPrivateToItsGame(name)) return nullptr;
    const Folder folder(*this);
    if (!folder.Open()) return nullptr;
    const mode_t mode = mUse == eResourceFolder_UserData ? 0600 : 0666;
    const int flags = OpenFlags(access, createType);
    int descriptor;
    // Opened without blocking: a FIFO put in a file's place would otherwise hold the open until some
    // other process opened its other end. Blocking comes back once the file is known to be regular.
    do {
        descriptor = openat(folder.Descriptor(), name.c_str(), flags | O_NONBLOCK, mode);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        DescriptorLimit::NoteFailure(errno);
        return nullptr;
    }
    // Only regular files: a folder, a FIFO or a device of that name is not a resource.
    // The status flags are the ones given to open, so they are set without reading them back: those
    // flags less the access mode, the creation flags and O_NONBLOCK.
    struct stat status;
    const int statusFlags = flags & ~(O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        fcntl(descriptor, F_SETFL, statusFlags) != 0) {
        close(descriptor);
        return nullptr;
    }
    Ptr<FileHandle_Posix> handle(new FileHandle_Posix(descriptor));
    if (!handle) {
        close(descriptor);
        return nullptr;
    }
    const ResourceAddress address = GetAddress().CreateChildAddress(Symbol(name));
    // What is written into the user's folders counts as the file grows.
    if ((access & eResourceAccess_Write) != 0 && UserFolderBudget::Counts(*this)) {
        auto growth = std::make_shared<FileGrowth>();
        growth->mName = name;
        growth->mEnd = static_cast<uint64_t>(status.st_size);
        return Ptr<DataStream>(new DataStreamFile_Counted(address, handle, 0, 0, std::move(growth)));
    }
    return Ptr<DataStream>(new DataStreamFile_Posix(address, handle, 0, 0));
}

Ptr<DataStream> ResourceDirectory_Posix::CreateResource(const String& name, ResourceAccessType access) {
    if (!IsSafeResourceName(name)) return nullptr;
    // A listed file of the same symbol keeps its name on disk: on a case-sensitive file system a second
    // file differing only in case would take the writes while reads still went to the listed one. A name
    // that shares the symbol under another text is refused: it would write into that other file.
    String listed = GetResourceName(Symbol(name));
    if (!ResourceConcreteLocation::MayTakeNameHeldAs(name, listed)) return nullptr;
    const String& file = listed.empty() ? name : listed;
    // The engine's own files are made only by their writers, start-up's never where scripts write.
    if (!EngineFileWriter::MayWrite(file) || IsStartupFileOfAWritableFolder(file)) return nullptr;
    // A new file counts against the user's folders (a refused one is never made); an existing one is
    // emptied, which gives its bytes back.
    UserFolderBudget::Change charged;
    if (!UserFolderBudget::ChargeWrite(*this, file, 0, &charged)) return nullptr;
    Ptr<DataStream> stream = OpenFile(file, access, DataStreamFile_Posix::eCreate_Truncate);
    if (!stream) {
        UserFolderBudget::Credit(*this, charged);
        return nullptr;
    }
    CriticalSectionGuard guard(&mListingLock);
    mFiles.emplace(Symbol(file), file);
    return stream;
}

Ptr<DataStream> ResourceDirectory_Posix::OpenResource(const Symbol& name, ResourceAccessType access,
                                                      ResourceOpenType openType) {
    return OpenListed(name, nullptr, access, openType);
}

Ptr<DataStream> ResourceDirectory_Posix::OpenResourceNamed(const String& name, ResourceAccessType access,
                                                           ResourceOpenType openType) {
    return IsSafeResourceName(name) ? OpenListed(Symbol(name), &name, access, openType) : nullptr;
}

Ptr<DataStream> ResourceDirectory_Posix::OpenListed(const Symbol& name, const String* text, ResourceAccessType access,
                                                    ResourceOpenType openType) {
    if (access == eResourceAccess_None) return nullptr;
    String file = GetResourceName(name);
    if (file.empty()) return nullptr;
    if (text != nullptr && !ResourceConcreteLocation::MayTakeNameHeldAs(*text, file)) return nullptr;
    // A stream over one of the engine's own files goes only to its own code: one that writes it to its
    // writers.
    if (!EngineFileReader::MayReadListed(name, file)) return nullptr;
    if (((access & eResourceAccess_Write) != 0 || openType == eResourceOpen_CreateOrEmpty) &&
        (!EngineFileWriter::MayWrite(file) || IsStartupFileOfAWritableFolder(file)))
        return nullptr;
    if (openType != eResourceOpen_CreateOrEmpty) return OpenFile(file, access, DataStreamFile_Posix::eCreate_MustExist);
    // Emptying a file gives its bytes back to the user's folders' budget.
    ResourceInfo emptied;
    const bool sized = GetResourceInfo(name, emptied);
    Ptr<DataStream> stream = OpenFile(file, access, DataStreamFile_Posix::eCreate_Truncate);
    if (stream && sized) UserFolderBudget::Credit(*this, {static_cast<int64_t>(emptied.mSize), 0});
    return stream;
}

Ptr<DataStream> ResourceDirectory_Posix::CreateReplacement(const String& name, String& tempPath) {
    tempPath = String();
    if (!IsSafeResourceName(name) || GetPath().size() + name.size() > kMaxFullPath) return nullptr;
    if (mUse == eResourceFolder_OtherGame && IsPrivateToItsGame(name)) return nullptr;
    String listed = GetResourceName(Symbol(name));
    if (!ResourceConcreteLocation::MayTakeNameHeldAs(name, listed)) return nullptr;
    if (!EngineFileWriter::MayWrite(listed.empty() ? name : listed) ||
        IsStartupFileOfAWritableFolder(listed.empty() ? name : listed))
        return nullptr;
    return BundleFile::CreateTempBeside(GetPath(), listed.empty() ? name : listed, tempPath,
                                        mUse == eResourceFolder_UserData ? 0600 : 0666);
}

bool ResourceDirectory_Posix::CommitReplacement(const String& tempPath, const String& name) {
    if (tempPath.empty()) return false;
    if (!IsSafeResourceName(name) || (mUse == eResourceFolder_OtherGame && IsPrivateToItsGame(name))) {
        DiscardReplacement(tempPath);
        return false;
    }
    // As in CreateResource: a listed file of the same symbol keeps its name on disk, one of another text
    // is not replaced.
    String listed = GetResourceName(Symbol(name));
    if (!ResourceConcreteLocation::MayTakeNameHeldAs(name, listed)) {
        DiscardReplacement(tempPath);
        return false;
    }
    const String& file = listed.empty() ? name : listed;
    if (!EngineFileWriter::MayWrite(file) || IsStartupFileOfAWritableFolder(file)) {
        DiscardReplacement(tempPath);
        return false;
    }
    // The complete file goes in place only within the user's folders' budget: refused, it is removed and
    // the old file stays as it was.
    struct stat written;
    UserFolderBudget::Change charged;
    if (stat(tempPath.c_str(), &written) != 0 ||
        !UserFolderBudget::ChargeWrite(*this, file, static_cast<uint64_t>(written.st_size), &charged)) {
        DiscardReplacement(tempPath);
        return false;
    }
    if (!BundleFile::CommitTemp(tempPath, GetPath(), file)) {
        UserFolderBudget::Credit(*this, charged);
        return false;
    }
    CriticalSectionGuard guard(&mListingLock);
    mFiles.emplace(Symbol(file), file);
    return true;
}

void ResourceDirectory::DiscardReplacement(const String& tempPath) {
    BundleFile::DiscardTemp(tempPath);
}
