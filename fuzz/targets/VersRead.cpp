// Reads arbitrary bytes as a stored version record (".vers": a binary meta stream holding one layout in
// format 0 or 1). Damaged input must be refused or read, never crash, hang or allocate without bound.
#include <cstddef>
#include <cstdint>

#include "foundation/memory/AsyncHeap.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "stream/DataStreamFactory.h"
#include "stream/SerializedVersionInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        // Types a format-0 file may name.
        GetMetaClassDescription_int32();
        GetMetaClassDescription_float();
        MetaClassDescription_Typed<String>::GetMetaClassDescription();
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    Ptr<DataStream> file =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz.vers"), const_cast<uint8_t*>(data), size);
    SerializedVersionInfo info;
    if (info.ReadVers(file)) {
        // A record that was read must be usable: walk its members.
        uint64_t total = 0;
        for (const SerializedVersionInfo::MemberDesc& m : info.mMembers) total += m.mName.size() + m.mTypeName.size();
        (void)total;
    }
    return 0;
}
