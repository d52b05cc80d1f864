// Reads arbitrary bytes as a ".ptable" meta stream into a phoneme table, writes what was read and reads that
// back. Damaged input (an entry count the bytes cannot hold, an entry cut short) must give a failed read,
// never a crash, a hang or an allocation the input does not justify; a table that reads writes and reads
// back with the same entries.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example inputs there.
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "acting/PhonemeTable.h"
#include "animation/Animation.h"
#include "chore/Chore.h"

namespace {

const MetaClassDescription* TableType() { return MetaClassDescription_Typed<PhonemeTable>::GetMetaClassDescription(); }

void WritePhonemeSeeds(const char* folder) {
    PhonemeTable fresh;
    WriteSeedFile(folder, "table_new", fresh, 0);
    PhonemeTable named;
    named.mName = "hero.ptable";
    named.mContributionScaler = 0.8f;
    named.FindOrAddEntry(Symbol("AA")).mTimeScalar = 1.5f;
    named.FindOrAddEntry(Symbol("XX")).mContributionScalar = 0.25f;
    WriteSeedFile(folder, "table_scalars", named, 0);
    WriteSeedFile(folder, "table_cut", named, 90);
    PhonemeTable empty;
    empty.mAnimations.clear();
    WriteSeedFile(folder, "table_empty", empty, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            TableType();
            MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
            MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
        },
        WritePhonemeSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.ptable", data, size)) return 0;
    PhonemeTable table;
    table.mAnimations.clear();
    const bool read = SerializeObject(table, in) == eMetaOpResultSuccess;
    Check(in.GetPos() <= in.GetSize());
    // Every entry took some bytes.
    Check(table.mAnimations.size() <= size);
    if (!read) return 0;

    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(table, written);
    if (!file || written != eMetaOpResultSuccess) return 0;
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    PhonemeTable copy;
    copy.mAnimations.clear();
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.mName == table.mName);
    Check(copy.mAnimations.size() == table.mAnimations.size());
    for (const auto& [phoneme, entry] : table.mAnimations) {
        const PhonemeTable::PhonemeEntry* other = copy.FindEntry(phoneme);
        Check(other != nullptr);
        Check(other->mAnimation.mhAnim.GetObjectName() == entry.mAnimation.mhAnim.GetObjectName());
        Check(other->mAnimation.mhChore.GetObjectName() == entry.mAnimation.mhChore.GetObjectName());
    }
    return 0;
}
