#pragma once
// Sinks that connect the transport's data callbacks to engine types. Each belongs to one transfer and is
// used only on the thread that runs it.
#include <cstddef>
#include <cstdint>

#include "containers/Map.h"
#include "foundation/text/String.h"

// Collects the bytes of an answer as text, up to a limit: a block that would pass it is refused (the
// transfer then stops with a write error) and `TooLarge` is set.
class HTTPContentStringWriter {
public:
    static constexpr uint32_t kDefaultLimit = 16u * 1024u * 1024u;

    explicit HTTPContentStringWriter(uint32_t limit = kDefaultLimit) : mLimit(limit) {}
    static size_t Handler(void* data, size_t size, size_t count, void* object);
    size_t HandlerImpl(const void* data, size_t size, size_t count);

    void Clear() { mTotalBytes = 0, mText.clear(), mbTooLarge = false; }
    uint32_t mTotalBytes = 0;
    String mText;
    bool TooLarge() const { return mbTooLarge; }

private:
    uint32_t mLimit;
    bool mbTooLarge = false;
};

// Enters received header lines into a map. The first line (the status line) never enters it; a line that
// starts with white space continues the previous header; otherwise the name is the bytes before the first
// ':' and the value the rest, less the spaces after the ':' and a final CR LF. Values of lines with the same
// name are joined. The lines of all blocks together are bounded: a line that would pass the limit is
// refused and `TooLarge` is set.
class HTTPHeaderParser {
public:
    static constexpr size_t kDefaultLimit = 64u * 1024u;

    explicit HTTPHeaderParser(Map<String, String>& headers, size_t limit = kDefaultLimit)
        : mpHeaders(&headers), mLimit(limit) {}
    static size_t Handler(void* line, size_t size, size_t count, void* object);
    size_t HandlerImpl(const char* line, size_t size, size_t count);

    void ClearAllHeaders() { mpHeaders->clear(); }
    void AddHeader(const String& key, const String& value) { (*mpHeaders)[key] = value; }
    bool TooLarge() const { return mbTooLarge; }

private:
    Map<String, String>* mpHeaders;
    String mFirstLine;
    String mCurrentKey;
    size_t mLimit;
    size_t mTotal = 0;
    bool mbTooLarge = false;
};
