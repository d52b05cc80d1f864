#include "stream/DataStreamUtil.h"

#include "stream/DataStream.h"

uint64_t DataStreamUtil::ClampSizeToSubStream(uint64_t baseSize, uint64_t offset, uint64_t windowSize) {
    uint64_t size = baseSize > offset ? baseSize - offset : 0;
    if (windowSize != 0 && windowSize < size) size = windowSize;
    return size;
}

void DataStreamUtil::GetSubStreamParam(uint64_t& outOffset, uint64_t& outSize, uint64_t baseOffset,
                                       uint64_t baseSize, uint64_t offset, uint64_t size) {
    if (baseSize == 0) {
        // An outer window reaching to the end: only the start moves. A start beyond 64 bits lies past
        // every end.
        outOffset = offset > kEmptyWindowOffset - baseOffset ? kEmptyWindowOffset : baseOffset + offset;
        outSize = outOffset == kEmptyWindowOffset ? 0 : size;
        return;
    }
    if (offset >= baseSize) {
        outOffset = kEmptyWindowOffset;
        outSize = 0;
        return;
    }
    const uint64_t left = baseSize - offset;
    outOffset = baseOffset + offset;
    outSize = (size == 0 || size > left) ? left : size;
}

uint32_t DataStreamUtil::GetWindowTransfer(uint64_t windowOffset, uint64_t windowSize, uint64_t position,
                                           uint32_t requested, uint64_t& outSourcePosition) {
    if (windowOffset == kEmptyWindowOffset || position > kEmptyWindowOffset - windowOffset) {
        outSourcePosition = kEmptyWindowOffset;
        return 0;
    }
    outSourcePosition = windowOffset + position;
    uint64_t count = requested;
    if (windowSize != 0) {
        if (position >= windowSize) return 0;
        if (windowSize - position < count) count = windowSize - position;
    }
    // The last byte's position must fit in 64 bits too.
    if (count > kEmptyWindowOffset - outSourcePosition) count = kEmptyWindowOffset - outSourcePosition;
    return static_cast<uint32_t>(count);
}

uint64_t DataStreamUtil::GetWindowCopy(uint64_t windowOffset, uint64_t windowSize, uint64_t sourceOffset,
                                       uint64_t size, uint64_t& outSourceOffset) {
    if (windowOffset == kEmptyWindowOffset || sourceOffset > kEmptyWindowOffset - windowOffset) {
        outSourceOffset = kEmptyWindowOffset;
        return 0;
    }
    outSourceOffset = windowOffset + sourceOffset;
    if (windowSize != 0) {
        const uint64_t left = sourceOffset < windowSize ? windowSize - sourceOffset : 0;
        if (left < size) size = left;
    }
    return size;
}

void DataStreamUtil::SetWrapperSourceType(DataStreamInfo& info, const DataStreamInfo& inner) {
    info.mSourceType = eDataStreamSource_Wrapper;
    info.mWrappedSourceType =
        inner.mSourceType == eDataStreamSource_Wrapper ? inner.mWrappedSourceType : inner.mSourceType;
}
