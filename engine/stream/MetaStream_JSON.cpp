#include "stream/MetaStream_JSON.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <vector>

#include "foundation/text/Base64.h"
#include "reflection/MetaClassDescription.h"
#include "stream/DataStream.h"
#include "stream/DataStreamFactory.h"
#include "stream/JsonText.h"
#include "stream/SerializedVersionInfo.h"
#include "stream/ZqJSonObjectInfo.h"

namespace {

using StreamData = ZqJSonObjectInfo::StreamData;

constexpr char kVersionInfoName[] = "_metaVersionInfo";
constexpr char kArrayName[] = "DCArray";
constexpr char kMissingData[] = "stream data is missing. Assuming it is corrupt";

size_t SymbolKey(uint64_t crc, char out[24]) {
    return ZqJSonObjectInfo::SymbolKey(crc, out);
}

// A double truncated toward zero into 64 bits; NaN gives 0 and values beyond the range saturate.
int64_t TruncateToInt64(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

bool IsSmallInteger(StreamData::Kind kind) {
    return kind >= StreamData::eInt8 && kind <= StreamData::eUInt32;
}

bool IsFloating(StreamData::Kind kind) {
    return kind == StreamData::eFloat || kind == StreamData::eDouble;
}

double FloatingOf(const StreamData& d) {
    return d.mKind == StreamData::eFloat ? double(d.mValue.mFloat) : d.mValue.mDouble;
}

// The number a value holds as 32 bits (the conversion table of the integer reads); false for values that
// hold no number.
bool Int32BitsOf(const StreamData& d, uint32_t* out) {
    if (IsSmallInteger(d.mKind)) {
        *out = static_cast<uint32_t>(d.mValue.mInt32);
    } else if (IsFloating(d.mKind)) {
        *out = static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(FloatingOf(d))));
    } else if (d.mKind == StreamData::eBool) {
        *out = d.mValue.mBool ? 1u : 0u;
    } else {
        return false;
    }
    return true;
}

}  // namespace

struct MetaStream_JSON::Impl {
    Symbol mName;
    // Declared before the tree, which gives its blocks back when it is destroyed.
    ZqJSonNodePool mPool;
    ZqJSonObjectInfo mRoot{&mPool};
    ZqJSonKeyCache mKeys;
    ZqJSonObjectInfo* mpCurrent = &mRoot;
    // Levels between the root and the current object. Nesting is bounded so that the tree can always be
    // written (WriteJson walks it recursively; destroying and searching it do not recurse).
    int32_t mDepth = 0;
    static constexpr int32_t kMaxDepth = 4000;
    int32_t mLastDataPos = -1;
    int32_t mPos = 0;
    eJSONMode mMode;
    // Stable addresses: AddVersion and GetStreamVersion hand out pointers to entries.
    std::deque<MetaVersionInfo> mVersions;
    // The answers of GetStreamVersion outside mode 1, one per stream.
    MetaVersionInfo mScratchByHash;
    MetaVersionInfo mScratchByType;
    // Bytes of the parsed document (reading), the bound GetBytesLeftToRead answers.
    uint64_t mDocumentSize = 0;
    // Buffers handed out through ReadDataStream; they live as long as the stream.
    std::vector<std::unique_ptr<uint8_t[]>> mBuffers;

    // The mode the stream was made with; a document with a version table reads in mode 1 whatever it is.
    eJSONMode mCreatedMode;

    explicit Impl(eJSONMode mode) : mMode(mode), mCreatedMode(mode) {}

    void Reset() {
        mRoot.Clear();
        mRoot.mName.Clear();
        mpCurrent = &mRoot;
        mDepth = 0;
        mLastDataPos = -1;
        mPos = 0;
        mVersions.clear();
        mDocumentSize = 0;
        mMode = mCreatedMode;
    }
};

MetaStream_JSON::MetaStream_JSON(eJSONMode mode) : mpImpl(std::make_unique<Impl>(mode)) {
    mRuntimeFlags |= eStreamFlag_VersionsMatch;
}

MetaStream_JSON::~MetaStream_JSON() {
    Close();
}

