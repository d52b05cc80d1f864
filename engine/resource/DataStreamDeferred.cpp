#include "resource/DataStreamDeferred.h"

DataStreamDeferred::DataStreamDeferred(const ResourceAddress& address, const Ptr<ResourceDirectory>& directory,
                                       const Symbol& resource, const String& pendingName, ResourceAccessType access,
                                       int32_t sourceType, uint64_t size)
    : DataStream(address),
      mpDirectory(directory),
      mResource(resource),
      mPendingName(pendingName),
      mAccess(access),
      mSourceType(sourceType),
      mSize(size) {}

DataStreamDeferred::~DataStreamDeferred() = default;

Ptr<DataStream> DataStreamDeferred::GetRealStream() {
    if (!mpDirectory) return nullptr;
    if (!mPendingName.empty()) {
        String name;
        name.swap(mPendingName);  // created at most once, whatever the outcome
        return mpDirectory->CreateResource(name, mAccess);
    }
    return mpDirectory->OpenResource(mResource, mAccess, eResourceOpen_Existing);
}

bool DataStreamDeferred::Read(DataStreamOp& op) {
    Ptr<DataStream> real = GetRealStream();
    return real && real->Read(op);
}

bool DataStreamDeferred::Write(DataStreamOp& op) {
    Ptr<DataStream> real = GetRealStream();
    if (!real || !real->Write(op)) return false;
    const uint64_t end = op.mPosition + op.mProcessedBytes;
    if (end > mSize) mSize = end;
    return true;
}

bool DataStreamDeferred::Copy(DataStreamCopyOp& op) {
    Ptr<DataStream> real = GetRealStream();
    return real && real->Copy(op);
}

JobHandle<DataStreamOp> DataStreamDeferred::AsyncRead(DataStreamOp& op) {
    Ptr<DataStream> real = GetRealStream();
    if (!real) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_Failed);
    return real->AsyncRead(op);
}

JobHandle<DataStreamOp> DataStreamDeferred::AsyncWrite(DataStreamOp& op) {
    Ptr<DataStream> real = GetRealStream();
    if (!real) return JobHandle<DataStreamOp>::GetFailedHandle(eJobResult_Failed);
    return real->AsyncWrite(op);
}

bool DataStreamDeferred::InternalRead(DataStreamOp&) {
    return false;
}

bool DataStreamDeferred::InternalWrite(DataStreamOp&) {
    return false;
}

void DataStreamDeferred::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = mSize;
    info.mSourceType = mSourceType;
}
