#pragma once
// Sinks that connect the transport's data callbacks to engine types. Each belongs to one transfer and is
// used only on the thread that runs it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "resource/ResourceConcreteLocation.h"

// A running MD5 over OpenSSL's digest, which is faster than the engine's portable one on large transfers
// (the same digest).
class HTTPContentDigest {
public:
    HTTPContentDigest();
    ~HTTPContentDigest();
    HTTPContentDigest(const HTTPContentDigest&) = delete;
    HTTPContentDigest& operator=(const HTTPContentDigest&) = delete;
    void Restart();
    void Update(const void* data, size_t size);
    // The 32 lower-case hexadecimal digits of what was fed since the last Restart; the digest then restarts.
    String Finish();

private:
    void* mpContext;  // EVP_MD_CTX
};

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

// Writes the bytes of a download into a resource of a location, with a running MD5 of every byte stored
// (resumed ones included), and copies the first bytes into a caller's mirror text, never growing it beyond
// the storage it has. The first block creates the resource, unless `BeginResume` took over a stored copy.
class HTTPContentWriter {
public:
    static constexpr uint32_t kResumeBlockBytes = 32768;

    HTTPContentWriter(Ptr<ResourceConcreteLocation> location, const String& name, String* mirror);
    ~HTTPContentWriter();
    HTTPContentWriter(const HTTPContentWriter&) = delete;
    HTTPContentWriter& operator=(const HTTPContentWriter&) = delete;

    static size_t Handler(void* data, size_t size, size_t count, void* object);
    size_t HandlerImpl(const void* data, size_t size, size_t count);

    // Takes over the stored resource: reads it whole in blocks, feeding digest and mirror, and returns its
    // size; 0 (and nothing taken over) when it is empty or cannot all be read.
    uint32_t BeginResume();
    // Back to the newly constructed state: the next block re-creates the resource.
    void Reset();
    // Releases the stream and stores the digest's hexadecimal text in `mMD5`; a second call does nothing.
    void Close();

    uint32_t GetOffset() const { return mOffset; }
    const String& GetMD5() const { return mMD5; }
    // Block sizes read by the last BeginResume (for the tests of its reading).
    const std::vector<uint32_t>& GetResumeReads() const { return mResumeReads; }

private:
    void Mirror(const void* data, size_t n);

    bool mbFailed = false;
    uint32_t mOffset = 0;
    Ptr<ResourceConcreteLocation> mpLocation;
    String mResourceName;
    String* mpMirrorText;
    HTTPContentDigest mMD5Context;
    String mMD5;
    Ptr<DataStream> mpStream;
    std::vector<uint32_t> mResumeReads;
};

// Supplies the bytes of a resource to an upload, with a running MD5 of the bytes supplied.
class HTTPContentReader {
public:
    HTTPContentReader(Ptr<ResourceConcreteLocation> location, const String& name);
    ~HTTPContentReader();
    HTTPContentReader(const HTTPContentReader&) = delete;
    HTTPContentReader& operator=(const HTTPContentReader&) = delete;

    // Opens the resource, refusing one with other names (a hard link); the upload calls it before any byte
    // of its request goes out, so a refused file's size never reaches the server. The first read opens it
    // otherwise. False when it cannot be opened or was refused (WasRefused).
    bool Open();
    static size_t Handler(void* data, size_t size, size_t count, void* object);
    size_t HandlerImpl(void* data, size_t size, size_t count);
    // Back to the first byte, the digest started again: a redirected upload (307, 308) sends the whole
    // resource to the next address.
    void Rewind();
    // libcurl's seek callback: only a seek to offset 0 from the start (a rewind) is done; 0 then, else 1.
    static int Seek(void* object, int64_t offset, int origin);
    void Close();

    uint32_t GetOffset() const { return mOffset; }
    const String& GetMD5() const { return mMD5; }
    // Whether the resource was refused for having other names (a hard link): nothing of it was sent.
    bool WasRefused() const { return mbRefused; }

private:
    bool mbFailed = false;
    bool mbRefused = false;
    uint32_t mOffset = 0;
    Ptr<ResourceConcreteLocation> mpLocation;
    String mResourceName;
    HTTPContentDigest mMD5Context;
    String mMD5;
    Ptr<DataStream> mpStream;
};
