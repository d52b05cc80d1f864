#pragma once
// The file system of the sound runtime: every sound and bank it opens is named "<location>/<name>" (the two
// Symbol values in lower-case hexadecimal) and read through the engine's resource locations. The runtime
// calls these callbacks on the audio thread and on threads of its own; a thread of its own that reads is
// given engine thread storage on its first read, and Shutdown returns that storage.

#include <cstdint>

#include "audio/runtime/AudioRuntime.h"
#include "foundation/text/Symbol.h"

namespace SoundSystemInternal {

class SoundFileIO2 {
public:
    // Room for two 16-digit numbers, the slash and the NUL.
    static constexpr int kAddressTextSize = 34;

    // Counts one more runtime using the callbacks and gives `system` the four callbacks (null: only the
    // count). Several runtimes may use them at once, each on threads of its own.
    static void Initialize(AudioRuntime::System* system);
    // Undoes one Initialize. The last one returns the storage of every attached thread: it runs once the
    // threads of every runtime have ended.
    static void Shutdown();
    // Writes "<location>/<name>" into `buffer` (at least kAddressTextSize bytes): the location first.
    static void ResourceAddressToString(char* buffer, const Symbol& name, const Symbol& location);

    // The callbacks. Open answers ErrFileNotFound for a name without '/', an unknown location or a resource
    // it cannot open. Read advances the position by the full size asked, answers ErrFileEof with the bytes
    // present on a short read and ErrFileBad with none when the read fails.
    static AudioRuntime::Result Open(const char* name, unsigned int* fileSize, void** handle, void* userData);
    static AudioRuntime::Result Close(void* handle, void* userData);
    static AudioRuntime::Result Read(void* handle, void* buffer, unsigned int size, unsigned int* bytesRead,
                                     void* userData);
    static AudioRuntime::Result Seek(void* handle, unsigned int position, void* userData);

    // Threads attached by reads since Initialize (tests).
    static int GetAttachedThreadCount();
};

}  // namespace SoundSystemInternal
