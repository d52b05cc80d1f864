#include <cctype>
#include <cstdint>

#include "foundation/text/CRC32.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleRegistration.h"
#include "sound/SoundBusSystem.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"

namespace {

// Neither less nor greater: two not-a-numbers, or a not-a-number and anything, count as equal.
bool BusSameFloat(float a, float b) {
    return !(a < b) && !(a > b);
}

// The nesting of bus descriptions being read on this thread.
thread_local int tBusReadDepth = 0;

MetaOpResult SerializeBusDescription(void* obj, const MetaClassDescription* type,
                                     const MetaMemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    const bool reading = stream != nullptr && stream->IsRead();
    if (reading && tBusReadDepth > SoundBusSystem::BusHolder::kMaxDepth) return eMetaOpResultFailure;
    ++tBusReadDepth;
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    --tBusReadDepth;
    return result;
}

}  // namespace

bool SoundBusSystem::SameName(const String& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return i == a.size() && b[i] == '\0';
}

void SoundBusSystem::PtrModifyRefCount(BusHolder* holder, int delta) {
    holder->mRefCount += delta;
    if (holder->mRefCount == 0) delete holder;
}

bool SoundBusSystem::BusDescription::operator==(const BusDescription& other) const {
    if (!BusSameFloat(fVolumedB, other.fVolumedB) || !BusSameFloat(fReverbWetLeveldB, other.fReverbWetLeveldB) ||
        !BusSameFloat(fLowPassFrequencyCutoff, other.fLowPassFrequencyCutoff) ||
        !BusSameFloat(fHighPassFrequencyCutoff, other.fHighPassFrequencyCutoff) ||
        bEnableLowPass != other.bEnableLowPass || bEnableHighPass != other.bEnableHighPass ||
        children.size() != other.children.size())
        return false;
    for (auto i = children.begin(), j = other.children.begin(); i != children.end(); ++i, ++j)
        if (!(i->first == j->first) || !(i->second == j->second)) return false;
    return true;
}

int SoundBusSystem::BusDescription::GetDepth() const {
    int depth = 0;
    for (const auto& [name, child] : children) {
        const int d = child.GetDepth() + 1;
        if (d > depth) depth = d;
    }
    return depth;
}

bool SoundBusSystem::BusHolder::operator==(const BusHolder& other) const {
    if (assetMap.size() != other.assetMap.size()) return false;
    for (auto i = assetMap.begin(), j = other.assetMap.begin(); i != assetMap.end(); ++i, ++j)
        if (!(i->first == j->first) || !(i->second == j->second)) return false;
    return masterBus == other.masterBus;
}

void AssetCollection::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<AssetCollection>(d, {.mpExtension = "acol"}, META_MEMBER(AssetCollection, mIncludeMasks, 0),
                                  META_MEMBER(AssetCollection, mExcludeMasks, 0),
                                  META_MEMBER(AssetCollection, mPreFilter, 0x20));
}

void SoundBusSystem::BusDescription::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using B = SoundBusSystem::BusDescription;
    MetaDescribe<B>(d, {}, META_MEMBER(B, fVolumedB, 0), META_MEMBER(B, fReverbWetLeveldB, 0),
                    META_MEMBER(B, fLowPassFrequencyCutoff, 0), META_MEMBER(B, fHighPassFrequencyCutoff, 0),
                    META_MEMBER(B, bEnableLowPass, 0), META_MEMBER(B, bEnableHighPass, 0),
                    META_MEMBER(B, children, 0), META_MEMBER(B, autoAssignPatternCollection, 0),
                    MetaOp{eMetaOpSerializeAsync, &SerializeBusDescription});
}

MetaOpResult SoundBusSystem::BusHolder::MetaOperation_SetObjectName(void*, const MetaClassDescription*,
                                                                    const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult SoundBusSystem::BusHolder::MetaOperation_SerializedVersionInfo(
    void* obj, const MetaClassDescription* type, const MetaMemberDescription* member, void* userData) {
    const MetaOpResult result = Meta::MetaOperation_SerializedVersionInfo(obj, type, member, userData);
    if (result != eMetaOpResultSuccess) return result;
    // The holder's own version byte, so that its records differ from a plain description's.
    auto* info = static_cast<SerializedVersionInfo*>(userData);
    const uint8_t version = 1;
    info->mVersionCrc = CRC32(info->mVersionCrc, &version, 1);
    return eMetaOpResultSuccess;
}

MetaOpResult SoundBusSystem::BusHolder::MetaOperation_SerializeAsync(void* obj,
                                                                     const MetaClassDescription* type,
                                                                     const MetaMemberDescription* member,
                                                                     void* userData) {
    tBusReadDepth = 0;
    return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
}

void SoundBusSystem::BusHolder::InternalGetMetaClassDescription(MetaClassDescription* d) {
    using H = SoundBusSystem::BusHolder;
    MetaDescribe<H>(d, {.mpExtension = "audiobus"}, META_MEMBER(H, masterBus, 0),
                    META_MEMBER(H, assetMap, 0x20),
                    MetaOp{eMetaOpSetObjectName, &MetaOperation_SetObjectName},
                    MetaOp{eMetaOpSerializedVersionInfo, &MetaOperation_SerializedVersionInfo},
                    MetaOp{eMetaOpSerializeAsync, &MetaOperation_SerializeAsync});
}

VH_DEFINE_HANDLE_REGISTRATION(SoundBusSystem::BusHolder)
