#include "stream/DataStreamCacheLocation_Posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "stream/DataStreamFile_Posix.h"

DataStreamCacheLocation_Posix::DataStreamCacheLocation_Posix(const String& path) : mPath(path) {}

bool DataStreamCacheLocation_Posix::PathOf(const String& name, String& path) const {
    const char* text = name.c_str();
    if (name.empty() || std::strcmp(text, ".") == 0 || std::strcmp(text, "..") == 0 || std::strchr(text, '/') ||
        std::strlen(text) != name.size())
        return false;
    path = mPath + "/" + name;
    return true;
}

bool DataStreamCacheLocation_Posix::ListNames(std::vector<String>& names) {
    DIR* folder = opendir(mPath.c_str());
    if (!folder) return false;
    while (dirent* item = readdir(folder)) {
        if (item->d_name[0] == '.' && (item->d_name[1] == 0 || (item->d_name[1] == '.' && item->d_name[2] == 0)))
            continue;
        struct stat status;
        if (fstatat(dirfd(folder), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        names.emplace_back(item->d_name);
    }
    closedir(folder);
    return true;
}

bool DataStreamCacheLocation_Posix::GetFileInfo(const String& name, uint64_t& size, int64_t& modified) {
    String path;
    struct stat status;
    if (!PathOf(name, path) || lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    size = static_cast<uint64_t>(status.st_size);
    modified = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

Ptr<DataStream> DataStreamCacheLocation_Posix::OpenRead(const String& name) {
    String path;
    struct stat status;
    if (!PathOf(name, path) || lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    return DataStreamFile_Posix::Open(path, eResourceAccess_Read, DataStreamFile_Posix::eCreate_MustExist);
}

Ptr<DataStream> DataStreamCacheLocation_Posix::Create(const String& name) {
    String path;
    if (!PathOf(name, path)) return nullptr;
    // A link under the name is replaced, never written through.
    struct stat status;
    if (lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && unlink(path.c_str()) != 0) return nullptr;
    return DataStreamFile_Posix::Open(path, eResourceAccess_Write, DataStreamFile_Posix::eCreate_Truncate);
}

bool DataStreamCacheLocation_Posix::Rename(const String& from, const String& to) {
    String fromPath, toPath;
    return PathOf(from, fromPath) && PathOf(to, toPath) && rename(fromPath.c_str(), toPath.c_str()) == 0;
}

bool DataStreamCacheLocation_Posix::Delete(const String& name) {
    String path;
    return PathOf(name, path) && unlink(path.c_str()) == 0;
}

bool DataStreamCacheLocation_Posix::GetAvailableSpace(uint64_t& bytes) {
    struct statvfs info;
    if (statvfs(mPath.c_str(), &info) != 0) return false;
    bytes = uint64_t{info.f_bavail} * info.f_frsize;
    return true;
}

void DataStreamCacheLocation_Posix::Flush() {
    const int descriptor = open(mPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    fsync(descriptor);
    close(descriptor);
}
