#include "render/ZqEffectPreload.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "foundation/Metrics.h"
#include "foundation/memory/Ptr.h"
#include "foundation/threads/CriticalSection.h"
#include "render/RenderConfiguration.h"
#include "render/ZqEffectCache.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceDirectory.h"
#include "resource/UserFolderBudget.h"
#include "stream/DataSequentialStream.h"
#include "stream/DataStream.h"
#include "stream/LittleEndian.h"

namespace {

// A preload file larger than this is not read: at 20 bytes an entry it would list millions of programs.
constexpr uint64_t kMaxPreloadFileSize = 64ull << 20;

struct ZqEffectPreloadContext {
    CriticalSection mLock;
    std::vector<ZqEffectPreloadEntry> mEntries;  // guarded by mLock, as is mbDirty
    // The folder of the user location and the file name being recorded; the folder is null while not
    // recording.
    Ptr<ResourceDirectory> mpFolder;
    String mFileName;
    float mStartTime = 0.0f;
    bool mbStartTimeSet = false;
    bool mbRecordingEnabled = true;
    bool mbRecording = false;
    bool mbDirty = false;
};

ZqEffectPreloadContext* spEffectPreloadContext = nullptr;

void PreloadSubmitToCache(ZqEffectType type, const ZqEffectFeatures& features, float time,
                          ZqEffectQuality quality) {
    ZqEffectCache::Preload(type, features, time, quality);
}

ZqEffectFeatures PreloadFeaturesFromWords(uint32_t word0, uint32_t word1) {
    ZqEffectFeatures features;
    for (int f = 0; f < 32; ++f)
        if ((word0 >> f) & 1u) features.Set(ZqEffectFeature(f));
    for (int f = 32; f < eEffectFeature_Count; ++f)
        if ((word1 >> (f - 32)) & 1u) features.Set(ZqEffectFeature(f));
    return features;
}

// Writes the whole file to a temporary file beside the old one and renames it over it; false leaves the old
// file as it was.
bool PreloadWriteFile(ResourceDirectory& folder, const String& fileName, const std::vector<uint8_t>& bytes) {
    if (!UserFolderBudget::MayWrite(folder, fileName, bytes.size())) return false;
    String tempPath;
    Ptr<DataStream> stream = folder.CreateReplacement(fileName, tempPath);
    if (!stream) return false;
    DataSequentialStream out(stream, 0, nullptr);
    const bool written = out.WriteExactly(bytes.data(), uint32_t(bytes.size()));
    stream = nullptr;
    if (!written) {
        ResourceDirectory::DiscardReplacement(tempPath);
        return false;
    }
    return folder.CommitReplacement(tempPath, fileName);
}

}  // namespace

void ZqEffectPreload::Initialize() {
    if (spEffectPreloadContext) return;
    auto* context = new ZqEffectPreloadContext();
    InitializeCriticalSectionAndSpinCount(&context->mLock, 4000);
    spEffectPreloadContext = context;
}

void ZqEffectPreload::Shutdown() {
    ZqEffectPreloadContext* context = spEffectPreloadContext;
    if (!context) return;
    spEffectPreloadContext = nullptr;
    context->mpFolder = nullptr;
    DeleteCriticalSection(&context->mLock);
    delete context;
}

void ZqEffectPreload::SetRecordingEnabled(bool enabled) {
    if (spEffectPreloadContext) spEffectPreloadContext->mbRecordingEnabled = enabled;
}

bool ZqEffectPreload::IsBareFileName(const String& fileName) {
    const std::string_view text(fileName.data(), fileName.size());
    return !text.empty() && text.size() <= kMaxFileNameLength && text.find('/') == std::string_view::npos &&
           text.find('\\') == std::string_view::npos && text.find('\0') == std::string_view::npos &&
           text.find("..") == std::string_view::npos;
}

bool ZqEffectPreload::BeginRecording(const String& fileName) {
    ZqEffectPreloadContext* context = spEffectPreloadContext;
    if (!context || !context->mbRecordingEnabled) return false;
    if (context->mbRecording) return true;
    if (!IsBareFileName(fileName)) return false;
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ResourceDirectory* folder = user ? ResourceConcreteLocation_Directory::FolderOf(user.get()) : nullptr;
    if (!folder) return false;
    String name = fileName;
    name.SetExtension(kExtension);
    if (!ResourceDirectory::IsSafeResourceName(name)) return false;
    context->mpFolder = Ptr<ResourceDirectory>(folder);
    context->mFileName = name;
    context->mStartTime = 0.0f;
    context->mbStartTimeSet = false;
    context->mbRecording = true;
    {
        CriticalSectionGuard guard(&context->mLock);
        // Entries of earlier recordings are written again by the first update.
        context->mbDirty = !context->mEntries.empty();
    }
    return true;
}

void ZqEffectPreload::EndRecording() {
    ZqEffectPreloadContext* context = spEffectPreloadContext;
    if (!context) return;
    UpdateRecording();
    context->mpFolder = nullptr;
    context->mFileName = String();
    context->mbRecording = false;
    context->mStartTime = 0.0f;
    context->mbStartTimeSet = false;
}

void ZqEffectPreload::UpdateRecording() {
    ZqEffectPreloadContext* context = spEffectPreloadContext;
    if (!context || !context->mbRecording || !context->mpFolder) return;
    CriticalSectionGuard guard(&context->mLock);
    if (!context->mbDirty) return;
    std::sort(context->mEntries.begin(), context->mEntries.end(), ZqEffectPreloadEntry_CompareTime);
    // A failed write leaves the list dirty: the next frame tries again.
    if (PreloadWriteFile(*context->mpFolder, context->mFileName, WriteEntries(context->mEntries)))
        context->mbDirty = false;
}

bool ZqEffectPreload::IsRecording() {
    return spEffectPreloadContext && spEffectPreloadContext->mbRecording;
}

void ZqEffectPreload::RecordEffectLoad(ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                       const ZqEffectDynamicFeatures& dynamicFeatures,
                                       ZqBlendMode blendMode) {
    ZqEffectPreloadContext* context = spEffectPreloadContext;
    if (!context || !context->mbRecording) return;
    const ZqEffectFeatures features = ZqEffectUtil::GetFeatures(staticFeatures, dynamicFeatures);
    ZqEffectPreloadEntry entry;
    entry.mEffectType = uint32_t(type);
    entry.mFeatures[0] = features.mWords[0];
    entry.mFeatures[1] = features.mWords[1];
    entry.mBlendMode = int32_t(blendMode);

    CriticalSectionGuard guard(&context->mLock);
    const float now = Metrics::mTotalTime;
    if (!context->mbStartTimeSet) {
        context->mStartTime = now;
        context->mbStartTimeSet = true;
    }
    entry.mTime = now - context->mStartTime;
    for (ZqEffectPreloadEntry& known : context->mEntries) {
        if (known.mEffectType == entry.mEffectType && known.mBlendMode == entry.mBlendMode &&
            known.mFeatures[0] == entry.mFeatures[0] && known.mFeatures[1] == entry.mFeatures[1]) {
            if (known.mTime > entry.mTime) {
                known.mTime = entry.mTime;
                context->mbDirty = true;
            }
            return;
        }
    }
    context->mEntries.push_back(entry);
    context->mbDirty = true;
}

std::vector<ZqEffectPreloadEntry> ZqEffectPreload::GetEntries() {
    ZqEffectPreloadContext* context = spEffectPreloadContext;
    if (!context) return {};
    CriticalSectionGuard guard(&context->mLock);
    return context->mEntries;
}

std::vector<uint8_t> ZqEffectPreload::WriteEntries(const std::vector<ZqEffectPreloadEntry>& entries) {
    std::vector<uint8_t> bytes(kHeaderSize + entries.size() * kEntrySize);
    LittleEndian::StoreU32(bytes.data(), kMagic);
    LittleEndian::StoreU32(bytes.data() + 4, uint32_t(entries.size()));
    uint8_t* out = bytes.data() + kHeaderSize;
    for (const ZqEffectPreloadEntry& entry : entries) {
        uint32_t time;
        std::memcpy(&time, &entry.mTime, 4);
        LittleEndian::StoreU32(out, entry.mEffectType);
        LittleEndian::StoreU32(out + 4, entry.mFeatures[0]);
        LittleEndian::StoreU32(out + 8, entry.mFeatures[1]);
        LittleEndian::StoreU32(out + 12, uint32_t(entry.mBlendMode));
        LittleEndian::StoreU32(out + 16, time);
        out += kEntrySize;
    }
    return bytes;
}