ZqJSonObjectInfo& MetaStream_JSON::GetRoot() {
    return mpImpl->mRoot;
}

// Objects ----------------------------------------------------------------------------------------------------

namespace {

// Enters the object `key` below the current one (see MetaStream_JSON::BeginObject).
void EnterObject(MetaStream_JSON::Impl& s, bool reading, const char* key, size_t length, void* object) {
    ZqJSonObjectInfo* current = s.mpCurrent;
    if (object == current->mpObject && current->mName.size() == length &&
        std::memcmp(current->mName.data(), key, length) == 0) {
        ++current->mBeginCount;  // the same object begun again: a member and its class share one object
        return;
    }
    ZqJSonObjectInfo* next = nullptr;
    if (s.mDepth >= MetaStream_JSON::Impl::kMaxDepth) {
        // Too deep: the contents go to the current object, and the matching end leaves it.
    } else if (!reading) {
        next = current->PushObject(key, length, object);
    } else {
        next = current->FindChild(key, length);
        if (next == nullptr) {
            current->mbAppend = false;
            next = current->PushObject(key, length, object);
            if (next != nullptr) next->mbMissing = true;
        }
    }
    if (next == nullptr) {
        // Too deep or no memory: the contents go to the current object, and the matching end leaves it.
        ++current->mBeginCount;
        return;
    }
    s.mpCurrent = next;
    ++s.mDepth;
    ++next->mBeginCount;
}

void LeaveObject(MetaStream_JSON::Impl& s, bool reading) {
    ZqJSonObjectInfo* current = s.mpCurrent;
    if (current->mBeginCount <= 0) return;
    if (--current->mBeginCount > 0) return;
    ZqJSonObjectInfo* parent = current->mpParent;
    if (parent == nullptr) return;
    s.mpCurrent = parent;
    --s.mDepth;
    if (reading) {
        parent->RemoveChild(current);
        ZqJSonObjectInfo::Destroy(current);
    }
}

}  // namespace

void MetaStream_JSON::BeginObject(const char* name, void* object) {
    if (mMode == eMetaStream_Closed) return;
    size_t length = 0;
    const char* key = mpImpl->mKeys.NameKey(name, &length);
    EnterObject(*mpImpl, IsRead(), key, length, object);
}

void MetaStream_JSON::EndObject(const char*) {
    if (mMode == eMetaStream_Closed) return;
    LeaveObject(*mpImpl, IsRead());
}

void MetaStream_JSON::BeginSymbolObject(const Symbol& name, void* object) {
    if (mMode == eMetaStream_Closed) return;
    size_t length = 0;
    const char* key = mpImpl->mKeys.SymbolKey(name.GetCRC(), &length);
    EnterObject(*mpImpl, IsRead(), key, length, object);
}

void MetaStream_JSON::EndSymbolObject(const Symbol&) {
    if (mMode == eMetaStream_Closed) return;
    LeaveObject(*mpImpl, IsRead());
}

int MetaStream_JSON::BeginAnonObject(void* object) {
    if (mMode == eMetaStream_Closed) return 0;
    Impl& s = *mpImpl;
    ZqJSonObjectInfo* current = s.mpCurrent;
    // An object that holds nothing yet is shared (the top-level object of a document is the root).
    if (!current->mbIsArray && current->mpFirstChild == nullptr && current->mpFirstData == nullptr) return 0;
    const int k = current->mAnonCount + 1;
    size_t length = 0;
    const char* key = s.mKeys.ElementKey(k, &length);
    if (!IsRead()) {
        current->mAnonCount = k;
        EnterObject(s, false, key, length, object);
        return k;
    }
    // Reading: only the next anonymous child is entered. Anything else (a member found later by key, or
    // nothing) leaves the current object as it is.
    ZqJSonObjectInfo* first = current->mpFirstChild;
    if (first == nullptr || first->mName.size() != length || std::memcmp(first->mName.data(), key, length) != 0)
        return 0;
    current->mAnonCount = k;
    s.mpCurrent = first;
    ++s.mDepth;
    ++first->mBeginCount;
    return k;
}

void MetaStream_JSON::EndAnonObject(int token) {
    if (mMode == eMetaStream_Closed || token == 0) return;
    LeaveObject(*mpImpl, IsRead());
}

