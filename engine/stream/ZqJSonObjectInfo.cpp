#include "stream/ZqJSonObjectInfo.h"

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/text/Base64.h"
#include "foundation/text/Symbol.h"
#include "stream/JsonText.h"

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The Base64 text of the eight bytes of `value`, most significant first: always 12 characters.
void EncodeInt64(uint64_t value, char out[12]) {
    uint8_t bytes[9];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(value >> (56 - 8 * i));
    bytes[8] = 0;
    int o = 0;
    for (int i = 0; i < 9; i += 3) {
        const uint32_t group = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        out[o++] = kBase64Alphabet[(group >> 18) & 63];
        out[o++] = kBase64Alphabet[(group >> 12) & 63];
        out[o++] = kBase64Alphabet[(group >> 6) & 63];
        out[o++] = kBase64Alphabet[group & 63];
    }
    out[11] = '=';  // eight bytes leave one byte of padding
}

}  // namespace

// Texts and blocks ----------------------------------------------------------------------------------------

bool ZqJSonText::Assign(const char* text, size_t length) {
    Clear();
    if (length > UINT32_MAX - 1) return false;
    char* target = mInline;
    if (length > kInlineCapacity) {
        mpHeap = new (std::nothrow) char[length + 1];
        if (mpHeap == nullptr) return false;
        target = mpHeap;
    }
    if (length > 0) std::memcpy(target, text, length);
    target[length] = '\0';
    mLength = static_cast<uint32_t>(length);
    return true;
}

void ZqJSonText::Clear() {
    delete[] mpHeap;
    mpHeap = nullptr;
    mLength = 0;
    mInline[0] = '\0';
}

bool ZqJSonText::Equals(const char* text, size_t length) const {
    return mLength == length && (length == 0 || std::memcmp(data(), text, length) == 0);
}

namespace {

// The tree's children and stream data are intrusive doubly linked lists (mpPrev, mpNext).
template <class Node>
void AppendNode(Node* node, Node*& first, Node*& last) {
    node->mpPrev = last;
    if (last != nullptr) {
        last->mpNext = node;
    } else {
        first = node;
    }
    last = node;
}

template <class Node>
void UnlinkNode(Node* node, Node*& first, Node*& last) {
    if (node->mpPrev != nullptr) {
        node->mpPrev->mpNext = node->mpNext;
    } else {
        first = node->mpNext;
    }
    if (node->mpNext != nullptr) {
        node->mpNext->mpPrev = node->mpPrev;
    } else {
        last = node->mpPrev;
    }
}


// Element keys are the same for every stream: they are formatted once per process, in blocks of 1024
// indices made on first use. A block is published with one compare-and-swap; a thread that loses the race
// frees its own copy.
struct ElementKeyBlock {
    static constexpr int kKeys = 1024;
    uint8_t mLengths[kKeys];
    char mTexts[kKeys][24];
};
constexpr int kElementKeyBlocks = 64;
std::atomic<ElementKeyBlock*> gElementKeyBlocks[kElementKeyBlocks];

const ElementKeyBlock* ElementKeysFrom(int block) {
    ElementKeyBlock* keys = gElementKeyBlocks[block].load(std::memory_order_acquire);
    if (keys != nullptr) return keys;
    auto* made = new (std::nothrow) ElementKeyBlock;
    if (made == nullptr) return nullptr;
    for (int i = 0; i < ElementKeyBlock::kKeys; ++i) {
        made->mLengths[i] =
            static_cast<uint8_t>(ZqJSonObjectInfo::ElementKey(block * ElementKeyBlock::kKeys + i + 1, made->mTexts[i]));
    }
    if (gElementKeyBlocks[block].compare_exchange_strong(keys, made, std::memory_order_acq_rel)) return made;
    delete made;
    return keys;
}

}  // namespace

