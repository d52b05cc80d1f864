// Reads arbitrary bytes as a list of polymorphic object records (a type's identity symbol, then the object)
// held through a base class, until a record fails, and writes each object read back the same way. Damaged
// input must give a failed record, never a crash, a hang, a leak or an object of a type outside the base.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example records there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dialog/DlgHeapObjPtr.h"
#include "reflection/MetaDescribe.h"
#include "resource/address/ResourceAddress.h"
#include "FuzzSupport.h"

// A base and two kinds held through it; a record of any other registered type must be refused.
class FuzzRecordBase {
public:
    static constexpr char kMetaTypeName[] = "FuzzRecordBase";
    virtual ~FuzzRecordBase() = default;
    virtual MetaClassDescription* GetMetaClassDescription() const {
        return MetaClassDescription_Typed<FuzzRecordBase>::GetMetaClassDescription();
    }
    virtual const void* GetMetaClassObjPointer() const { return this; }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzRecordBase>(d, {}, META_MEMBER(FuzzRecordBase, mId, 0));
    }
    int32_t mId = 0;
};

class FuzzRecordText : public FuzzRecordBase {
public:
    static constexpr char kMetaTypeName[] = "FuzzRecordText";
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<FuzzRecordText>::GetMetaClassDescription();
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzRecordText>(d, {}, META_BASE_CLASS(FuzzRecordText, FuzzRecordBase),
                                     META_MEMBER(FuzzRecordText, mText, 0), META_MEMBER(FuzzRecordText, mNames, 0));
    }
    String mText;
    DCArray<String> mNames;
};

namespace {

constexpr int kMaxRecords = 64;

Ptr<DataStream> WriteRecords(const std::vector<FuzzRecordBase*>& records) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return Ptr<DataStream>();
    for (FuzzRecordBase* record : records)
        if (WriteHeapObjPtrToBaseAsync<FuzzRecordBase>(out, record) != eMetaOpResultSuccess) return Ptr<DataStream>();
    return out.CloseAndDetachStream();
}

void WriteDlgRecordReadSeeds(const char* folder) {
    FuzzRecordBase plain;
    plain.mId = 7;
    FuzzRecordText text;
    text.mId = 8;
    text.mText = "a line";
    text.mNames.Push_Back(String("first"));
    Ptr<DataStream> file = WriteRecords({&plain, &text, &plain});
    if (!file) return;
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (bytes.empty() || !file->Read(op) || op.mProcessedBytes != bytes.size()) return;
    std::ofstream(std::string(folder) + "/three_records", std::ios::binary) << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartStoredForms();
            MetaClassDescription_Typed<FuzzRecordText>::GetMetaClassDescription();
        },
        WriteDlgRecordReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.records", data, size)) return 0;
    std::vector<FuzzRecordBase*> records;
    const MetaClassDescription* base = MetaClassDescription_Typed<FuzzRecordBase>::GetMetaClassDescription();
    while (records.size() < kMaxRecords) {
        FuzzRecordBase* record = nullptr;
        if (ReadHeapObjPtrToBaseAsync<FuzzRecordBase>(in, &record) != eMetaOpResultSuccess) {
            Check(record == nullptr);
            break;
        }
        Check(record != nullptr && record->GetMetaClassDescription()->IsDerivedFrom(base));
        records.push_back(record);
    }
    // What was read writes and reads back as the same kinds.
    Ptr<DataStream> file = WriteRecords(records);
    Check(records.empty() || file);
    if (file) {
        MetaStream again;
        Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
        for (FuzzRecordBase* record : records) {
            FuzzRecordBase* copy = nullptr;
            Check(ReadHeapObjPtrToBaseAsync<FuzzRecordBase>(again, &copy) == eMetaOpResultSuccess);
            Check(copy != nullptr && copy->GetMetaClassDescription() == record->GetMetaClassDescription());
            delete copy;
        }
    }
    for (FuzzRecordBase* record : records) delete record;
    return 0;
}
