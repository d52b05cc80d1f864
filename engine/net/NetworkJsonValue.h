#pragma once
// A parsed JSON document as a small tree, for the network answers and stored manifests that are read member
// by member. Parsing outside bytes never fails half-way: a malformed text, a nesting deeper than kMaxDepth,
// a text over kMaxBytes or one of more than kMaxNodes values gives no tree at all.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class NetworkJsonValue {
public:
    enum Kind : uint8_t { eNull, eBool, eInteger, eDouble, eString, eArray, eObject };
    static constexpr int kMaxDepth = 64;
    static constexpr size_t kMaxBytes = 16u << 20;
    // Values (of any kind, containers included) one document may hold. A cloud answer's file entry is at
    // most ten values, so this serves answers of tens of thousands of files while a tree never costs more
    // than some tens of MiB, whatever the text holds.
    static constexpr size_t kMaxNodes = 1u << 18;

    // The document of the text; null when it does not parse as one JSON value.
    static std::unique_ptr<NetworkJsonValue> Parse(const char* text, size_t length);

    Kind GetKind() const { return mKind; }
    bool IsInteger() const { return mKind == eInteger; }
    bool IsString() const { return mKind == eString; }
    bool IsArray() const { return mKind == eArray; }
    bool IsObject() const { return mKind == eObject; }
    bool IsNull() const { return mKind == eNull; }

    long long GetInteger() const { return mInteger; }
    bool GetBool() const { return mbBool; }
    // The bytes of a string.
    const std::string& GetText() const { return mText; }
    // The elements of an array.
    const std::vector<std::unique_ptr<NetworkJsonValue>>& GetElements() const { return mElements; }
    // The first member of an object with that name (bytes compared exactly); null when none or not an object.
    const NetworkJsonValue* Find(const char* name) const;

private:
    friend class NetworkJsonBuilder;

    Kind mKind = eNull;
    bool mbBool = false;
    long long mInteger = 0;
    double mDouble = 0.0;
    std::string mText;
    std::vector<std::unique_ptr<NetworkJsonValue>> mElements;
    std::vector<std::string> mMemberNames;  // an object's names, beside its values in mElements
};
