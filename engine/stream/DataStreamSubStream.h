#pragma once

#include "stream/DataStream.h"

// A window (offset, size) over another stream; size 0 reaches to the end of that stream. Transfers are
// translated into the base stream and never leave the window. A clone of a sub-stream is another window
// over the same base stream (windows stay one level deep), cut to this window.
class DataStreamSubStream : public DataStream {
public:
    DataStreamSubStream(const ResourceAddress& address, const Ptr<DataStream>& base, uint64_t offset,
                        uint64_t size);
    ~DataStreamSubStream() override;

    bool Read(DataStreamOp& op) override;
    bool Write(DataStreamOp& op) override;
    bool InternalRead(DataStreamOp& op) override;
    bool InternalWrite(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;
    bool Copy(DataStreamCopyOp& op) override;
    Ptr<DataStream> Clone(DataStreamCloneOp& op) override;
    JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op) override;
    JobHandle<DataStreamOp> AsyncWrite(DataStreamOp& op) override;
    JobHandle<DataStreamOp> AsyncCopy(DataStreamCopyOp& op) override;

    const Ptr<DataStream>& GetBaseStream() const { return mpBaseStream; }
    uint64_t GetOffset() const { return mOffset; }
    uint64_t GetWindowSize() const { return mSize; }

private:
    // The request moved into the base stream: cut to the window and shifted by its offset.
    DataStreamOp Translate(const DataStreamOp& op) const;
    // The copy request moved into the base stream the same way.
    DataStreamCopyOp Translate(const DataStreamCopyOp& op) const;
    bool Forward(DataStreamOp& op, bool (DataStream::*transfer)(DataStreamOp&));

    Ptr<DataStream> mpBaseStream;
    uint64_t mOffset;
    uint64_t mSize;
};
