#pragma once

// The class the older-layout targets read at stored versions of the input's choosing, the input they take,
// and the read of an object's stored bytes at such a version.
//
// Input: one byte choosing the stored version, a little-endian u16 length n, n bytes of ".vers" file, then
// the object's stored bytes (the default section of a meta stream that lists the class at that version).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDescribe.h"
#include "FuzzSupport.h"

struct FuzzInner {
    static constexpr auto kMetaTypeName = MetaName{"FuzzLayoutInner"};
    float mF = 0.0f;
    String mText;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzInner>(d, {}, META_MEMBER(FuzzInner, mF, 0), META_MEMBER(FuzzInner, mText, 0));
    }
};

struct FuzzLayout {
    static constexpr auto kMetaTypeName = MetaName{"FuzzLayout"};
    int32_t mA = 0;
    bool mFlag = false;
    String mName;
    Symbol mSymbol;
    DCArray<int> mValues;
    FuzzInner mInner;
    uint64_t mWide = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzLayout>(d, {}, META_MEMBER(FuzzLayout, mA, 0), META_MEMBER(FuzzLayout, mFlag, 0),
                                 META_MEMBER(FuzzLayout, mName, 0), META_MEMBER(FuzzLayout, mSymbol, 0),
                                 META_MEMBER(FuzzLayout, mValues, 0), META_MEMBER(FuzzLayout, mInner, 0),
                                 META_MEMBER(FuzzLayout, mWide, 0));
    }
};

// The input's parts; pointers into the input.
struct OlderLayoutInput {
    uint32_t mVersion = 0;  // the stored version crc
    const uint8_t* mpVers = nullptr;
    size_t mVersSize = 0;
    const uint8_t* mpBody = nullptr;
    size_t mBodySize = 0;
};

// Splits the input into its parts; false when it is too short for the parts it announces.
inline bool SplitOlderLayoutInput(const uint8_t* data, size_t size, OlderLayoutInput& input) {
    if (size < 3) return false;
    input.mVersion = 0x5EED0000u + data[0];
    input.mVersSize = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
    if (input.mVersSize > size - 3) return false;
    input.mpVers = data + 3;
    input.mpBody = data + 3 + input.mVersSize;
    input.mBodySize = size - 3 - input.mVersSize;
    return true;
}

// Reads a FuzzLayout from the body stored at the input's version, by whatever version record the engine
// finds for that version.
inline void ReadStoredLayout(const OlderLayoutInput& input) {
    const uint64_t hash = MetaClassDescription_Typed<FuzzLayout>::GetMetaClassDescription()->mHash;
    std::vector<uint8_t> file = MetaStreamFront(static_cast<uint32_t>(input.mBodySize), 0);
    PutU32(file, 1);
    PutU32(file, static_cast<uint32_t>(hash));
    PutU32(file, static_cast<uint32_t>(hash >> 32));
    PutU32(file, input.mVersion);
    file.insert(file.end(), input.mpBody, input.mpBody + input.mBodySize);
    MetaStream stream;
    if (stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("fuzz"), file.data(), file.size()),
                      eMetaStream_Read, MetaStreamParams{})) {
        FuzzLayout object;
        PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        stream.Close();
    }
}