const char* ZqJSonKeyCache::ElementKey(int k, size_t* length) {
    if (k >= 1 && k <= kElementKeyBlocks * ElementKeyBlock::kKeys) {
        const int index = k - 1;
        if (const ElementKeyBlock* keys = ElementKeysFrom(index / ElementKeyBlock::kKeys)) {
            const int slot = index % ElementKeyBlock::kKeys;
            *length = keys->mLengths[slot];
            return keys->mTexts[slot];
        }
    }
    mScratch.mLength = static_cast<uint32_t>(ZqJSonObjectInfo::ElementKey(k, mScratch.mText));
    *length = mScratch.mLength;
    return mScratch.mText;
}

const char* ZqJSonKeyCache::SymbolKey(uint64_t crc, size_t* length) {
    Entry& entry = mSymbols[(crc ^ (crc >> 17) ^ (crc >> 41)) & 255];
    if (entry.mLength == 0 || entry.mCrc != crc) {
        entry.mCrc = crc;
        entry.mLength = static_cast<uint32_t>(ZqJSonObjectInfo::SymbolKey(crc, entry.mText));
    }
    *length = entry.mLength;
    return entry.mText;
}

const char* ZqJSonKeyCache::NameKey(const char* name, size_t* length) {
    if (name == nullptr) name = "";
    // Two places per name address; the same address may hold another name by now, so the text decides.
    const size_t first = static_cast<size_t>((reinterpret_cast<uintptr_t>(name) * 0x9E3779B97F4A7C15ull) >> 58) & ~size_t(1);
    for (size_t slot = first; slot < first + 2; ++slot) {
        const NameEntry& entry = mNames[slot];
        if (entry.mpName == name && entry.mLength != 0 &&
            std::strncmp(entry.mCopy, name, sizeof(entry.mCopy)) == 0) {
            *length = entry.mLength;
            return entry.mText;
        }
    }
    const size_t nameLength = std::strlen(name);
    const uint64_t crc = Symbol(name).GetCRC();
    if (nameLength >= sizeof(NameEntry::mCopy)) return SymbolKey(crc, length);
    NameEntry& entry = mNames[first + (mNames[first].mLength == 0 ? 0 : mNextVictim++ & 1)];
    entry.mpName = name;
    std::memcpy(entry.mCopy, name, nameLength + 1);
    entry.mLength = static_cast<uint32_t>(ZqJSonObjectInfo::SymbolKey(crc, entry.mText));
    *length = entry.mLength;
    return entry.mText;
}

struct ZqJSonNodePool::Chunk {
    Chunk* mpNext;
    size_t mBlockSize;
    size_t mUsed;
    alignas(16) unsigned char mBytes[kChunkBytes];
};

ZqJSonNodePool::~ZqJSonNodePool() {
    for (Chunk* chunk = mpChunks; chunk != nullptr;) {
        Chunk* next = chunk->mpNext;
        delete chunk;
        chunk = next;
    }
}

void* ZqJSonNodePool::Allocate(size_t size) {
    size = (size + 15) & ~size_t(15);
    if (mFirstSize == 0) mFirstSize = size;
    FreeBlock*& list = ListFor(size);
    if (list != nullptr) {
        FreeBlock* block = list;
        list = block->mpNext;
        return block;
    }
    // Carve from the newest chunk of this size, or start a new one.
    Chunk*& current = size == mFirstSize ? mpCurrentFirst : mpCurrentOther;
    Chunk* chunk = current;
    if (chunk == nullptr || chunk->mUsed + size > kChunkBytes) {
        Chunk* fresh = new (std::nothrow) Chunk;
        if (fresh == nullptr) return nullptr;
        fresh->mBlockSize = size;
        fresh->mUsed = 0;
        fresh->mpNext = mpChunks;
        mpChunks = fresh;
        chunk = fresh;
        current = fresh;
    }
    void* block = chunk->mBytes + chunk->mUsed;
    chunk->mUsed += size;
    return block;
}

void ZqJSonNodePool::Free(void* block, size_t size) {
    if (block == nullptr) return;
    size = (size + 15) & ~size_t(15);
    FreeBlock*& list = ListFor(size);
    auto* free = static_cast<FreeBlock*>(block);
    free->mpNext = list;
    list = free;
}

// Values ---------------------------------------------------------------------------------------------------

