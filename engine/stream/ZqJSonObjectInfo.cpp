#include "stream/ZqJSonObjectInfo.h"

#include <cinttypes>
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

bool SameKey(const String& name, const char* key, size_t length) {
    return name.size() == length && (length == 0 || std::memcmp(name.data(), key, length) == 0);
}

}  // namespace

// Values ---------------------------------------------------------------------------------------------------

void ZqJSonObjectInfo::StreamData::ClearValue() {
    delete[] mpRawData;
    mpRawData = nullptr;
    mRawSize = 0;
    if (!mText.empty()) mText = String();
    mKind = eNull;
    mValue.mInt64 = 0;
}

bool ZqJSonObjectInfo::StreamData::SetRaw(const void* bytes, uint32_t size) {
    ClearValue();
    if (size > 0) {
        mpRawData = new (std::nothrow) uint8_t[size];
        if (mpRawData == nullptr) return false;
        std::memcpy(mpRawData, bytes, size);
    }
    mRawSize = size;
    mKind = eRaw;
    return true;
}

void ZqJSonObjectInfo::StreamData::GenerateJson(JsonTextWriter& writer) const {
    char text[32];
    switch (mKind) {
        case eNull:
            writer.Null();
            return;
        case eRaw: {
            if (mRawSize == 0) {
                writer.String("", 0);
                return;
            }
            uint32_t length = 0;
            char* encoded = Base64::Encode(mpRawData, mRawSize, length);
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
        case eUInt32:
            writer.Integer(mValue.mInt32);
            return;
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
    Clear();
}

void ZqJSonObjectInfo::Clear() {
    for (ZqJSonObjectInfo* child = mpFirstChild; child != nullptr;) {
        ZqJSonObjectInfo* next = child->mpNext;
        delete child;
        child = next;
    }
    for (StreamData* data = mpFirstData; data != nullptr;) {
        StreamData* next = data->mpNext;
        delete data;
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
    auto* child = new (std::nothrow) ZqJSonObjectInfo();
    if (child == nullptr) return nullptr;
    if (name != nullptr && nameLength > 0) child->mName = String(name, static_cast<String::size_type>(nameLength));
    child->mpObject = object;
    child->mpParent = this;
    if (mbAppend) {
        child->mpPrev = mpLastChild;
        if (mpLastChild != nullptr) {
            mpLastChild->mpNext = child;
        } else {
            mpFirstChild = child;
        }
        mpLastChild = child;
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
    if (child->mpPrev != nullptr) {
        child->mpPrev->mpNext = child->mpNext;
    } else {
        mpFirstChild = child->mpNext;
    }
    if (child->mpNext != nullptr) {
        child->mpNext->mpPrev = child->mpPrev;
    } else {
        mpLastChild = child->mpPrev;
    }
    child->mpPrev = child->mpNext = nullptr;
    child->mpParent = nullptr;
    --mChildCount;
}

ZqJSonObjectInfo* ZqJSonObjectInfo::FindChild(const char* name, size_t nameLength) const {
    for (ZqJSonObjectInfo* child = mpFirstChild; child != nullptr; child = child->mpNext) {
        if (SameKey(child->mName, name, nameLength)) return child;
    }
    return nullptr;
}

ZqJSonObjectInfo::StreamData* ZqJSonObjectInfo::AppendData() {
    auto* data = new (std::nothrow) StreamData();
    if (data == nullptr) return nullptr;
    data->mpPrev = mpLastData;
    if (mpLastData != nullptr) {
        mpLastData->mpNext = data;
    } else {
        mpFirstData = data;
    }
    mpLastData = data;
    ++mDataCount;
    return data;
}

void ZqJSonObjectInfo::RemoveData(StreamData* data) {
    if (data->mpPrev != nullptr) {
        data->mpPrev->mpNext = data->mpNext;
    } else {
        mpFirstData = data->mpNext;
    }
    if (data->mpNext != nullptr) {
        data->mpNext->mpPrev = data->mpPrev;
    } else {
        mpLastData = data->mpPrev;
    }
    --mDataCount;
    delete data;
}

ZqJSonObjectInfo::StreamData* ZqJSonObjectInfo::FindStreamDataAtPos(int pos) {
    for (StreamData* data = mpFirstData; data != nullptr; data = data->mpNext) {
        if (data->mPos == pos) return data;
    }
    for (ZqJSonObjectInfo* child = mpFirstChild; child != nullptr; child = child->mpNext) {
        if (StreamData* found = child->FindStreamDataAtPos(pos)) return found;
    }
    return nullptr;
}

void ZqJSonObjectInfo::WriteJson(JsonTextWriter& writer, int mode, bool withKey) const {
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

size_t ZqJSonObjectInfo::ElementKey(int k, char* out) {
    char digits[16];
    std::snprintf(digits, sizeof(digits), "%d", k);
    const int length = std::snprintf(out, 24, "%" PRIu64, Symbol(digits).GetCRC());
    return static_cast<size_t>(length);
}

// Parsing --------------------------------------------------------------------------------------------------

namespace {

// Builds the tree of a document, event by event. The current object starts at the root; the pending key
// is the last map key seen.
class TreeBuilder final : public JsonTextHandler {
public:
    TreeBuilder(ZqJSonObjectInfo& root, int maxDepth) : mpCurrent(&root), mMaxDepth(maxDepth) {}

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
        if (length > String::kMaxLength) return false;
        return Scalar()([text, length](ZqJSonObjectInfo::StreamData& d) {
            d.mKind = ZqJSonObjectInfo::StreamData::eString;
            d.mText = String(text, static_cast<String::size_type>(length));
        });
    }
    bool OnStartMap() override {
        if (++mDepth > mMaxDepth) return false;
        if (mpCurrent->mbIsArray) return PushElement();
        if (!mPendingKey.empty()) return PushNamed(mPendingKey.data(), mPendingKey.size());
        return true;  // the document's own object is the root
    }
    bool OnMapKey(const char* text, size_t length) override {
        if (length > String::kMaxLength) return false;
        mPendingKey = String(text, static_cast<String::size_type>(length));
        return true;
    }
    bool OnEndMap() override {
        --mDepth;
        if (!mpCurrent->mbIsArray && mpCurrent->mpParent != nullptr) mpCurrent = mpCurrent->mpParent;
        return true;
    }
    bool OnStartArray() override {
        if (++mDepth > mMaxDepth) return false;
        if (SameText(mPendingKey, ZqJSonObjectInfo::kStreamDataKey)) {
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
            mPendingKey = String();
        } else if (mpCurrent->mpParent != nullptr) {
            mpCurrent = mpCurrent->mpParent;
        }
        return true;
    }

private:
    static bool SameText(const String& a, const char* b) { return std::strcmp(a.c_str(), b) == 0; }

    bool PushNamed(const char* name, size_t length) {
        ZqJSonObjectInfo* child = mpCurrent->PushObject(name, length, nullptr);
        if (child == nullptr) return false;
        mpCurrent = child;
        return true;
    }
    bool PushElement() {
        char key[24];
        const size_t length = ZqJSonObjectInfo::ElementKey(mpCurrent->mChildCount + 1, key);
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
                mBuilder.mPendingKey = String();
            }
            return true;
        }
    };
    ScalarStep Scalar() { return ScalarStep{*this}; }

    ZqJSonObjectInfo* mpCurrent;
    String mPendingKey;
    int mDepth = 0;
    int mMaxDepth;
};

}  // namespace

JsonTextHandler* ZqJSonObjectInfo::NewTreeBuilder(ZqJSonObjectInfo& root, int maxDepth) {
    return new (std::nothrow) TreeBuilder(root, maxDepth);
}
