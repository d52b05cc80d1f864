#include "audio/SpeexMemory.h"

#include <cstring>
#include <new>

namespace {
constexpr std::align_val_t kSpeexAlignment{32};
}

void InitSpeexMemory() {}

void* AllocSpeexMemory(int size) {
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    void* block = ::operator new(bytes, kSpeexAlignment, std::nothrow);
    if (block != nullptr) std::memset(block, 0, bytes);
    return block;
}

void* ReallocSpeexMemory(void*, int) {
    return nullptr;
}

void FreeSpeexMemory(void* block) {
    if (block != nullptr) ::operator delete(block, kSpeexAlignment);
}