void ZqJSonObjectInfo::StreamData::ClearValue() {
    if (!mText.empty()) mText.Clear();
    mKind = eNull;
    mValue.mInt64 = 0;
}

bool ZqJSonObjectInfo::StreamData::SetRaw(const void* bytes, uint32_t size) {
    ClearValue();
    if (!mText.Assign(static_cast<const char*>(bytes), size)) return false;
    mKind = eRaw;
    return true;
}

bool ZqJSonObjectInfo::StreamData::SetText(const char* text, size_t length) {
    ClearValue();
    if (!mText.Assign(text, length)) return false;
    mKind = eString;
    return true;
}

void ZqJSonObjectInfo::StreamData::GenerateJson(JsonTextWriter& writer) const {
    char text[32];
    switch (mKind) {
        case eNull:
            writer.Null();
            return;
        case eRaw: {
            if (mText.empty()) {
                writer.String("", 0);
                return;
            }
            uint32_t length = 0;
            char* encoded = Base64::Encode(mText.data(), mText.size(), length);
            if (encoded == nullptr) {
                writer.Null();
                return;
            }
            writer.String(encoded, length);
            delete[] encoded;
            return;
        }
        case eString:
            writer.String(mText.data(), mText.size());
            return;
        case eBool:
            writer.Bool(mValue.mBool);
            return;
        case eInt8:
        case eUInt8:
        case eInt16:
        case eUInt16:
        case eInt32:
        case eUInt32: {
            const std::to_chars_result r = std::to_chars(text, text + sizeof(text), mValue.mInt32);
            writer.NumberText(text, static_cast<size_t>(r.ptr - text));
            return;
        }
        case eInt64:
        case eUInt64:
            EncodeInt64(static_cast<uint64_t>(mValue.mInt64), text);
            writer.String(text, 12);
            return;
        case eFloat:
        case eDouble: {
            const size_t length =
                mKind == eFloat ? FormatJsonFloat(mValue.mFloat, text) : FormatJsonDouble(mValue.mDouble, text);
            if (length == 0) {
                writer.Null();  // NaN and infinities have no JSON form
            } else {
                writer.NumberText(text, length);
            }
            return;
        }
    }
}

// Objects --------------------------------------------------------------------------------------------------

ZqJSonObjectInfo::~ZqJSonObjectInfo() {
    DestroyChildren();
    for (StreamData* data = mpFirstData; data != nullptr;) {
        StreamData* next = data->mpNext;
        DestroyData(data);
        data = next;
    }
}

void ZqJSonObjectInfo::Destroy(ZqJSonObjectInfo* object) {
    if (object == nullptr) return;
    ZqJSonNodePool* pool = object->mpPool;
    object->~ZqJSonObjectInfo();
    if (pool != nullptr) {
        pool->Free(object, sizeof(ZqJSonObjectInfo));
    } else {
        ::operator delete(object);
    }
}

void ZqJSonObjectInfo::DestroyChildren() {
    // Each child's own children are spliced into the walk right after it before it is destroyed, so no
    // destructor finds children and the stack stays flat however deep the tree: a parsed document may
    // nest hundreds of levels, and job workers run on small stacks.
    ZqJSonObjectInfo* node = mpFirstChild;
    mpFirstChild = mpLastChild = nullptr;
    mChildCount = 0;
    while (node != nullptr) {
        if (node->mpFirstChild != nullptr) {
            node->mpLastChild->mpNext = node->mpNext;
            node->mpNext = node->mpFirstChild;
            node->mpFirstChild = node->mpLastChild = nullptr;
        }
        ZqJSonObjectInfo* next = node->mpNext;
        Destroy(node);
        node = next;
    }
}

void ZqJSonObjectInfo::DestroyData(StreamData* data) {
    data->~StreamData();
    if (mpPool != nullptr) {
        mpPool->Free(data, sizeof(StreamData));
    } else {
        ::operator delete(data);
    }
}

