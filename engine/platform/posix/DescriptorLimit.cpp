#include "platform/posix/DescriptorLimit.h"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {
std::atomic<bool> sReached{false};
}  // namespace

void DescriptorLimit::NoteFailure(int error) {
    if (error != EMFILE && error != ENFILE) return;
    if (sReached.exchange(true)) return;
    struct rlimit limit{};
    if (error == EMFILE && getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        std::fprintf(
            stderr,
            "vornholm: out of file descriptors (the limit is %llu open files): the game cannot go on\n",
            static_cast<unsigned long long>(limit.rlim_cur));
    else
        std::fprintf(stderr, "vornholm: the system is out of file descriptors: the game cannot go on\n");
}

bool DescriptorLimit::Reached() { return sReached.load(); }

void DescriptorLimit::Forget() { sReached.store(false); }
