// Reads arbitrary bytes as the stored form of a keyed container: the first byte chooses the type (a map of
// String to int, int to int, Symbol to int, int to String, String to a list of int, or a Set<int>), the rest is
// read into a container that already holds one entry, through its SerializeAsync. Damaged input must give a
// result, never a crash, a hang or an unbounded allocation: every entry read takes bytes, and the container
// stays walkable by position.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../tests/containers/RecordingMetaStream.h"
#include "../../tests/containers/TestElementTypes.h"
#include "containers/List.h"
#include "containers/Map.h"
#include "containers/Set.h"
#include "reflection/MetaOperations.h"

namespace {

template <class C>
void ReadKeyedContainer(const std::vector<uint8_t>& bytes, C& container) {
    RecordingMetaStream reader(eMetaStream_Read, bytes);
    PerformMetaOperation(&container, MetaClassDescription_Typed<C>::GetMetaClassDescription(), nullptr,
                         eMetaOpSerializeAsync, nullptr, &reader);
    if (container.size() > 1 + bytes.size()) __builtin_trap();
    size_t walked = 0;
    for (int i = 0; i < container.GetNumberOfElements(); ++i) {
        walked += container.GetElement(i) != nullptr;
        (void)container.GetElementName(i);
    }
    if (walked != container.size()) __builtin_trap();
}

template <class K, class V>
void ReadMapOf(const std::vector<uint8_t>& bytes) {
    Map<K, V> map;
    map[K()] = V();
    ReadKeyedContainer(bytes, map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = false;
    if (!installed) {
        test_elements::InstallCoreOperations();
        installed = true;
    }
    if (size == 0) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    switch (data[0] % 6) {
        case 0: ReadMapOf<String, int>(bytes); break;
        case 1: ReadMapOf<int, int>(bytes); break;
        case 2: ReadMapOf<Symbol, int>(bytes); break;
        case 3: ReadMapOf<int, String>(bytes); break;
        case 4: ReadMapOf<String, List<int>>(bytes); break;
        default: {
            Set<int> set;
            set.insert(2);
            ReadKeyedContainer(bytes, set);
            break;
        }
    }
    return 0;
}
