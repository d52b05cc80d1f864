// Reads arbitrary bytes as a saved-game record (".save" meta stream), checks what a load would take from
// it, writes it out again and reads that back. Damaged input must give a failed read, never a crash, a hang
// or an unbounded allocation, and what the engine writes must read back the same.
#include <cstddef>
#include <cstdint>

#include "core/SaveLoadManager.h"
#include "resource/address/ResourceAddress.h"
#include "resource/SaveGame.h"
#include "FuzzSupport.h"

namespace {

bool SetupSaveGameRead() {
    StartStoredForms();
    Meta::MetaEquivalence_InitializeIntrinsics();
    return true;
}

MetaOpResult SerializeRecord(SaveGame& record, MetaStream& stream) {
    return PerformMetaOperation(&record, eMetaOpSerializeAsync, nullptr, &stream);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = SetupSaveGameRead();
    (void)ready;
    MetaStream in;
    if (!AttachInput(in, "fuzz.save", data, size)) return 0;
    SaveGame record;
    SerializeRecord(record, in);
    Check(in.GetPos() <= in.GetSize());
    Check(record.mAgentInfo.GetSize() <= static_cast<int>(size));
    Check(record.mRuntimePropNames.size() <= size);
    // The script name a load would hand over is either refused or a bare ".lua" name.
    if (SaveLoadManager::IsAcceptableSavedScriptName(record.mLuaDoFile)) {
        Check(record.mLuaDoFile.find('/') == String::npos && record.mLuaDoFile.find("..") == String::npos);
    }

    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return 0;
    const MetaOpResult written = SerializeRecord(record, out);
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file || written != eMetaOpResultSuccess) return 0;
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    SaveGame copy;
    Check(SerializeRecord(copy, again) == eMetaOpResultSuccess);
    Check(copy.mLuaDoFile == record.mLuaDoFile);
    Check(copy.mAgentInfo.GetSize() == record.mAgentInfo.GetSize());
    Check(copy.mRuntimePropNames.size() == record.mRuntimePropNames.size());
    Check(copy.mEnabledDynamicSets.size() == record.mEnabledDynamicSets.size());
    return 0;
}
