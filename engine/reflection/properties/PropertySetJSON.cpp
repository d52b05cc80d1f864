// PropertySet::ImportJSON: a JSON document's members become keys of a set. Objects and arrays become
// embedded sets (an array's keys are the element positions "0", "1", ...); null is an int32 0, true and
// false a bool, an integral number an int32, any other number a double, a string a String.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/properties/PropertySet.h"
#include "stream/DataStream.h"
#include "stream/JsonText.h"

namespace {

// A document above this size is refused before any buffer is allocated for it.
constexpr uint64_t kMaxDocumentBytes = uint64_t{64} << 20;
// Objects and arrays open at once; the one that would go past this stops the parse.
constexpr int kMaxDepth = 256;
// The key text of an object member whose key is the empty string.
constexpr char kEmptyKeyText[] = "Zero length JSON Key String";

// The parse state: the sets being filled (the top receives the next value) and one element counter per
// open array. The set pointers do not own their sets: the first is the target, the others are embedded
// sets stored as key values of the set below them.
class JSONParser final : public JsonTextHandler {
public:
    explicit JSONParser(PropertySet* target) {
        mSetStack.reserve(kMaxDepth + 1);
        mIndexStack.reserve(kMaxDepth);
        mSetStack.push_back(target);
    }

    bool OnNull() override {
        const int32_t zero = 0;
        return StoreScalar(&zero, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
    }
    bool OnBool(bool value) override {
        return StoreScalar(&value, MetaClassDescription_Typed<bool>::GetMetaClassDescription());
    }
    bool OnInteger(long long value) override {
        // A value the int32 key cannot hold fails the parse rather than being cut to 32 bits.
        if (value < INT32_MIN || value > INT32_MAX) return false;
        const auto narrow = static_cast<int32_t>(value);
        return StoreScalar(&narrow, MetaClassDescription_Typed<int32_t>::GetMetaClassDescription());
    }
    bool OnDouble(double value) override {
        return StoreScalar(&value, MetaClassDescription_Typed<double>::GetMetaClassDescription());
    }
    bool OnString(const char* text, size_t length) override {
        const String value(text, length);
        return StoreScalar(&value, MetaClassDescription_Typed<String>::GetMetaClassDescription());
    }
    bool OnMapKey(const char* text, size_t length) override {
        mCurrentKey = length == 0 ? String(kEmptyKeyText) : String(text, length);
        return true;
    }
    bool OnStartMap() override { return Open(); }
    bool OnEndMap() override { return Close(); }
    bool OnStartArray() override {
        if (!Open()) return false;
        mIndexStack.push_back(0);
        return true;
    }
    bool OnEndArray() override {
        if (mIndexStack.empty() || !Close()) return false;
        mIndexStack.pop_back();
        return true;
    }

private:
    // The key text of the next value: the pending member key, else the next position of the innermost
    // array. False when there is neither (a value at the top level).
    bool TakeKey(String& key) {
        if (!mCurrentKey.empty()) {
            key = mCurrentKey;
            mCurrentKey.clear();
            return true;
        }
        if (mIndexStack.empty()) return false;
        char text[16];
        std::snprintf(text, sizeof(text), "%d", mIndexStack.back()++);
        key = String(text);
        return true;
    }

    bool StoreScalar(const void* value, const MetaClassDescription* type) {
        String key;
        // A scalar at the top level (no object or array around it) is not a document of keys.
        if (mDepth == 0 || mSetStack.empty() || !TakeKey(key)) return false;
        PropertySet* set = mSetStack.back();
        PropertySet::KeyInfo* info = nullptr;
        PropertySet* holder = nullptr;
        set->GetKeyInfo(Symbol(key), info, holder, PropertySet::eKeyCreate);
        if (info == nullptr) return false;  // no key record left
        return info->SetValue(holder, value, type);
    }

    // An object or array starts: at the top level the target set receives its members; anywhere else an
    // empty embedded set stored under the value's key does.
    bool Open() {
        if (mDepth >= kMaxDepth || mSetStack.empty()) return false;
        if (mDepth > 0) {
            String key;
            if (!TakeKey(key)) return false;
            const Symbol symbol(key);
            PropertySet* parent = mSetStack.back();
            parent->SetKeyValue<PropertySet>(symbol, PropertySet(), true);
            // Own keys only: a failed store must not reach into an inherited set.
            PropertySet* embedded = parent->GetKeyValuePtr<PropertySet>(symbol, PropertySet::eSearchOwn);
            if (embedded == nullptr) return false;
            mSetStack.push_back(embedded);
        }
        ++mDepth;
        return true;
    }

    bool Close() {
        if (mDepth == 0) return false;
        --mDepth;
        // The top-level container wrote into the target itself and pushed nothing.
        if (mDepth > 0) mSetStack.pop_back();
        return true;
    }

    String mCurrentKey;
    std::vector<PropertySet*> mSetStack;
    std::vector<int> mIndexStack;
    int mDepth = 0;  // objects and arrays open now
};

struct FreeBuffer {
    void operator()(char* p) const { std::free(p); }
};

}  // namespace

bool PropertySet::ImportJSON(const Ptr<DataStream>& stream) {
    if (!stream) return false;
    const uint64_t size = stream->GetSize();
    if (size == 0 || size > kMaxDocumentBytes) return false;

    std::unique_ptr<char, FreeBuffer> buffer(static_cast<char*>(std::malloc(static_cast<size_t>(size))));
    if (!buffer) return false;
    DataStreamOp op;
    op.mpBuffer = buffer.get();
    op.mSize = static_cast<uint32_t>(size);
    op.mPosition = 0;
    if (!stream->Read(op) || op.mProcessedBytes != op.mSize) return false;

    JSONParser parser(this);
    return ParseJsonText(buffer.get(), static_cast<size_t>(size), parser, true);
}
