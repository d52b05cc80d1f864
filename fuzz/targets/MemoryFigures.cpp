// Parses arbitrary text as the system's memory files: a cgroup memory limit and a memory pressure report.
// Anything must give a figure or "unknown"; a parsed limit is a real limit and parsed shares are percents.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "resource/ObjCacheMemory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (std::optional<uint64_t> limit = SystemMemoryFiles::ParseCgroupMemoryLimit(text)) {
        if (*limit >= (uint64_t(1) << 62)) std::abort();
    }
    if (std::optional<MemoryPressureFigures> figures = SystemMemoryFiles::ParseMemoryPressure(text)) {
        if (!(figures->mSomeAvg10 >= 0.0f && figures->mSomeAvg10 <= 100.0f)) std::abort();
        if (!(figures->mFullAvg10 >= 0.0f && figures->mFullAvg10 <= 100.0f)) std::abort();
        int warnings = SystemMemoryFiles::LowMemoryWarningsFor(*figures);
        if (warnings < 0 || warnings > 2) std::abort();
    }
    return 0;
}
