#pragma once

#include "containers/DCArray.h"
#include "stream/DataStream.h"

// A read-only concatenation of streams, in order. Positions run through the parts one after another;
// each part's length is asked of it when a transfer needs it. Append builds a new append stream and
// leaves this one unchanged; writes fail.
class DataStreamAppendStream : public DataStream {
public:
    explicit DataStreamAppendStream(const ResourceAddress& address);
    ~DataStreamAppendStream() override;

    // Adds `stream` at the end; an append stream adds its parts one by one instead. False (nothing
    // added) for null or when the array cannot grow.
    bool AppendStream(const Ptr<DataStream>& stream);

    bool InternalRead(DataStreamOp& op) override;
    // Always false: append streams are read-only.
    bool InternalWrite(DataStreamOp& op) override;
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;
    bool Copy(DataStreamCopyOp& op) override;

    int GetPartCount() const { return mStreams.GetSize(); }
    const Ptr<DataStream>& GetPart(int index) const { return mStreams[index]; }

private:
    // The part holding `position`, and the position within it. With two or more parts, the last part
    // takes whatever is left, even past its end.
    int FindPart(uint64_t position, uint64_t& positionInPart);

    DCArray<Ptr<DataStream>> mStreams;
};
