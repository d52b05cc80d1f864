#pragma once
// The memory hooks of the voice decoder. The decoder library this build links has no way to install
// them, so InitSpeexMemory installs nothing and the decoder uses its own allocator (docs/sound.md); the
// hooks keep their contract for a decoder that takes them.

void InitSpeexMemory();
// A zero-filled block of `size` bytes, 32-byte aligned; null when none is left.
void* AllocSpeexMemory(int size);
// Reallocation is not supported: always null.
void* ReallocSpeexMemory(void* block, int size);
// Frees a block of AllocSpeexMemory; null is ignored.
void FreeSpeexMemory(void* block);
