#include "dialog/JiraRecordManager.h"

#include <new>

#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

JiraRecord::JiraRecord(const String& key, const ResourceAddress&, const String& text) : mText1(text), mText4(key) {}

bool JiraRecord::Serialize(MetaStream&) {
    return true;
}

MetaClassDescription* JiraRecordManager::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<JiraRecordManager>::GetMetaClassDescription();
}

namespace {

// The smallest stored key: its u32 length.
constexpr uint64_t kMinStoredKeyBytes = 4;

MetaOpResult ReadJiraKeys(JiraRecordManager& manager, MetaStream& stream) {
    int32_t count = 0;
    const MetaStream::ReadMark markBefore = stream.MarkRead();
    stream.serialize_int32(count);
    if (stream.ReadFailedSince(markBefore, "a dialog's bug-tracker keys")) return eMetaOpResultFailure;
    if (count < 0 || static_cast<uint64_t>(count) * kMinStoredKeyBytes > stream.GetBytesLeftToRead()) {
        stream.Error(eMetaStreamError_Error, String("a dialog's bug-tracker key count exceeds the stream"));
        return eMetaOpResultFailure;
    }
    for (int32_t i = 0; i < count; ++i) {
        String key;
        stream.serialize_String(key);
        if (stream.ReadFailedSince(markBefore, "a dialog's bug-tracker keys")) return eMetaOpResultFailure;
        auto* record = new (std::nothrow) JiraRecord();
        if (record == nullptr) return eMetaOpResultOutOfMemory;
        manager.mRecords[key] = record;
    }
    return eMetaOpResultSuccess;
}

}  // namespace

MetaOpResult JiraRecordManager::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                             const MetaMemberDescription*, void* userData) {
    auto* manager = static_cast<JiraRecordManager*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (manager == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (!stream->BeginDebugSection()) return eMetaOpResultSuccess;
    MetaOpResult result = eMetaOpResultSuccess;
    if (stream->IsRead()) {
        result = ReadJiraKeys(*manager, *stream);
    } else {
        int32_t count = static_cast<int32_t>(manager->mRecords.size());
        stream->serialize_int32(count);
        for (const auto& entry : manager->mRecords) {
            String key = entry.first;
            stream->serialize_String(key);
        }
    }
    stream->EndDebugSection();
    return result;
}

void JiraRecordManager::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<JiraRecordManager>(d, {.mpTypedOps = MetaClassDescription_Typed<JiraRecordManager>::GetVirtualVTable()},
                                    META_MEMBER(JiraRecordManager, mRecords, 0),
                                    MetaOp{eMetaOpSerializeAsync, &JiraRecordManager::MetaOperation_SerializeAsync});
}
