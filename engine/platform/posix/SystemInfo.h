#pragma once

// Facts about the machine the process runs on.
namespace SystemInfo {
// The number of processors this process may run on (its affinity mask, which a container or `taskset` may
// narrow); the number online when the mask cannot be read; 0 when the system says neither.
unsigned OnlineProcessorCount();

// Whether the processor has AVX2 and the system saves the 256-bit registers it uses (XCR0's SSE and AVX
// bits). Asked of the processor itself (cpuid), so that no compiler-runtime detection runs at every start.
bool ProcessorHasAvx2();
// AVX2 as above and AVX-512 foundation, double and quad words, byte and word and vector lengths, with the
// system saving the mask registers and all 512 bits of the 32 vector registers (XCR0's opmask, ZMM_Hi256
// and Hi16_ZMM bits as well).
bool ProcessorHasAvx512();
// Carry-less multiplication of 64-bit halves (PCLMULQDQ) and SSSE3's byte shuffles.
bool ProcessorHasCarrylessMultiply();
// The same on 512-bit registers (VPCLMULQDQ) with AVX2 and AVX-512 foundation, byte and word and vector
// lengths, the system saving their state.
bool ProcessorHasWideCarrylessMultiply();
}  // namespace SystemInfo
