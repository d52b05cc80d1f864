#include "core/EngineServices.h"

#include <map>
#include <mutex>
#include <string>

namespace {

struct Installed {
    std::mutex mLock;
    std::map<std::string, EngineServices::Function, std::less<>> mFunctions;
};

Installed& Functions() {
    static Installed* installed = new Installed();  // lives to the end of the process
    return *installed;
}

}  // namespace

void EngineServices::Install(const char* callee, Function function) {
    if (callee == nullptr) return;
    Installed& installed = Functions();
    std::lock_guard<std::mutex> hold(installed.mLock);
    if (function == nullptr)
        installed.mFunctions.erase(std::string(callee));
    else
        installed.mFunctions[callee] = function;
}

EngineServices::Function EngineServices::Find(const char* callee) {
    if (callee == nullptr) return nullptr;
    Installed& installed = Functions();
    std::lock_guard<std::mutex> hold(installed.mLock);
    auto found = installed.mFunctions.find(std::string_view(callee));
    return found == installed.mFunctions.end() ? nullptr : found->second;
}
