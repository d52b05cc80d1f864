#pragma once

#include <cstddef>
#include <cstdint>


class JsonTextWriter;
class JsonTextHandler;

// A key or a value's text (or raw bytes) as the tree keeps it: up to 23 bytes inside the object (every
// key the stream writes fits), longer ones in a block of their own. Always followed by a NUL.
class ZqJSonText {
public:
    ZqJSonText() = default;
    ZqJSonText(const ZqJSonText&) = delete;
    ZqJSonText& operator=(const ZqJSonText&) = delete;
    ~ZqJSonText() { delete[] mpHeap; }

    // Replaces the text; false (and the text empty) when a longer text cannot get its block.
    bool Assign(const char* text, size_t length);
    void Clear();
    const char* data() const { return mpHeap != nullptr ? mpHeap : mInline; }
    const char* c_str() const { return data(); }
    uint32_t size() const { return mLength; }
    bool empty() const { return mLength == 0; }
    bool Equals(const char* text, size_t length) const;

private:
    static constexpr uint32_t kInlineCapacity = 23;
    char* mpHeap = nullptr;
    uint32_t mLength = 0;
    char mInline[kInlineCapacity + 1] = {};
};

// The keys one stream asks for again and again, each formatted once: element keys by index (shared by
// every stream, made once per process for the first 65536 indices), symbol keys by value and by name.
// Answers stay valid until the next call.
class ZqJSonKeyCache {
public:
    // The key of element k (1-based), as ZqJSonObjectInfo::ElementKey.
    const char* ElementKey(int k, size_t* length);
    // The decimal text of a symbol's value.
    const char* SymbolKey(uint64_t crc, size_t* length);
    // The key of the symbol of a name (serializers pass the same few names again and again).
    const char* NameKey(const char* name, size_t* length);

private:
    struct NameEntry {
        const char* mpName = nullptr;
        char mCopy[32] = {};
        uint32_t mLength = 0;
        char mText[24] = {};
    };
    NameEntry mNames[64];
    uint32_t mNextVictim = 0;
    struct Entry {
        uint64_t mCrc = 0;
        uint32_t mLength = 0;
        char mText[24] = {};
    };
    Entry mSymbols[256];
    Entry mScratch;
};

// Fixed-size blocks for the objects and values of one tree, so that building and consuming a large
// document does not go to the general heap once per node. Blocks go back to the pool's free lists; the
// pool frees its memory when it is destroyed (after the tree).
class ZqJSonNodePool {
public:
    ZqJSonNodePool() = default;
    ZqJSonNodePool(const ZqJSonNodePool&) = delete;
    ZqJSonNodePool& operator=(const ZqJSonNodePool&) = delete;
    ~ZqJSonNodePool();

    // A block of `size` bytes (one of the two node sizes); null when no memory could be had.
    void* Allocate(size_t size);
    void Free(void* block, size_t size);

private:
    struct FreeBlock {
        FreeBlock* mpNext;
    };
    static constexpr size_t kChunkBytes = 64 * 1024;
    // The two node sizes: the first size asked for, and the other one.
    FreeBlock*& ListFor(size_t size) { return size == mFirstSize ? mpFreeFirst : mpFreeOther; }

    size_t mFirstSize = 0;
    FreeBlock* mpFreeFirst = nullptr;
    FreeBlock* mpFreeOther = nullptr;
    struct Chunk;
    Chunk* mpChunks = nullptr;
    Chunk* mpCurrentFirst = nullptr;
    Chunk* mpCurrentOther = nullptr;
};

// The in-memory tree behind the JSON meta stream (stream/MetaStream_JSON.h). Writing collects every
// value in objects of this tree and turns the whole tree into one document when the stream closes;
// reading parses the whole document into the same kind of tree and hands values out in order, removing
// what was consumed.
//
// An object has a key (the decimal text of a symbol, or whatever a parsed document used), an ordered list
// of values and an ordered list of child objects; it owns both. A value holds one scalar, a text or raw
// bytes.
//
// Document form (WriteJson): an object with exactly one value, no children and a key is written as that
// bare value; any other object as a JSON object (or array when marked as one) whose "Stream Data" member
// lists the values (mode 1 only; mode 2 drops them) and whose further members are the children under
// their keys (array elements carry no keys).
class ZqJSonObjectInfo {
public:
    // The key that lists an object's values in the document.
    static constexpr char kStreamDataKey[] = "Stream Data";

    // One value of an object.
    struct StreamData {
        enum Kind : uint8_t {
            eNull,  // a parsed JSON null: reads leave their target unchanged
            eRaw,   // bytes, written as Base64 text
            eString,
            eBool,
            eInt8,
            eUInt8,
            eInt16,
            eUInt16,
            eInt32,
            eUInt32,
            eInt64,
            eUInt64,
            eFloat,
            eDouble,
        };

        StreamData() = default;
        StreamData(const StreamData&) = delete;
        StreamData& operator=(const StreamData&) = delete;
        ~StreamData() { ClearValue(); }

