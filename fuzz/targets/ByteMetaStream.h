#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "stream/MetaStream.h"

// A reading meta stream over fuzz input: the binary encodings (little-endian), structure markers read
// nothing, a read past the end leaves the value as it was.
class ByteMetaStream : public MetaStream {
public:
    ByteMetaStream(const uint8_t* data, size_t size) : mpData(data), mSize(size) { mMode = eMetaStream_Read; }

    void serialize_int(int& value) override { Read(&value, 4); }
    void serialize_uint(unsigned int& value) override { Read(&value, 4); }
    void serialize_float(float& value) override { Read(&value, 4); }
    void serialize_Symbol(Symbol& value) override { Read(&value.mCrc64, 8); }
    void serialize_String(String& value) override {
        uint32_t length = 0;
        if (!Read(&length, 4) || length > mSize - mPosition) return;
        value = String(reinterpret_cast<const char*>(mpData + mPosition), length);
        mPosition += length;
    }
    void serialize_bytes(void* data, unsigned int count) override { Read(data, count); }
    void Advance(int count) override {
        if (count >= 0 && static_cast<size_t>(count) <= mSize - mPosition)
            mPosition += static_cast<size_t>(count);
    }
    void BeginObject(const char*, void*) override {}
    void EndObject(const char*) override {}
    void SetObjectAsArrayType() override {}
    int BeginAnonObject(void*) override { return 0; }
    void EndAnonObject(int) override {}
    uint64_t GetBytesLeftToRead() const override { return mSize - mPosition; }

private:
    bool Read(void* out, size_t count) {
        if (mSize - mPosition < count) return false;
        std::memcpy(out, mpData + mPosition, count);
        mPosition += count;
        return true;
    }

    const uint8_t* mpData;
    size_t mSize;
    size_t mPosition = 0;
};
