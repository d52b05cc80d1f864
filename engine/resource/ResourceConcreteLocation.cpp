#include "resource/ResourceConcreteLocation.h"

#include <strings.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "foundation/threads/CriticalSection.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceDirectory.h"
#include "stream/DataStream.h"

namespace {

// Guards the registry; taken before the logical layer's location lock.
CriticalSection sResourceLocationCriticalSection = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;

struct RegistryList {
    int32_t mCount = 0;
    ResourceConcreteLocation* mpHead = nullptr;
    ResourceConcreteLocation* mpTail = nullptr;
};
RegistryList sRegistry[2];

RegistryList& ListOf(ResourceLocationList kind) {
    return sRegistry[kind == eResourceLocationList_Other ? 0 : 1];
}


// Addresses resolve their logical steps through the registry of concrete locations
// (ResourceAddress::CreateResolvedAddress).
bool FindRegisteredLocation(const Symbol& locationName, ResourceAddress* locationAddress) {
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(locationName);
    if (!location) return false;
    *locationAddress = location->GetResourceAddress();
    return true;
}
[[maybe_unused]] const bool sRegisteredLookupInstalled = (ResourceAddress::SetRegisteredLocationLookup(&FindRegisteredLocation), true);

}  // namespace

namespace {

// The calling thread's number among the threads that counted, which picks its count stripe.
std::atomic<uint32_t> sCountingThreads{0};
constinit thread_local uint32_t tCountingThread = UINT32_MAX;

uint32_t CountingThreadNumber() {
    if (tCountingThread == UINT32_MAX) tCountingThread = sCountingThreads.fetch_add(1, std::memory_order_relaxed);
    return tCountingThread;
}

}  // namespace

void PtrModifyRefCount(ResourceConcreteLocation* location, int delta) {
    const uint32_t stripe = CountingThreadNumber() % ResourceConcreteLocation::kCountStripes;
    location->mConcreteRefCount[stripe].mValue.fetch_add(delta, std::memory_order_relaxed);
}

ResourceConcreteLocation::ResourceConcreteLocation(const Symbol& name, ResourceLocationList list)
    : ResourceLogicalLocation(name), mListKind(list) {
    CriticalSectionGuard guard(&sResourceLocationCriticalSection);
    RegistryList& registry = ListOf(mListKind);
    mpNextRegistered = registry.mpHead;
    if (registry.mpHead) registry.mpHead->mpPrevRegistered = this;
    registry.mpHead = this;
    if (!registry.mpTail) registry.mpTail = this;
    ++registry.mCount;
}

