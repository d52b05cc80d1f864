#include "platform/posix/SystemInfo.h"

#include <sched.h>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <unistd.h>

unsigned SystemInfo::OnlineProcessorCount() {
    // The processors this process may run on: a container or `taskset` narrows its affinity below the
    // machine's count, and workers beyond it would only take turns.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    return count > 0 ? static_cast<unsigned>(count) : 0u;
}

namespace {

#if defined(__x86_64__) || defined(__i386__)
struct SiFeatures {
    unsigned mBasicEcx = 0;     // cpuid 1, ECX
    unsigned mExtendedEbx = 0;  // cpuid 7 sub-leaf 0, EBX
    unsigned mExtendedEcx = 0;  // cpuid 7 sub-leaf 0, ECX
    // XCR0: the register states the system saves on a switch; 0 unless cpuid says the instruction that
    // reads it is enabled (OSXSAVE).
    unsigned long long mEnabledStates = 0;
};

SiFeatures SiReadFeatures() {
    SiFeatures features;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return features;
    features.mBasicEcx = c;
    if ((c & bit_OSXSAVE) != 0) {
        unsigned low = 0, high = 0;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        features.mEnabledStates = (static_cast<unsigned long long>(high) << 32) | low;
    }
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        features.mExtendedEbx = b;
        features.mExtendedEcx = c;
    }
    return features;
}

// SSE and AVX; with the opmask, ZMM_Hi256 and Hi16_ZMM states for AVX-512.
constexpr unsigned long long kSiAvxStates = 0x6;
constexpr unsigned long long kSiAvx512States = 0xE6;

bool SiHasAvx2(const SiFeatures& f) {
    return (f.mEnabledStates & kSiAvxStates) == kSiAvxStates && (f.mExtendedEbx & bit_AVX2) != 0;
}

// AVX-512 foundation, byte and word and vector lengths, the system saving their state.
bool SiHasAvx512Core(const SiFeatures& f) {
    constexpr unsigned kNeeded = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    return (f.mEnabledStates & kSiAvx512States) == kSiAvx512States && (f.mExtendedEbx & kNeeded) == kNeeded;
}

}  // namespace

bool SystemInfo::ProcessorHasAvx2() { return SiHasAvx2(SiReadFeatures()); }

bool SystemInfo::ProcessorHasAvx512() {
    const SiFeatures f = SiReadFeatures();
    return SiHasAvx2(f) && SiHasAvx512Core(f) && (f.mExtendedEbx & bit_AVX512DQ) != 0;
}

bool SystemInfo::ProcessorHasCarrylessMultiply() {
    const SiFeatures f = SiReadFeatures();
    return (f.mBasicEcx & bit_PCLMUL) != 0 && (f.mBasicEcx & bit_SSSE3) != 0;
}

bool SystemInfo::ProcessorHasWideCarrylessMultiply() {
    const SiFeatures f = SiReadFeatures();
    return (f.mBasicEcx & bit_PCLMUL) != 0 && SiHasAvx2(f) && SiHasAvx512Core(f) &&
           (f.mExtendedEcx & bit_VPCLMULQDQ) != 0;
}

#else

}  // namespace

// Processors of other families: none of the x86 extensions.
bool SystemInfo::ProcessorHasAvx2() { return false; }
bool SystemInfo::ProcessorHasAvx512() { return false; }
bool SystemInfo::ProcessorHasCarrylessMultiply() { return false; }
bool SystemInfo::ProcessorHasWideCarrylessMultiply() { return false; }

#endif
