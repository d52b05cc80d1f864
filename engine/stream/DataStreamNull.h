#pragma once

#include "stream/DataStream.h"

// A stream with no bytes: every read and write moves 0 bytes and succeeds; its size is 0. Stands in for
// a memory stream of nothing.
class DataStreamNull : public DataStream {
public:
    explicit DataStreamNull(const ResourceAddress& address) : DataStream(address) {}

    bool InternalRead(DataStreamOp& op) override;
    bool InternalWrite(DataStreamOp& op) override;
    // Size 0, type memory; the mask is ignored and mSourceOffset left as the caller set it.
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;
};
