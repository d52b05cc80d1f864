#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "animation/AnimatedValueInterface.h"
#include "foundation/memory/AsyncHeap.h"
#include "reflection/MetaDefaultOperations.h"
#include "resource/address/ResourceAddress.h"
#include "stream/MetaStream.h"

// Builds a bit stream field by field, least significant bit first, as the compressed readers expect.
class TestBitWriter {
public:
    TestBitWriter& Put(uint32_t value, uint32_t width) {
        for (uint32_t i = 0; i < width; ++i, ++mBits) {
            if (mBits / 8 >= mBytes.size()) mBytes.push_back(0);
            if (value >> i & 1u) mBytes[mBits / 8] |= static_cast<uint8_t>(1u << (mBits % 8));
        }
        return *this;
    }
    TestBitWriter& PutFloat(float value) { return Put(std::bit_cast<uint32_t>(value), 32); }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }
    uint32_t Bits() const { return mBits; }

private:
    std::vector<uint8_t> mBytes;
    uint32_t mBits = 0;
};

// The stored form of a compressed stream: its byte count (a u8, or 255 and a u16), then its bytes.
inline void AppendCompressedStream(std::vector<uint8_t>& out, const std::vector<uint8_t>& stream) {
    if (stream.size() < 255) {
        out.push_back(static_cast<uint8_t>(stream.size()));
    } else {
        out.push_back(255);
        out.push_back(static_cast<uint8_t>(stream.size()));
        out.push_back(static_cast<uint8_t>(stream.size() >> 8));
    }
    out.insert(out.end(), stream.begin(), stream.end());
}

// A read meta stream holding `bytes` and an animation data buffer of `bufferSize` bytes: what an animated
// value's SerializeIn gets from the animation reader.
class ValueReadFixture {
public:
    explicit ValueReadFixture(const std::vector<uint8_t>& bytes, int bufferSize = 4096)
        : mBuffer(new uint8_t[bufferSize > 0 ? bufferSize : 1]()) {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        MetaStream out;
        EXPECT_TRUE(out.AttachToTempStream(ResourceAddress(), MetaStreamParams()));
        if (!bytes.empty()) out.WriteData(bytes.data(), static_cast<unsigned>(bytes.size()));
        Ptr<DataStream> file = out.CloseAndDetachStream();
        EXPECT_TRUE(mStream.Attach(file, eMetaStream_Read, MetaStreamParams()));
        mContext.mpStream = &mStream;
        mContext.mpBuffer = mBuffer.get();
        mContext.mBufferSize = bufferSize;
    }
    AnimationValueSerializeContext& Context() { return mContext; }
    MetaStream& Stream() { return mStream; }
    const uint8_t* Buffer() const { return mBuffer.get(); }

private:
    MetaStream mStream;
    std::unique_ptr<uint8_t[]> mBuffer;
    AnimationValueSerializeContext mContext;
};