void MetaStream_JSON::SetObjectAsArrayType() {
    if (mMode == eMetaStream_Closed) return;
    mpImpl->mpCurrent->mbIsArray = true;
}

// Versions ---------------------------------------------------------------------------------------------------

MetaVersionInfo* MetaStream_JSON::AddVersion(const SerializedVersionInfo* version) {
    if (version == nullptr) return nullptr;
    for (MetaVersionInfo& entry : mpImpl->mVersions) {
        if (entry.mTypeSymbolCrc == version->mTypeSymbolCrc) return &entry;
    }
    mpImpl->mVersions.push_back(MetaVersionInfo{version->mTypeSymbolCrc, version->mVersionCrc});
    return &mpImpl->mVersions.back();
}

MetaVersionInfo* MetaStream_JSON::GetStreamVersion(uint64_t typeSymbolCrc) {
    Impl& s = *mpImpl;
    if (s.mMode == eJSONMode_StreamData) {
        for (MetaVersionInfo& entry : s.mVersions) {
            if (entry.mTypeSymbolCrc == typeSymbolCrc) return &entry;
        }
        return nullptr;
    }
    const MetaClassDescription* type = MetaClassDescription::FindMetaClassDescription(typeSymbolCrc);
    if (type == nullptr) return nullptr;
    const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
    s.mScratchByHash = MetaVersionInfo{0, compiled != nullptr ? compiled->mVersionCrc : 0u};
    return &s.mScratchByHash;
}

MetaVersionInfo* MetaStream_JSON::GetStreamVersion(const MetaClassDescription* type) {
    Impl& s = *mpImpl;
    if (type == nullptr) return nullptr;
    if (s.mMode == eJSONMode_StreamData) {
        for (MetaVersionInfo& entry : s.mVersions) {
            if (type->MatchesHash(entry.mTypeSymbolCrc)) return &entry;
        }
        return nullptr;
    }
    const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
    s.mScratchByType = MetaVersionInfo{0, compiled != nullptr ? compiled->mVersionCrc : 0u};
    return &s.mScratchByType;
}

int MetaStream_JSON::GetJsonVersionCount() const {
    return static_cast<int>(mpImpl->mVersions.size());
}

const MetaVersionInfo* MetaStream_JSON::GetJsonVersionAt(int index) const {
    if (index < 0 || index >= GetJsonVersionCount()) return nullptr;
    return &mpImpl->mVersions[static_cast<size_t>(index)];
}

// Attaching and closing --------------------------------------------------------------------------------------

namespace {

// Reads the version table the writer put first, under the key of "_metaVersionInfo" (or under the
// literal text, as some writers did), with the stream's own operations. The stored count is only
// believed as far as the table holds entries.
void ReadVersionTable(MetaStream_JSON& stream, MetaStream_JSON::Impl& s, const char* literalKey) {
    if (literalKey != nullptr) {
        EnterObject(s, true, literalKey, std::strlen(literalKey), nullptr);
    } else {
        stream.BeginObject(kVersionInfoName, nullptr);
    }
    int count = 0;
    stream.serialize_int(count);
    stream.BeginObject(kArrayName, nullptr);
    stream.SetObjectAsArrayType();
    for (int i = 0; i < count && s.mpCurrent->mpFirstChild != nullptr; ++i) {
        const int token = stream.BeginAnonObject(nullptr);
        if (token == 0) break;
        unsigned long long type = 0;
        unsigned int version = 0;
        stream.serialize_uint64(type);
        stream.serialize_uint(version);
        stream.EndAnonObject(token);
        s.mVersions.push_back(MetaVersionInfo{type, version});
    }
    stream.EndObject(kArrayName);
    stream.EndObject(kVersionInfoName);
}

}  // namespace

