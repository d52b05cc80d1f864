#include "net/HttpContent.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <openssl/evp.h>

#include <cstdio>
#include <limits>

#include "stream/DataStreamFile_Posix.h"

HTTPContentDigest::HTTPContentDigest() : mpContext(EVP_MD_CTX_new()) { Restart(); }

HTTPContentDigest::~HTTPContentDigest() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(mpContext)); }

void HTTPContentDigest::Restart() {
    if (mpContext != nullptr) EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(mpContext), EVP_md5(), nullptr);
}

void HTTPContentDigest::Update(const void* data, size_t size) {
    if (mpContext != nullptr && size != 0) EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(mpContext), data, size);
}

String HTTPContentDigest::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (mpContext == nullptr || EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(mpContext), digest, &length) != 1)
        length = 0;
    Restart();
    return String::BinToString(digest, length);
}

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

namespace {
String DigestText(HTTPContentDigest& context) { return context.Finish(); }
}  // namespace

HTTPContentWriter::HTTPContentWriter(Ptr<ResourceConcreteLocation> location, const String& name, String* mirror)
    : mpLocation(std::move(location)), mResourceName(name), mpMirrorText(mirror) {
    if (mpMirrorText != nullptr) mpMirrorText->clear();
    mMD5Context.Restart();
}

HTTPContentWriter::~HTTPContentWriter() {
    Close();
    mpStream = nullptr;
    mpLocation = nullptr;
}

size_t HTTPContentWriter::Handler(void* data, size_t size, size_t count, void* object) {
    if (object == nullptr) return 0;
    return static_cast<HTTPContentWriter*>(object)->HandlerImpl(data, size, count);
}

void HTTPContentWriter::Mirror(const void* data, size_t n) {
    if (mpMirrorText == nullptr) return;
    const size_t room = mpMirrorText->capacity() - mpMirrorText->length();
    mpMirrorText->append(static_cast<const char*>(data), String::size_type(n < room ? n : room));
}

size_t HTTPContentWriter::HandlerImpl(const void* data, size_t size, size_t count) {
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return 0;
    if (!mpStream) {
        if (mbFailed || !mpLocation) return 0;
        mpStream = mpLocation->Create(mResourceName, eResourceAccess_Write);
        if (!mpStream) {
            mbFailed = true;
            return 0;
        }
    }
    const size_t n = size * count;
    if (n > std::numeric_limits<uint32_t>::max() - mOffset) return 0;  // resources stay below 4 GiB
    Mirror(data, n);
    DataStreamOp op;
    op.mpBuffer = const_cast<void*>(data);
    op.mSize = uint32_t(n);
    op.mPosition = mOffset;
    mpStream->Write(op);
    const uint32_t written = op.mProcessedBytes;
    mOffset += written;
    mMD5Context.Update(data, written);
    return written;
}

uint32_t HTTPContentWriter::BeginResume() {
    mResumeReads.clear();
    mpStream = mpLocation ? mpLocation->OpenNamed(mResourceName, eResourceAccess_ReadWrite, eResourceOpen_Existing)
                          : Ptr<DataStream>();
    if (!mpStream) return 0;
    const uint64_t size = mpStream->GetSize();
    uint64_t position = 0;
    char block[kResumeBlockBytes];
    while (position < size) {
        DataStreamOp op;
        op.mpBuffer = block;
        op.mSize = kResumeBlockBytes;
        op.mPosition = position;
        if (!mpStream->Read(op) || op.mProcessedBytes == 0) break;
        const uint32_t got = op.mProcessedBytes;
        mResumeReads.push_back(got);
        Mirror(block, got);
        mMD5Context.Update(block, got);
        position += got;
    }
    if (size != 0 && position == size && size < std::numeric_limits<uint32_t>::max()) {
        mOffset = uint32_t(size);
        return mOffset;
    }
    mpStream = nullptr;
    if (mpMirrorText != nullptr) mpMirrorText->clear();
    mMD5Context.Restart();
    return 0;
}

void HTTPContentWriter::Reset() {
    mpStream = nullptr;
    if (mpMirrorText != nullptr) mpMirrorText->clear();
    mMD5Context.Restart();
    mOffset = 0;
    mbFailed = false;
}

void HTTPContentWriter::Close() {
    if (!mpStream) return;
    mpStream = nullptr;
    mMD5 = DigestText(mMD5Context);
}

HTTPContentReader::HTTPContentReader(Ptr<ResourceConcreteLocation> location, const String& name)
    : mpLocation(std::move(location)), mResourceName(name) {
    mMD5Context.Restart();
}

HTTPContentReader::~HTTPContentReader() {
    Close();
    mpStream = nullptr;
    mpLocation = nullptr;
}

size_t HTTPContentReader::Handler(void* data, size_t size, size_t count, void* object) {
    if (object == nullptr) return 0;
    return static_cast<HTTPContentReader*>(object)->HandlerImpl(data, size, count);
}

namespace {

// A file with more than one name (a hard link, checked on the file the folder opened, never through a
// symbolic link) may hold another file's bytes, one from outside the folder: no upload sends it.
bool HasOtherNames(DataStream& stream) {
    auto* file = dynamic_cast<DataStreamFile_Posix*>(&stream);
    if (file == nullptr) return false;
    struct stat status;
    return fstat(file->GetDescriptor(), &status) != 0 || (S_ISREG(status.st_mode) && status.st_nlink > 1);
}

}  // namespace

bool HTTPContentReader::Open() {
    if (mpStream) return true;
    if (mbFailed || !mpLocation) return false;
    mpStream = mpLocation->OpenNamed(mResourceName, eResourceAccess_Read, eResourceOpen_Existing);
    if (!mpStream) {
        mbFailed = true;
        return false;
    }
    if (HasOtherNames(*mpStream)) {
        mpStream = nullptr;
        mbFailed = true;
        mbRefused = true;
        return false;
    }
    return true;
}

size_t HTTPContentReader::HandlerImpl(void* data, size_t size, size_t count) {
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return 0;
    if (!mpStream && !Open()) return mbRefused ? CURL_READFUNC_ABORT : 0;
    const size_t n = size * count;
    DataStreamOp op;
    op.mpBuffer = data;
    op.mSize = uint32_t(n < std::numeric_limits<uint32_t>::max() ? n : std::numeric_limits<uint32_t>::max());
    op.mPosition = mOffset;
    if (!mpStream->Read(op)) return 0;
    const uint32_t got = op.mProcessedBytes;
    mOffset += got;
    mMD5Context.Update(data, got);
    return got;
}

void HTTPContentReader::Rewind() {
    mOffset = 0;
    mMD5Context.Restart();
}

int HTTPContentReader::Seek(void* object, int64_t offset, int origin) {
    if (object == nullptr || offset != 0 || origin != SEEK_SET) return 1;
    static_cast<HTTPContentReader*>(object)->Rewind();
    return 0;
}

void HTTPContentReader::Close() {
    if (!mpStream) return;
    mpStream = nullptr;
    mMD5 = DigestText(mMD5Context);
}
