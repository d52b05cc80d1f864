// Reads arbitrary bytes as a JSON meta stream document, in both modes, into an object with a few members
// and two containers. Damaged input must give a result, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream_JSON.h"

namespace {

struct JsonFuzzRecord {
    static constexpr auto kMetaTypeName = MetaName{"JsonFuzzRecord"};
    int32_t mCount = 0;
    float mScale = 1.0f;
    uint64_t mId = 0;
    bool mbOn = false;
    String mName;
    Symbol mTag;
    DCArray<int> mValues;
    Map<String, DCArray<String>> mBanks;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<JsonFuzzRecord>(
            d, {}, META_MEMBER(JsonFuzzRecord, mCount, 0), META_MEMBER(JsonFuzzRecord, mScale, 0),
            META_MEMBER(JsonFuzzRecord, mId, 0), META_MEMBER(JsonFuzzRecord, mbOn, 0),
            META_MEMBER(JsonFuzzRecord, mName, 0), META_MEMBER(JsonFuzzRecord, mTag, 0),
            META_MEMBER(JsonFuzzRecord, mValues, 0), META_MEMBER(JsonFuzzRecord, mBanks, 0));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = false;
    if (!installed) {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        installed = true;
    }
    std::vector<uint8_t> bytes(data, data + size);
    for (MetaStream_JSON::eJSONMode mode : {MetaStream_JSON::eJSONMode_StreamData, MetaStream_JSON::eJSONMode_NamedValues}) {
        Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol("fuzz.json"), bytes.data(), bytes.size());
        MetaStream_JSON stream(mode);
        if (!stream.Attach(input, eMetaStream_Read, MetaStreamParams{})) continue;
        JsonFuzzRecord record;
        record.mValues.Push_Back(1);
        PerformMetaOperation(&record, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
        // Every element read needs at least one byte of the document.
        if (static_cast<size_t>(record.mValues.GetSize()) > 1 + size) __builtin_trap();
        if (record.mBanks.size() > size) __builtin_trap();
        stream.Close();
    }
    return 0;
}