bool MetaStream_JSON::Attach(const Ptr<DataStream>& stream, MetaStreamMode mode, const MetaStreamParams&) {
    if (mode == eMetaStream_Closed || !stream) return false;
    if (mMode != eMetaStream_Closed) Close();
    Impl& s = *mpImpl;
    s.Reset();
    mpStream = nullptr;
    mpAddress = stream->GetResourceAddress();
    s.mName = mpAddress.mName;

    if (mode == eMetaStream_Write) {
        mMode = eMetaStream_Write;
        mpStream = stream;
        return true;
    }

    const uint64_t documentSize = stream->GetSize();
    if (documentSize == 0) return false;
    if (documentSize > kMaxDocumentSize) {
        Error(eMetaStreamError_Error, "JSON document is too large to read");
        return false;
    }
    const auto size = static_cast<uint32_t>(documentSize);
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text) return false;
    DataStreamOp op;
    op.mpBuffer = text.get();
    op.mSize = size;
    op.mPosition = 0;
    op.mPriority = mReadPriority;
    op.mPriorityTime = mReadPriorityTime;
    op.mpJobThread = mpReadJobThread;
    if (!stream->Read(op) || op.mProcessedBytes != size) return false;

    std::unique_ptr<JsonTextHandler> builder(ZqJSonObjectInfo::NewTreeBuilder(s.mRoot, kMaxNestingDepth, s.mKeys, text.get(), size));
    if (!builder || !ParseJsonText(text.get(), size, *builder, mbValidateUtf8)) {
        s.Reset();
        Error(eMetaStreamError_Error, "JSON document does not parse");
        return false;
    }
    text.reset();
    s.mpCurrent = &s.mRoot;
    s.mDocumentSize = size;
    mMode = eMetaStream_Read;

    if (const ZqJSonObjectInfo* first = s.mRoot.mpFirstChild) {
        char key[24];
        const size_t length = SymbolKey(Symbol(kVersionInfoName).GetCRC(), key);
        const bool byKey = first->mName.size() == length && std::memcmp(first->mName.data(), key, length) == 0;
        const bool byText = std::strcmp(first->mName.c_str(), kVersionInfoName) == 0;
        if (byKey || byText) {
            s.mMode = eJSONMode_StreamData;
            ReadVersionTable(*this, s, byKey ? nullptr : kVersionInfoName);
            s.mpCurrent = &s.mRoot;
            s.mDepth = 0;
        }
    }
    return true;
}

bool MetaStream_JSON::AttachToTempStream(const ResourceAddress&, const MetaStreamParams&) {
    return false;
}

Ptr<DataStream> MetaStream_JSON::CloseAndDetachStream() {
    return Ptr<DataStream>();
}

uint64_t MetaStream_JSON::Close() {
    if (mMode != eMetaStream_Write) {
        mMode = eMetaStream_Closed;
        return 0;
    }
    Impl& s = *mpImpl;
    uint64_t result = ~uint64_t(0);
    s.mpCurrent = &s.mRoot;
    s.mDepth = 0;
    if (s.mMode == eJSONMode_StreamData) {
        // The table goes first in the document; values are appended after everything written.
        s.mRoot.mbAppend = false;
        s.mPos = s.mLastDataPos + 1;
        int count = static_cast<int>(s.mVersions.size());
        BeginObject(kVersionInfoName, nullptr);
        s.mRoot.mbAppend = true;
        serialize_int(count);
        BeginObject(kArrayName, nullptr);
        SetObjectAsArrayType();
        for (int i = 0; i < count; ++i) {
            MetaVersionInfo entry = s.mVersions[static_cast<size_t>(i)];
            const int token = BeginAnonObject(nullptr);
            unsigned long long type = entry.mTypeSymbolCrc;
            unsigned int version = entry.mVersionCrc;
            serialize_uint64(type);
            serialize_uint(version);
            EndAnonObject(token);
        }
        EndObject(kArrayName);
        EndObject(kVersionInfoName);
    }
    JsonTextWriter writer;
    s.mRoot.WriteJson(writer, s.mMode, false);
    size_t length = 0;
    const char* text = writer.GetText(&length);
    if (!writer.IsGood() || text == nullptr || length > UINT32_MAX) {
        Error(eMetaStreamError_Error, "JSON document could not be generated");
    } else if (mpStream) {
        DataStreamOp op;
        op.mpBuffer = const_cast<char*>(text);
        op.mSize = static_cast<uint32_t>(length);
        op.mPosition = 0;
        if (mpStream->Write(op) && op.mProcessedBytes == length) {
            result = length;
        } else {
            Error(eMetaStreamError_Error, "JSON document could not be written");
        }
    }
    mMode = eMetaStream_Closed;
    return result;
}

