#include "resource/ObjCacheMemory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "foundation/Metrics.h"
#include "foundation/memory/MacHeap.h"

namespace {

// Values at or above this mean "no limit" in cgroup v1 (the kernel reports the largest page-aligned
// 63-bit number).
constexpr uint64_t kNoCgroupLimit = uint64_t(1) << 62;

std::string_view TrimLine(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool ParseUnsigned(std::string_view text, uint64_t& value) {
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The value of "key=" among the space-separated fields of one pressure line.
bool ParsePressureField(std::string_view line, std::string_view key, float& value) {
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        std::string_view field = line.substr(at, end - at);
        if (field.size() > key.size() && field.substr(0, key.size()) == key && field[key.size()] == '=') {
            std::string_view number = field.substr(key.size() + 1);
            auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
            return error == std::errc() && stop == number.data() + number.size() && value >= 0.0f &&
                   value <= 100.0f;
        }
        at = end + 1;
    }
    return false;
}

}  // namespace

namespace SystemMemoryFiles {

std::optional<std::string> ReadSmallTextFile(const std::string& path, size_t maxBytes) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    std::string text(maxBytes + 1, '\0');
    size_t got = std::fread(text.data(), 1, text.size(), file);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || got > maxBytes) return std::nullopt;
    text.resize(got);
    return text;
}

std::optional<uint64_t> ParseCgroupMemoryLimit(std::string_view text) {
    text = TrimLine(text);
    uint64_t value = 0;
    if (text == "max" || !ParseUnsigned(text, value) || value >= kNoCgroupLimit) return std::nullopt;
    return value;
}

std::optional<uint64_t> ReadCgroupMemoryLimit(const std::string& selfCgroup, const std::string& cgroupRoot) {
    std::optional<std::string> list = ReadSmallTextFile(selfCgroup, 16384);
    if (!list) return std::nullopt;
    auto limitAt = [](const std::string& path) -> std::optional<uint64_t> {
        std::optional<std::string> text = ReadSmallTextFile(path);
        return text ? ParseCgroupMemoryLimit(*text) : std::nullopt;
    };
    std::string_view rest = *list;
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);

        // "<id>:<controllers>:<path>"
        size_t first = line.find(':');
        size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view id = line.substr(0, first);
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string path(line.substr(second + 1));
        if (path.empty() || path[0] != '/' || path.find("..") != std::string::npos) continue;
        if (path == "/") path.clear();

        std::optional<uint64_t> limit;
        if (id == "0" && controllers.empty()) {
            limit = limitAt(cgroupRoot + path + "/memory.max");
            if (!limit) limit = limitAt(cgroupRoot + "/memory.max");
        } else if (controllers == "memory" || controllers.find("memory,") == 0 ||
                   controllers.find(",memory") != std::string_view::npos) {
            limit = limitAt(cgroupRoot + "/memory" + path + "/memory.limit_in_bytes");
            if (!limit) limit = limitAt(cgroupRoot + "/memory/memory.limit_in_bytes");
        }
        if (limit) return limit;
    }
    return std::nullopt;
}

std::optional<MemoryPressureFigures> ParseMemoryPressure(std::string_view text) {
    MemoryPressureFigures figures;
    bool haveSome = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = TrimLine(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.substr(0, 5) == "some ") {
            if (!ParsePressureField(line.substr(5), "avg10", figures.mSomeAvg10)) return std::nullopt;
            haveSome = true;
        } else if (line.substr(0, 5) == "full ") {
            if (!ParsePressureField(line.substr(5), "avg10", figures.mFullAvg10)) return std::nullopt;
        }
    }
    if (!haveSome) return std::nullopt;
    return figures;
}

int LowMemoryWarningsFor(const MemoryPressureFigures& figures) {
    if (figures.mFullAvg10 >= 10.0f) return 2;
    if (figures.mSomeAvg10 >= 10.0f) return 1;
    return 0;
}

std::optional<uint64_t> GetPhysicalMemory() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return std::nullopt;
    return uint64_t(pages) * uint64_t(pageSize);
}

}  // namespace SystemMemoryFiles

SystemMemoryFigures::SystemMemoryFigures()
    : SystemMemoryFigures("/proc/self/cgroup", "/sys/fs/cgroup", "/proc/pressure/memory") {}

SystemMemoryFigures::SystemMemoryFigures(const std::string& selfCgroup, const std::string& cgroupRoot,
                                         const std::string& pressure)
    : mPressurePath(pressure) {
    mHeapSize = HeapSizeFrom(SystemMemoryFiles::GetPhysicalMemory(),
                             SystemMemoryFiles::ReadCgroupMemoryLimit(selfCgroup, cgroupRoot));
}

uint64_t SystemMemoryFigures::HeapSizeFrom(std::optional<uint64_t> physical, std::optional<uint64_t> cgroupLimit) {
    if (physical && cgroupLimit) return *physical < *cgroupLimit ? *physical : *cgroupLimit;
    if (physical) return *physical;
    if (cgroupLimit) return *cgroupLimit;
    return MacHeap::GetHeapSize();
}

uint64_t SystemMemoryFigures::GetHeapAllocated() {
    int64_t allocated = MacHeap::GetNumAllocatedBytes();
    return allocated > 0 ? uint64_t(allocated) : 0;
}

int SystemMemoryFigures::PollLowMemoryWarnings() {
    if (!mPressureReadable) return 0;
    uint64_t now = TimeStamp::GetCycles();
    if (now < mNextPollTicks) return 0;
    mNextPollTicks = now + TimeStamp::CyclesPerSecond();

    // Read into the stack with plain calls, as ReadSmallTextFile would (at most 4096 bytes): this runs in the
    // frame, which takes nothing from the heap.
    char text[4097];
    size_t got = 0;
    bool failed = true;
    const int file = open(mPressurePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0) {
        failed = false;
        for (;;) {
            const ssize_t n = read(file, text + got, sizeof text - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) failed = true;
            if (n <= 0) break;
            got += size_t(n);
            if (got == sizeof text) break;
        }
        close(file);
    }
    if (failed || got > 4096) {
        // No pressure report on this kernel (or no access): stop asking.
        mPressureReadable = false;
        return 0;
    }
    std::optional<MemoryPressureFigures> figures =
        SystemMemoryFiles::ParseMemoryPressure(std::string_view(text, got));
    return figures ? SystemMemoryFiles::LowMemoryWarningsFor(*figures) : 0;
}
