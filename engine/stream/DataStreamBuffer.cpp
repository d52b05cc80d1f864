#include "stream/DataStreamBuffer.h"

#include <algorithm>
#include <cstring>

#include "stream/DataStreamUtil.h"

uint32_t DataStreamBuffer::Available(uint64_t position, uint32_t requested) const {
    if (position >= mSize) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(requested, mSize - position));
}

bool DataStreamBuffer::Read(DataStreamOp& op) {
    return InternalRead(op);
}

bool DataStreamBuffer::InternalRead(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    const uint32_t n = Available(op.mPosition, op.mSize);
    if (n == 0) return true;
    if (!op.mpBuffer) return false;
    std::memmove(op.mpBuffer, mpBuffer + op.mPosition, n);
    op.mProcessedBytes = n;
    return true;
}

bool DataStreamBuffer::Write(DataStreamOp& op) {
    return InternalWrite(op);
}

bool DataStreamBuffer::InternalWrite(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    const uint32_t n = Available(op.mPosition, op.mSize);
    if (n == 0) return true;
    if (!op.mpBuffer) return false;
    std::memmove(mpBuffer + op.mPosition, op.mpBuffer, n);
    op.mProcessedBytes = n;
    return true;
}

void DataStreamBuffer::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mSize;
    info.mSourceType = eDataStreamSource_Memory;
}

Ptr<DataStream> DataStreamBuffer::Clone(DataStreamCloneOp& op) {
    uint64_t offset = 0;
    uint64_t size = 0;
    if (mSize != 0) DataStreamUtil::GetSubStreamParam(offset, size, 0, mSize, op.mOffset, op.mSize);
    // An empty window sits at the end; a window over an empty buffer stays empty.
    if (offset > mSize) offset = mSize;
    size = std::min(size, mSize - offset);
    return Ptr<DataStream>(new DataStreamBuffer(op.mAddress, mpBuffer + offset, size));
}