// Positions ----------------------------------------------------------------------------------------------------

uint64_t MetaStream_JSON::GetPos() const {
    return static_cast<uint64_t>(static_cast<uint32_t>(mpImpl->mPos));
}

uint64_t MetaStream_JSON::SetPos(uint64_t position) {
    mpImpl->mPos = static_cast<int32_t>(static_cast<uint32_t>(position));
    return GetPos();
}

uint64_t MetaStream_JSON::GetBytesLeftToRead() const {
    return IsRead() ? mpImpl->mDocumentSize : 0;
}

// Values -------------------------------------------------------------------------------------------------------

namespace {

// The value a write goes to: a new one after the last written, or the one written earlier at this
// position (after SetPos back). Null when closed or out of memory.
StreamData* WriteSlot(MetaStream_JSON::Impl& s) {
    StreamData* data = nullptr;
    if (s.mPos != s.mLastDataPos + 1) data = s.mRoot.FindStreamDataAtPos(s.mPos);
    if (data == nullptr) {
        data = s.mpCurrent->AppendData();
        if (data == nullptr) return nullptr;
        data->mPos = s.mPos;
        if (s.mPos > s.mLastDataPos) s.mLastDataPos = s.mPos;
    } else {
        data->ClearValue();
    }
    ++s.mPos;
    return data;
}

// The value a read takes: the current object's first; null for a placeholder object (nothing reported)
// or an object without values (reported).
StreamData* ReadSlot(MetaStream_JSON& stream, MetaStream_JSON::Impl& s) {
    ZqJSonObjectInfo* current = s.mpCurrent;
    if (current->mbMissing) return nullptr;
    if (current->mpFirstData == nullptr) {
        stream.Error(eMetaStreamError_Error, kMissingData);
        return nullptr;
    }
    return current->mpFirstData;
}

void Consume(MetaStream_JSON::Impl& s, StreamData* data) {
    s.mpCurrent->RemoveData(data);
    ++s.mPos;
}

template <class T>
void WriteInteger(MetaStream_JSON::Impl& s, StreamData::Kind kind, T value) {
    if (StreamData* d = WriteSlot(s)) {
        d->mKind = kind;
        d->mValue.mInt32 = static_cast<int32_t>(value);
    }
}

// Integer reads narrower than 64 bits: the low bits of the number held.
template <class T>
void ReadInteger(MetaStream_JSON& stream, MetaStream_JSON::Impl& s, T& value) {
    StreamData* d = ReadSlot(stream, s);
    if (d == nullptr) return;
    uint32_t bits = 0;
    if (Int32BitsOf(*d, &bits)) value = static_cast<T>(bits);
    Consume(s, d);
}

int Base64Digit(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// The eight bytes of a 12-character Base64 text ending in one '=', most significant first; false (value
// unchanged) for any other text.
bool DecodeInt64(const char* text, uint32_t length, uint64_t& value) {
    if (length != 12 || text[11] != '=') return false;
    uint64_t bits = 0;  // 11 digits: 66 bits, of which the last two are padding
    int digits[11];
    for (int i = 0; i < 11; ++i) {
        digits[i] = Base64Digit(text[i]);
        if (digits[i] < 0) return false;
    }
    if ((digits[10] & 3) != 0) return false;  // not the canonical form of eight bytes
    for (int i = 0; i < 10; ++i) bits = (bits << 6) | uint64_t(digits[i]);
    value = (bits << 4) | uint64_t(digits[10] >> 2);
    return true;
}

// 64-bit reads: the Base64 text of exactly eight bytes, most significant first; anything else leaves the
// value as it was.
void Read64(MetaStream_JSON& stream, MetaStream_JSON::Impl& s, uint64_t& value) {
    StreamData* d = ReadSlot(stream, s);
    if (d == nullptr) return;
    if (d->mKind == StreamData::eString) DecodeInt64(d->mText.data(), d->mText.size(), value);
    Consume(s, d);
}

template <class T>
void ReadFloating(MetaStream_JSON& stream, MetaStream_JSON::Impl& s, T& value) {
    StreamData* d = ReadSlot(stream, s);
    if (d == nullptr) return;
    if (IsFloating(d->mKind)) {
        value = static_cast<T>(FloatingOf(*d));
    } else if (IsSmallInteger(d->mKind)) {
        value = static_cast<T>(d->mKind == StreamData::eUInt32 ? double(uint32_t(d->mValue.mInt32))
                                                                : double(d->mValue.mInt32));
    } else if (d->mKind == StreamData::eBool) {
        value = d->mValue.mBool ? T(1) : T(0);
    }
    Consume(s, d);
}

}  // namespace

void MetaStream_JSON::serialize_float(float& value) {
    if (IsRead()) return ReadFloating(*this, *mpImpl, value);
    if (!IsWrite()) return;
    if (StreamData* d = WriteSlot(*mpImpl)) {
        d->mKind = StreamData::eFloat;
        d->mValue.mFloat = value;
    }
}

void MetaStream_JSON::serialize_double(double& value) {
    if (IsRead()) return ReadFloating(*this, *mpImpl, value);
    if (!IsWrite()) return;
    if (StreamData* d = WriteSlot(*mpImpl)) {
        d->mKind = StreamData::eDouble;
        d->mValue.mDouble = value;
    }
}

void MetaStream_JSON::serialize_int(int& value) {
    serialize_int32(value);
}

void MetaStream_JSON::serialize_uint(unsigned int& value) {
    serialize_uint32(value);
}

void MetaStream_JSON::serialize_int8(char& value) {
    if (IsRead()) return ReadInteger(*this, *mpImpl, value);
    if (IsWrite()) WriteInteger(*mpImpl, StreamData::eInt8, static_cast<signed char>(value));
}

void MetaStream_JSON::serialize_uint8(unsigned char& value) {
    if (IsRead()) return ReadInteger(*this, *mpImpl, value);
    if (IsWrite()) WriteInteger(*mpImpl, StreamData::eUInt8, value);
}

void MetaStream_JSON::serialize_int16(short& value) {
    if (IsRead()) return ReadInteger(*this, *mpImpl, value);
    if (IsWrite()) WriteInteger(*mpImpl, StreamData::eInt16, value);
}

void MetaStream_JSON::serialize_uint16(unsigned short& value) {
    if (IsRead()) return ReadInteger(*this, *mpImpl, value);
    if (IsWrite()) WriteInteger(*mpImpl, StreamData::eUInt16, value);
}

void MetaStream_JSON::serialize_int32(int& value) {
    if (IsRead()) return ReadInteger(*this, *mpImpl, value);
    if (IsWrite()) WriteInteger(*mpImpl, StreamData::eInt32, value);
}

void MetaStream_JSON::serialize_uint32(unsigned int& value) {
    if (IsRead()) return ReadInteger(*this, *mpImpl, value);
    if (IsWrite()) WriteInteger(*mpImpl, StreamData::eUInt32, value);
}

void MetaStream_JSON::serialize_int64(long long& value) {
    if (IsRead()) {
        uint64_t bits = static_cast<uint64_t>(value);
        Read64(*this, *mpImpl, bits);
        value = static_cast<long long>(bits);
        return;
    }
    if (!IsWrite()) return;
    if (StreamData* d = WriteSlot(*mpImpl)) {
        d->mKind = StreamData::eInt64;
        d->mValue.mInt64 = value;
    }
}

void MetaStream_JSON::serialize_uint64(unsigned long long& value) {
    if (IsRead()) {
        uint64_t bits = value;
        Read64(*this, *mpImpl, bits);
        value = bits;
        return;
    }
    if (!IsWrite()) return;
    if (StreamData* d = WriteSlot(*mpImpl)) {
        d->mKind = StreamData::eUInt64;
        d->mValue.mInt64 = static_cast<int64_t>(value);
    }
}

void MetaStream_JSON::serialize_String(String& value) {
    if (IsRead()) {
        StreamData* d = ReadSlot(*this, *mpImpl);
        if (d == nullptr) return;
        if (d->mKind == StreamData::eString) value.assign(d->mText.data(), d->mText.size());
        Consume(*mpImpl, d);
        return;
    }
    if (!IsWrite()) return;
    if (StreamData* d = WriteSlot(*mpImpl)) d->SetText(value.data(), value.size());
}

void MetaStream_JSON::serialize_Symbol(Symbol& value) {
    unsigned long long crc = value.GetCRC();
    serialize_uint64(crc);
    if (IsRead()) value = Symbol(crc);
}

void MetaStream_JSON::serialize_bool(bool& value) {
    if (IsRead()) {
        StreamData* d = ReadSlot(*this, *mpImpl);
        if (d == nullptr) return;
        if (d->mKind == StreamData::eBool) {
            value = d->mValue.mBool;
        } else if (IsFloating(d->mKind)) {
            const double v = FloatingOf(*d);
            value = v < 0.0 || v > 0.0;
        } else if (IsSmallInteger(d->mKind)) {
            value = d->mValue.mInt32 != 0;
        }
        Consume(*mpImpl, d);
        return;
    }
    if (!IsWrite()) return;
    if (StreamData* d = WriteSlot(*mpImpl)) {
        d->mKind = StreamData::eBool;
        d->mValue.mBool = value;
    }
}

void MetaStream_JSON::serialize_bytes(void* data, unsigned int count) {
    if (IsRead()) {
        ReadData(data, count);
    } else {
        WriteData(data, count);
    }
}

// Raw data -----------------------------------------------------------------------------------------------------

unsigned MetaStream_JSON::WriteData(const void* data, unsigned size) {
    if (!IsWrite()) return 0;
    StreamData* d = WriteSlot(*mpImpl);
    if (d == nullptr || !d->SetRaw(data, size)) return 0;
    return size;
}

namespace {

// Decodes a value's Base64 text; null (size 0) for anything else.
std::unique_ptr<uint8_t[]> DecodeRaw(const StreamData& d, uint32_t* size) {
    *size = 0;
    if (d.mKind != StreamData::eString) return nullptr;
    return std::unique_ptr<uint8_t[]>(Base64::Decode(d.mText.data(), d.mText.size(), *size));
}

}  // namespace

unsigned MetaStream_JSON::ReadData(void* data, unsigned size) {
    if (!IsRead()) return 0;
    Impl& s = *mpImpl;
    StreamData* d = ReadSlot(*this, s);
    if (d == nullptr) return 0;
    uint32_t decoded = 0;
    std::unique_ptr<uint8_t[]> bytes = DecodeRaw(*d, &decoded);
    const uint32_t delivered = decoded < size ? decoded : size;
    if (delivered > 0) std::memcpy(data, bytes.get(), delivered);
    Consume(s, d);
    return delivered;
}

Ptr<DataStream> MetaStream_JSON::ReadDataStream(uint64_t size) {
    if (!IsRead()) return Ptr<DataStream>();
    Impl& s = *mpImpl;
    if (size > s.mDocumentSize) {
        Error(eMetaStreamError_Error, "JSON data stream is larger than its document");
        return Ptr<DataStream>();
    }
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size > 0 ? size : 1]());
    if (!buffer) return Ptr<DataStream>();
    uint64_t filled = 0;
    ZqJSonObjectInfo* current = s.mpCurrent;
    if (!current->mbMissing) {
        while (filled < size && current->mpFirstData != nullptr) {
            StreamData* d = current->mpFirstData;
            uint32_t decoded = 0;
            std::unique_ptr<uint8_t[]> bytes = DecodeRaw(*d, &decoded);
            const uint64_t missing = size - filled;
            const uint64_t take = decoded < missing ? decoded : missing;
            if (take > 0) std::memcpy(buffer.get() + filled, bytes.get(), take);
            filled += take;
            current->RemoveData(d);
        }
    }
    Ptr<DataStream> stream = DataStreamFactory::CreateMemoryStream(Symbol(), buffer.get(), size);
    if (stream) s.mBuffers.push_back(std::move(buffer));
    return stream;
}
