#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "stream/MetaStream.h"

// A meta stream double for tests: writes and reads the binary encodings (4-byte little-endian integers,
// structure markers write nothing) and records every structure call in order.
class RecordingMetaStream : public MetaStream {
public:
    explicit RecordingMetaStream(MetaStreamMode mode, std::vector<uint8_t> bytes = {})
        : mBytes(std::move(bytes)) {
        mMode = mode;
    }

    void serialize_int(int& value) override { Serialize32(reinterpret_cast<uint32_t&>(value)); }
    void serialize_uint(unsigned int& value) override { Serialize32(value); }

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

    // Raw bytes (the text of a String); false when a read runs past the end.
    bool serialize_bytes(void* data, uint32_t size) {
        if (IsWrite()) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            mBytes.insert(mBytes.end(), bytes, bytes + size);
            return true;
        }
        if (mBytes.size() - mPosition < size) {
            ++mErrors;
            return false;
        }
        std::copy(mBytes.begin() + long(mPosition), mBytes.begin() + long(mPosition + size),
                  static_cast<uint8_t*>(data));
        mPosition += size;
        return true;
    }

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
