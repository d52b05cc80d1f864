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
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "containers/DCArray.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/ResourceBundle.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

struct FuzzNote {
    static constexpr auto kMetaTypeName = MetaName{"FuzzBundleNote"};
    int32_t mValue = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzNote>(d, {.mpExtension = "fuzznote"}, META_MEMBER(FuzzNote, mValue, 0));
    }
};

// The older stored shape: an array of records naming each entry and its type by symbol.
struct FuzzOldInfo {
    static constexpr auto kMetaTypeName = MetaName{"FuzzOldBundleInfo"};
    Symbol mResName;
    Symbol mDescSymbol;
    uint32_t mStreamOffset = 0;
    uint32_t mStreamSize = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzOldInfo>(
            d, {}, META_MEMBER(FuzzOldInfo, mResName, 0), META_MEMBER(FuzzOldInfo, mDescSymbol, 0),
            META_MEMBER(FuzzOldInfo, mStreamOffset, 0), META_MEMBER(FuzzOldInfo, mStreamSize, 0));
    }
};
struct FuzzOldBundle {
    static constexpr auto kMetaTypeName = MetaName{"FuzzOldBundle"};
    DCArray<FuzzOldInfo> mResourceInfo;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<FuzzOldBundle>(d, {}, META_MEMBER(FuzzOldBundle, mResourceInfo, 0));
    }
};

void Check(bool condition) {
    if (!condition) std::abort();
}

template <class T>
const MetaClassDescription* Type() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

