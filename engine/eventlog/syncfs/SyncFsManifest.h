#pragma once
// The manifest of a downloadable file system and its streaming reader. A manifest is a JSON document whose
// top-level object holds a string "fsk" and an array "objects" of entries {"name", "md5", "url",
// "content-length"}; it is read in 1024-byte chunks through the chunked JSON door (stream/JsonText.h), and
// the reader follows the path of open maps, keys and arrays to hand each event to the handler registered
// for a path pattern.
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "containers/List.h"
#include "containers/Map.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"

class DataStream;
class ResourceConcreteLocation;
class Symbol;

// One parser event.
struct JsonEvent {
    enum Type : int {
        eNull = 0,
        eBool = 1,
        eInteger = 2,
        eDouble = 3,
        eString = 4,
        eStartMap = 5,
        eMapKey = 6,
        eEndMap = 7,
        eStartArray = 8,
        eEndArray = 9,
        eEndOfPattern = 10,  // never produced: closes a pattern
    };

    // Receives the events of one parse.
    class Handler {
    public:
        virtual void HandleJsonEvent(const JsonEvent& event) = 0;

    protected:
        ~Handler() = default;
    };

    JsonEvent() = default;
    explicit JsonEvent(Type type) : mType(type) {}
    JsonEvent(Type type, const char* text) : mType(type), mText(text) {}

    // Kinds must match; then bools, integers, doubles or texts (exactly) are compared; other kinds match on
    // the kind alone.
    bool operator==(const JsonEvent& other) const;
    bool operator!=(const JsonEvent& other) const { return !(*this == other); }

    int mType = eNull;
    String mText;
    union {
        bool mBool;
        int32_t mInteger;
        double mDouble;
    };
};

namespace SyncFs {

// Byte order of texts (as String's own), with the first eight bytes compared as one number: MD5 texts
// differ early, and a manifest's map compares them many times per entry.
struct Md5TextLess {
    static constexpr auto kMetaTypeName = MetaName{"SyncFs::Md5TextLess"};
    bool operator()(const String& a, const String& b) const {
        if (a.size() >= 8 && b.size() >= 8) {
            uint64_t x;
            uint64_t y;
            std::memcpy(&x, a.data(), 8);
            std::memcpy(&y, b.data(), 8);
            if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
        }
        return a < b;
    }
};

// One entry of a manifest; the manifest owns it.
struct FileInfo {
    static constexpr char kMetaTypeName[] = "SyncFs::FileInfo";

    String mName;
    String mUrl;
    String mMd5;
    int32_t mContentLength = 0;
    FileInfo* mpNext = nullptr;  // next entry of the same manifest with the same MD5

    // The first entry reached from `chain` through mpNext whose name equals `name` exactly; null otherwise.
    static const FileInfo* FindFile(const String& name, const FileInfo* chain);
};

class Manifest {
public:
    Manifest() = default;
    ~Manifest() { Reset(); }
    Manifest(const Manifest&) = delete;
    // Copies validity, "fsk", the ETag and every entry in order; the chains are rebuilt.
    Manifest& operator=(const Manifest& other);

    // Invalid manifests are equal to each other only; valid ones are equal when their entries are, one by
    // one in order (name, MD5, length, URL). "fsk", the ETag and the total take no part.
    bool operator==(const Manifest& other) const;
    bool operator!=(const Manifest& other) const { return !(*this == other); }

    // Deletes every entry; invalid, total 0. "fsk" and the ETag stay.
    void Reset();
    // Takes ownership: appended to the list, added to the total and made the head of its MD5's chain.
    void AddObject(FileInfo* entry);
    // The head of the chain of entries with exactly that MD5 text; null when none.
    FileInfo* FindObjects(const String& md5) const;
    bool HasObject(const String& md5) const { return FindObjects(md5) != nullptr; }

