// Reads arbitrary bytes as a ".llm" meta stream into a language lookup map. Damaged input (counts the bytes
// cannot hold, broken sets and handles) must give a failed read, never a crash, a hang or an allocation the
// input does not justify; a map that reads answers lookups without loading anything, writes, and reads
// back with the same sets.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example streams there.
#include <cstdlib>

#include "FuzzSupport.h"
#include "dialog/LanguageLookupMap.h"

namespace {

void WriteLanguageLookupMapReadSeeds(const char* folder) {
    LanguageLookupMap empty;
    WriteSeedFile(folder, "empty", empty, 0);
    LanguageLookupMap map;
    LanguageLookupMap::DlgIDSet set;
    set.mIDRange = TRange<unsigned int>(0x200000, 0x200FFF);
    set.mAdditionalIDs.insert(0x200001);
    set.mAdditionalIDs.insert(0x200002);
    set.mhDlg = ResourceAddress(Symbol("Bridge.dlog"));
    map.mIDSets.Push_Back(set);
    set.mAdditionalIDs.clear();
    set.mIDRange = TRange<unsigned int>(static_cast<unsigned int>(-9999999), 9999999);
    set.mhDlg = ResourceAddress(Symbol("Hall.dlog"));
    map.mIDSets.Push_Back(set);
    WriteSeedFile(folder, "two_sets", map, 0);
    WriteSeedFile(folder, "two_sets_truncated", map, 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            MetaClassDescription_Typed<LanguageLookupMap>::GetMetaClassDescription();
        },
        WriteLanguageLookupMapReadSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.llm", data, size)) return 0;
    LanguageLookupMap map;
    const bool read = SerializeObject(map, in) == eMetaOpResultSuccess;
    Check(in.GetPos() <= in.GetSize());
    // Every set took at least a few bytes.
    Check(static_cast<size_t>(map.mIDSets.mCapacity) <= size + 16);
    for (unsigned int id : {0u, 1u, 0x200001u, 0xFFFFFFFFu}) Check(!map.LookupDlgForLanguageID(id).Loaded());
    if (!read) return 0;
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(map, written);
    Check(file && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    LanguageLookupMap copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.mIDSets.GetSize() == map.mIDSets.GetSize());
    for (int i = 0; i < map.mIDSets.GetSize(); ++i) {
        Check(copy.mIDSets[i].mIDRange.min == map.mIDSets[i].mIDRange.min);
        Check(copy.mIDSets[i].mIDRange.max == map.mIDSets[i].mIDRange.max);
        Check(copy.mIDSets[i].mAdditionalIDs.size() == map.mIDSets[i].mAdditionalIDs.size());
        Check(copy.mIDSets[i].mhDlg.GetObjectName() == map.mIDSets[i].mhDlg.GetObjectName());
    }
    return 0;
}
