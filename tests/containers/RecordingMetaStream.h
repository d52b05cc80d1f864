#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "stream/MetaStream.h"

// A meta stream double for tests: writes and reads the binary encodings (4-byte little-endian integers,
// structure markers write nothing) and records every structure call (not the data) in order.
class RecordingMetaStream : public MetaStream {
public:
    explicit RecordingMetaStream(MetaStreamMode mode, std::vector<uint8_t> bytes = {})
        : mBytes(std::move(bytes)) {
        mMode = mode;
    }

    void serialize_int(int& value) override { Serialize32(reinterpret_cast<uint32_t&>(value)); }
    void serialize_uint(unsigned int& value) override { Serialize32(value); }
    void serialize_float(float& value) override { Serialize32(reinterpret_cast<uint32_t&>(value)); }
    void serialize_Symbol(Symbol& value) override { serialize_bytes(&value.mCrc64, 8); }
    void serialize_String(String& value) override {
        uint32_t length = static_cast<uint32_t>(value.size());
        Serialize32(length);
        if (IsWrite()) {
            serialize_bytes(const_cast<char*>(value.data()), length);
        } else if (length <= mBytes.size() - mPosition) {
            value = String(reinterpret_cast<const char*>(mBytes.data() + mPosition), length);
            mPosition += length;
        } else {
            ++mErrors;
        }
    }
    void serialize_bytes(void* data, unsigned int count) override {
        auto* bytes = static_cast<uint8_t*>(data);
        if (IsWrite()) {
            mBytes.insert(mBytes.end(), bytes, bytes + count);
        } else if (count <= mBytes.size() - mPosition) {
            for (unsigned int i = 0; i < count; ++i) bytes[i] = mBytes[mPosition + i];
            mPosition += count;
        } else {
            ++mErrors;
        }
    }
    void Advance(int count) override {
        if (count < 0 || static_cast<size_t>(count) > mBytes.size() - mPosition) {
            ++mErrors;
            return;
        }
        mPosition += static_cast<size_t>(count);
    }

    void BeginObject(const char* name, void* object) override {
        mCalls.push_back(std::string("BeginObject(") + name + (object ? ",obj)" : ",null)"));
    }
    void EndObject(const char* name) override { mCalls.push_back(std::string("EndObject(") + name + ")"); }
    void BeginSymbolObject(const Symbol& name, void* object) override {
        mCalls.push_back("BeginSymbolObject(" + std::to_string(name.mCrc64) + (object ? ",obj)" : ",null)"));
    }
    void EndSymbolObject(const Symbol& name) override {
        mCalls.push_back("EndSymbolObject(" + std::to_string(name.mCrc64) + ")");
    }
    void SetObjectAsArrayType() override { mCalls.push_back("SetObjectAsArrayType"); }
    int BeginAnonObject(void* object) override {
        mCalls.push_back(object ? "BeginAnonObject(obj)" : "BeginAnonObject(null)");
        return 0;
    }
    void EndAnonObject(int) override { mCalls.push_back("EndAnonObject"); }

    uint64_t GetBytesLeftToRead() const override {
        if (IsWrite()) return 0;
        return mClaimedBytesLeft != 0 ? mClaimedBytesLeft : mBytes.size() - mPosition;
    }

    std::vector<uint8_t> mBytes;
    size_t mPosition = 0;
    std::vector<std::string> mCalls;
    int mErrors = 0;
    uint64_t mClaimedBytesLeft = 0;  // when set, what GetBytesLeftToRead reports

private:
    void Serialize32(uint32_t& value) {
        if (IsWrite()) {
            for (int i = 0; i < 4; ++i) mBytes.push_back(uint8_t(value >> (8 * i)));
        } else if (mMode == eMetaStream_Read) {
            if (mBytes.size() - mPosition < 4) {
                ++mErrors;
                return;
            }
            uint32_t read = 0;
            for (int i = 0; i < 4; ++i) read |= uint32_t(mBytes[mPosition + i]) << (8 * i);
            mPosition += 4;
            value = read;
        }
    }
};
