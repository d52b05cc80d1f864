// Reads arbitrary bytes as a stored style guide mapper (a meta stream whose root is the mapper: a block
// holding the entry count and, per entry, the replaced and the replacing guide's name). A count below 0 or
// beyond what the bytes can hold (16 bytes an entry) must fail before any entry is made, and the read ends at
// the first entry cut short; never a crash, a hang or an allocation the input does not justify. A mapper
// that reads writes and reads back with the same entries.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example inputs there.
#include <string>

#include "FuzzSupport.h"
#include "acting/StyleGuideMapper.h"

namespace {

const MetaClassDescription* MapperType() {
    return MetaClassDescription_Typed<StyleGuideMapper>::GetMetaClassDescription();
}

void WriteMapperSeeds(const char* folder) {
    StyleGuideMapper empty;
    WriteSeedFile(folder, "mapper_empty", empty, 0);
    StyleGuideMapper mapper;
    const char* names[][2] = {{"g1.style", "g2.style"}, {"g2.style", "g3.style"}, {"g4.style", ""}};
    for (const auto& entry : names) {
        Handle<StyleGuide> key;
        key = Symbol(entry[0]);
        Handle<StyleGuide>& value = mapper.mStyleGuideMap[key];
        if (*entry[1] != 0) value = Symbol(entry[1]);
    }
    WriteSeedFile(folder, "mapper_three", mapper, 0);
    WriteSeedFile(folder, "mapper_cut", mapper, 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            MapperType();
        },
        WriteMapperSeeds);
    MetaStream in;
    if (!AttachInput(in, "fuzz.sgm", data, size)) return 0;
    StyleGuideMapper mapper;
    const bool read = SerializeObject(mapper, in) == eMetaOpResultSuccess;
    Check(mapper.mStyleGuideMap.size() * StyleGuideMapper::kMinStoredEntryBytes <= size + 64);
    if (!read) return 0;
    MetaOpResult written = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(mapper, written);
    Check(static_cast<bool>(file) && written == eMetaOpResultSuccess);
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    StyleGuideMapper copy;
    Check(SerializeObject(copy, again) == eMetaOpResultSuccess);
    Check(copy.mStyleGuideMap.size() == mapper.mStyleGuideMap.size());
    auto a = mapper.mStyleGuideMap.begin();
    for (auto b = copy.mStyleGuideMap.begin(); b != copy.mStyleGuideMap.end(); ++a, ++b)
        Check(a->first.GetObjectName() == b->first.GetObjectName() &&
              a->second.GetObjectName() == b->second.GetObjectName());
    return 0;
}
