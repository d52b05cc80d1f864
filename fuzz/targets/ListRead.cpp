// Reads arbitrary bytes as the stored form of a list: the first byte chooses the element type (int,
// unsigned int, float, String, Symbol, or a list of int), the rest is read into a list that already holds
// one element, through its SerializeAsync. Damaged input must give a result, never a crash, a hang or an
// unbounded allocation: every element read takes bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "../../tests/containers/RecordingMetaStream.h"
#include "../../tests/containers/TestElementTypes.h"
#include "containers/List.h"
#include "reflection/MetaOperations.h"

namespace {

template <class T>
void ReadList(const std::vector<uint8_t>& bytes) {
    RecordingMetaStream reader(eMetaStream_Read, bytes);
    List<T> list;
    list.push_back(T());
    PerformMetaOperation(&list, MetaClassDescription_Typed<List<T>>::GetMetaClassDescription(), nullptr,
                         eMetaOpSerializeAsync, nullptr, &reader);
    if (list.size() > 1 + bytes.size()) __builtin_trap();
    // The list stays walkable and whole.
    size_t walked = 0;
    for (int i = 0; i < list.GetNumberOfElements(); ++i) walked += list.GetElement(i) != nullptr;
    if (walked != list.size()) __builtin_trap();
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
        case 0: ReadList<int>(bytes); break;
        case 1: ReadList<unsigned int>(bytes); break;
        case 2: ReadList<float>(bytes); break;
        case 3: ReadList<String>(bytes); break;
        case 4: ReadList<Symbol>(bytes); break;
        default: ReadList<List<int>>(bytes); break;
    }
    return 0;
}
