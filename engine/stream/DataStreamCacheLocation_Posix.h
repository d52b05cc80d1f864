#pragma once

// A disk-cache folder on a POSIX file system. Names are single file names: empty names, ".", ".." and
// names holding "/" are refused. Symbolic links are neither listed nor opened as cache files.

#include "stream/DataStreamCacheManager.h"

class DataStreamCacheLocation_Posix : public DataStreamCacheLocation {
public:
    // The folder must exist; `path` is used as given.
    explicit DataStreamCacheLocation_Posix(const String& path);

    bool ListNames(std::vector<String>& names) override;
    bool GetFileInfo(const String& name, uint64_t& size, int64_t& modified) override;
    Ptr<DataStream> OpenRead(const String& name) override;
    Ptr<DataStream> Create(const String& name) override;
    bool Rename(const String& from, const String& to) override;
    bool Delete(const String& name) override;
    // Bytes available to this process on the folder's file system.
    bool GetAvailableSpace(uint64_t& bytes) override;
    // Syncs the folder itself, so that renames and deletions survive a crash.
    void Flush() override;

private:
    bool PathOf(const String& name, String& path) const;

    String mPath;
};
