#include "stream/DataStreamAppendStream.h"

#include <algorithm>

#include "stream/DataStreamUtil.h"

DataStreamAppendStream::DataStreamAppendStream(const ResourceAddress& address) : DataStream(address) {}

DataStreamAppendStream::~DataStreamAppendStream() = default;

bool DataStreamAppendStream::AppendStream(const Ptr<DataStream>& stream) {
    if (!stream) return false;
    if (auto* other = dynamic_cast<DataStreamAppendStream*>(stream.get())) {
        // Copy the parts first: `other` may be this stream.
        const int count = other->mStreams.GetSize();
        if (!mStreams.Resize(count)) return false;
        for (int i = 0; i < count; ++i) {
            if (!mStreams.Push_Back(other->mStreams[i])) return false;
        }
        return true;
    }
    return mStreams.Push_Back(stream);
}

int DataStreamAppendStream::FindPart(uint64_t position, uint64_t& positionInPart) {
    const int count = mStreams.GetSize();
    int part = 0;
    if (count > 1) {
        for (; part < count - 1; ++part) {
            const uint64_t size = mStreams[part]->GetSize();
            if (size > position) break;
            position -= size;
        }
    }
    positionInPart = position;
    return part;
}

bool DataStreamAppendStream::InternalRead(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    if (op.mSize == 0 || mStreams.GetSize() == 0) return true;
    uint64_t position = 0;
    int part = FindPart(op.mPosition, position);
    uint32_t remaining = op.mSize;
    auto* buffer = static_cast<unsigned char*>(op.mpBuffer);
    const int count = mStreams.GetSize();
    while (remaining > 0) {
        // Skip parts that end before the position (the position then starts the next part).
        uint64_t size = 0;
        while (part < count && (size = mStreams[part]->GetSize()) <= position) {
            ++part;
            position = 0;
        }
        if (part >= count) return true;
        DataStreamOp piece;
        piece.mpBuffer = buffer + op.mProcessedBytes;
        piece.mSize = static_cast<uint32_t>(std::min<uint64_t>(remaining, size - position));
        piece.mPosition = position;
        if (!mStreams[part]->InternalRead(piece) || piece.mProcessedBytes != piece.mSize) {
            op.mProcessedBytes += piece.mProcessedBytes;
            return false;
        }
        op.mProcessedBytes += piece.mProcessedBytes;
        remaining -= piece.mProcessedBytes;
        ++part;
        position = 0;
    }
    return true;
}

bool DataStreamAppendStream::InternalWrite(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    return false;
}

void DataStreamAppendStream::GetInfo(DataStreamInfo& info, uint32_t mask) {
    uint64_t total = 0;
    for (int i = 0; i < mStreams.GetSize(); ++i) {
        DataStreamInfo partInfo;
        mStreams[i]->GetInfo(partInfo, mask);
        total += partInfo.mSize;
        if (i == 0) {
            info = partInfo;
            DataStreamUtil::SetWrapperSourceType(info, partInfo);
        }
    }
    info.mSize = total;
    info.mSourceType = eDataStreamSource_Wrapper;
}

bool DataStreamAppendStream::Copy(DataStreamCopyOp& op) {
    op.mCopiedBytes = 0;
    if (op.mSize == 0) return true;
    if (!op.mpDestStream || mStreams.GetSize() == 0) return false;
    uint64_t position = 0;
    int part = FindPart(op.mSourceOffset, position);
    uint64_t remaining = op.mSize;
    const int count = mStreams.GetSize();
    while (remaining > 0) {
        uint64_t size = 0;
        while (part < count && (size = mStreams[part]->GetSize()) <= position) {
            ++part;
            position = 0;
        }
        if (part >= count) return true;
        DataStreamCopyOp piece;
        piece.mpDestStream = op.mpDestStream;
        piece.mDestOffset = op.mDestOffset + op.mCopiedBytes;
        piece.mSourceOffset = position;
        piece.mSize = std::min(remaining, size - position);
        piece.mbFinal = op.mbFinal && piece.mSize == remaining;
        piece.mPriority = op.mPriority;
        piece.mPriorityTime = op.mPriorityTime;
        const bool ok = mStreams[part]->Copy(piece);
        op.mCopiedBytes += piece.mCopiedBytes;
        if (!ok || piece.mCopiedBytes != piece.mSize) return false;
        remaining -= piece.mCopiedBytes;
        ++part;
        position = 0;
    }
    return true;
}
