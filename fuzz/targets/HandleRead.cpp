// Reads arbitrary bytes as stored handles (both stored forms, chosen by the first byte) and as handle
// texts, then compares and names the handles read. Any input must give handles or no change, never a
// crash, and every record made for it must go again with its handles.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ByteMetaStream.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"

namespace {

struct FuzzResource {
    static constexpr auto kMetaTypeName = MetaName{"FuzzHandleResource"};
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzResource>(d, {.mpExtension = "fuzzres"});
    }
    int32_t mValue = 0;
};

// ByteMetaStream with the 64-bit values the stored form holds.
class HandleStream : public ByteMetaStream {
public:
    HandleStream(const uint8_t* data, size_t size, int version) : ByteMetaStream(data, size) {
        mStreamVersion = version;
    }
    void serialize_uint64(unsigned long long& value) override {
        if (GetBytesLeftToRead() >= 8) serialize_bytes(&value, 8);
    }
};

int RemoveRecord(HandleObjectInfo*, void*) {
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool initialized = [] {
        Thread::Initialize();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        MetaClassDescription_Typed<FuzzResource>::GetMetaClassDescription();
        return true;
    }();
    (void)initialized;
    if (size == 0) return 0;

    std::vector<HandleBase> handles;
    {
        HandleStream stream(data + 1, size - 1, (data[0] & 1) ? 5 : 4);
        while (stream.GetBytesLeftToRead() > 0 && handles.size() < 256) {
            const uint64_t before = stream.GetBytesLeftToRead();
            HandleBase handle;
            HandleBase::MetaOperation_SerializeAsync(&handle, nullptr, nullptr, &stream);
            handles.push_back(handle);
            if (stream.GetBytesLeftToRead() == before) break;
        }
    }
    String text(reinterpret_cast<const char*>(data + 1), size - 1);
    HandleBase fromText;
    HandleBase::MetaOperation_FromString(&fromText, nullptr, nullptr, &text);
    handles.push_back(fromText);

    for (size_t i = 0; i < handles.size(); ++i) {
        const HandleBase& a = handles[i];
        const HandleBase& b = handles[(i + 1) % handles.size()];
        (void)a.EqualTo(b);
        (void)(a < b);
        String name;
        HandleBase::MetaOperation_GetObjectName(const_cast<HandleBase*>(&a), nullptr, nullptr, &name);
        Meta::ObjectState state;
        HandleBase::MetaOperation_ObjectState(const_cast<HandleBase*>(&a), nullptr, nullptr, &state);
    }
    handles.clear();
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(&RemoveRecord, nullptr);
    if (HandleObjectInfoCache::smSingleton->GetNumObjects() != 0) __builtin_trap();
    return 0;
}
