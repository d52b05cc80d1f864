#pragma once

#include "resource/ResourceDirectory.h"
#include "stream/DataStream.h"

// The stream a folder hands out for a resource that is to be opened or created at its first transfer
// rather than at once. Every operation gets the real stream afresh and drops it afterwards: a pending
// creation is tried once (the pending name is emptied whatever the outcome); otherwise the resource is
// opened again. Without a real stream an operation fails (false, or a failed job) and a later one tries
// again. Its address is the resource's child address in the folder.
class DataStreamDeferred : public DataStream {
public:
    // pendingName: the name text of a resource still to be created; empty for one that exists.
    DataStreamDeferred(const ResourceAddress& address, const Ptr<ResourceDirectory>& directory,
                       const Symbol& resource, const String& pendingName, ResourceAccessType access,
                       int32_t sourceType, uint64_t size);
    ~DataStreamDeferred() override;

    bool Read(DataStreamOp& op) override;
    // After a successful write the size grows to the end of the written range; it never shrinks.
    bool Write(DataStreamOp& op) override;
    bool Copy(DataStreamCopyOp& op) override;
    using DataStream::Copy;
    JobHandle<DataStreamOp> AsyncRead(DataStreamOp& op) override;
    JobHandle<DataStreamOp> AsyncWrite(DataStreamOp& op) override;
    // Transfers go through Read and Write: false.
    bool InternalRead(DataStreamOp& op) override;
    bool InternalWrite(DataStreamOp& op) override;
    // The size known so far and the source type from the resource's information; the real stream is not
    // asked.
    void GetInfo(DataStreamInfo& info, uint32_t mask) override;

private:
    Ptr<DataStream> GetRealStream();

    Ptr<ResourceDirectory> mpDirectory;
    Symbol mResource;
    String mPendingName;
    ResourceAccessType mAccess;
    int32_t mSourceType;
    uint64_t mSize;
};