ResourceConcreteLocation::~ResourceConcreteLocation() {
    CriticalSectionGuard guard(&sResourceLocationCriticalSection);
    RegistryList& registry = ListOf(mListKind);
    // A location is registered from construction to destruction.
    if (mpPrevRegistered) mpPrevRegistered->mpNextRegistered = mpNextRegistered;
    else registry.mpHead = mpNextRegistered;
    if (mpNextRegistered) mpNextRegistered->mpPrevRegistered = mpPrevRegistered;
    else registry.mpTail = mpPrevRegistered;
    mpPrevRegistered = mpNextRegistered = nullptr;
    --registry.mCount;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::LocateResource(const Symbol& name) {
    Ptr<ResourceConcreteLocation> found;
    if (HasSets()) LocateInSets(name, found);
    if (!found && HasResource(name)) found = this;
    return found;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::LocateResourceWhere(const Symbol& name, HolderFilter accept) {
    Ptr<ResourceConcreteLocation> found;
    if (HasSets()) LocateInSetsWhere(name, accept, found);
    if (!found && HasResource(name) && accept(this)) found = this;
    return found;
}

bool ResourceConcreteLocation::GetResourceNames(Set<String>& names, const StringMask* mask) {
    CriticalSectionGuard guard(&sResourceLocationCriticalSection);
    Set<Symbol> own;
    GetResources(own, mask);
    for (const Symbol& symbol : own) names.insert(GetResourceName(symbol));
    return true;
}

bool ResourceConcreteLocation::GetResources(Map<Symbol, Ptr<ResourceConcreteLocation>>& holders,
                                            const StringMask* mask) {
    CriticalSectionGuard guard(&sResourceLocationCriticalSection);
    ResourceLogicalLocation::GetResources(holders, mask);
    Set<Symbol> own;
    GetResources(own, mask);
    for (const Symbol& symbol : own) holders.emplace(symbol, Ptr<ResourceConcreteLocation>(this));
    return true;
}

bool ResourceConcreteLocation::GetResources(Map<Symbol, ResourceAddress>& addresses, const StringMask* mask) {
    CriticalSectionGuard guard(&sResourceLocationCriticalSection);
    ResourceLogicalLocation::GetResources(addresses, mask);
    Set<Symbol> own;
    GetResources(own, mask);
    if (own.empty()) return true;
    ResourceAddress self = GetResourceAddress();
    for (const Symbol& symbol : own)
        if (addresses.find(symbol) == addresses.end()) addresses.emplace(symbol, self.CreateChildAddress(symbol));
    return true;
}

bool ResourceConcreteLocation::Rename(const Symbol&, const String&) {
    return false;
}

void ResourceConcreteLocation::SetCachingMode(DataStreamCacheMode) {}

bool ResourceConcreteLocation::IsCaching() {
    return false;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::Find(const Symbol& name) {
    CriticalSectionGuard guard(&sResourceLocationCriticalSection);
    for (RegistryList& registry : sRegistry)
        for (ResourceConcreteLocation* at = registry.mpHead; at; at = at->mpNextRegistered)
            if (at->GetName() == name) return Ptr<ResourceConcreteLocation>(at);
    return nullptr;
}

Ptr<ResourceConcreteLocation> ResourceConcreteLocation::FindLocationByResourceAddress(const ResourceAddress& address) {
    CriticalSectionGuard guard(&sResourceLocationCriticalSection);
    for (ResourceConcreteLocation* at = sRegistry[1].mpHead; at; at = at->mpNextRegistered)
        if (at->GetResourceAddress() == address) return Ptr<ResourceConcreteLocation>(at);
    return nullptr;
}

void ResourceConcreteLocation::GetLocations(Set<Symbol>& names) {
    CriticalSectionGuard guard(&sResourceLocationCriticalSection);
    for (RegistryList& registry : sRegistry)
        for (ResourceConcreteLocation* at = registry.mpHead; at; at = at->mpNextRegistered) names.insert(at->GetName());
}

Ptr<DataStream> ResourceConcreteLocation::Create(const String& name, ResourceAccessType access) {
    Ptr<DataStream> stream = InternalCreate(name, access);
    if (stream) RefreshHandlesOf(name);
    return stream;
}

Ptr<DataStream> ResourceConcreteLocation::OpenNamed(const String& name, ResourceAccessType access,
                                                    ResourceOpenType openType) {
    if (ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(this))
        return folder->OpenResourceNamed(name, access, openType);
    return MayTakeName(name) ? Open(Symbol(name), access, openType) : Ptr<DataStream>();
}

bool ResourceConcreteLocation::DeleteNamed(const String& name) {
    if (ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(this))
        return folder->DeleteResourceNamed(name);
    return MayTakeName(name) && Delete(Symbol(name));
}

void ResourceConcreteLocation::RefreshHandlesOf(const String& name) {
    // A handle made for the name before the resource existed finds it here from now on.
    if (HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton) {
        const HandleBase cached =
            cache->FindCachedObject(GetResourceAddress().CreateChildAddress(Symbol(name.c_str())));
        if (!cached.IsNotFound())
            if (HandleObjectInfo* info = cached.GetHandleObjectInfo()) info->RefreshLocation();
    }
}

namespace {

// The one table of the engine's own files of the user's folders, which a name from outside (a script's, a
// server's, a manifest's) never reaches. Whole names are matched by their symbol, so a name made to share one's
// symbol is one of them too; the families (what the event log and cloud synchronization make, many files of
// one pattern) by their text, letters compared without case, as the folders' lookups compare them.
struct EngineFile {
    const char* mpName;
    Symbol mSymbol;
    uint32_t mKind;
};
constexpr EngineFile Own(const char* name, uint32_t kind) {
    return EngineFile{name, Symbol(name), kind};
}
constexpr EngineFile kEngineFiles[] = {Own("prefs.prop", EngineFileWriter::kPreferences),
                                       Own("vhcd.prop", EngineFileWriter::kCredentials),
                                       Own("vhcd.prop.bad", EngineFileWriter::kCredentials),
                                       Own("elfdl.prop", EngineFileWriter::kDeleteList)};
struct EngineFamily {
    std::string_view mAffix;
    uint32_t mKind;
};
// Event storage and its pages, the cloud locations' stored manifests.
constexpr EngineFamily kEngineFileSuffixes[] = {{".estore", EngineFileWriter::kEventStorage},
                                                {".epage", EngineFileWriter::kEventStorage},
                                                {".mft", EngineFileWriter::kCloud}};
// The cloud file manager's deletion markers.
constexpr EngineFamily kEngineFilePrefixes[] = {
    {ResourceConcreteLocation::kCloudDeletingMarkerPrefix, EngineFileWriter::kCloud}};

bool SameLettersAt(std::string_view name, size_t at, std::string_view affix) {
    return strncasecmp(name.data() + at, affix.data(), affix.size()) == 0;
}

// The family of a text (nothing is allocated: a folder asks it on every lookup). The families are judged on
// the text a folder would find, which ends at a NUL, as the symbol does.
uint32_t EngineFamilyKind(std::string_view text) {
    const std::string_view name = text.substr(0, text.find('\0'));
    for (const EngineFamily& suffix : kEngineFileSuffixes)
        if (name.size() >= suffix.mAffix.size() && SameLettersAt(name, name.size() - suffix.mAffix.size(), suffix.mAffix))
            return suffix.mKind;
    for (const EngineFamily& prefix : kEngineFilePrefixes)
        if (name.size() >= prefix.mAffix.size() && SameLettersAt(name, 0, prefix.mAffix)) return prefix.mKind;
    return 0;
}

uint32_t EngineFileKind(const char* text, size_t length) {
    const Symbol symbol(String(text, static_cast<String::size_type>(length)));
    const uint32_t whole = ResourceConcreteLocation::EngineFileKindOfSymbol(symbol);
    return whole != 0 ? whole : EngineFamilyKind(std::string_view(text, length));
}

// The kinds the calling thread's live engine writers hold.
constinit thread_local uint32_t tEngineWriterKinds = 0;

}  // namespace

EngineFileWriter::EngineFileWriter(uint32_t kinds) : mOuter(tEngineWriterKinds) {
    tEngineWriterKinds |= kinds;
}

EngineFileWriter::~EngineFileWriter() {
    tEngineWriterKinds = mOuter;
}

uint32_t EngineFileWriter::Held() {
    return tEngineWriterKinds;
}

uint32_t EngineFileWriter::Exchange(uint32_t kinds) {
    const uint32_t held = tEngineWriterKinds;
    tEngineWriterKinds = kinds;
    return held;
}

bool EngineFileWriter::MayWrite(const String& file) {
    const uint32_t kind = ResourceConcreteLocation::EngineFileKindOf(file);
    return kind == 0 || (kind & tEngineWriterKinds) != 0;
}

namespace {
constinit thread_local uint32_t tEngineReaderKinds = 0;

struct DeclaredType {
    std::atomic<const MetaClassDescription*> mpType{nullptr};
    std::atomic<uint32_t> mKinds{0};
};
DeclaredType sDeclaredTypes[8];
}  // namespace

EngineFileReader::EngineFileReader(uint32_t kinds) : mOuter(tEngineReaderKinds) {
    tEngineReaderKinds |= kinds;
}

EngineFileReader::~EngineFileReader() {
    tEngineReaderKinds = mOuter;
}

uint32_t EngineFileReader::Held() {
    return tEngineReaderKinds | tEngineWriterKinds;
}

bool EngineFileReader::MayRead(const String& file) {
    const uint32_t kind = ResourceConcreteLocation::EngineFileKindOf(file);
    return kind == 0 || (kind & Held()) != 0;
}

bool EngineFileReader::MayReadListed(const Symbol& symbol, const String& file) {
    const uint32_t held = Held();
    if (held == EngineFileWriter::kAll) return true;
    uint32_t kind = ResourceConcreteLocation::EngineFileKindOfSymbol(symbol);
    if (kind == 0) kind = EngineFamilyKind(std::string_view(file.data(), file.size()));
    return kind == 0 || (kind & held) != 0;
}

void EngineFileReader::DeclareType(const MetaClassDescription* type, uint32_t kinds) {
    if (type == nullptr) return;
    for (DeclaredType& declared : sDeclaredTypes) {
        const MetaClassDescription* expected = nullptr;
        if (declared.mpType.compare_exchange_strong(expected, type) || expected == type) {
            declared.mKinds.fetch_or(kinds);
            return;
        }
    }
}

uint32_t EngineFileReader::KindsOfType(const MetaClassDescription* type) {
    if (type == nullptr) return 0;
    for (const DeclaredType& declared : sDeclaredTypes) {
        const MetaClassDescription* at = declared.mpType.load();
        if (at == nullptr) return 0;
        if (at == type) return declared.mKinds.load();
    }
    return 0;
}

uint32_t ResourceConcreteLocation::EngineFileKindOf(const String& file) {
    return EngineFileKind(file.data(), file.size());
}

uint32_t ResourceConcreteLocation::EngineFileKindOfSymbol(const Symbol& symbol) {
    for (const EngineFile& own : kEngineFiles)
        if (own.mSymbol == symbol) return own.mKind;
    return 0;
}

bool ResourceConcreteLocation::IsEngineFileSymbol(const Symbol& symbol) {
    for (const EngineFile& own : kEngineFiles)
        if (own.mSymbol == symbol) return true;
    return false;
}

bool ResourceConcreteLocation::IsEngineFileName(const char* text, size_t length) {
    return EngineFileKind(text, length) != 0;
}

bool ResourceConcreteLocation::IsEngineFileName(const String& name) {
    return IsEngineFileName(name.c_str(), name.size());
}

bool ResourceConcreteLocation::IsCredentialStoreSymbol(const Symbol& symbol) {
    static constexpr Symbol kStore("vhcd.prop"), kKeptAside("vhcd.prop.bad");
    return symbol == kStore || symbol == kKeptAside;
}

bool ResourceConcreteLocation::IsEngineFileTwin(const String& name) {
    const Symbol symbol(name);
    for (const EngineFile& own : kEngineFiles)
        if (own.mSymbol == symbol) return !name.IsEquivalentTo(own.mpName);
    return false;
}

bool ResourceConcreteLocation::MayTakeNameHeldAs(const String& name, const String& held) {
    if (IsEngineFileTwin(name)) return false;
    return held.empty() || name.IsEquivalentTo(held);
}

bool ResourceConcreteLocation::MayTakeName(const String& name) {
    return MayTakeNameHeldAs(name, GetResourceName(Symbol(name)));
}

bool ResourceLocationUtil::WriteResource(const Ptr<ResourceConcreteLocation>& location, const String& name,
                                         DataStream& source, uint64_t size) {
    if (!location || name.empty()) return false;
    // The name's own file or a new one, never the file of another text that shares its symbol.
    if (!location->MayTakeName(name)) return false;
    const Symbol symbol(name);
    if (ResourceDirectory* folder = ResourceConcreteLocation_Directory::FolderOf(location.get())) {
        const bool existed = folder->HasResource(symbol, nullptr);
        if (!folder->ReplaceResource(name, source, size)) return false;
        if (!existed) location->RefreshHandlesOf(name);
        return true;
    }
    Ptr<DataStream> to = location->HasResource(symbol)
                             ? location->Open(symbol, eResourceAccess_Write, eResourceOpen_CreateOrEmpty)
                             : location->Create(name, eResourceAccess_Write);
    if (!to) return false;
    DataStreamCopyOp op;
    op.mpDestStream = to;
    op.mSize = size;
    op.mbFinal = true;
    return source.Copy(op) && op.mCopiedBytes == size;
}

int ResourceLocationUtil::CopyAllResources(const Ptr<ResourceConcreteLocation>& destination,
                                           const Ptr<ResourceConcreteLocation>& source, bool removeOthers) {
    if (!destination || !source) return 0;
    Set<String> names;
    source->GetResourceNames(names, nullptr);
    Set<Symbol> before;
    destination->GetResources(before, nullptr);
    // Ascending byte order, whatever order the set keeps.
    std::vector<String> ordered(names.begin(), names.end());
    std::sort(ordered.begin(), ordered.end(),
              [](const String& a, const String& b) { return std::string_view(a) < std::string_view(b); });
    int copied = 0;
    for (const String& name : ordered) {
        const Symbol symbol(name);
        // A resource the source holds is never one of the others, whether or not its copy succeeds: a
        // failed copy leaves the destination's own version as it was.
        before.erase(symbol);
        Ptr<DataStream> from = source->Open(symbol, eResourceAccess_Read, eResourceOpen_Existing);
        if (!from) continue;
        if (WriteResource(destination, name, *from, from->GetSize())) ++copied;
    }
    if (removeOthers)
        for (const Symbol& symbol : before) destination->Delete(symbol);
    return copied;
}
