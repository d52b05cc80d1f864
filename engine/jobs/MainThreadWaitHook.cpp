#include "jobs/MainThreadWaitHook.h"

#include <atomic>

namespace {

std::atomic<MainThreadWaitHook*> sInstalledHook{nullptr};

}  // namespace

void MainThreadWaitHook::Install(MainThreadWaitHook* hook) {
    sInstalledHook.store(hook, std::memory_order_release);
}

MainThreadWaitHook* MainThreadWaitHook::Installed() {
    return sInstalledHook.load(std::memory_order_acquire);
}

MainThreadWaitScope::MainThreadWaitScope() : mpHook(MainThreadWaitHook::Installed()) {
    if (mpHook) mpHook->OnBlockingWaitBegin();
}

MainThreadWaitScope::~MainThreadWaitScope() {
    if (mpHook) mpHook->OnBlockingWaitEnd();
}