void ZqJSonObjectInfo::Clear() {
    DestroyChildren();
    for (StreamData* data = mpFirstData; data != nullptr;) {
        StreamData* next = data->mpNext;
        DestroyData(data);
        data = next;
    }
    mpFirstChild = mpLastChild = nullptr;
    mpFirstData = mpLastData = nullptr;
    mChildCount = mDataCount = 0;
    mbInStreamData = false;
    mBeginCount = mAnonCount = 0;
    mbIsArray = false;
    mbAppend = true;
    mbMissing = false;
}

ZqJSonObjectInfo* ZqJSonObjectInfo::PushObject(const char* name, size_t nameLength, void* object) {
    void* block = mpPool != nullptr ? mpPool->Allocate(sizeof(ZqJSonObjectInfo))
                                    : ::operator new(sizeof(ZqJSonObjectInfo), std::nothrow);
    if (block == nullptr) return nullptr;
    auto* child = new (block) ZqJSonObjectInfo(mpPool);
    if (name != nullptr && nameLength > 0 && !child->mName.Assign(name, nameLength)) {
        Destroy(child);
        return nullptr;
    }
    child->mpObject = object;
    child->mpParent = this;
    if (mbAppend) {
        AppendNode(child, mpFirstChild, mpLastChild);
    } else {
        child->mpNext = mpFirstChild;
        if (mpFirstChild != nullptr) {
            mpFirstChild->mpPrev = child;
        } else {
            mpLastChild = child;
        }
        mpFirstChild = child;
    }
    ++mChildCount;
    return child;
}

void ZqJSonObjectInfo::RemoveChild(ZqJSonObjectInfo* child) {
    UnlinkNode(child, mpFirstChild, mpLastChild);
    child->mpPrev = child->mpNext = nullptr;
    child->mpParent = nullptr;
    --mChildCount;
}

ZqJSonObjectInfo* ZqJSonObjectInfo::FindChild(const char* name, size_t nameLength) const {
    for (ZqJSonObjectInfo* child = mpFirstChild; child != nullptr; child = child->mpNext) {
        if (child->mName.Equals(name, nameLength)) return child;
    }
    return nullptr;
}

ZqJSonObjectInfo::StreamData* ZqJSonObjectInfo::AppendData() {
    void* block = mpPool != nullptr ? mpPool->Allocate(sizeof(StreamData))
                                    : ::operator new(sizeof(StreamData), std::nothrow);
    if (block == nullptr) return nullptr;
    auto* data = new (block) StreamData();
    AppendNode(data, mpFirstData, mpLastData);
    ++mDataCount;
    return data;
}

void ZqJSonObjectInfo::RemoveData(StreamData* data) {
    UnlinkNode(data, mpFirstData, mpLastData);
    --mDataCount;
    DestroyData(data);
}

ZqJSonObjectInfo::StreamData* ZqJSonObjectInfo::FindStreamDataAtPos(int pos) {
    // Depth first without recursion (deep trees, small worker stacks): down to the first child, else on
    // to the next sibling, else up until an object below this one has a next sibling.
    ZqJSonObjectInfo* node = this;
    while (node != nullptr) {
        for (StreamData* data = node->mpFirstData; data != nullptr; data = data->mpNext) {
            if (data->mPos == pos) return data;
        }
        if (node->mpFirstChild != nullptr) {
            node = node->mpFirstChild;
            continue;
        }
        while (node != this && node != nullptr && node->mpNext == nullptr) node = node->mpParent;
        if (node == this || node == nullptr) return nullptr;
        node = node->mpNext;
    }
    return nullptr;
}

