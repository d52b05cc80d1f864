// Reads arbitrary bytes as the stored form of a Map<String,int> and of a Set<int> (each into a container
// that already holds entries) through their SerializeAsync. Damaged input must give a result, never a
// crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../tests/containers/RecordingMetaStream.h"
#include "../../tests/containers/TestElementTypes.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "reflection/MetaOperations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = false;
    if (!installed) {
        test_elements::InstallCoreOperations();
        installed = true;
    }
    const std::vector<uint8_t> bytes(data, data + size);
    {
        RecordingMetaStream reader(eMetaStream_Read, bytes);
        Map<String, int> map;
        map[String("present")] = 1;
        PerformMetaOperation(&map, MetaClassDescription_Typed<Map<String, int>>::GetMetaClassDescription(),
                             nullptr, eMetaOpSerializeAsync, nullptr, &reader);
        if (map.size() > 1 + size) __builtin_trap();  // every entry read takes bytes
    }
    {
        RecordingMetaStream reader(eMetaStream_Read, bytes);
        Set<int> set;
        set.insert(2);
        PerformMetaOperation(&set, MetaClassDescription_Typed<Set<int>>::GetMetaClassDescription(), nullptr,
                             eMetaOpSerializeAsync, nullptr, &reader);
    }
    return 0;
}
