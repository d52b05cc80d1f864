#include "stream/DataSequentialStream.h"

void DataSequentialStream::SetStream(const Ptr<DataStream>& stream, uint64_t position, JobThread* thread) {
    mpStream = stream;
    mPosition = position;
    mpJobThread = thread;
}

void DataSequentialStream::Clear() {
    mpStream = nullptr;
    mPosition = 0;
}

bool DataSequentialStream::Read(void* buffer, uint32_t size, uint32_t* outBytes) {
    return Transfer(false, buffer, size, outBytes);
}

bool DataSequentialStream::Write(const void* buffer, uint32_t size, uint32_t* outBytes) {
    return Transfer(true, const_cast<void*>(buffer), size, outBytes);
}

bool DataSequentialStream::Transfer(bool write, void* buffer, uint32_t size, uint32_t* outBytes) {
    if (!mpStream) return false;
    DataStreamOp op;
    op.mpBuffer = buffer;
    op.mSize = size;
    op.mPosition = mPosition;
    op.mpJobThread = mpJobThread;
    const bool ok = write ? mpStream->Write(op) : mpStream->Read(op);
    if (!ok) return false;
    mPosition += op.mProcessedBytes;
    if (outBytes) *outBytes = op.mProcessedBytes;
    return true;
}