    // Resets and reads the whole stream; the result is kept as the validity.
    bool Read(const Ptr<DataStream>& stream);
    // The same over a resource of the location; one that cannot be opened leaves the manifest as it is and
    // answers its validity.
    bool Read(Ptr<ResourceConcreteLocation> location, const Symbol& name);

    uint32_t mTotalBytes = 0;
    bool mbValid = false;
    String mFsk;
    String mETag;
    List<FileInfo*> mObjects;
    Map<String, FileInfo*, Md5TextLess> mObjectsByMd5;
};

// A context pattern and the handler of the events it matches.
struct ContextHandler;

// Reads one stream into a manifest. Besides malformed text, an integer outside 32 bits, a nesting deeper
// than kMaxDepth, an entry that could not be placed safely (IsPlaceableEntry) and two entries whose names
// have one symbol (the key a folder finds a file by) make the read fail. An entry with a name start-up
// reads (StartupFiles::IsStartupFileName: scripts, descriptors, project files) is dropped, the others kept,
// with one line for all of them.
class ManifestParser : public JsonEvent::Handler {
public:
    static constexpr int kChunkBytes = 1024;
    static constexpr int kMaxDepth = 64;

    explicit ManifestParser(Manifest& manifest);
    ~ManifestParser();
    ManifestParser(const ManifestParser&) = delete;
    ManifestParser& operator=(const ManifestParser&) = delete;

    bool Read(const Ptr<DataStream>& stream);
    // The same over bytes in memory, in chunks of `chunk` bytes (the fuzz target's and tests' door).
    bool Read(const char* bytes, size_t length, size_t chunk = kChunkBytes);

    void HandleJsonEvent(const JsonEvent& event) override;
    // The same for an event whose owner lets the handlers take its text (the JSON door's adapter).
    void HandleOwnEvent(JsonEvent& event);
    // The stack index just after the pattern matched from `first`; -1 when it differs or the stack ends.
    int ScanEventStack(const JsonEvent* pattern, int first) const;
    // The stack is exactly depth + 1 deep and its top is the key `key`.
    bool IsKey(const char* key, int depth) const;
    // A parse that must stop (too deep, a number out of range, a rejected entry).
    bool HasFailed() const { return mbFailed; }
    void Fail() { mbFailed = true; }

    void HandleMainMap(const JsonEvent& event, int depth);
    void HandleObjectMap(const JsonEvent& event, int depth);

private:
    // The stack's slots are kept when popped, so that pushing a key reuses its text's storage: mDepth
    // events of mEventStack are on the stack, and mOpen of them are containers.
    int Depth() const { return mDepth; }
    void Push(const JsonEvent& event);
    void Pop();
    // The read's answer; says what was dropped when it is valid.
    bool Finished(bool good) const;
    // Sets an entry's text from a string event.
    void Store(String& field, const JsonEvent& event);

    std::vector<JsonEvent> mEventStack;
    int mDepth = 0;
    int mOpen = 0;
    // Whether each context pattern matches the bottom of the stack: -1 unknown (a push or pop below the
    // pattern's length forgets it), else 0 or 1.
    int8_t mMatches[2] = {-1, -1};
    const ContextHandler* mpHandlers;  // the context table, looked up once
    Manifest* mpManifest;
    JsonEvent* mpOwnEvent = nullptr;  // the event being handled, when its text may be taken
    FileInfo* mpCurrentObject = nullptr;
    bool mbFailed = false;
    // The symbols of the entries' names so far.
    std::unordered_set<uint64_t> mNameSymbols;
    // Entries dropped for a start-up name, and the first one's name (said in one line when the parser ends).
    uint32_t mDropped = 0;
    String mFirstDropped;
};

// True for an entry a file system can place: a name of one plain component that is no twin of an engine
// file (ResourceConcreteLocation::IsEngineFileTwin), 32 hexadecimal digits, https. (Entries with start-up
// names are placeable but dropped by the parser.)
bool IsPlaceableEntry(const FileInfo& entry);

}  // namespace SyncFs
