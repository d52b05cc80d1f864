#include "dialog/DlgEntryArena.h"

#include <algorithm>

DlgEntryArena::~DlgEntryArena() {
    for (Chunk* chunk = mpChunks; chunk != nullptr;) {
        Chunk* next = chunk->mpNext;
        ::operator delete[](static_cast<void*>(chunk));
        chunk = next;
    }
}

size_t DlgEntryArena::GetChunkBytes() const {
    size_t bytes = 0;
    for (const Chunk* chunk = mpChunks; chunk != nullptr; chunk = chunk->mpNext) bytes += chunk->mBytes;
    return bytes;
}

void* DlgEntryArena::AllocateFromNewChunk(size_t rounded) noexcept {
    // The rest of the current chunk is left unused: at most kMaxBlockBytes - kStep bytes.
    const size_t bytes = mNextChunkBytes;
    void* memory = ::operator new[](bytes, std::nothrow);
    if (memory == nullptr) return nullptr;
    auto* chunk = new (memory) Chunk{mpChunks, bytes};
    mpChunks = chunk;
    mNextChunkBytes = std::min(bytes * 2, kMaxChunkBytes);
    mpCursor = reinterpret_cast<char*>(chunk + 1) + rounded;
    mpEnd = reinterpret_cast<char*>(chunk) + bytes;
    return chunk + 1;
}
