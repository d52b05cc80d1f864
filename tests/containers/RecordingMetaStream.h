#pragma once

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
