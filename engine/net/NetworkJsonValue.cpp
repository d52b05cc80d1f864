#include "net/NetworkJsonValue.h"

#include <cstring>

#include "stream/JsonText.h"

// Builds the tree from the parser's events, one open container per level.
class NetworkJsonBuilder final : public JsonTextHandler {
public:
    std::unique_ptr<NetworkJsonValue> mpRoot;

    bool OnNull() override { return Add(NetworkJsonValue::eNull); }
    bool OnBool(bool value) override {
        NetworkJsonValue* node = Add(NetworkJsonValue::eBool);
        if (node != nullptr) node->mbBool = value;
        return node != nullptr;
    }
    bool OnInteger(long long value) override {
        NetworkJsonValue* node = Add(NetworkJsonValue::eInteger);
        if (node != nullptr) node->mInteger = value;
        return node != nullptr;
    }
    bool OnDouble(double value) override {
        NetworkJsonValue* node = Add(NetworkJsonValue::eDouble);
        if (node != nullptr) node->mDouble = value;
        return node != nullptr;
    }
    bool OnString(const char* text, size_t length) override {
        NetworkJsonValue* node = Add(NetworkJsonValue::eString);
        if (node != nullptr) node->mText.assign(text, length);
        return node != nullptr;
    }
    bool OnStartMap() override { return Open(NetworkJsonValue::eObject); }
    bool OnMapKey(const char* text, size_t length) override {
        if (mOpen.empty()) return false;
        mPendingName.assign(text, length);
        return true;
    }
    bool OnEndMap() override { return Close(); }
    bool OnStartArray() override { return Open(NetworkJsonValue::eArray); }
    bool OnEndArray() override { return Close(); }

private:
    NetworkJsonValue* Add(NetworkJsonValue::Kind kind) {
        // Past the budget the parse fails before the tree grows any further.
        if (++mNodes > NetworkJsonValue::kMaxNodes) return nullptr;
        auto node = std::make_unique<NetworkJsonValue>();
        node->mKind = kind;
        NetworkJsonValue* raw = node.get();
        if (mOpen.empty()) {
            if (mpRoot) return nullptr;
            mpRoot = std::move(node);
            return raw;
        }
        NetworkJsonValue* parent = mOpen.back();
        if (parent->mKind == NetworkJsonValue::eObject)
            parent->mMemberNames.push_back(std::move(mPendingName));
        mPendingName.clear();
        parent->mElements.push_back(std::move(node));
        return raw;
    }
    bool Open(NetworkJsonValue::Kind kind) {
        if (static_cast<int>(mOpen.size()) >= NetworkJsonValue::kMaxDepth) return false;
        NetworkJsonValue* node = Add(kind);
        if (node == nullptr) return false;
        mOpen.push_back(node);
        return true;
    }
    bool Close() {
        if (mOpen.empty()) return false;
        mOpen.pop_back();
        return true;
    }

    std::vector<NetworkJsonValue*> mOpen;
    std::string mPendingName;
    size_t mNodes = 0;
};

std::unique_ptr<NetworkJsonValue> NetworkJsonValue::Parse(const char* text, size_t length) {
    if (text == nullptr || length == 0 || length > kMaxBytes) return nullptr;
    NetworkJsonBuilder builder;
    if (!ParseJsonText(text, length, builder, false)) return nullptr;
    return std::move(builder.mpRoot);
}

const NetworkJsonValue* NetworkJsonValue::Find(const char* name) const {
    if (mKind != eObject) return nullptr;
    const size_t length = std::strlen(name);
    for (size_t i = 0; i < mMemberNames.size(); ++i)
        if (mMemberNames[i].size() == length && std::memcmp(mMemberNames[i].data(), name, length) == 0)
            return mElements[i].get();
    return nullptr;
}
