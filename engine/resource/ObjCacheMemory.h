#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The memory figures the object cache manager steers by: the heap's budget and what the engine has
// allocated from it, the video memory (unknown until a render device reports it) and the low-memory
// warnings of the system. The manager reads them through this interface so that tests can inject
// figures of their own; SystemMemoryFigures reads this machine's.
//
// All figures are bytes. A video size of 0 means "unknown": the manager then counts video objects
// against the heap and runs a single candidate list.
class ObjCacheMemoryFigures {
public:
    virtual ~ObjCacheMemoryFigures() = default;

    // The heap budget.
    virtual uint64_t GetHeapSize() = 0;
    // The bytes allocated from the heap now.
    virtual uint64_t GetHeapAllocated() = 0;
    // The video memory size; 0 while unknown.
    virtual uint64_t GetVramSize() = 0;
    // The video memory in use; read only while the size is not 0.
    virtual uint64_t GetVramAllocated() = 0;
    // Low-memory warnings raised by the system since the previous call (0 when it cannot tell).
    virtual int PollLowMemoryWarnings() = 0;
};

// The two lines of the kernel's memory pressure report: the share of the last 10 seconds during which
// some task (respectively every task) waited for memory, in percent.
struct MemoryPressureFigures {
    float mSomeAvg10 = 0.0f;
    float mFullAvg10 = 0.0f;
};

// Readers of the system's memory files. Every reader takes its paths, so tests point it at small fixture
// files; a file that is missing, too long or malformed gives "unknown" (an empty optional).
namespace SystemMemoryFiles {
// At most `maxBytes` of a text file; empty when the file cannot be read or is longer.
std::optional<std::string> ReadSmallTextFile(const std::string& path, size_t maxBytes = 4096);

// A cgroup memory limit file: "max" (cgroup v2) and values of 2^62 or more (cgroup v1's "no limit")
// give no limit; a decimal byte count followed by an optional newline gives that count.
std::optional<uint64_t> ParseCgroupMemoryLimit(std::string_view text);
// The limit of this process's memory cgroup. `selfCgroup` is the process's cgroup list
// ("/proc/self/cgroup"), `cgroupRoot` the mount point of the cgroup file systems ("/sys/fs/cgroup").
// A v2 entry ("0::<path>") reads <root><path>/memory.max, then <root>/memory.max; a v1 memory entry
// ("<n>:memory:<path>") reads <root>/memory<path>/memory.limit_in_bytes, then
// <root>/memory/memory.limit_in_bytes. Empty when no readable file sets a limit.
std::optional<uint64_t> ReadCgroupMemoryLimit(const std::string& selfCgroup, const std::string& cgroupRoot);

// The "some" and "full" lines of a pressure report ("/proc/pressure/memory"); the "full" line may be
// missing (older kernels). Empty when the "some" line is missing or a figure is malformed.
std::optional<MemoryPressureFigures> ParseMemoryPressure(std::string_view text);
// The warnings one report stands for: 1 when some task waited for memory 10% of the time or more,
// 2 when every task did.
int LowMemoryWarningsFor(const MemoryPressureFigures& figures);

// Physical memory from sysconf; empty when the system cannot tell.
std::optional<uint64_t> GetPhysicalMemory();
}  // namespace SystemMemoryFiles

// This machine's figures: the heap budget is the smaller of the physical memory and the process's cgroup
// limit (read once, at construction); allocation is the engine heap's own count; the video memory is what
// the render device reports through the two hooks (unknown, 0, while it reports none); warnings come from
// the kernel's pressure report, read at most once a second while it is readable.
class SystemMemoryFigures final : public ObjCacheMemoryFigures {
public:
    SystemMemoryFigures();
    // The same over other files: tests point it at fixtures.
    SystemMemoryFigures(const std::string& selfCgroup, const std::string& cgroupRoot,
                        const std::string& pressure);

    uint64_t GetHeapSize() override { return mHeapSize; }
    uint64_t GetHeapAllocated() override;
    uint64_t GetVramSize() override { return spGetVramSize ? spGetVramSize() : 0; }
    uint64_t GetVramAllocated() override { return spGetVramAllocated ? spGetVramAllocated() : 0; }
    int PollLowMemoryWarnings() override;

    // The budget rule: the smaller of the known figures; with neither, the engine heap's own budget.
    static uint64_t HeapSizeFrom(std::optional<uint64_t> physical, std::optional<uint64_t> cgroupLimit);

    // The video memory size and use, set by the render device while it runs (the render floor is above
    // this one); null: unknown.
    static inline uint64_t (*spGetVramSize)() = nullptr;
    static inline uint64_t (*spGetVramAllocated)() = nullptr;

private:
    std::string mPressurePath;
    uint64_t mHeapSize = 0;
    uint64_t mNextPollTicks = 0;
    bool mPressureReadable = true;
};
