#pragma once
// The nftw callback the tests clear their scratch folders with: nftw(dir, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS).
#include <ftw.h>
#include <sys/stat.h>

#include <cstdio>

inline int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }
