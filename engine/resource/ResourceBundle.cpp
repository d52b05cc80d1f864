#include "resource/ResourceBundle.h"

#include <cstring>
#include <vector>

#include "containers/Set.h"
#include "foundation/text/StringUtils.h"
#include "reflection/Console.h"
#include "reflection/MetaClassDescription.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceConcreteLocation_Bundle.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"
#include "stream/DataStreamContainer.h"

ResourceBundle* ResourceBundle::smpFirst = nullptr;
ResourceBundle* ResourceBundle::smpLast = nullptr;
int32_t ResourceBundle::smCount = 0;

namespace {

// Numbers the bundles that enter the cache without a location, so their names never repeat (an object's
// address can be reused by a later bundle).
uint64_t sAnonymousBundleNumber = 0;

const Symbol& MetadataSaveName() {
    static const Symbol name("metadata_save.prop");
    return name;
}
const Symbol& MetadataSlotName() {
    static const Symbol name("metadata_slot.prop");
    return name;
}

void CopyShortName(char (&target)[16], const String& name) {
    std::memset(target, 0, sizeof target);
    if (!name.empty()) StringUtils::Copy(target, name.c_str(), static_cast<int>(sizeof target));
    target[15] = '\0';
}

const MetaClassDescription* BundleType() {
    return MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
}

// The nested bundle an entry holds, when its object is loaded.
ResourceBundle* NestedBundle(const ResourceBundle::ResourceInfo& entry) {
    if (entry.mpResourceDescription != BundleType()) return nullptr;
    HandleObjectInfo* info = entry.mhResource.GetHandleObjectInfo();
    if (info == nullptr || entry.mhResource.IsNotFound()) return nullptr;
    return static_cast<ResourceBundle*>(info->mpObject.load(std::memory_order_acquire));
}

// The context of the reader of the older stored form: the bundle and the element the next "mResName" and
// "mDescSymbol" belong to.
struct OldFormContext {
    ResourceBundle* mpBundle;
    int mElement;
};

bool HandleOldFormMember(MetaStream* stream, SerializedVersionInfo::MemberDesc* member, void* userData) {
    auto* context = static_cast<OldFormContext*>(userData);
    ResourceBundle* bundle = context->mpBundle;
    if (bundle->mVersion != 0 || member == nullptr) return false;
    if (member->mName == "mResourceInfo") {
        const MetaClassDescription* arrayType =
            MetaClassDescription_Typed<DCArray<ResourceBundle::ResourceInfo>>::GetMetaClassDescription();
        context->mElement = 0;
        PerformMetaOperation(&bundle->mResourceInfo, arrayType, nullptr, eMetaOpSerializeAsync,
                             &Meta::MetaOperation_SerializeAsync, stream);
        return true;
    }
    if (member->mName == "mResName") {
        Symbol name;
        stream->serialize_Symbol(name);
        if (context->mElement < bundle->mResourceInfo.GetSize())
            bundle->mResourceInfo[context->mElement].mResNameSymbol = name;
        return true;
    }
    if (member->mName == "mDescSymbol") {
        Symbol typeSymbol;
        stream->serialize_Symbol(typeSymbol);
        if (context->mElement < bundle->mResourceInfo.GetSize()) {
            bundle->mResourceInfo[context->mElement].mpResourceDescription =
                typeSymbol.mCrc64 != 0 ? MetaClassDescription::FindMetaClassDescription(typeSymbol) : nullptr;
            ++context->mElement;
        }
        return true;
    }
    return false;
}

MetaOpResult GenericSerializeWithOldForm(ResourceBundle* bundle, const MetaClassDescription* type,
                                         MetaStream* stream) {
    OldFormContext context{bundle, 0};
    stream->PushMissingMemberCallback(&HandleOldFormMember, &context);
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(bundle, type, nullptr, stream);
    stream->PopMissingMemberCallback();
    return result;
}

uint64_t TypeSymbolOf(const MetaClassDescription* type) {
    if (type == nullptr) return 0;
    Symbol symbol;
    type->GetDescriptionSymbol(symbol);
    return symbol.mCrc64;
}

// Copies `size` bytes at `offset` of `source` into the stream's current section unchanged.
bool CopyStoredBytes(DataStream* source, uint64_t offset, uint32_t size, MetaStream* stream) {
    if (source == nullptr || size == 0) return false;
    DCArray<char> buffer;
    if (!buffer.SetSize(static_cast<int>(size))) return false;
    DataStreamOp op;
    op.mpBuffer = buffer.GetData();
    op.mSize = size;
    op.mPosition = offset;
    if (!source->Read(op) || op.mProcessedBytes != size) return false;
    return stream->WriteData(buffer.GetData(), size) == size;
}

}  // namespace

// Life cycle
// --------------------------------------------------------------------------------------------------

ResourceBundle::ResourceBundle() {
    Link();
}

ResourceBundle::ResourceBundle(const ResourceBundle& other)
    : mVersion(other.mVersion),
      mName(other.mName),
      mpBundleLocation(other.mpBundleLocation),
      mResourceInfo(other.mResourceInfo),
      mpResourceStream(other.mpResourceStream),
      mpSaveSourceStream(other.mpSaveSourceStream),
      mpHandleObjectInfo(other.mpHandleObjectInfo) {
    AssignAsyncHandle(other.mAsyncHandle._Get());
    Link();
}

ResourceBundle::~ResourceBundle() {
    WaitForAsyncOperation();
    for (int i = 0; i < mResourceInfo.GetSize(); ++i) _DestroyResource(mResourceInfo[i]);
    Unlink();
}

void ResourceBundle::Link() {
    mpPrev = smpLast;
    mpNext = nullptr;
    if (smpLast != nullptr)
        smpLast->mpNext = this;
    else
        smpFirst = this;
    smpLast = this;
    ++smCount;
}

void ResourceBundle::Unlink() {
    if (mpPrev != nullptr)
        mpPrev->mpNext = mpNext;
    else
        smpFirst = mpNext;
    if (mpNext != nullptr)
        mpNext->mpPrev = mpPrev;
    else
        smpLast = mpPrev;
    mpPrev = mpNext = nullptr;
    --smCount;
}

ResourceAddress ResourceBundle::ChildAddress(const Symbol& name) const {
    if (!mpBundleLocation) return ResourceAddress();
    return mpBundleLocation->GetResourceAddress().CreateChildAddress(name);
}

// Entries -------------------------------------------------------------------------------------------------

ResourceBundle::ResourceInfo* ResourceBundle::_GetResourceInfoByName(const Symbol& name) {
    for (int i = 0; i < mResourceInfo.GetSize(); ++i)
        if (mResourceInfo[i].mResNameSymbol == name) return &mResourceInfo[i];
    return nullptr;
}

HandleBase ResourceBundle::_GetResourceHandle(ResourceInfo& entry) {
    if (entry.mhResource.IsEmpty() && mpBundleLocation && HandleObjectInfoCache::smSingleton != nullptr) {
        entry.mhResource = HandleObjectInfoCache::smSingleton->RetrieveObject(
            ChildAddress(entry.mResNameSymbol), entry.mpResourceDescription);
        HandleObjectInfo* info = entry.mhResource.GetHandleObjectInfo();
        if (info != nullptr && !entry.mhResource.IsNotFound() &&
            (entry.mResNameSymbol == MetadataSaveName() || entry.mResNameSymbol == MetadataSlotName()))
            info->AttemptKeepLoaded(true);
    }
    return entry.mhResource;
}

void ResourceBundle::_DestroyResource(ResourceInfo& entry) {
    if (entry.mKind != eResourceInfo_External) {
        HandleObjectInfo* info =
            entry.mhResource.IsNotFound() ? nullptr : entry.mhResource.GetHandleObjectInfo();
        if (info != nullptr) {
            if (entry.mKind == eResourceInfo_Created) info->LockAsNotUnloadable(false);
            if (ResourceBundle* nested = NestedBundle(entry)) nested->_ReleaseResourceStream();
            const uint32_t blocking = 0x1u | 0x4u | 0x10000u;
            if (!info->HasFlags(blocking) && info->mLockCount.load() <= 0 &&
                info->mpObject.load() != nullptr &&
                info->mLockFrame != HandleObjectInfo::smCurrentLockFrame.load())
                info->Unload();
        }
    }
    entry.Clear();
}

HandleBase ResourceBundle::CreateResource(const String& name, const MetaClassDescription* type) {
    if (!mpBundleLocation || type == nullptr || HandleObjectInfoCache::smSingleton == nullptr)
        return HandleBase();
    const Symbol symbol(name);
    if (ResourceInfo* existing = _GetResourceInfoByName(symbol)) return _GetResourceHandle(*existing);
    void* object = type->New();
    if (object == nullptr) return HandleBase();
    PerformMetaOperation(object, type, nullptr, eMetaOpSetObjectName, &Meta::MetaOperation_SetObjectName,
                         const_cast<String*>(&name));
    ResourceInfo* entry = mResourceInfo.Push_Back();
    if (entry == nullptr) {
        type->Delete(object);
        return HandleBase();
    }
    entry->mKind = eResourceInfo_Created;
    entry->mResNameSymbol = symbol;
    entry->mpResourceDescription = type;
    CopyShortName(entry->mShortName, name);

    HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton;
    const ResourceAddress address = ChildAddress(symbol);
    HandleBase handle = cache->FindCachedObject(address);
    if (handle.IsEmpty() || handle.IsNotFound()) {
        handle = cache->AddCachedObject(address, object, type);
    } else {
        HandleObjectInfo* info = handle.GetHandleObjectInfo();
        if (info->mpObject.load() != nullptr) info->Unload();
        info->ResetLoadStatus();
        info->SetHandleObjectPointer(object);
    }
    entry->mhResource = handle;
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo(); info != nullptr && !handle.IsNotFound())
        info->LockAsNotUnloadable(true);
    return _GetResourceHandle(*entry);
}

void ResourceBundle::AddExternalResource(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    ResourceInfo* entry = _GetResourceInfoByName(name);
    if (entry != nullptr)
        _DestroyResource(*entry);
    else
        entry = mResourceInfo.Push_Back();
    if (entry == nullptr) return;
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    entry->mKind = eResourceInfo_External;
    entry->mResNameSymbol = name;
    entry->mpResourceDescription = info != nullptr ? info->mpClassDescription : nullptr;
    entry->mhResource = handle;
    Ptr<ResourceConcreteLocation> location = info != nullptr ? info->GetLocation() : nullptr;
    CopyShortName(entry->mShortName, location ? location->GetResourceName(name) : String());
}

void ResourceBundle::AddOtherBundleInternalResource(const HandleBase& handle) {
    const Symbol name = handle.GetObjectName();
    if (ResourceInfo* existing = _GetResourceInfoByName(name)) {
        existing->mKind = eResourceInfo_OtherBundle;
        return;
    }
    ResourceInfo* entry = mResourceInfo.Push_Back();
    if (entry == nullptr) return;
    HandleObjectInfo* info = handle.GetHandleObjectInfo();
    entry->mKind = eResourceInfo_OtherBundle;
    entry->mResNameSymbol = name;
    entry->mpResourceDescription = info != nullptr ? info->mpClassDescription : nullptr;
    Ptr<ResourceConcreteLocation> location = info != nullptr ? info->GetLocation() : nullptr;
    CopyShortName(entry->mShortName, location ? location->GetResourceName(name) : String());
}

bool ResourceBundle::RemoveResource(const Symbol& name) {
    bool removed = false;
    for (int i = 0; i < mResourceInfo.GetSize();) {
        if (mResourceInfo[i].mResNameSymbol != name) {
            ++i;
            continue;
        }
        _DestroyResource(mResourceInfo[i]);
        const int last = mResourceInfo.GetSize() - 1;
        if (i != last) mResourceInfo[i] = mResourceInfo[last];
        mResourceInfo.SetSize(last);
        removed = true;
    }
    return removed;
}

int ResourceBundle::RemoveResources(const Set<Symbol>& names) {
    int removed = 0;
    for (int i = 0; i < mResourceInfo.GetSize();) {
        if (names.count(mResourceInfo[i].mResNameSymbol) == 0) {
            ++i;
            continue;
        }
        _DestroyResource(mResourceInfo[i]);
        const int last = mResourceInfo.GetSize() - 1;
        if (i != last) mResourceInfo[i] = mResourceInfo[last];
        mResourceInfo.SetSize(last);
        ++removed;
    }
    return removed;
}

HandleBase ResourceBundle::GetResource(const Symbol& name) {
    ResourceInfo* entry = _GetResourceInfoByName(name);
    if (entry == nullptr) return HandleBase::kNotFound;
    return _GetResourceHandle(*entry);
}

void ResourceBundle::GetResources(Set<Symbol>& names, const MetaClassDescription* type) const {
    for (int i = 0; i < mResourceInfo.GetSize(); ++i)
        if (type == nullptr || mResourceInfo[i].mpResourceDescription == type)
            names.insert(mResourceInfo[i].mResNameSymbol);
}

String ResourceBundle::GetResourceName(const Symbol& name) const {
    for (int i = 0; i < mResourceInfo.GetSize(); ++i)
        if (mResourceInfo[i].mResNameSymbol == name) {
            const char* text = mResourceInfo[i].mShortName;
            return String(text, strnlen(text, sizeof mResourceInfo[i].mShortName));
        }
    return String();
}

const MetaClassDescription* ResourceBundle::GetResourceDescription(const Symbol& name) const {
    for (int i = 0; i < mResourceInfo.GetSize(); ++i)
        if (mResourceInfo[i].mResNameSymbol == name) return mResourceInfo[i].mpResourceDescription;
    return nullptr;
}

Ptr<DataStream> ResourceBundle::OpenResourceStream(const Symbol& name) {
    ResourceInfo* entry = _GetResourceInfoByName(name);
    if (entry == nullptr || entry->mKind != eResourceInfo_Internal || !mpResourceStream) return nullptr;
    DataStreamCloneOp op;
    op.mAddress = mpResourceStream->GetResourceAddress()
                      .CreateContainerAddress(ResourceAddress::kBundle)
                      .CreateChildAddress(name);
    op.mOffset = entry->mStreamOffset;
    op.mSize = entry->mStreamSize;
    if (op.mSize == 0) return nullptr;
    return mpResourceStream->Clone(op);
}

// Stream hand-over
// -------------------------------------------------------------------------------------------

bool ResourceBundle::_AcquireResourceStream(MetaStream& stream) {
    if (!stream.BeginAsyncSection()) return false;
    const uint64_t size = stream.GetSize();
    stream.SetPos(0);
    mpResourceStream = size > 0 ? stream.ReadDataStream(size) : nullptr;
    for (int i = 0; i < mResourceInfo.GetSize(); ++i) {
        ResourceBundle* nested = NestedBundle(mResourceInfo[i]);
        if (nested == nullptr || mResourceInfo[i].mStreamSize == 0) continue;
        stream.SetPos(mResourceInfo[i].mStreamOffset);
        if (stream.BeginSubStream()) {
            nested->_AcquireResourceStream(stream);
            stream.EndSubStream();
        }
    }
    stream.EndAsyncSection();
    return true;
}

bool ResourceBundle::_AcquireResourceStream(const Ptr<DataStream>& source) {
    MetaStream stream;
    if (!source || !stream.Attach(source, eMetaStream_Read, MetaStreamParams())) return false;
    const bool acquired = _AcquireResourceStream(stream);
    stream.Close();
    return acquired;
}

void ResourceBundle::_ReleaseResourceStream() {
    mpResourceStream = nullptr;
    for (int i = 0; i < mResourceInfo.GetSize(); ++i)
        if (ResourceBundle* nested = NestedBundle(mResourceInfo[i])) nested->_ReleaseResourceStream();
}

void ResourceBundle::ReleaseResourceStreams() {
    for (ResourceBundle* bundle = smpFirst; bundle != nullptr; bundle = bundle->mpNext) {
        bundle->WaitForAsyncOperation();
        bundle->_ReleaseResourceStream();
    }
}

void ResourceBundle::AcquireResourceStreams() {
    for (ResourceBundle* bundle = smpFirst; bundle != nullptr; bundle = bundle->mpNext) {
        HandleObjectInfo* info = bundle->mpHandleObjectInfo;
        if (info == nullptr) continue;
        Ptr<ResourceConcreteLocation> location = info->GetLocation();
        if (!location) continue;
        Ptr<DataStream> stream =
            location->Open(info->mObjectName, eResourceAccess_Read, eResourceOpen_Existing);
        if (stream) bundle->_AcquireResourceStream(stream);
    }
}

// Serialization --------------------------------------------------------------------------------------------

MetaOpResult ResourceBundle::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription*, void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (bundle == nullptr || stream == nullptr) return eMetaOpResultFailure;

    if (stream->IsWrite()) {
        bundle->mVersion = 1;
        if (!stream->BeginAsyncSection()) return eMetaOpResultFailure;
        // The entries change only once everything was written: a failed write leaves the table describing
        // the stream the bundle still reads from.
        struct Outcome {
            uint32_t mOffset = 0;
            uint32_t mSize = 0;
            bool mbPromote = false;  // becomes Internal (the bytes now stand for the entry's object)
        };
        std::vector<Outcome> outcomes(static_cast<size_t>(bundle->mResourceInfo.GetSize()));
        bool written = true;
        for (int i = 0; i < bundle->mResourceInfo.GetSize() && written; ++i) {
            ResourceInfo& entry = bundle->mResourceInfo[i];
            Outcome& outcome = outcomes[static_cast<size_t>(i)];
            const uint64_t start = stream->GetPos();
            if (start > UINT32_MAX) {
                written = false;
                break;
            }
            if (entry.mKind == eResourceInfo_OtherBundle) {
                ResourceBundle* source = smpOtherBundleSource;
                ResourceInfo* from =
                    source != nullptr ? source->_GetResourceInfoByName(entry.mResNameSymbol) : nullptr;
                // An entry whose bytes cannot be carried over fails the save: stored empty it would still be
                // listed (a saved game would name a set it cannot restore), and the previous file is kept.
                if (from == nullptr || from->mStreamSize == 0 || !source->mpResourceStream) {
                    Console_Printf("cannot save bundle %s: entry %s is carried over from a bundle that %s\n",
                                   bundle->mName.c_str(), entry.mResNameSymbol.CRCAsCstr(),
                                   source == nullptr ? "is not there"
                                   : from == nullptr ? "does not hold it"
                                                     : "has no stored bytes of it");
                    written = false;
                    break;
                }
                if (!CopyStoredBytes(source->mpResourceStream.get(), from->mStreamOffset, from->mStreamSize,
                                     stream))
                    written = false;
                outcome.mbPromote = bundle->mpBundleLocation != nullptr;
            } else {
                HandleObjectInfo* info =
                    entry.mhResource.IsNotFound() ? nullptr : entry.mhResource.GetHandleObjectInfo();
                void* object = info != nullptr ? info->mpObject.load(std::memory_order_acquire) : nullptr;
                if (object == nullptr && entry.mKind == eResourceInfo_External && info != nullptr) {
                    info->EnsureIsLoaded();
                    object = info->mpObject.load(std::memory_order_acquire);
                }
                const MetaClassDescription* entryType =
                    entry.mpResourceDescription != nullptr
                        ? entry.mpResourceDescription
                        : (info != nullptr ? info->mpClassDescription : nullptr);
                if (object != nullptr && entryType != nullptr) {
                    stream->BeginSubStream();
                    const MetaOpResult nested =
                        PerformMetaOperation(object, entryType, nullptr, eMetaOpSerializeAsync,
                                             &Meta::MetaOperation_SerializeAsync, stream);
                    stream->EndSubStream();
                    if (nested != eMetaOpResultSuccess) written = false;
                    outcome.mbPromote = bundle->mpBundleLocation != nullptr;
                } else if (entry.mStreamSize != 0 && bundle->mpResourceStream) {
                    // An unloaded stored resource is carried over as it was.
                    if (!CopyStoredBytes(bundle->mpResourceStream.get(), entry.mStreamOffset,
                                         entry.mStreamSize, stream))
                        written = false;
                }
            }
            const uint64_t end = stream->GetPos();
            if (end - start > UINT32_MAX) written = false;
            outcome.mOffset = static_cast<uint32_t>(start);
            outcome.mSize = static_cast<uint32_t>(end - start);
        }
        stream->EndAsyncSection();
        if (!written) return eMetaOpResultFailure;

        const MetaOpResult generic = GenericSerializeWithOldForm(bundle, type, stream);
        if (generic != eMetaOpResultSuccess) return generic;
        int32_t count = bundle->mResourceInfo.GetSize();
        stream->serialize_int32(count);
        for (int i = 0; i < count; ++i) {
            ResourceInfo& entry = bundle->mResourceInfo[i];
            const Outcome& outcome = outcomes[static_cast<size_t>(i)];
            entry.mStreamOffset = outcome.mOffset;
            entry.mStreamSize = outcome.mSize;
            if (outcome.mbPromote) {
                if (entry.mKind == eResourceInfo_External || entry.mKind == eResourceInfo_OtherBundle) {
                    // The entry now denotes the copy inside this bundle.
                    entry.mhResource.Clear();
                    bundle->_GetResourceHandle(entry);
                } else if (entry.mKind == eResourceInfo_Created) {
                    HandleObjectInfo* info =
                        entry.mhResource.IsNotFound() ? nullptr : entry.mhResource.GetHandleObjectInfo();
                    if (info != nullptr) info->LockAsNotUnloadable(false);
                }
                entry.mKind = eResourceInfo_Internal;
            }
            unsigned offset = entry.mStreamOffset;
            unsigned size = entry.mStreamSize;
            unsigned long long name = entry.mResNameSymbol.mCrc64;
            unsigned long long typeSymbol = TypeSymbolOf(entry.mpResourceDescription);
            stream->serialize_uint32(offset);
            stream->serialize_uint32(size);
            stream->serialize_bytes(entry.mShortName, sizeof entry.mShortName);
            stream->serialize_uint64(name);
            stream->serialize_uint64(typeSymbol);
        }
        return eMetaOpResultSuccess;
    }

    // Reading.
    for (int i = 0; i < bundle->mResourceInfo.GetSize(); ++i)
        bundle->_DestroyResource(bundle->mResourceInfo[i]);
    bundle->mResourceInfo.SetSize(0);
    bundle->mVersion = 0;
    const MetaOpResult generic = GenericSerializeWithOldForm(bundle, type, stream);
    if (generic != eMetaOpResultSuccess) return generic;
    if (bundle->mVersion < 0) return eMetaOpResultFailure;
    if (bundle->mVersion > 0) {
        int32_t count = 0;
        if (stream->GetBytesLeftToRead() < 4) return eMetaOpResultFailure;
        stream->serialize_int32(count);
        // The stored count must fit the bytes that follow before anything is allocated.
        if (count < 0 || static_cast<uint64_t>(count) * kStoredEntrySize > stream->GetBytesLeftToRead())
            return eMetaOpResultFailure;
        if (!bundle->mResourceInfo.SetSize(count)) return eMetaOpResultOutOfMemory;
        for (int i = 0; i < count; ++i) {
            ResourceInfo& entry = bundle->mResourceInfo[i];
            entry.Clear();
            unsigned offset = 0, size = 0;
            unsigned long long name = 0, typeSymbol = 0;
            stream->serialize_uint32(offset);
            stream->serialize_uint32(size);
            stream->serialize_bytes(entry.mShortName, sizeof entry.mShortName);
            stream->serialize_uint64(name);
            stream->serialize_uint64(typeSymbol);
            entry.mShortName[15] = '\0';
            entry.mStreamOffset = offset;
            entry.mStreamSize = size;
            entry.mResNameSymbol = Symbol(name);
            entry.mpResourceDescription =
                typeSymbol != 0 ? MetaClassDescription::FindMetaClassDescription(typeSymbol) : nullptr;
        }
    }
    uint64_t sectionSize = 0;
    if (stream->BeginAsyncSection()) {
        sectionSize = stream->GetSize();
        bundle->mpResourceStream = sectionSize > 0 ? stream->ReadDataStream(sectionSize) : nullptr;
        stream->EndAsyncSection();
    }
    // Every entry's range must lie inside the stored bytes.
    for (int i = 0; i < bundle->mResourceInfo.GetSize(); ++i) {
        const ResourceInfo& entry = bundle->mResourceInfo[i];
        if (uint64_t(entry.mStreamOffset) + entry.mStreamSize > sectionSize) {
            bundle->mResourceInfo.SetSize(0);
            bundle->mpResourceStream = nullptr;
            return eMetaOpResultFailure;
        }
    }
    return eMetaOpResultSuccess;
}

MetaOpResult ResourceBundle::MetaOperation_AddToCache(void* obj, const MetaClassDescription* type,
                                                      const MetaMemberDescription* member, void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(obj);
    auto* info = static_cast<HandleObjectInfo*>(userData);
    const MetaOpResult generic = Meta::MetaOperation_AddToCache(obj, type, member, userData);
    if (generic != eMetaOpResultSuccess) return generic;
    if (bundle == nullptr || info == nullptr) return eMetaOpResultFailure;
    info->AttemptKeepLoaded(true);
    bundle->mpHandleObjectInfo = info;

    Ptr<ResourceConcreteLocation> location = info->GetLocation();
    Symbol locationName;
    if (location) {
        // The name the location lists; for a bundle whose file does not exist yet, the name it was given
        // before it entered the cache (a copy's destination name), else the name's symbol.
        const String listed = location->GetResourceName(info->mObjectName);
        if (!listed.empty())
            bundle->mName = listed;
        else if (bundle->mName.empty())
            bundle->mName = String(info->mObjectName.CRCAsCstr());
        locationName = location->GetName();
    } else {
        bundle->mName = String(static_cast<long>(++sAnonymousBundleNumber));
        locationName = Symbol("<Cache>/");
    }
    locationName.Concat(bundle->mName.c_str());
    locationName.Concat("/");

    Ptr<ResourceConcreteLocation> own = ResourceConcreteLocation::Find(locationName);
    if (!own)
        own = Ptr<ResourceConcreteLocation>(new ResourceConcreteLocation_Bundle(
            locationName, info->InternalGetObjectAddress(false).CreateResolvedAddress()));
    bundle->mpBundleLocation = own;
    for (int i = 0; i < bundle->mResourceInfo.GetSize(); ++i)
        bundle->mResourceInfo[i].mKind = eResourceInfo_Internal;
    return eMetaOpResultSuccess;
}

MetaOpResult ResourceBundle::MetaOperation_RemoveFromCache(void* obj, const MetaClassDescription* type,
                                                           const MetaMemberDescription* member,
                                                           void* userData) {
    auto* bundle = static_cast<ResourceBundle*>(obj);
    if (bundle != nullptr && bundle->mpHandleObjectInfo == userData) bundle->mpHandleObjectInfo = nullptr;
    return Meta::MetaOperation_RemoveFromCache(obj, type, member, userData);
}

MetaOpResult ResourceBundle::MetaOperation_Delete(void*, const MetaClassDescription*,
                                                  const MetaMemberDescription*, void* userData) {
    auto* info = static_cast<Meta::DeleteInfo*>(userData);
    if (info == nullptr || info->mpLocation == nullptr) return eMetaOpResultFailure;
    ResourceConcreteLocation* location = info->mpLocation;
    if (HandleObjectInfoCache* cache = HandleObjectInfoCache::smSingleton) {
        const ResourceAddress inside = location->GetResourceAddress()
                                           .CreateChildAddress(info->mName)
                                           .CreateContainerAddress(ResourceAddress::kBundle);
        struct Visit {
            ResourceAddress mLocation;
            static int Fn(HandleObjectInfo* record, void* data) {
                auto* visit = static_cast<Visit*>(data);
                if (record->GetLocationAddress() == visit->mLocation) {
                    if (record->mpObject.load() != nullptr) record->Unload();
                }
                return HandleObjectInfoCache::eVisitContinue;
            }
        } visit{inside};
        cache->VisitCachedObjects(&Visit::Fn, &visit);
    }
    if (info->mpInfo != nullptr) {
        if (auto* bundle = static_cast<ResourceBundle*>(info->mpInfo->mpObject.load()))
            bundle->WaitForAsyncOperation();
    }
    return location->Delete(info->mName) ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

MetaOpResult ResourceBundle::MetaOperation_SetObjectName(void*, const MetaClassDescription*,
                                                         const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult ResourceBundle::MetaOperation_PreloadDependantResources(void*, const MetaClassDescription*,
                                                                     const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

uint32_t ResourceBundle::GetCompressedSize(const Symbol& name) const {
    for (int i = 0; i < mResourceInfo.GetSize(); ++i) {
        const ResourceInfo& entry = mResourceInfo[i];
        if (entry.mResNameSymbol != name) continue;
        if (!mpResourceStream) return entry.mStreamSize;
        return static_cast<uint32_t>(
            DataStreamContainer::GetCompressedSize(mpResourceStream, entry.mStreamOffset, entry.mStreamSize));
    }
    return 0;
}
