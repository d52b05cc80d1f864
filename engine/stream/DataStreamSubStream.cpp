#include "stream/DataStreamSubStream.h"

#include "stream/DataStreamUtil.h"

DataStreamSubStream::DataStreamSubStream(const ResourceAddress& address, const Ptr<DataStream>& base,
                                         uint64_t offset, uint64_t size)
    : DataStream(address), mpBaseStream(base), mOffset(offset), mSize(size) {}

DataStreamSubStream::~DataStreamSubStream() = default;

DataStreamOp DataStreamSubStream::Translate(const DataStreamOp& op) const {
    DataStreamOp moved = op;
    moved.mSize = DataStreamUtil::GetWindowTransfer(mOffset, mSize, op.mPosition, op.mSize, moved.mPosition);
    return moved;
}

DataStreamCopyOp DataStreamSubStream::Translate(const DataStreamCopyOp& op) const {
    DataStreamCopyOp moved = op;
    moved.mSize = DataStreamUtil::GetWindowCopy(mOffset, mSize, op.mSourceOffset, op.mSize, moved.mSourceOffset);
    moved.mCopiedBytes = 0;
    return moved;
}

// Runs one of the base stream's transfers on the request moved into the window. When nothing of the
// window is left, no transfer reaches the base stream.
bool DataStreamSubStream::Forward(DataStreamOp& op, bool (DataStream::*transfer)(DataStreamOp&)) {
    DataStreamOp moved = Translate(op);
    bool result = true;
    moved.mProcessedBytes = 0;
    if (moved.mSize != 0 || op.mSize == 0) result = (mpBaseStream.get()->*transfer)(moved);
    op.mProcessedBytes = moved.mProcessedBytes;
    return result;
}

bool DataStreamSubStream::Read(DataStreamOp& op) {
    return Forward(op, &DataStream::Read);
}

bool DataStreamSubStream::Write(DataStreamOp& op) {
    return Forward(op, &DataStream::Write);
}

bool DataStreamSubStream::InternalRead(DataStreamOp& op) {
    return Forward(op, &DataStream::InternalRead);
}

bool DataStreamSubStream::InternalWrite(DataStreamOp& op) {
    return Forward(op, &DataStream::InternalWrite);
}

void DataStreamSubStream::GetInfo(DataStreamInfo& info, uint32_t mask) {
    mpBaseStream->GetInfo(info, mask);
    info.mSize = DataStreamUtil::ClampSizeToSubStream(info.mSize, mOffset, mSize);
}

bool DataStreamSubStream::Copy(DataStreamCopyOp& op) {
    DataStreamCopyOp moved = Translate(op);
    bool result = moved.mSize == 0 ? true : mpBaseStream->Copy(moved);
    op.mCopiedBytes = moved.mCopiedBytes;
    return result;
}

Ptr<DataStream> DataStreamSubStream::Clone(DataStreamCloneOp& op) {
    uint64_t offset = 0;
    uint64_t size = 0;
    DataStreamUtil::GetSubStreamParam(offset, size, mOffset, mSize, op.mOffset, op.mSize);
    return Ptr<DataStream>(new DataStreamSubStream(op.mAddress, mpBaseStream, offset, size));
}

JobHandle<DataStreamOp> DataStreamSubStream::AsyncRead(DataStreamOp& op) {
    DataStreamOp moved = Translate(op);
    return mpBaseStream->AsyncRead(moved);
}

JobHandle<DataStreamOp> DataStreamSubStream::AsyncWrite(DataStreamOp& op) {
    DataStreamOp moved = Translate(op);
    return mpBaseStream->AsyncWrite(moved);
}

JobHandle<DataStreamOp> DataStreamSubStream::AsyncCopy(DataStreamCopyOp& op) {
    DataStreamCopyOp moved = Translate(op);
    return mpBaseStream->AsyncCopy(moved);
}
