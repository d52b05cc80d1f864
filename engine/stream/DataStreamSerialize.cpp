#include "stream/DataStreamSerialize.h"

#include <cstring>
#include <initializer_list>

#include "foundation/math/Color.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/TempBuffer.h"
#include "foundation/text/String.h"
#include "stream/DataSequentialStream.h"

namespace {

bool WriteU32(DataSequentialStream& stream, uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return stream.WriteExactly(bytes, 4);
}

bool ReadU32(DataSequentialStream& stream, uint32_t& value) {
    uint8_t bytes[4];
    if (!stream.ReadExactly(bytes, 4)) return false;
    value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

bool WriteFloat(DataSequentialStream& stream, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return WriteU32(stream, bits);
}

bool WriteFloats(DataSequentialStream& stream, std::initializer_list<float> values) {
    for (float value : values)
        if (!WriteFloat(stream, value)) return false;
    return true;
}

}  // namespace

bool DataStreamSerialize::Write(DataSequentialStream& stream, const String& text) {
    if (!WriteU32(stream, text.size())) return false;
    return text.size() == 0 || stream.WriteExactly(text.data(), text.size());
}

bool DataStreamSerialize::Read(DataSequentialStream& stream, String& text) {
    uint32_t length = 0;
    if (!ReadU32(stream, length) || length > kMaxStringLength) return false;
    if (length == 0) {
        text.assign("", 0);
        return true;
    }
    TempBuffer scratch;
    char* bytes = static_cast<char*>(scratch.Allocate(static_cast<int>(length), 16));
    if (!bytes) return false;
    std::memset(bytes, 0, length);
    if (!stream.ReadExactly(bytes, length)) return false;
    text.assign(bytes, length);
    return true;
}

bool DataStreamSerialize::Read(DataSequentialStream& stream, char* buffer, uint32_t* capacity) {
    if (!buffer || !capacity || *capacity == 0) return false;
    uint32_t length = 0;
    if (!ReadU32(stream, length) || length > kMaxStringLength) return false;
    const uint32_t n = length < *capacity - 1 ? length : *capacity - 1;
    if (!stream.ReadExactly(buffer, n) || n < length) return false;
    buffer[n] = '\0';
    *capacity = n + 1;
    return true;
}

bool DataStreamSerialize::Write(DataSequentialStream& stream, const Vector2& value) {
    return WriteFloats(stream, {value.x, value.y});
}

bool DataStreamSerialize::Write(DataSequentialStream& stream, const Vector3& value) {
    return WriteFloats(stream, {value.x, value.y, value.z});
}

bool DataStreamSerialize::Write(DataSequentialStream& stream, const Color& value) {
    return WriteFloats(stream, {value.r, value.g, value.b, value.a});
}
