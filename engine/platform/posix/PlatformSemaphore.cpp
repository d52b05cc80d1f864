#include "platform/posix/PlatformSemaphore.h"

#include <cerrno>
#include <ctime>

PlatformSemaphore::PlatformSemaphore(int count) {
    sem_init(&mSemaphore, 0, count > 0 ? static_cast<unsigned>(count) : 0u);
}

PlatformSemaphore::~PlatformSemaphore() {
    sem_destroy(&mSemaphore);
}

void PlatformSemaphore::Wait() {
    while (sem_wait(&mSemaphore) != 0 && errno == EINTR) {
    }
}

bool PlatformSemaphore::TryWait() {
    int result;
    while ((result = sem_trywait(&mSemaphore)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

bool PlatformSemaphore::TimedWait(unsigned milliseconds) {
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long long nanoseconds = static_cast<long long>(milliseconds) * 1000000LL + deadline.tv_nsec;
    deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000LL);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000LL);
    int result;
    while ((result = sem_clockwait(&mSemaphore, CLOCK_MONOTONIC, &deadline)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

void PlatformSemaphore::Post(int n) {
    for (int i = 0; i < n; ++i) sem_post(&mSemaphore);
}
