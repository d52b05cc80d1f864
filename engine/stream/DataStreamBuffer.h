#pragma once

#include <cstdint>

#include "stream/DataStream.h"

// A fixed window onto memory that the stream neither copies nor owns; the memory must outlive the
// stream and every clone of it. Transfers run directly on the calling thread and never pass the end:
// writes overwrite bytes inside the window and never grow it.
class DataStreamBuffer : public DataStream {
public:
    DataStreamBuffer(const ResourceAddress& address, void* buffer, uint64_t size)
        : DataStream(address), mpBuffer(static_cast<uint8_t*>(buffer)), mSize(size) {}

    // Move min(requested, size - position) bytes; 0 at or past the end. True unless a non-empty request
    // that would move bytes names no buffer.
    bool Read(DataStreamOp& op) override;
    bool InternalRead(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool InternalWrite(DataStreamOp& op) override;
    // Size and type (memory); the mask is ignored and mSourceOffset left as the caller set it.
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;
    // A new buffer stream with the request's address over the part of this window that the request's
    // window selects; it never reaches outside this window (a window starting at or past the end is
    // empty). Null when no memory is left.
    Ptr<DataStream> Clone(DataStreamCloneOp& op) override;

    uint8_t* GetBuffer() const { return mpBuffer; }

private:
    // The bytes a transfer at `position` may move, 0 at or past the end.
    uint32_t Available(uint64_t position, uint32_t requested) const;

    uint8_t* mpBuffer;
    uint64_t mSize;
};
