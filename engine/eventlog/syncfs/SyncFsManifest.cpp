#include "eventlog/syncfs/SyncFsManifest.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/text/Symbol.h"
#include "reflection/Console.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/StartupFiles.h"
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

struct ContextHandler {
    const JsonEvent* mpPattern;
    void (ManifestParser::*mpHandler)(const JsonEvent&, int);
    int mLength;  // events before eEndOfPattern
};

namespace {

bool SameText(const String& a, const String& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// The JSON door's events as JsonEvent records. One event is filled again for each call, so that a text
// reuses the storage of the last one, except where the parser took that text for an entry. Integers
// outside 32 bits stop the parse, as does a handler that has failed.
class EventAdapter : public JsonTextHandler {
public:
    explicit EventAdapter(ManifestParser& parser) : mParser(parser) {}

    bool OnNull() override { return Send(JsonEvent::eNull); }
    bool OnBool(bool value) override {
        mEvent.mBool = value;
        return Send(JsonEvent::eBool);
    }
    bool OnInteger(long long value) override {
        if (value < INT32_MIN || value > INT32_MAX) {
            mParser.Fail();
            return false;
        }
        mEvent.mInteger = static_cast<int32_t>(value);
        return Send(JsonEvent::eInteger);
    }
    bool OnDouble(double value) override {
        mEvent.mDouble = value;
        return Send(JsonEvent::eDouble);
    }
    bool OnString(const char* text, size_t length) override { return SendText(JsonEvent::eString, text, length); }
    bool OnStartMap() override { return Send(JsonEvent::eStartMap); }
    bool OnMapKey(const char* text, size_t length) override { return SendText(JsonEvent::eMapKey, text, length); }
    bool OnEndMap() override { return Send(JsonEvent::eEndMap); }
    bool OnStartArray() override { return Send(JsonEvent::eStartArray); }
    bool OnEndArray() override { return Send(JsonEvent::eEndArray); }

private:
    bool Send(JsonEvent::Type type) {
        mEvent.mType = type;
        mParser.HandleOwnEvent(mEvent);
        return !mParser.HasFailed();
    }
    bool SendText(JsonEvent::Type type, const char* text, size_t length) {
        mEvent.mText.assign(text, static_cast<String::size_type>(length));
        const bool ok = Send(type);
        mEvent.mText.clear();
        return ok;
    }

    ManifestParser& mParser;
    JsonEvent mEvent;
};

// The patterns, each closed by eEndOfPattern, and their handlers in the order they are tried.
const ContextHandler* ContextHandlers() {
    static const JsonEvent kMainMap[] = {JsonEvent(JsonEvent::eStartMap), JsonEvent(JsonEvent::eEndOfPattern)};
    static const JsonEvent kObjectMap[] = {JsonEvent(JsonEvent::eStartMap), JsonEvent(JsonEvent::eMapKey, "objects"),
                                           JsonEvent(JsonEvent::eStartArray), JsonEvent(JsonEvent::eStartMap),
                                           JsonEvent(JsonEvent::eEndOfPattern)};
    static const ContextHandler kHandlers[] = {
        {kMainMap, &ManifestParser::HandleMainMap, 1},
        {kObjectMap, &ManifestParser::HandleObjectMap, 4},
        {nullptr, nullptr, 0},
    };
    return kHandlers;
}

// Exact comparison with a key known at compile time (the comparison of a fixed length is inlined).
template <size_t N>
bool KeyIs(const String& text, const char (&key)[N]) {
    return text.size() == N - 1 && std::memcmp(text.data(), key, N - 1) == 0;
}

// 1 for the bytes of hexadecimal digits, either case.
constexpr auto kHexDigits = [] {
    std::array<uint8_t, 256> table{};
    for (int c = '0'; c <= '9'; ++c) table[c] = 1;
    for (int c = 'a'; c <= 'f'; ++c) table[c] = 1;
    for (int c = 'A'; c <= 'F'; ++c) table[c] = 1;
    return table;
}();

}  // namespace

bool IsPlaceableEntry(const FileInfo& entry) {
    if (!ResourceDirectory::IsSafeResourceName(entry.mName)) return false;
    // Files are found by the symbol of their name: never one made to share an engine file's.
    if (ResourceConcreteLocation::IsEngineFileTwin(entry.mName)) return false;
    for (char c : std::string_view(entry.mName.data(), entry.mName.size()))
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    // Every content is downloaded bounded by the length it is announced with: none, or 0, cannot bound it.
    if (entry.mContentLength <= 0) return false;
    if (entry.mMd5.size() != 32) return false;
    for (char c : std::string_view(entry.mMd5.data(), entry.mMd5.size()))
        if (kHexDigits[static_cast<unsigned char>(c)] == 0) return false;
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
    entry->mpNext = nullptr;
    auto [at, added] = mObjectsByMd5.try_emplace(entry->mMd5, entry);
    if (!added) {
        entry->mpNext = at->second;
        at->second = entry;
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

ManifestParser::ManifestParser(Manifest& manifest) : mpHandlers(ContextHandlers()), mpManifest(&manifest) {}

ManifestParser::~ManifestParser() {
    delete mpCurrentObject;
}


bool ManifestParser::Read(const Ptr<DataStream>& stream) {
    EventAdapter adapter(*this);
    JsonTextChunkParser parser(adapter, true);
    // The stream is read in larger blocks than the parser's chunks: one stream transfer per 1024 bytes
    // would cost more than the parse.
    constexpr uint32_t kBlockBytes = 64 * kChunkBytes;
    std::vector<char> buffer(kBlockBytes);
    uint64_t position = 0;
    bool good = parser.IsGood();
    while (good && stream) {
        DataStreamOp op;
        op.mpBuffer = buffer.data();
        op.mSize = kBlockBytes;
        op.mPosition = position;
        if (!stream->Read(op) || op.mProcessedBytes == 0) break;
        for (uint32_t at = 0; good && at < op.mProcessedBytes; at += kChunkBytes)
            good = parser.Parse(buffer.data() + at, std::min<uint32_t>(kChunkBytes, op.mProcessedBytes - at));
        position += op.mProcessedBytes;
    }
    // A stream that fails part way ends the input: what came so far is judged as a whole.
    if (good) good = parser.Complete(true);
    return Finished(good);
}

bool ManifestParser::Finished(bool good) const {
    good = good && !mbFailed && mDepth == 0;
    // The name passed IsPlaceableEntry: one plain component without control bytes.
    if (good && mDropped != 0)
        Console_Printf("SyncFs: dropped %u manifest entries with names start-up reads (the first \"%.120s\"); "
                       "a downloaded file system holds data only\n",
                       mDropped, mFirstDropped.c_str());
    return good;
}

bool ManifestParser::Read(const char* bytes, size_t length, size_t chunk) {
    EventAdapter adapter(*this);
    JsonTextChunkParser parser(adapter, true);
    if (chunk == 0) chunk = kChunkBytes;
    bool good = parser.IsGood();
    for (size_t at = 0; good && at < length; at += chunk)
        good = parser.Parse(bytes + at, length - at < chunk ? length - at : chunk);
    if (good) good = parser.Complete(true);
    return Finished(good);
}

int ManifestParser::ScanEventStack(const JsonEvent* pattern, int first) const {
    int at = first;
    for (; pattern->mType != JsonEvent::eEndOfPattern; ++pattern, ++at) {
        if (at < 0 || at >= mDepth || mEventStack[at] != *pattern) return -1;
    }
    return at;
}

bool ManifestParser::IsKey(const char* key, int depth) const {
    if (mDepth != depth + 1) return false;
    const JsonEvent& top = mEventStack[mDepth - 1];
    const size_t length = std::strlen(key);
    return top.mType == JsonEvent::eMapKey && top.mText.size() == length &&
           std::memcmp(top.mText.data(), key, length) == 0;
}

void ManifestParser::Push(const JsonEvent& event) {
    if (mDepth < 4) mMatches[0] = mMatches[1] = -1;
    if (mDepth == static_cast<int>(mEventStack.size())) mEventStack.emplace_back();
    JsonEvent& slot = mEventStack[mDepth++];
    slot.mType = event.mType;
    if (event.mType == JsonEvent::eMapKey)
        slot.mText.assign(event.mText.data(), event.mText.size());
    else
        slot.mText.clear();
    if (event.mType != JsonEvent::eMapKey) ++mOpen;
}

void ManifestParser::Pop() {
    if (mDepth == 0) return;
    if (mDepth <= 4) mMatches[0] = mMatches[1] = -1;
    if (mEventStack[--mDepth].mType != JsonEvent::eMapKey) --mOpen;
}

void ManifestParser::HandleOwnEvent(JsonEvent& event) {
    mpOwnEvent = &event;
    HandleJsonEvent(event);
    mpOwnEvent = nullptr;
}

void ManifestParser::Store(String& field, const JsonEvent& event) {
    // The adapter's own event gives its text away (it assigns the next text afresh); any other is copied.
    if (&event == mpOwnEvent)
        field = static_cast<String&&>(mpOwnEvent->mText);
    else
        field = event.mText;
}

void ManifestParser::HandleJsonEvent(const JsonEvent& event) {
    if (mbFailed) return;
    const int type = event.mType;
    if (type == JsonEvent::eStartMap || type == JsonEvent::eMapKey || type == JsonEvent::eStartArray) {
        // Only open containers count towards the depth, not keys.
        if (type != JsonEvent::eMapKey && mOpen >= kMaxDepth) {
            mbFailed = true;
            return;
        }
        Push(event);
    }
    int index = 0;
    for (const ContextHandler* entry = mpHandlers; entry->mpPattern != nullptr; ++entry, ++index) {
        if (mDepth < entry->mLength) continue;
        // The match depends only on the stack's bottom, which changes far less often than events arrive.
        int8_t& match = mMatches[index];
        if (match < 0) match = ScanEventStack(entry->mpPattern, 0) >= 0 ? 1 : 0;
        if (match == 1) (this->*(entry->mpHandler))(event, entry->mLength);
    }
    if (type == JsonEvent::eEndMap || type == JsonEvent::eEndArray) Pop();
    switch (type) {
        case JsonEvent::eNull:
        case JsonEvent::eBool:
        case JsonEvent::eInteger:
        case JsonEvent::eDouble:
        case JsonEvent::eString:
        case JsonEvent::eEndMap:
        case JsonEvent::eEndArray:
            if (mDepth > 0 && mEventStack[mDepth - 1].mType == JsonEvent::eMapKey) Pop();
            break;
        default:
            break;
    }
}

void ManifestParser::HandleMainMap(const JsonEvent& event, int depth) {
    if (event.mType == JsonEvent::eString && IsKey("fsk", depth)) mpManifest->mFsk = event.mText;
}

void ManifestParser::HandleObjectMap(const JsonEvent& event, int depth) {
    const int size = mDepth;
    if (size > depth) {
        if (mpCurrentObject == nullptr) return;
        // IsKey for the four keys, with the key on top looked at once.
        if (size != depth + 1 || mEventStack[size - 1].mType != JsonEvent::eMapKey) return;
        const String& key = mEventStack[size - 1].mText;
        if (event.mType == JsonEvent::eInteger && KeyIs(key, "content-length")) {
            mpCurrentObject->mContentLength = event.mInteger;
        } else if (event.mType == JsonEvent::eString) {
            if (KeyIs(key, "name"))
                Store(mpCurrentObject->mName, event);
            else if (KeyIs(key, "md5"))
                Store(mpCurrentObject->mMd5, event);
            else if (KeyIs(key, "url"))
                Store(mpCurrentObject->mUrl, event);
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
            // Code and configuration come from the game's own sets alone: such an entry is dropped, the
            // file system's data kept.
            if (StartupFiles::IsStartupFileName(entry->mName)) {
                if (mDropped++ == 0) mFirstDropped = entry->mName;
                delete entry;
                return;
            }
            // A folder finds a file by the symbol of its name: two entries of one symbol (names that differ
            // in letter case only, or are made to collide) would place two contents in one file.
            if (!mNameSymbols.insert(Symbol(entry->mName).GetCRC()).second) {
                delete entry;
                mbFailed = true;
                return;
            }
            // Digests compare without case: kept in lower case, as the transfers and the hashing compute them.
            for (String::size_type i = 0; i < entry->mMd5.size(); ++i)
                if (entry->mMd5[i] >= 'A' && entry->mMd5[i] <= 'F') entry->mMd5[i] = char(entry->mMd5[i] - 'A' + 'a');
            mpManifest->AddObject(entry);
        }
    }
}

}  // namespace SyncFs
