// Reads arbitrary bytes as stored acting data. The first byte chooses what: 0 a palette class (its values,
// palettes with their resources, groups with their transitions), 1 the acting values alone (the form with
// the 0xBEEFF00D marker, or older data that begins with the values set). The rest is a meta stream.
// Damaged input (a count the bytes cannot hold, a record cut short) must give a failed read that leaves the
// class as it was, never a crash, a hang, a leak or an allocation the input does not justify; a class that
// reads writes and reads back with the same palettes, groups and ids.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example inputs there.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "acting/Acting.h"
#include "acting/ActingPaletteClass.h"
#include "animation/Animation.h"
#include "chore/Chore.h"

namespace {

MetaOpResult Serialize(void* object, const MetaClassDescription* type, MetaStream& stream) {
    MetaOpResult result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync,
                                               &Meta::MetaOperation_SerializeAsync, &stream);
    if (result == eMetaOpResultSuccess && stream.IsRead())
        result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                      &stream);
    return result;
}

const MetaClassDescription* ClassType() {
    return MetaClassDescription_Typed<ActingPaletteClass>::GetMetaClassDescription();
}
const MetaClassDescription* ValuesType() {
    return MetaClassDescription_Typed<ActingOverridablePropOwner>::GetMetaClassDescription();
}

std::string Contents(const Ptr<DataStream>& file) {
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    Check(file->Read(op));
    return bytes;
}

template <class F>
Ptr<DataStream> WriteStream(F write) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return Ptr<DataStream>();
    if (!write(out)) return Ptr<DataStream>();
    return out.CloseAndDetachStream();
}

Ptr<DataStream> WriteClass(ActingPaletteClass& c) {
    return WriteStream([&](MetaStream& out) { return Serialize(&c, ClassType(), out) == eMetaOpResultSuccess; });
}

void WriteSeed(const char* folder, const char* name, char kind, const Ptr<DataStream>& file, double damage = 0) {
    if (!file) return;
    std::string bytes = Contents(file);
    if (damage > 0) bytes[static_cast<size_t>(damage * static_cast<double>(bytes.size()))] ^= 0xFF;
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << kind << bytes;
}

void WriteActingSeeds(const char* folder) {
    ActingPaletteClass empty;
    WriteSeed(folder, "class_new", 0, WriteClass(empty));

    ActingPaletteClass full;
    full.mName = "nervous";
    full.mAlternateNames.Push_Back(String("jittery"));
    full.SetPriority(12);
    full.GetValidIntensityRange() = TRange<float>(0.5f, 1.5f);
    ActingPaletteGroup* group = full.AddActingPaletteGroup(String("fidget"));
    group->mWeight = 3.0f;
    group->mIdleTransitionTimeOverride = 0.4f;
    ActingPaletteGroup::ActingPaletteTransition transition;
    transition.mTransition = "to fidget";
    group->mTransitions.push_back(transition);
    group->mTransitions.push_back(transition);
    for (int p = 0; p < 2; ++p) {
        ActingPalette* palette = full.AddPalette();
        palette->mName = p == 0 ? "hands" : "feet";
        palette->mGroupMembershipUID = group->miUniqueID;
        palette->SetFadeInOut(0.5f);
        palette->AddResource(Symbol(), nullptr)->SetBlending(EnumeTangentModes(eTangentSmooth));
        palette->AddResource(Symbol(), nullptr);
    }
    WriteSeed(folder, "class_full", 0, WriteClass(full));
    WriteSeed(folder, "class_full_damaged", 0, WriteClass(full), 0.6);

    ActingPaletteClass inconsistent;
    inconsistent.AddPalette()->mGroupMembershipUID = -1;
    inconsistent.mDefaultPaletteGroupID = 40;
    WriteSeed(folder, "class_repaired", 0, WriteClass(inconsistent));

    ActingOverridablePropOwner values;
    values.SetPriority(3);
    WriteSeed(folder, "values_marker", 1, WriteStream([&](MetaStream& out) {
                  return Serialize(&values, ValuesType(), out) == eMetaOpResultSuccess;
              }));
    PropertySet older;
    older.SetKeyValue<int32_t>(Acting::kPriorityKey, 7);
    WriteSeed(folder, "values_older", 1, WriteStream([&](MetaStream& out) {
                  return PerformMetaOperation(&older, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                              &out) == eMetaOpResultSuccess;
              }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            ClassType();
            MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
            MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
        },
        WriteActingSeeds);
    if (size < 1) return 0;
    MetaStream in;
    if (!AttachInput(in, "fuzz.acting", data + 1, size - 1)) return 0;
    if (data[0] == 1) {
        ActingOverridablePropOwner values;
        Serialize(&values, ValuesType(), in);
        return 0;
    }
    ActingPaletteClass c;
    c.mName = "before";
    const bool read = Serialize(&c, ClassType(), in) == eMetaOpResultSuccess;
    // Every palette, resource and group took some bytes.
    Check(static_cast<size_t>(c.mPalettePtrs.GetSize()) * ActingPaletteClass::kMinStoredPaletteBytes <= size + 64);
    Check(static_cast<size_t>(c.mPaletteGroupPtrs.GetSize()) * ActingPaletteGroup::kMinStoredGroupBytes <= size + 64);
    Check(c.mPaletteGroupPtrs.GetSize() >= 1);
    if (!read) {
        Check(c.mName == "before" && c.mPalettePtrs.GetSize() == 0 && c.mPaletteGroupPtrs.GetSize() == 1);
        return 0;
    }
    Ptr<DataStream> file = WriteClass(c);
    Check(static_cast<bool>(file));
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    ActingPaletteClass copy;
    Check(Serialize(&copy, ClassType(), again) == eMetaOpResultSuccess);
    Check(copy.mPalettePtrs.GetSize() == c.mPalettePtrs.GetSize());
    Check(copy.mPaletteGroupPtrs.GetSize() == c.mPaletteGroupPtrs.GetSize());
    Check(copy.mDefaultPaletteGroupID == c.mDefaultPaletteGroupID);
    for (int i = 0; i < c.mPalettePtrs.GetSize(); ++i) {
        Check(copy.mPalettePtrs[i]->miUniqueID == c.mPalettePtrs[i]->miUniqueID);
        Check(copy.mPalettePtrs[i]->mResourcePtrs.GetSize() == c.mPalettePtrs[i]->mResourcePtrs.GetSize());
    }
    for (int i = 0; i < c.mPaletteGroupPtrs.GetSize(); ++i)
        Check(copy.mPaletteGroupPtrs[i]->miUniqueID == c.mPaletteGroupPtrs[i]->miUniqueID);
    return 0;
}
