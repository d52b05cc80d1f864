#include "eventlog/syncfs/SyncFsManifest.h"

#include <cstring>

#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStream.h"
#include "stream/JsonText.h"

bool JsonEvent::operator==(const JsonEvent& other) const {
    if (mType != other.mType) return false;
    switch (mType) {
        case eBool:
            return mBool == other.mBool;
        case eInteger:
            return mInteger == other.mInteger;
        case eDouble:
            return mDouble == other.mDouble;
        case eString:
        case eMapKey:
            return mText.size() == other.mText.size() && std::memcmp(mText.data(), other.mText.data(), mText.size()) == 0;
        default:
            return true;
    }
}

namespace SyncFs {
namespace {

bool SameText(const String& a, const String& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// The JSON door's events as JsonEvent records. Integers outside 32 bits stop the parse, as does a handler
// that has failed.
class EventAdapter : public JsonTextHandler {
public:
    explicit EventAdapter(ManifestParser& parser) : mParser(parser) {}

    bool OnNull() override { return Send(JsonEvent(JsonEvent::eNull)); }
    bool OnBool(bool value) override {
        JsonEvent event(JsonEvent::eBool);
        event.mBool = value;
        return Send(event);
    }
    bool OnInteger(long long value) override {
        if (value < INT32_MIN || value > INT32_MAX) {
            mParser.Fail();
            return false;
        }
        JsonEvent event(JsonEvent::eInteger);
        event.mInteger = static_cast<int32_t>(value);
        return Send(event);
    }
    bool OnDouble(double value) override {
        JsonEvent event(JsonEvent::eDouble);
        event.mDouble = value;
        return Send(event);
    }
    bool OnString(const char* text, size_t length) override { return SendText(JsonEvent::eString, text, length); }
    bool OnStartMap() override { return Send(JsonEvent(JsonEvent::eStartMap)); }
    bool OnMapKey(const char* text, size_t length) override { return SendText(JsonEvent::eMapKey, text, length); }
    bool OnEndMap() override { return Send(JsonEvent(JsonEvent::eEndMap)); }
    bool OnStartArray() override { return Send(JsonEvent(JsonEvent::eStartArray)); }
    bool OnEndArray() override { return Send(JsonEvent(JsonEvent::eEndArray)); }

private:
    bool Send(const JsonEvent& event) {
        mParser.HandleJsonEvent(event);
        return !mParser.HasFailed();
    }
    bool SendText(JsonEvent::Type type, const char* text, size_t length) {
        JsonEvent event(type);
        event.mText = String(text, length);
        return Send(event);
    }

    ManifestParser& mParser;
};

struct ContextHandler {
    const JsonEvent* mpPattern;
    void (ManifestParser::*mpHandler)(const JsonEvent&, int);
};

// The patterns, each closed by eEndOfPattern, and their handlers in the order they are tried.
const ContextHandler* ContextHandlers() {
    static const JsonEvent kMainMap[] = {JsonEvent(JsonEvent::eStartMap), JsonEvent(JsonEvent::eEndOfPattern)};
    static const JsonEvent kObjectMap[] = {JsonEvent(JsonEvent::eStartMap), JsonEvent(JsonEvent::eMapKey, "objects"),
                                           JsonEvent(JsonEvent::eStartArray), JsonEvent(JsonEvent::eStartMap),
                                           JsonEvent(JsonEvent::eEndOfPattern)};
    static const ContextHandler kHandlers[] = {
        {kMainMap, &ManifestParser::HandleMainMap},
        {kObjectMap, &ManifestParser::HandleObjectMap},
        {nullptr, nullptr},
    };
    return kHandlers;
}

int PatternLength(const JsonEvent* pattern) {
    int length = 0;
    while (pattern[length].mType != JsonEvent::eEndOfPattern) ++length;
    return length;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

bool IsPlaceableEntry(const FileInfo& entry) {
    if (!ResourceDirectory::IsSafeResourceName(entry.mName)) return false;
    for (char c : std::string_view(entry.mName.data(), entry.mName.size()))
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    if (entry.mMd5.size() != 32) return false;
    for (char c : std::string_view(entry.mMd5.data(), entry.mMd5.size()))
        if (!IsHexDigit(c)) return false;
    return entry.mUrl.StartsWithCaseInsensitive("https://") && entry.mUrl.size() > 8;
}

const FileInfo* FileInfo::FindFile(const String& name, const FileInfo* chain) {
    for (const FileInfo* entry = chain; entry != nullptr; entry = entry->mpNext)
        if (SameText(entry->mName, name)) return entry;
    return nullptr;
}

// Manifest ---------------------------------------------------------------------------------------------------

void Manifest::Reset() {
    for (FileInfo* entry : mObjects) delete entry;
    mObjects.clear();
    mObjectsByMd5.clear();
    mTotalBytes = 0;
    mbValid = false;
}

void Manifest::AddObject(FileInfo* entry) {
    mObjects.push_back(entry);
    mTotalBytes += static_cast<uint32_t>(entry->mContentLength);
    auto found = mObjectsByMd5.find(entry->mMd5);
    if (found != mObjectsByMd5.end()) {
        entry->mpNext = found->second;
        found->second = entry;
    } else {
        entry->mpNext = nullptr;
        mObjectsByMd5[entry->mMd5] = entry;
    }
}

FileInfo* Manifest::FindObjects(const String& md5) const {
    auto found = mObjectsByMd5.find(md5);
    return found != mObjectsByMd5.end() ? found->second : nullptr;
}

bool Manifest::operator==(const Manifest& other) const {
    if (!mbValid || !other.mbValid) return mbValid == other.mbValid;
    if (mObjects.size() != other.mObjects.size()) return false;
    for (auto a = mObjects.begin(), b = other.mObjects.begin(); a != mObjects.end(); ++a, ++b) {
        const FileInfo& x = **a;
        const FileInfo& y = **b;
        if (!SameText(x.mName, y.mName) || !SameText(x.mMd5, y.mMd5) || x.mContentLength != y.mContentLength ||
            !SameText(x.mUrl, y.mUrl))
            return false;
    }
    return true;
}

Manifest& Manifest::operator=(const Manifest& other) {
    if (this == &other) return *this;
    Reset();
    mbValid = other.mbValid;
    mFsk = other.mFsk;
    mETag = other.mETag;
    for (const FileInfo* entry : other.mObjects) AddObject(new FileInfo(*entry));
    return *this;
}

bool Manifest::Read(const Ptr<DataStream>& stream) {
    Reset();
    ManifestParser parser(*this);
    mbValid = parser.Read(stream);
    return mbValid;
}

bool Manifest::Read(Ptr<ResourceConcreteLocation> location, const Symbol& name) {
    if (!location) return mbValid;
    Ptr<DataStream> stream = location->Open(name, eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return mbValid;
    return Read(stream);
}

// Parser -----------------------------------------------------------------------------------------------------

ManifestParser::~ManifestParser() {
    delete mpCurrentObject;
}

bool ManifestParser::Read(const Ptr<DataStream>& stream) {
    EventAdapter adapter(*this);
    JsonTextChunkParser parser(adapter, true);
    char buffer[kChunkBytes];
    uint64_t position = 0;
    bool good = parser.IsGood();
    while (good && stream) {
        DataStreamOp op;
        op.mpBuffer = buffer;
        op.mSize = kChunkBytes;
        op.mPosition = position;
        if (!stream->Read(op) || op.mProcessedBytes == 0) break;
        good = parser.Parse(buffer, op.mProcessedBytes);
        position += op.mProcessedBytes;
    }
    // A stream that fails part way ends the input: what came so far is judged as a whole.
    if (good) good = parser.Complete(true);
    return good && !mbFailed && mEventStack.empty();
}

bool ManifestParser::Read(const char* bytes, size_t length, size_t chunk) {
    EventAdapter adapter(*this);
    JsonTextChunkParser parser(adapter, true);
    if (chunk == 0) chunk = kChunkBytes;
    bool good = parser.IsGood();
    for (size_t at = 0; good && at < length; at += chunk)
        good = parser.Parse(bytes + at, length - at < chunk ? length - at : chunk);
    if (good) good = parser.Complete(true);
    return good && !mbFailed && mEventStack.empty();
}

int ManifestParser::ScanEventStack(const JsonEvent* pattern, int first) const {
    int at = first;
    for (; pattern->mType != JsonEvent::eEndOfPattern; ++pattern, ++at) {
        if (at < 0 || at >= static_cast<int>(mEventStack.size()) || mEventStack[at] != *pattern) return -1;
    }
    return at;
}

bool ManifestParser::IsKey(const char* key, int depth) const {
    if (static_cast<int>(mEventStack.size()) != depth + 1) return false;
    const JsonEvent& top = mEventStack.back();
    const size_t length = std::strlen(key);
    return top.mType == JsonEvent::eMapKey && top.mText.size() == length &&
           std::memcmp(top.mText.data(), key, length) == 0;
}

void ManifestParser::HandleJsonEvent(const JsonEvent& event) {
    if (mbFailed) return;
    const int type = event.mType;
    if (type == JsonEvent::eStartMap || type == JsonEvent::eMapKey || type == JsonEvent::eStartArray) {
        // Keys do not count towards the depth: only open containers do.
        int open = 0;
        for (const JsonEvent& e : mEventStack)
            if (e.mType != JsonEvent::eMapKey) ++open;
        if (type != JsonEvent::eMapKey && open >= kMaxDepth) {
            mbFailed = true;
            return;
        }
        mEventStack.push_back(event);
    }
    for (const ContextHandler* entry = ContextHandlers(); entry->mpPattern != nullptr; ++entry)
        if (ScanEventStack(entry->mpPattern, 0) >= 0) (this->*(entry->mpHandler))(event, PatternLength(entry->mpPattern));
    if (type == JsonEvent::eEndMap || type == JsonEvent::eEndArray) {
        if (!mEventStack.empty()) mEventStack.pop_back();
    }
    switch (type) {
        case JsonEvent::eNull:
        case JsonEvent::eBool:
        case JsonEvent::eInteger:
        case JsonEvent::eDouble:
        case JsonEvent::eString:
        case JsonEvent::eEndMap:
        case JsonEvent::eEndArray:
            if (!mEventStack.empty() && mEventStack.back().mType == JsonEvent::eMapKey) mEventStack.pop_back();
            break;
        default:
            break;
    }
}

void ManifestParser::HandleMainMap(const JsonEvent& event, int depth) {
    if (event.mType == JsonEvent::eString && IsKey("fsk", depth)) mpManifest->mFsk = event.mText;
}

void ManifestParser::HandleObjectMap(const JsonEvent& event, int depth) {
    const int size = static_cast<int>(mEventStack.size());
    if (size > depth) {
        if (mpCurrentObject == nullptr) return;
        if (event.mType == JsonEvent::eInteger && IsKey("content-length", depth)) {
            mpCurrentObject->mContentLength = event.mInteger;
        } else if (event.mType == JsonEvent::eString) {
            if (IsKey("name", depth))
                mpCurrentObject->mName = event.mText;
            else if (IsKey("md5", depth))
                mpCurrentObject->mMd5 = event.mText;
            else if (IsKey("url", depth))
                mpCurrentObject->mUrl = event.mText;
        }
    } else if (size == depth) {
        if (event.mType == JsonEvent::eStartMap) {
            delete mpCurrentObject;
            mpCurrentObject = new FileInfo();
        } else if (event.mType == JsonEvent::eEndMap && mpCurrentObject != nullptr) {
            FileInfo* entry = mpCurrentObject;
            mpCurrentObject = nullptr;
            // An entry that could not be placed safely fails the whole manifest.
            if (!IsPlaceableEntry(*entry)) {
                delete entry;
                mbFailed = true;
                return;
            }
            mpManifest->AddObject(entry);
        }
    }
}

}  // namespace SyncFs