std::vector<uint8_t> AllBytes(const Ptr<DataStream>& stream) {
    std::vector<uint8_t> bytes(static_cast<size_t>(stream->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    Check(!bytes.empty() && stream->Read(op) && op.mProcessedBytes == bytes.size());
    return bytes;
}

uint32_t Load32(const uint8_t* at) {
    uint32_t v = 0;
    std::memcpy(&v, at, 4);
    return v;
}

// Version records by file name.
std::map<std::string, std::vector<uint8_t>> gRecords;

Ptr<DataStream> Locate(const String& name) {
    auto found = gRecords.find(name.c_str());
    if (found == gRecords.end()) return Ptr<DataStream>();
    return DataStreamFactory::CreateMemoryStream(Symbol("vers"), found->second.data(), found->second.size());
}

// The compiled record of an old type, filed as a stored version of the current one.
void FileRecord(const MetaClassDescription* oldType, const MetaClassDescription* newType) {
    SerializedVersionInfo stored = *SerializedVersionInfo::RetrieveCompiledVersionInfo(oldType);
    stored.mTypeSymbolCrc = newType->mHash;
    for (auto& member : stored.mMembers)
        if (member.mName == "mResourceInfo")
            member.mTypeNameSymbolCrc = Type<DCArray<ResourceBundle::ResourceInfo>>()->mHash;
    Ptr<DataStream> file = DataStreamFactory::CreateMemoryStream(Symbol("vers-out"), 0x1000, nullptr);
    Check(stored.WriteVers(file));
    gRecords[SerializedVersionInfo::GetFileName(newType->mHash, stored.mVersionCrc, false).c_str()] =
        AllBytes(file);
}

// Replaces `size` bytes equal to `from` by `to` inside the first `limit` bytes; false when absent.
bool Relabel(std::vector<uint8_t>& bytes, const void* from, const void* to, size_t size, size_t limit) {
    auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(limit, bytes.size()));
    auto it = std::search(bytes.begin(), end, static_cast<const uint8_t*>(from),
                          static_cast<const uint8_t*>(from) + size);
    if (it == end) return false;
    std::copy(static_cast<const uint8_t*>(to), static_cast<const uint8_t*>(to) + size, it);
    return true;
}

// The version table of an older bundle (its count first), made by writing one with the old types and
// relabelling them as the bundle's own.
std::vector<uint8_t> gTable;

bool Setup() {
    Thread::Initialize();
    Memory::Initialize();
    AsyncHeap::Initialize();
    DataStreamFactory::Initialize();
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    Type<ResourceBundle>();
    Type<FuzzNote>();

    Ptr<DataStream> target = DataStreamFactory::CreateMemoryStream(Symbol("old-bundle"), 0x1000, nullptr);
    {
        FuzzOldBundle old;
        MetaStream stream;
        Check(stream.Attach(target, eMetaStream_Write, MetaStreamParams{}));
        Check(stream.BeginAsyncSection());
        for (int i = 0; i < 2; ++i) {
            FuzzOldInfo* info = old.mResourceInfo.Push_Back();
            info->mResName = Symbol(i == 0 ? "first.fuzznote" : "second.fuzznote");
            Type<FuzzNote>()->GetDescriptionSymbol(info->mDescSymbol);
            info->mStreamOffset = static_cast<uint32_t>(stream.GetPos());
            FuzzNote note;
            note.mValue = 60 + i;
            stream.BeginSubStream();
            PerformMetaOperation(&note, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
            stream.EndSubStream();
            info->mStreamSize = static_cast<uint32_t>(stream.GetPos()) - info->mStreamOffset;
        }
        stream.EndAsyncSection();
        Check(PerformMetaOperation(&old, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync,
                                   &stream) == eMetaOpResultSuccess);
        stream.Close();
    }
    std::vector<uint8_t> bytes = AllBytes(target);
    Check(bytes.size() >= 20 && Load32(bytes.data()) == MetaStream::kMagicMSV5);
    const uint32_t defaultSize = Load32(bytes.data() + 4);
    const uint32_t debugSize = Load32(bytes.data() + 8);
    const uint32_t asyncSize = Load32(bytes.data() + 12);
    const size_t header = 20 + 12 * size_t(Load32(bytes.data() + 16));
    // Sections follow the table in the order default, debug, async; the debug one is left out below.
    Check(header + defaultSize + debugSize + asyncSize == bytes.size());

    const MetaClassDescription* oldBundle = Type<FuzzOldBundle>();
    const MetaClassDescription* oldInfo = Type<FuzzOldInfo>();
    const MetaClassDescription* oldArray = Type<DCArray<FuzzOldInfo>>();
    const MetaClassDescription* info = Type<ResourceBundle::ResourceInfo>();
    const MetaClassDescription* array = Type<DCArray<ResourceBundle::ResourceInfo>>();
    Check(Relabel(bytes, &oldBundle->mHash, &Type<ResourceBundle>()->mHash, 8, header));
    Check(Relabel(bytes, &oldInfo->mHash, &info->mHash, 8, header));
    if (Relabel(bytes, &oldArray->mHash, &array->mHash, 8, header)) {
        const uint32_t oldCrc = SerializedVersionInfo::RetrieveCompiledVersionInfo(oldArray)->mVersionCrc;
        const uint32_t crc = SerializedVersionInfo::RetrieveCompiledVersionInfo(array)->mVersionCrc;
        if (oldCrc != crc) Check(Relabel(bytes, &oldCrc, &crc, 4, header));
    }
    FileRecord(oldBundle, Type<ResourceBundle>());
    FileRecord(oldInfo, info);
    SerializedVersionInfo::SetVersLocator(&Locate);
    gTable.assign(bytes.begin() + 16, bytes.begin() + static_cast<std::ptrdiff_t>(header));

    if (const char* folder = std::getenv("VH_WRITE_FUZZ_SEEDS")) {
        std::vector<uint8_t> seed = {static_cast<uint8_t>(asyncSize), static_cast<uint8_t>(asyncSize >> 8)};
        const auto sections = bytes.begin() + static_cast<std::ptrdiff_t>(header);
        seed.insert(seed.end(), sections, sections + defaultSize);
        seed.insert(seed.end(), sections + defaultSize + debugSize, bytes.end());
        std::ofstream(std::string(folder) + "/old_form_two_entries", std::ios::binary)
            .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    return true;
}

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Setup();
    (void)ready;
    if (size < 2) return 0;
    const size_t rest = size - 2;
    const size_t asyncSize = std::min<size_t>(rest, size_t(data[0]) | size_t(data[1]) << 8);
    const size_t defaultSize = rest - asyncSize;
    std::vector<uint8_t> file;
    Put32(file, MetaStream::kMagicMSV5);
    Put32(file, static_cast<uint32_t>(defaultSize));
    Put32(file, 0);
    Put32(file, static_cast<uint32_t>(asyncSize));
    file.insert(file.end(), gTable.begin(), gTable.end());
    file.insert(file.end(), data + 2, data + size);

    Ptr<DataStream> source =
        DataStreamFactory::CreateMemoryStream(Symbol("fuzz.bundle"), file.data(), file.size());
    MetaStream stream;
    if (!stream.Attach(source, eMetaStream_Read, MetaStreamParams())) return 0;
    ResourceBundle bundle;
    const MetaOpResult result =
        PerformMetaOperation(&bundle, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    stream.Close();
    if (result != eMetaOpResultSuccess) return 0;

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
