// Reads arbitrary bytes as a resource bundle of the older stored form, whose entry names and types come as
// members ("mResName", "mDescSymbol") of each element of a stored "mResourceInfo" array, read through the
// bundle's missing-member handler by an older version record. BundleRead covers the current form; this
// target reaches the older one, which needs the version records the harness serves.
//
// Input: a little-endian u16 A, then the default section of the bundle's meta stream, then its async
// section of A bytes (all the rest when A is larger). The harness puts them behind a fixed header whose
// version table lists the bundle and its entry type at their older versions. Damaged input must be
// refused or read into entries whose ranges lie inside the async section, never a crash, a hang or an
// unbounded allocation.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example input there.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "reflection/MetaDescribe.h"
#include "resource/ResourceBundle.h"
#include "stream/SerializedVersionInfo.h"
#include "../../tests/resource/BundleTestSupport.h"
#include "FuzzSupport.h"

namespace {

struct FuzzNote {
    static constexpr auto kMetaTypeName = MetaName{"FuzzBundleNote"};
    int32_t mValue = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzNote>(d, {.mpExtension = "fuzznote"}, META_MEMBER(FuzzNote, mValue, 0));
    }
};

// The version table of an older bundle (its count first), made by writing one with the old types and
// relabelling them as the bundle's own.
std::vector<uint8_t> gTable;

bool Setup() {
    StartStoredForms();
    DataStreamFactory::Initialize();
    MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
    MetaClassDescription_Typed<FuzzNote>::GetMetaClassDescription();

    OlderBundle old;
    const OlderBundleFile file = WriteOlderBundle<FuzzNote>("first.fuzznote", "second.fuzznote", old);
    Check(!file.mBytes.empty());
    SerializedVersionInfo::SetVersLocator(&serialization_test::LocateInFiles);
    const auto sections = file.mBytes.begin() + static_cast<std::ptrdiff_t>(file.mHeader);
    gTable.assign(file.mBytes.begin() + 16, sections);

    if (const char* folder = std::getenv("VH_WRITE_FUZZ_SEEDS")) {
        std::vector<uint8_t> seed = {static_cast<uint8_t>(file.mAsyncSize),
                                     static_cast<uint8_t>(file.mAsyncSize >> 8)};
        seed.insert(seed.end(), sections, sections + file.mDefaultSize);
        seed.insert(seed.end(), sections + file.mDefaultSize + file.mDebugSize, file.mBytes.end());
        std::ofstream(std::string(folder) + "/old_form_two_entries", std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 2) return 0;
    const size_t rest = size - 2;
    const size_t asyncSize = std::min<size_t>(rest, size_t(data[0]) | size_t(data[1]) << 8);
    const size_t defaultSize = rest - asyncSize;
    std::vector<uint8_t> file =
        MetaStreamFront(static_cast<uint32_t>(defaultSize), static_cast<uint32_t>(asyncSize));
    file.insert(file.end(), gTable.begin(), gTable.end());
    file.insert(file.end(), data + 2, data + size);
    ResourceBundle bundle;
    if (!ReadBundle(file.data(), file.size(), bundle)) return 0;

    const uint64_t stored = bundle.mpResourceStream ? bundle.mpResourceStream->GetSize() : 0;
    Set<Symbol> listed;
    bundle.GetResources(listed, nullptr);
    Check(listed.size() <= static_cast<size_t>(bundle.mResourceInfo.GetSize()));
    for (int i = 0; i < bundle.mResourceInfo.GetSize(); ++i) {
        ResourceBundle::ResourceInfo& entry = bundle.mResourceInfo[i];
        Check(uint64_t(entry.mStreamOffset) + entry.mStreamSize <= stored);
        Check(entry.mShortName[0] == '\0');  // the older form stores no short names
        Check(bundle.GetResourceName(entry.mResNameSymbol).empty());
        if (entry.mpResourceDescription) {
            Set<Symbol> ofType;
            bundle.GetResources(ofType, entry.mpResourceDescription);
            Check(ofType.count(entry.mResNameSymbol) == 1);
        }
        entry.mKind = ResourceBundle::eResourceInfo_Internal;
        Ptr<DataStream> nested = bundle.OpenResourceStream(entry.mResNameSymbol);
        if (!nested) continue;
        MetaStream reader;
        if (reader.Attach(nested, eMetaStream_Read, MetaStreamParams())) {
            FuzzNote note;
            PerformMetaOperation(&note, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &reader);
            reader.Close();
        }
    }
    return 0;
}
