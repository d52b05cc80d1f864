#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>

#include <set>
#include <string>

// While it lives, no file of the process can grow past `bytes`: a write beyond the limit fails (EFBIG)
// instead of raising SIGXFSZ, on every thread. The previous limit and signal disposition come back when
// it goes. Keep its scope to the write under test: test output sent to a file fails meanwhile too.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mSaved);
        mPrevious = signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = mSaved;
        small.rlim_cur = bytes;
        mActive = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mSaved);
        signal(SIGXFSZ, mPrevious);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool Active() const { return mActive; }

private:
    struct rlimit mSaved {};
    void (*mPrevious)(int) = SIG_DFL;
    bool mActive = false;
};

// The names in a folder as the file system lists them now (temporary files included), without "." and "..".
inline std::set<std::string> FolderEntries(const std::string& path) {
    std::set<std::string> names;
    if (DIR* folder = opendir(path.c_str())) {
        while (dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        closedir(folder);
    }
    return names;
}
