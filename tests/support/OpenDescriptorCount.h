#pragma once
// The number of descriptors the process holds open (the entries of /proc/self/fd, its own listing's included).
#include <dirent.h>

#include <cstddef>

inline size_t OpenDescriptorCount() {
    size_t count = 0;
    if (DIR* entries = opendir("/proc/self/fd")) {
        while (readdir(entries) != nullptr) ++count;
        closedir(entries);
    }
    return count;
}