        // Drops the text or bytes held and makes the value a null.
        void ClearValue();
        // Takes a copy of `size` bytes as a raw value; false (value null) when no memory could be had.
        bool SetRaw(const void* bytes, uint32_t size);
        // Takes a copy of a text as a String value; false (value null) when no memory could be had.
        bool SetText(const char* text, size_t length);

        // Puts the value's JSON text into the writer: numbers as the engine formats them (a NaN or an
        // infinity as null), uint32 as the signed number of the same bits, 64-bit integers and raw bytes
        // as Base64 text (integers most significant byte first).
        void GenerateJson(JsonTextWriter& writer) const;

        StreamData* mpPrev = nullptr;
        StreamData* mpNext = nullptr;
        Kind mKind = eNull;
        // The stream position at which the value was written; -1 for parsed values.
        int32_t mPos = -1;
        union {
            bool mBool;
            int32_t mInt32;  // also int8, uint8, int16, uint16 and uint32 values, widened
            int64_t mInt64;  // also uint64
            float mFloat;
            double mDouble;
        } mValue{};
        // The text of a String value, the bytes of a raw one.
        ZqJSonText mText;
    };

    // Objects made below this one take their blocks from `pool` (null: the general heap).
    explicit ZqJSonObjectInfo(ZqJSonNodePool* pool = nullptr) : mpPool(pool) {}
    ZqJSonObjectInfo(const ZqJSonObjectInfo&) = delete;
    ZqJSonObjectInfo& operator=(const ZqJSonObjectInfo&) = delete;
    // Destroys the children and the values; the walk is iterative, so any depth is safe on any stack.
    ~ZqJSonObjectInfo();

    // Destroys every child and value and resets the object to a fresh one (the key stays).
    void Clear();

    // Makes a child with this key and object address, linked last (mbAppend) or first; returns it, or
    // null when no memory could be had.
    ZqJSonObjectInfo* PushObject(const char* name, size_t nameLength, void* object);
    // Unlinks a child (not destroyed).
    void RemoveChild(ZqJSonObjectInfo* child);
    // Destroys an object made by PushObject (unlinked first), with its children and values.
    static void Destroy(ZqJSonObjectInfo* object);
    // The first child with this key, or null.
    ZqJSonObjectInfo* FindChild(const char* name, size_t nameLength) const;

    // A new null value linked last; null when no memory could be had.
    StreamData* AppendData();
    // Unlinks and destroys a value of this object.
    void RemoveData(StreamData* data);

    // Depth first (own values in order, then each child in order): the first value written at `pos`.
    // Iterative, like destruction.
    StreamData* FindStreamDataAtPos(int pos);

    // Writes this object's document form (see the class comment) into the writer; `mode` 1 keeps values
    // beside children, 2 drops them. With `withKey` the key goes first.
    void WriteJson(JsonTextWriter& writer, int mode, bool withKey) const;
    // The document of this object (no key) in `buffer`, NUL-terminated: answers its length, or -1 with
    // buffer[0] = 0 when it (with the NUL) does not fit or could not be generated.
    int64_t ToJson(char* buffer, int size, int mode) const;

    // Builds the tree of a parsed document below `root` (Clear it first). A handler for ParseJsonText
    // (stream/JsonText.h): objects of the document become children, "Stream Data" lists values of the
    // object that holds them, array elements children keyed by the decimal text of the symbol of their
    // 1-based index. Nesting deeper than `maxDepth` stops the parse. `document` is the text being parsed
    // (keys found in it as they are are not copied until they name an object).
    static JsonTextHandler* NewTreeBuilder(ZqJSonObjectInfo& root, int maxDepth, ZqJSonKeyCache& keys,
                                           const char* document, size_t documentSize);

    // The key of element k (1-based) of an array: the decimal text of the symbol of k's decimal text.
    // `out` needs 24 bytes; answers the length.
    static size_t ElementKey(int k, char* out);
    // The key of a symbol: the decimal text of its 64-bit value. `out` needs 24 bytes; answers the length.
    static size_t SymbolKey(uint64_t crc, char* out);

    ZqJSonObjectInfo* mpPrev = nullptr;
    ZqJSonObjectInfo* mpNext = nullptr;
    ZqJSonText mName;
    void* mpObject = nullptr;
    bool mbInStreamData = false;
    int32_t mBeginCount = 0;
    int32_t mAnonCount = 0;
    bool mbIsArray = false;
    ZqJSonObjectInfo* mpParent = nullptr;
    int32_t mChildCount = 0;
    ZqJSonObjectInfo* mpFirstChild = nullptr;
    ZqJSonObjectInfo* mpLastChild = nullptr;
    int32_t mDataCount = 0;
    StreamData* mpFirstData = nullptr;
    StreamData* mpLastData = nullptr;
    bool mbAppend = true;
    bool mbMissing = false;
    ZqJSonNodePool* mpPool = nullptr;

private:
    // Destroys every child with its subtree, iteratively, and leaves the child list empty.
    void DestroyChildren();
    void DestroyData(StreamData* data);
};