void ZqJSonObjectInfo::WriteJson(JsonTextWriter& writer, int mode, bool withKey) const {
    if (!writer.IsGood()) return;  // nothing more can be written (and a failed writer ends the walk)
    if (withKey) writer.String(mName.data(), mName.size());
    if (mDataCount == 1 && mpFirstChild == nullptr && !mName.empty()) {
        mpFirstData->GenerateJson(writer);
        return;
    }
    if (mbIsArray) {
        writer.BeginArray();
    } else {
        writer.BeginMap();
    }
    if (mode == 1 && mpFirstData != nullptr) {
        if (mbIsArray) writer.BeginMap();
        writer.String(kStreamDataKey, sizeof(kStreamDataKey) - 1);
        writer.BeginArray();
        for (const StreamData* data = mpFirstData; data != nullptr; data = data->mpNext) data->GenerateJson(writer);
        writer.EndArray();
        if (mbIsArray) writer.EndMap();
    }
    for (const ZqJSonObjectInfo* child = mpFirstChild; child != nullptr; child = child->mpNext) {
        // A member of an object always carries its key (an empty one too), so the document stays valid.
        child->WriteJson(writer, mode, !mbIsArray);
    }
    if (mbIsArray) {
        writer.EndArray();
    } else {
        writer.EndMap();
    }
}

int64_t ZqJSonObjectInfo::ToJson(char* buffer, int size, int mode) const {
    if (buffer == nullptr || size <= 0) return -1;
    buffer[0] = '\0';
    JsonTextWriter writer;
    WriteJson(writer, mode, false);
    size_t length = 0;
    const char* text = writer.GetText(&length);
    if (!writer.IsGood() || text == nullptr || length >= static_cast<size_t>(size)) return -1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    return static_cast<int64_t>(length);
}

size_t ZqJSonObjectInfo::SymbolKey(uint64_t crc, char* out) {
    const std::to_chars_result r = std::to_chars(out, out + 23, crc);
    *r.ptr = '\0';
    return static_cast<size_t>(r.ptr - out);
}

size_t ZqJSonObjectInfo::ElementKey(int k, char* out) {
    char digits[16];
    const std::to_chars_result r = std::to_chars(digits, digits + 15, k);
    *r.ptr = '\0';
    return SymbolKey(Symbol(digits).GetCRC(), out);
}

// Parsing --------------------------------------------------------------------------------------------------

namespace {

// Builds the tree of a document, event by event. The current object starts at the root; the pending key
// is the last map key seen.
class TreeBuilder final : public JsonTextHandler {
public:
    TreeBuilder(ZqJSonObjectInfo& root, int maxDepth, ZqJSonKeyCache& keys, const char* document, size_t size)
        : mpCurrent(&root), mMaxDepth(maxDepth), mKeys(keys), mpDocument(document), mDocumentSize(size) {}

