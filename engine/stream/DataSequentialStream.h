#pragma once

#include <cstdint>

#include "foundation/memory/Ptr.h"
#include "stream/DataStream.h"

class JobThread;

// A cursor over a stream: each transfer builds its own request at the cursor and moves the cursor by the
// bytes that moved. A plain value owned by one thread at a time; it holds a reference to its stream.
class DataSequentialStream {
public:
    DataSequentialStream() = default;
    // `thread` is the caller's job thread when the cursor is used inside a job, else null.
    DataSequentialStream(const Ptr<DataStream>& stream, uint64_t startPosition, JobThread* thread)
        : mpStream(stream), mpJobThread(thread), mPosition(startPosition) {}

    // Replaces the stream, the position and the job thread.
    void SetStream(const Ptr<DataStream>& stream, uint64_t position, JobThread* thread);
    // Releases the stream and moves the cursor to 0; the job thread stays.
    void Clear();

    // One synchronous transfer of `size` bytes at the cursor through the stream's Read or Write. On
    // success the cursor moves by the bytes transferred and `outBytes` (when given) receives them; on
    // failure neither changes. False without a stream.
    bool Read(void* buffer, uint32_t size, uint32_t* outBytes = nullptr);
    bool Write(const void* buffer, uint32_t size, uint32_t* outBytes = nullptr);
    // A transfer that succeeds only when all `size` bytes moved.
    bool ReadExactly(void* buffer, uint32_t size) {
        uint32_t moved = 0;
        return Read(buffer, size, &moved) && moved == size;
    }
    bool WriteExactly(const void* buffer, uint32_t size) {
        uint32_t moved = 0;
        return Write(buffer, size, &moved) && moved == size;
    }

    const Ptr<DataStream>& GetStream() const { return mpStream; }
    JobThread* GetJobThread() const { return mpJobThread; }
    uint64_t GetPosition() const { return mPosition; }
    void SetPosition(uint64_t position) { mPosition = position; }

private:
    bool Transfer(bool write, void* buffer, uint32_t size, uint32_t* outBytes);

    Ptr<DataStream> mpStream;
    JobThread* mpJobThread = nullptr;
    uint64_t mPosition = 0;
};