bool ZqEffectPreload::ReadEntries(const uint8_t* data, size_t size,
                                  std::vector<ZqEffectPreloadEntry>& entries, String* error) {
    entries.clear();
    auto fail = [error](const char* reason) {
        if (error) *error = String(reason);
        return false;
    };
    if (size < kHeaderSize) return fail("preload file: shorter than its 8-byte header");
    if (LittleEndian::LoadU32(data) != kMagic) return fail("preload file: wrong magic");
    const uint32_t count = LittleEndian::LoadU32(data + 4);
    if (count > (size - kHeaderSize) / kEntrySize)
        return fail("preload file: entry count past the end of the data");
    entries.reserve(count);
    const uint8_t* in = data + kHeaderSize;
    for (uint32_t i = 0; i < count; ++i, in += kEntrySize) {
        ZqEffectPreloadEntry entry;
        entry.mEffectType = LittleEndian::LoadU32(in);
        // Types past the table name no program.
        if (entry.mEffectType >= uint32_t(eEffectType_Count)) continue;
        entry.mFeatures[0] = LittleEndian::LoadU32(in + 4);
        entry.mFeatures[1] = LittleEndian::LoadU32(in + 8);
        entry.mBlendMode = int32_t(LittleEndian::LoadU32(in + 12));
        const uint32_t time = LittleEndian::LoadU32(in + 16);
        std::memcpy(&entry.mTime, &time, 4);
        entries.push_back(entry);
    }
    return true;
}

bool ZqEffectPreload::Preload(const ResourceAddress& address, float timeOffset) {
    const ResourceAddress* locationAddress = address.GetLocationAddress();
    if (!locationAddress) return false;
    Ptr<ResourceConcreteLocation> location =
        ResourceConcreteLocation::FindLocationByResourceAddress(*locationAddress);
    if (!location) return false;
    Ptr<DataStream> stream =
        location->Open(address.GetResource(), eResourceAccess_Read, eResourceOpen_Existing);
    if (!stream) return false;
    return Preload(stream, timeOffset, &PreloadSubmitToCache);
}

bool ZqEffectPreload::Preload(const Ptr<DataStream>& stream, float timeOffset, SubmitFunction submit) {
    if (!stream) return false;
    const uint64_t size = stream->GetSize();
    if (size > kMaxPreloadFileSize) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    DataSequentialStream in(stream, 0, nullptr);
    uint32_t got = 0;
    if (size != 0 && !in.Read(bytes.data(), uint32_t(size), &got)) return false;
    bytes.resize(got);
    std::vector<ZqEffectPreloadEntry> entries;
    if (!ReadEntries(bytes.data(), bytes.size(), entries, nullptr)) return false;
    const bool brushes = RenderConfiguration::TestFeature(eRenderFeature_Brush);
    for (const ZqEffectPreloadEntry& entry : entries) {
        ZqEffectFeatures features = PreloadFeaturesFromWords(entry.mFeatures[0], entry.mFeatures[1]);
        if (entry.mBlendMode != -1) {
            ZqEffectDynamicFeatures dynamic = ZqEffectUtil::GetDynamicFeatures(features);
            ZqBlendMode_SetEffectFeatures(ZqBlendMode(entry.mBlendMode), dynamic);
            features = ZqEffectUtil::GetFeatures(ZqEffectUtil::GetStaticFeatures(features), dynamic);
        }
        if (!brushes) features.Clear(eEffectFeature_MESH_BRUSH);
        submit(ZqEffectType(entry.mEffectType), features, entry.mTime + timeOffset, eEffectQuality_None);
    }
    return true;
}
