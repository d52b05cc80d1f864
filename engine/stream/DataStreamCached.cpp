#include "stream/DataStreamCached.h"

#include "stream/DataStreamUtil.h"

DataStreamCached::DataStreamCached(const Ptr<DataStream>& source, DataStream* cache,
                                   const ResourceAddress& address, uint64_t offset, uint64_t size)
    : DataStream(address), mpBaseStream(source), mpCacheStream(cache), mOffset(offset), mSize(size) {
    if (DataStream* copy = mpCacheStream.get()) mCacheSize = copy->GetSize();
}

DataStreamCached::~DataStreamCached() {
    mpCacheStream.reset();
}

bool DataStreamCached::HasCache() const {
    return mCacheSize != 0 && mpCacheStream.get() != nullptr;
}

DataStreamOp DataStreamCached::Translate(const DataStreamOp& op) const {
    DataStreamOp translated = op;
    translated.mSize = DataStreamUtil::GetWindowTransfer(mOffset, mSize, op.mPosition, op.mSize, translated.mPosition);
    return translated;
}

Ptr<DataStream> DataStreamCached::ReadTarget(const DataStreamOp& translated) const {
    // The copy may die on another thread at any time: read from it only through a reference of our own.
    if (mCacheSize != 0 && translated.mPosition <= mCacheSize &&
        translated.mSize <= mCacheSize - translated.mPosition)
        if (Ptr<DataStream> copy = DataStream::LockWeak(mpCacheStream)) return copy;
    return mpBaseStream;
}

bool DataStreamCached::Read(DataStreamOp& op) {
    DataStreamOp translated = Translate(op);
    const bool ok = ReadTarget(translated)->Read(translated);
    op.mProcessedBytes = translated.mProcessedBytes;
    return ok;
}

bool DataStreamCached::InternalRead(DataStreamOp& op) {
    DataStreamOp translated = Translate(op);
    const bool ok = ReadTarget(translated)->InternalRead(translated);
    op.mProcessedBytes = translated.mProcessedBytes;
    return ok;
}

bool DataStreamCached::InternalWrite(DataStreamOp& op) {
    DataStreamOp translated = Translate(op);
    const bool ok = mpBaseStream->InternalWrite(translated);
    op.mProcessedBytes = translated.mProcessedBytes;
    if (ok) {
        // The copy no longer matches the source.
        mCacheSize = 0;
        mpCacheStream.reset();
    }
    return ok;
}

void DataStreamCached::GetInfo(DataStreamInfo& info, uint32_t mask) {
    mpBaseStream->GetInfo(info, mask | eDataStreamInfo_Size);
    info.mSize = DataStreamUtil::ClampSizeToSubStream(info.mSize, mOffset, mSize);
}

Ptr<DataStream> DataStreamCached::Clone(DataStreamCloneOp& op) {
    uint64_t offset = 0;
    uint64_t size = 0;
    DataStreamUtil::GetSubStreamParam(offset, size, mOffset, mSize, op.mOffset, op.mSize);
    if (mCacheSize != 0)
        if (Ptr<DataStream> copy = DataStream::LockWeak(mpCacheStream))
            return Ptr<DataStream>(new DataStreamCached(mpBaseStream, copy.get(), op.mAddress, offset, size));
    DataStreamCloneOp sourceOp;
    sourceOp.mAddress = op.mAddress;
    sourceOp.mOffset = offset;
    sourceOp.mSize = size;
    return mpBaseStream->Clone(sourceOp);
}

JobHandle<DataStreamOp> DataStreamCached::AsyncRead(DataStreamOp& op) {
    DataStreamOp translated = Translate(op);
    return mpBaseStream->AsyncRead(translated);
}

JobHandle<DataStreamOp> DataStreamCached::AsyncWrite(DataStreamOp& op) {
    DataStreamOp translated = Translate(op);
    return mpBaseStream->AsyncWrite(translated);
}

JobHandle<DataStreamOp> DataStreamCached::AsyncCopy(DataStreamCopyOp& op) {
    DataStreamCopyOp translated = op;
    translated.mSize = DataStreamUtil::GetWindowCopy(mOffset, mSize, op.mSourceOffset, op.mSize, translated.mSourceOffset);
    return mpBaseStream->AsyncCopy(translated);
}
