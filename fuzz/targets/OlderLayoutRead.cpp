// Reads arbitrary bytes as an object of an older stored layout: the input holds a version-record file
// and the object's stored bytes, and the default serialization walks the record over those bytes
// (matching, converted, missing and skipped members). Damaged input must give a result, never a crash,
// a hang or an unbounded allocation.
//
// Input: one byte choosing the stored version, a little-endian u16 length n, n bytes of ".vers" file,
// then the object's stored bytes (the default section of a meta stream that lists the class at that
// version). A version's record is read from the first input that names it and kept, as in the engine.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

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

std::vector<uint8_t> gVers;

Ptr<DataStream> LocateCurrent(const String&) {
    if (gVers.empty()) return Ptr<DataStream>();
    return DataStreamFactory::CreateMemoryStream(Symbol("fuzz.vers"), gVers.data(), gVers.size());
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MetaClassDescription* type = [] {
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaConvertFrom_InitializeIntrinsics();
        SerializedVersionInfo::SetVersLocator(&LocateCurrent);
        return MetaClassDescription_Typed<FuzzLayout>::GetMetaClassDescription();
    }();
    if (size < 3) return 0;
    const uint32_t version = 0x5EED0000u + data[0];
    const size_t versSize = static_cast<size_t>(data[1]) | static_cast<size_t>(data[2]) << 8;
    if (versSize > size - 3) return 0;
    gVers.assign(data + 3, data + 3 + versSize);
    const uint8_t* body = data + 3 + versSize;
    const size_t bodySize = size - 3 - versSize;

    std::vector<uint8_t> file;
    Put32(file, MetaStream::kMagicMSV5);
    Put32(file, static_cast<uint32_t>(bodySize));
    Put32(file, 0);
    Put32(file, 0);
    Put32(file, 1);
    const uint64_t hash = type->mHash;
    Put32(file, static_cast<uint32_t>(hash));
    Put32(file, static_cast<uint32_t>(hash >> 32));
    Put32(file, version);
    file.insert(file.end(), body, body + bodySize);

    MetaStream stream;
    if (stream.Attach(DataStreamFactory::CreateMemoryStream(Symbol("fuzz"), file.data(), file.size()),
                      eMetaStream_Read, MetaStreamParams{})) {
        FuzzLayout object;
        PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        stream.Close();
    }
    gVers.clear();
    return 0;
}
