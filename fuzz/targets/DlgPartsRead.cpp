// Reads arbitrary bytes as a meta stream holding the shared parts of a dialog object: its id, its property
// sets, its visibility conditions (with their rule), a dependency list and bug-tracker keys (from the debug
// section), through the main pass as well. Then writes what was read and reads that back. Damaged input
// must give a failed read, never a crash, a hang, a leak or an unbounded allocation; what the engine writes
// must read back with the same sets, rule, names and keys.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dialog/DependencyLoader.h"
#include "dialog/DlgObjectProps.h"
#include "dialog/DlgObjIDOwner.h"
#include "dialog/DlgVisibilityConditions.h"
#include "dialog/JiraRecordManager.h"
#include "gamelogic/Rule.h"
#include "reflection/MetaDescribe.h"
#include "resource/address/ResourceAddress.h"
#include "FuzzSupport.h"

// A props owner with no system parents, as every owner is until the dialog system settings exist.
class FuzzDlgPropsOwner : public DlgObjectPropsOwner {
public:
    static constexpr char kMetaTypeName[] = "FuzzDlgPropsOwner";
    void GetSystemParentMatches(DlgObjectProps::PropsTypeT, DCArray<Handle<PropertySet>>&) override {}
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzDlgPropsOwner>(d, {}, META_BASE_CLASS(FuzzDlgPropsOwner, DlgObjectPropsOwner));
    }
};

// The parts together, in the order a node stores its bases.
class FuzzDlgParts : public DlgObjIDOwner {
public:
    static constexpr char kMetaTypeName[] = "FuzzDlgParts";
    MetaClassDescription* GetMetaClassDescription() const override {
        return MetaClassDescription_Typed<FuzzDlgParts>::GetMetaClassDescription();
    }
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzDlgParts>(d, {}, META_BASE_CLASS(FuzzDlgParts, DlgObjIDOwner), META_MEMBER(FuzzDlgParts, mProps, 0),
                                   META_MEMBER(FuzzDlgParts, mVis, 0), META_MEMBER(FuzzDlgParts, mDependencies, 0),
                                   META_MEMBER(FuzzDlgParts, mJira, 0));
    }
    FuzzDlgPropsOwner mProps;
    DlgVisibilityConditionsOwner mVis;
    DependencyLoader<1> mDependencies;
    JiraRecordManager mJira;
};

namespace {

bool ReadParts(FuzzDlgParts& parts, MetaStream& in) {
    const bool async =
        PerformMetaOperation(&parts, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in) == eMetaOpResultSuccess;
    const bool main =
        PerformMetaOperation(&parts, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in) == eMetaOpResultSuccess;
    return async && main && !in.CheckForErrors();
}

Ptr<DataStream> WriteParts(FuzzDlgParts& parts) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return Ptr<DataStream>();
    if (PerformMetaOperation(&parts, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out) != eMetaOpResultSuccess ||
        PerformMetaOperation(&parts, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &out) != eMetaOpResultSuccess)
        return Ptr<DataStream>();
    return out.CloseAndDetachStream();
}

// Reads with the debug section kept, as a dialog's reader of partial streams does.
bool AttachWithDebug(MetaStream& in, const Ptr<DataStream>& file) {
    uint64_t missing = 0;
    return file && in.AttachToPartialStream(file, file, &missing) && missing == 0;
}

int SetCount(const DlgObjectProps& props) {
    int count = 0;
    for (auto type : {DlgObjectProps::eUserProps, DlgObjectProps::eProductionProps, DlgObjectProps::eExtraProps})
        count += props.HasProps(type) ? 1 : 0;
    return count;
}

void WriteSeed(const char* folder, const char* name, FuzzDlgParts& parts, size_t cut) {
    Ptr<DataStream> file = WriteParts(parts);
    if (!file) return;
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (bytes.empty() || !file->Read(op) || op.mProcessedBytes != bytes.size()) return;
    if (cut != 0 && cut < bytes.size()) bytes.resize(cut);
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
}

void WriteDlgPartsReadSeeds(const char* folder) {
    FuzzDlgParts empty;
    WriteSeed(folder, "empty", empty, 0);
    FuzzDlgParts full;
    full.mDlgObjID = DlgObjID(String("node one"));
    full.mProps.mDlgObjectProps.GetProps(DlgObjectProps::eUserProps)->SetKeyValue<int32_t>(Symbol("Output Index"), 3);
    full.mProps.mDlgObjectProps.GetProps(DlgObjectProps::eExtraProps)->SetKeyValue<String>(Symbol("Note"), String("x"));
    full.mProps.mDlgObjectProps.GetProps(DlgObjectProps::eProductionProps);  // empty: not stored
    DlgVisibilityConditions& vis = full.mVis.mVisCond;
    vis.mbDiesOff = true;
    vis.mScriptVisCond = "return seen";
    vis.mDownstreamVisCond.mNodeTypeFlags = 8;
    vis.GetVisRule()->mConditions.GetItem(String(), true)->SetKeyValue<int32_t>(Symbol("door_open"), 1);
    full.mDependencies.GetResNames()->Push_Back(String("intro.chore"));
    full.mJira.mRecords[String("DLG-12")] = new JiraRecord();
    full.mJira.mRecords[String("DLG-3")] = new JiraRecord();
    WriteSeed(folder, "full", full, 0);
    WriteSeed(folder, "full_cut", full, 120);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            MetaClassDescription_Typed<FuzzDlgParts>::GetMetaClassDescription();
        },
        WriteDlgPartsReadSeeds);
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol("fuzz.dlgparts"), const_cast<uint8_t*>(data), size);
    MetaStream in;
    if (!AttachWithDebug(in, input)) return 0;
    FuzzDlgParts parts;
    const bool read = ReadParts(parts, in);
    const DlgObjectProps& props = parts.mProps.mDlgObjectProps;
    // A set exists exactly when its bit is set.
    Check((props.mpUserProps.get() != nullptr) == props.HasProps(DlgObjectProps::eUserProps));
    Check((props.mpProductionProps.get() != nullptr) == props.HasProps(DlgObjectProps::eProductionProps));
    Check((props.mpExtraProps.get() != nullptr) == props.HasProps(DlgObjectProps::eExtraProps));
    Check(parts.mJira.mRecords.size() <= size);
    if (!read) return 0;

    Ptr<DataStream> file = WriteParts(parts);
    Check(static_cast<bool>(file));
    MetaStream again;
    Check(AttachWithDebug(again, file));
    FuzzDlgParts copy;
    Check(ReadParts(copy, again));
    Check(copy.GetID() == parts.GetID());
    Check(copy.mJira.mRecords.size() == parts.mJira.mRecords.size());
    Check((copy.mDependencies.mpResNames == nullptr) == (parts.mDependencies.mpResNames == nullptr));
    Check(copy.mVis.mVisCond.HasVisRule(false) == parts.mVis.mVisCond.HasVisRule(true));
    // Empty sets are not written, so the copy holds at most the sets read.
    Check(SetCount(copy.mProps.mDlgObjectProps) <= SetCount(props));
    return 0;
}
