// Replays committed fuzz inputs through a target without libFuzzer, so the normal (sanitized) build
// checks every corpus on each test run: `vh_fuzz_replay <target> <files or folders of inputs>...`;
// `vh_fuzz_replay --list` prints the targets it holds.
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "FuzzTargets.h"

namespace {

const FuzzTarget* FindTarget(const char* name) {
    for (size_t i = 0; i < kFuzzTargetCount; ++i)
        if (std::strcmp(kFuzzTargets[i].name, name) == 0) return &kFuzzTargets[i];
    return nullptr;
}

void PrintTargets(FILE* out) {
    for (size_t i = 0; i < kFuzzTargetCount; ++i) std::fprintf(out, "%s\n", kFuzzTargets[i].name);
}

bool ReplayFile(const FuzzTarget& target, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "replay: cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    target.run(bytes.data(), bytes.size());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // The engine's transport reaches no host but 127.0.0.1 here (net/PlatformHttp.h).
    setenv("VH_NETWORK", "loopback", 1);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        PrintTargets(stdout);
        return 0;
    }
    const FuzzTarget* target = argc >= 2 ? FindTarget(argv[1]) : nullptr;
    if (target == nullptr) {
        std::fprintf(stderr, "replay: %s; the targets are:\n",
                     argc >= 2 ? "no such target" : "usage: vh_fuzz_replay <target> <inputs>...");
        PrintTargets(stderr);
        return 1;
    }
    size_t count = 0;
    bool ok = true;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    ok = ReplayFile(*target, entry.path()) && ok;
                    ++count;
                }
            }
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            ok = ReplayFile(*target, arg) && ok;
            ++count;
        } else {
            std::fprintf(stderr, "replay: no such input %s\n", argv[i]);
            ok = false;
        }
    }
    if (count == 0) {
        std::fprintf(stderr, "replay: no inputs given\n");
        return 1;
    }
    std::printf("replay: %s, %zu inputs\n", target->name, count);
    return ok ? 0 : 1;
}
