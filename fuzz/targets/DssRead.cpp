// Reads arbitrary bytes as a meta stream holding dialog system settings (".dss"): two property group maps,
// each an int32 definition count and the definitions. Damaged input (a count the bytes cannot hold, a
// definition cut short) must give a failed read, never a crash, a hang, a leak or an allocation the input
// does not justify; settings that read write and read back with the same definitions, and writing them a
// second time gives the same bytes.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstdlib>
#include <string>

#include "DlgGraphFuzz.h"
#include "dialog/DlgSystemSettings.h"

namespace {

MetaOpResult SerializeSettings(DlgSystemSettings& settings, MetaStream& stream) {
    return PerformMetaOperation(&settings, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

Ptr<DataStream> WriteSettings(DlgSystemSettings& settings) {
    return WriteDlgStream([&](MetaStream& out) { return SerializeSettings(settings, out) == eMetaOpResultSuccess; });
}

std::string Contents(const Ptr<DataStream>& file) {
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    Check(file->Read(op));
    return bytes;
}

void Define(DlgObjectPropsMap& map, int32_t category, const char* set) {
    DlgObjectPropsMap::GroupDefinition* def = map.AddGroupDef();
    def->mGroupCat = category;
    def->mhProps = Symbol(set);
}

void WriteDssReadSeeds(const char* folder) {
    DlgSystemSettings empty;
    WriteDlgSeed(folder, "empty", WriteSettings(empty));
    DlgSystemSettings project;
    Define(project.mPropsMapUser, 1000, "module_dlgProps_all.prop");
    Define(project.mPropsMapUser, 1001, "module_dlgProps_allNodes.prop");
    Define(project.mPropsMapUser, 1002, "module_dlgProps_allChildren.prop");
    Define(project.mPropsMapUser, 1003, "module_dlgProps_Folder.prop");
    Define(project.mPropsMapUser, 12, "module_dlgProps_Text.prop");
    Define(project.mPropsMapUser, 12, "module_dlgProps_Text.prop");
    Define(project.mPropsMapProduction, 1001, "module_dlgProps_production_allNodes.prop");
    Define(project.mPropsMapProduction, 11, "module_dlgProps_OutputIndex.prop");
    project.mPropsMapProduction.GetGroupDefAt(1)->miUniqueID = -1;
    WriteDlgSeed(folder, "project", WriteSettings(project));
    WriteDlgSeed(folder, "project_damaged", WriteSettings(project), 0.4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            MetaClassDescription_Typed<DlgSystemSettings>::GetMetaClassDescription();
        },
        WriteDssReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.dss", data, size)) return 0;
    DlgSystemSettings settings;
    const bool read = SerializeSettings(settings, in) == eMetaOpResultSuccess;
    // Every definition took at least 12 bytes.
    Check(static_cast<size_t>(settings.mPropsMapUser.GetNumGroupDefs()) * 12 <= size + 80);
    Check(static_cast<size_t>(settings.mPropsMapProduction.GetNumGroupDefs()) * 12 <= size + 80);
    if (!read) return 0;
    Ptr<DataStream> file = WriteSettings(settings);
    Check(static_cast<bool>(file));
    const std::string first = Contents(file);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    DlgSystemSettings copy;
    Check(SerializeSettings(copy, again) == eMetaOpResultSuccess);
    Check(copy.mPropsMapUser.GetNumGroupDefs() == settings.mPropsMapUser.GetNumGroupDefs());
    Check(copy.mPropsMapProduction.GetNumGroupDefs() == settings.mPropsMapProduction.GetNumGroupDefs());
    for (int i = 0; i < settings.mPropsMapUser.GetNumGroupDefs(); ++i)
        Check(copy.mPropsMapUser.GetGroupDefAt(i)->miUniqueID == settings.mPropsMapUser.GetGroupDefAt(i)->miUniqueID);
    Ptr<DataStream> second = WriteSettings(settings);
    Check(second && Contents(second) == first);
    return 0;
}
