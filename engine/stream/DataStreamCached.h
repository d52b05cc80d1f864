#pragma once

#include <cstdint>

#include "foundation/memory/WeakPtr.h"
#include "stream/DataStream.h"

// A window onto a source stream that reads from a cheap copy of the source (a memory copy, say) while
// that copy lives and holds the bytes asked for, and from the source otherwise. The copy is held weakly
// and may die at any time; the first successful write, or the death of the copy, switches the stream to
// the source for good. Writes and asynchronous work always go to the source.
//
// The window (offset, size; size 0 reaches to the end) applies to the source and the copy alike.
class DataStreamCached : public DataStream {
public:
    // Holds `source`, refers weakly to `cache` and records the copy's current size (0 without a copy).
    DataStreamCached(const Ptr<DataStream>& source, DataStream* cache, const ResourceAddress& address,
                     uint64_t offset, uint64_t size);
    ~DataStreamCached() override;

    // Read from the copy when it lives and covers the whole translated request, else from the source
    // (through the same operation). Only mProcessedBytes of the request changes.
    bool Read(DataStreamOp& op) override;
    bool InternalRead(DataStreamOp& op) override;
    // Writes through to the source's InternalWrite; success drops the copy.
    bool InternalWrite(DataStreamOp& op) override;
    // The source's information with the size cut to the window.
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;
    // With the copy alive, a cached stream over the same source and copy with the request's address and
    // the combined window; otherwise the source's own clone for that window. Null without memory.
    Ptr<DataStream> Clone(DataStreamCloneOp& op) override;
    // The source's operation on the translated request.
    JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op) override;
    JobHandle<DataStreamOp> AsyncWrite(DataStreamOp& op) override;
    JobHandle<DataStreamOp> AsyncCopy(DataStreamCopyOp& op) override;

    // True while reads may still be served by the copy.
    bool HasCache() const;

private:
    // The request moved into the source's positions: size cut to the window.
    DataStreamOp Translate(const DataStreamOp& op) const;
    // Which stream a read of the translated request goes to.
    Ptr<DataStream> ReadTarget(const DataStreamOp& translated) const;

    Ptr<DataStream> mpBaseStream;
    WeakPtr<DataStream> mpCacheStream;
    uint64_t mCacheSize = 0;
    uint64_t mOffset;
    uint64_t mSize;
};
