#include "net/HttpContent.h"

#include <limits>

size_t HTTPContentStringWriter::Handler(void* data, size_t size, size_t count, void* object) {
    if (object == nullptr) return 0;
    return static_cast<HTTPContentStringWriter*>(object)->HandlerImpl(data, size, count);
}

size_t HTTPContentStringWriter::HandlerImpl(const void* data, size_t size, size_t count) {
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return 0;
    const size_t n = size * count;
    if (mbTooLarge || n > size_t(mLimit) - mTotalBytes) {
        mbTooLarge = true;
        return 0;
    }
    mText.append(static_cast<const char*>(data), String::size_type(n));
    mTotalBytes += uint32_t(n);
    return n;
}

size_t HTTPHeaderParser::Handler(void* line, size_t size, size_t count, void* object) {
    return static_cast<HTTPHeaderParser*>(object)->HandlerImpl(static_cast<const char*>(line), size, count);
}

namespace {
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

size_t HTTPHeaderParser::HandlerImpl(const char* line, size_t size, size_t count) {
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return 0;
    const size_t n = size * count;
    if (mbTooLarge || n > mLimit - mTotal) {
        mbTooLarge = true;
        return 0;
    }
    mTotal += n;
    if (n == 0) return 0;
    if (mFirstLine.empty()) {
        mFirstLine.assign(line, String::size_type(n));
        return n;
    }
    String value;
    if (IsSpace(line[0])) {
        value.assign(line, String::size_type(n));
    } else {
        size_t colon = 0;
        while (colon < n && line[colon] != ':') ++colon;
        mCurrentKey.assign(line, String::size_type(colon));
        size_t start = colon;
        if (start < n) {
            ++start;
            while (start < n && line[start] == ' ') ++start;
        }
        size_t end = n;
        if (end >= start + 2 && line[end - 2] == '\r' && line[end - 1] == '\n') end -= 2;
        value.assign(line + start, String::size_type(end - start));
    }
    if (mCurrentKey.empty()) return n;
    (*mpHeaders)[mCurrentKey].append(value);
    return n;
}
