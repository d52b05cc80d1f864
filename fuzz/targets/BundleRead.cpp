// Reads arbitrary bytes as a resource bundle file: the entry table (current and older stored forms), the
// async section, and then every entry's nested meta stream through its stored range. Damaged input must be
// refused or read into a table whose ranges lie inside the stored bytes, never a crash, a hang or an
// unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "resource/ResourceBundle.h"
#include "FuzzSupport.h"

namespace {

bool SetupBundleRead() {
    StartStoredForms();
    MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = SetupBundleRead();
    (void)ready;
    ResourceBundle bundle;
    if (!ReadBundle(data, size, bundle)) return 0;

    const uint64_t stored = bundle.mpResourceStream ? bundle.mpResourceStream->GetSize() : 0;
    for (int i = 0; i < bundle.mResourceInfo.GetSize(); ++i) {
        ResourceBundle::ResourceInfo& entry = bundle.mResourceInfo[i];
        Check(uint64_t(entry.mStreamOffset) + entry.mStreamSize <= stored);
        Check(std::memchr(entry.mShortName, 0, sizeof entry.mShortName) != nullptr);
        bundle.GetResourceName(entry.mResNameSymbol);
        entry.mKind = ResourceBundle::eResourceInfo_Internal;
        Ptr<DataStream> nested = bundle.OpenResourceStream(entry.mResNameSymbol);
        if (!nested) continue;
        // Names may repeat in damaged input: the lookup answers the first entry of the name.
        Check(nested->GetSize() <= bundle._GetResourceInfoByName(entry.mResNameSymbol)->mStreamSize);
        MetaStream reader;
        if (reader.Attach(nested, eMetaStream_Read, MetaStreamParams())) {
            int value = 0;
            reader.serialize_int(value);
            reader.Close();
        }
    }
    return 0;
}