    bool OnNull() override { return Scalar()([](ZqJSonObjectInfo::StreamData&) {}); }
    bool OnBool(bool value) override {
        return Scalar()([value](ZqJSonObjectInfo::StreamData& d) {
            d.mKind = ZqJSonObjectInfo::StreamData::eBool;
            d.mValue.mBool = value;
        });
    }
    bool OnInteger(long long value) override {
        return Scalar()([value](ZqJSonObjectInfo::StreamData& d) {
            d.mKind = ZqJSonObjectInfo::StreamData::eInt32;
            d.mValue.mInt32 = static_cast<int32_t>(static_cast<uint32_t>(value));  // the low 32 bits
        });
    }
    bool OnDouble(double value) override {
        return Scalar()([value](ZqJSonObjectInfo::StreamData& d) {
            d.mKind = ZqJSonObjectInfo::StreamData::eDouble;
            d.mValue.mDouble = value;
        });
    }
    bool OnString(const char* text, size_t length) override {
        bool stored = true;
        const bool ok = Scalar()([text, length, &stored](ZqJSonObjectInfo::StreamData& d) {
            stored = d.SetText(text, length);
        });
        return ok && stored;
    }
    bool OnStartMap() override {
        if (++mDepth > mMaxDepth) return false;
        if (mpCurrent->mbIsArray) return PushElement();
        if (!mPendingKey.empty()) return PushNamed(mPendingKey.data(), mPendingKey.size());
        return true;  // the document's own object is the root
    }
    bool OnMapKey(const char* text, size_t length) override {
        // A key that lies in the document as it is stays there for the whole parse; an escaped one is
        // decoded into the parser's own buffer, which the next event reuses, so it is copied.
        const uintptr_t at = reinterpret_cast<uintptr_t>(text);
        const uintptr_t begin = reinterpret_cast<uintptr_t>(mpDocument);
        if (at >= begin && at - begin <= mDocumentSize && length <= mDocumentSize - (at - begin)) {
            mPendingKey.mpText = text;
            mPendingKey.mLength = length;
            return true;
        }
        if (!mPendingKey.mCopy.Assign(text, length)) return false;
        mPendingKey.mpText = mPendingKey.mCopy.data();
        mPendingKey.mLength = length;
        return true;
    }
    bool OnEndMap() override {
        --mDepth;
        if (!mpCurrent->mbIsArray && mpCurrent->mpParent != nullptr) mpCurrent = mpCurrent->mpParent;
        return true;
    }
    bool OnStartArray() override {
        if (++mDepth > mMaxDepth) return false;
        if (mPendingKey.Equals(ZqJSonObjectInfo::kStreamDataKey, sizeof(ZqJSonObjectInfo::kStreamDataKey) - 1)) {
            mpCurrent->mbInStreamData = true;
            return true;
        }
        if (mpCurrent->mbIsArray) {
            if (!PushElement()) return false;
        } else if (!mPendingKey.empty()) {
            if (!PushNamed(mPendingKey.data(), mPendingKey.size())) return false;
        }
        mpCurrent->mbIsArray = true;
        return true;
    }
    bool OnEndArray() override {
        --mDepth;
        if (mpCurrent->mbInStreamData) {
            mpCurrent->mbInStreamData = false;
            mPendingKey.Clear();
        } else if (mpCurrent->mpParent != nullptr) {
            mpCurrent = mpCurrent->mpParent;
        }
        return true;
    }

private:
    bool PushNamed(const char* name, size_t length) {
        ZqJSonObjectInfo* child = mpCurrent->PushObject(name, length, nullptr);
        if (child == nullptr) return false;
        mpCurrent = child;
        return true;
    }
    bool PushElement() {
        size_t length = 0;
        const char* key = mKeys.ElementKey(mpCurrent->mChildCount + 1, &length);
        return PushNamed(key, length);
    }

    // One scalar: opens the object that takes it (none inside a "Stream Data" list), appends the value,
    // closes the object again.
    struct ScalarStep {
        TreeBuilder& mBuilder;
        template <class Fill>
        bool operator()(Fill fill) {
            ZqJSonObjectInfo*& current = mBuilder.mpCurrent;
            if (!current->mbInStreamData) {
                const bool pushed = current->mbIsArray
                                        ? mBuilder.PushElement()
                                        : mBuilder.PushNamed(mBuilder.mPendingKey.data(), mBuilder.mPendingKey.size());
                if (!pushed) return false;
            }
            ZqJSonObjectInfo::StreamData* data = current->AppendData();
            if (data == nullptr) return false;
            fill(*data);
            if (!current->mbInStreamData) {
                if (current->mpParent != nullptr) current = current->mpParent;
                mBuilder.mPendingKey.Clear();
            }
            return true;
        }
    };
    ScalarStep Scalar() { return ScalarStep{*this}; }

    ZqJSonObjectInfo* mpCurrent;
    // The last map key seen: in the document, or in mCopy.
    struct PendingKey {
        const char* mpText = "";
        size_t mLength = 0;
        ZqJSonText mCopy;
        const char* data() const { return mpText; }
        size_t size() const { return mLength; }
        bool empty() const { return mLength == 0; }
        void Clear() {
            mpText = "";
            mLength = 0;
        }
        bool Equals(const char* text, size_t length) const {
            return mLength == length && std::memcmp(mpText, text, length) == 0;
        }
    };
    PendingKey mPendingKey;
    int mDepth = 0;
    int mMaxDepth;
    ZqJSonKeyCache& mKeys;
    const char* mpDocument;
    size_t mDocumentSize;
};

}  // namespace

JsonTextHandler* ZqJSonObjectInfo::NewTreeBuilder(ZqJSonObjectInfo& root, int maxDepth, ZqJSonKeyCache& keys,
                                                  const char* document, size_t documentSize) {
    return new (std::nothrow) TreeBuilder(root, maxDepth, keys, document, documentSize);
}
