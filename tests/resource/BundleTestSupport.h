#pragma once

// What the bundle test and the older-form bundle fuzz target share: a bundle file of the older stored form.
// Bundles written before the explicit entry table stored an array of records naming each entry and its type
// by symbol, read through the bundle's missing-member handler by an older version record. Such a file is
// written here under types of its own, its version table then relabelled as the bundle's own types, and the
// records of the old types are filed as stored versions of the bundle's among the serialization tests'
// ".vers" files (serialization_test::Files), where serialization_test::LocateInFiles serves them. No test
// framework: the fuzz target includes it too.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "containers/DCArray.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/ResourceBundle.h"
#include "stream/DataStreamFactory.h"
#include "stream/LittleEndian.h"
#include "stream/MetaStream.h"
#include "stream/SerializedVersionInfo.h"
#include "../stream/SerializationTestSupport.h"

// One record of the older table.
struct OlderBundleInfo {
    static constexpr auto kMetaTypeName = MetaName{"OlderBundleInfo"};
    Symbol mResName;
    Symbol mDescSymbol;
    uint32_t mStreamOffset = 0;
    uint32_t mStreamSize = 0;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<OlderBundleInfo>(
            d, {}, META_MEMBER(OlderBundleInfo, mResName, 0), META_MEMBER(OlderBundleInfo, mDescSymbol, 0),
            META_MEMBER(OlderBundleInfo, mStreamOffset, 0), META_MEMBER(OlderBundleInfo, mStreamSize, 0));
    }
};

// The older stored shape of the bundle.
struct OlderBundle {
    static constexpr auto kMetaTypeName = MetaName{"OlderBundle"};
    DCArray<OlderBundleInfo> mResourceInfo;
    static void InternalGetMetaClassDescription(MetaClassDescription* d) {
        MetaDescribe<OlderBundle>(d, {}, META_MEMBER(OlderBundle, mResourceInfo, 0));
    }
};

// Replaces the first `size` bytes equal to `from` by `to` inside the first `limit` bytes; false when absent.
inline bool Relabel(std::vector<uint8_t>& bytes, const void* from, const void* to, size_t size, size_t limit) {
    auto end = bytes.begin() + static_cast<std::ptrdiff_t>(std::min(limit, bytes.size()));
    auto it = std::search(bytes.begin(), end, static_cast<const uint8_t*>(from),
                          static_cast<const uint8_t*>(from) + size);
    if (it == end) return false;
    std::copy(static_cast<const uint8_t*>(to), static_cast<const uint8_t*>(to) + size, it);
    return true;
}

// Files the compiled record of `oldType` as a stored version of `newType`, its table member retyped as the
// bundle's own table; false when it cannot be written.
inline bool FileOlderRecord(const MetaClassDescription* oldType, const MetaClassDescription* newType) {
    SerializedVersionInfo stored = *SerializedVersionInfo::RetrieveCompiledVersionInfo(oldType);
    stored.mTypeSymbolCrc = newType->mHash;
    for (auto& member : stored.mMembers)
        if (member.mName == "mResourceInfo")
            member.mTypeNameSymbolCrc =
                MetaClassDescription_Typed<DCArray<ResourceBundle::ResourceInfo>>::GetMetaClassDescription()->mHash;
    Ptr<DataStream> file = serialization_test::NewMemory("vers-out");
    if (!stored.WriteVers(file)) return false;
    std::vector<uint8_t> bytes = serialization_test::AllBytes(file);
    if (bytes.empty()) return false;
    serialization_test::Files()[SerializedVersionInfo::GetFileName(newType->mHash, stored.mVersionCrc, false).c_str()] =
        std::move(bytes);
    return true;
}

// A bundle file of the older form and where its parts lie. The sections follow the header in the order
// default, debug, async.
struct OlderBundleFile {
    std::vector<uint8_t> mBytes;  // empty when it could not be made
    size_t mHeader = 0;           // the front and the version table
    uint32_t mDefaultSize = 0;
    uint32_t mDebugSize = 0;
    uint32_t mAsyncSize = 0;
};

// Writes `old` as a bundle of the older form holding two resources of type Note, named `first` and `second`,
// whose mValue is 60 and 61, as nested streams of the async section; relabels the old types in its version
// table as the bundle's own and files their records. A reader finds the records once
// serialization_test::LocateInFiles is installed.
template <class Note>
OlderBundleFile WriteOlderBundle(const char* first, const char* second, OlderBundle& old) {
    const MetaClassDescription* noteType = MetaClassDescription_Typed<Note>::GetMetaClassDescription();
    Ptr<DataStream> target = serialization_test::NewMemory("old-bundle");
    {
        MetaStream stream;
        if (!stream.Attach(target, eMetaStream_Write, MetaStreamParams{}) || !stream.BeginAsyncSection())
            return {};
        for (int i = 0; i < 2; ++i) {
            OlderBundleInfo* info = old.mResourceInfo.Push_Back();
            info->mResName = Symbol(i == 0 ? first : second);
            noteType->GetDescriptionSymbol(info->mDescSymbol);
            info->mStreamOffset = static_cast<uint32_t>(stream.GetPos());
            Note note;
            note.mValue = 60 + i;
            stream.BeginSubStream();
            PerformMetaOperation(&note, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
            stream.EndSubStream();
            info->mStreamSize = static_cast<uint32_t>(stream.GetPos()) - info->mStreamOffset;
        }
        stream.EndAsyncSection();
        if (PerformMetaOperation(&old, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream) !=
            eMetaOpResultSuccess)
            return {};
        stream.Close();
    }
    OlderBundleFile file;
    file.mBytes = serialization_test::AllBytes(target);
    const std::vector<uint8_t>& bytes = file.mBytes;
    if (bytes.size() < 20 || LittleEndian::LoadU32(bytes.data()) != MetaStream::kMagicMSV5) return {};
    file.mDefaultSize = LittleEndian::LoadU32(bytes.data() + 4);
    file.mDebugSize = LittleEndian::LoadU32(bytes.data() + 8);
    file.mAsyncSize = LittleEndian::LoadU32(bytes.data() + 12);
    file.mHeader = 20 + 12 * size_t(LittleEndian::LoadU32(bytes.data() + 16));
    if (file.mHeader + file.mDefaultSize + file.mDebugSize + file.mAsyncSize != bytes.size()) return {};

    const MetaClassDescription* bundle = MetaClassDescription_Typed<ResourceBundle>::GetMetaClassDescription();
    const MetaClassDescription* oldBundle = MetaClassDescription_Typed<OlderBundle>::GetMetaClassDescription();
    const MetaClassDescription* oldInfo = MetaClassDescription_Typed<OlderBundleInfo>::GetMetaClassDescription();
    const MetaClassDescription* oldArray =
        MetaClassDescription_Typed<DCArray<OlderBundleInfo>>::GetMetaClassDescription();
    const MetaClassDescription* info =
        MetaClassDescription_Typed<ResourceBundle::ResourceInfo>::GetMetaClassDescription();
    const MetaClassDescription* array =
        MetaClassDescription_Typed<DCArray<ResourceBundle::ResourceInfo>>::GetMetaClassDescription();
    if (!Relabel(file.mBytes, &oldBundle->mHash, &bundle->mHash, 8, file.mHeader) ||
        !Relabel(file.mBytes, &oldInfo->mHash, &info->mHash, 8, file.mHeader))
        return {};
    // The table's array type, where the version table lists it, and its version.
    if (Relabel(file.mBytes, &oldArray->mHash, &array->mHash, 8, file.mHeader)) {
        const uint32_t oldCrc = SerializedVersionInfo::RetrieveCompiledVersionInfo(oldArray)->mVersionCrc;
        const uint32_t crc = SerializedVersionInfo::RetrieveCompiledVersionInfo(array)->mVersionCrc;
        if (oldCrc != crc && !Relabel(file.mBytes, &oldCrc, &crc, 4, file.mHeader)) return {};
    }
    if (!FileOlderRecord(oldBundle, bundle) || !FileOlderRecord(oldInfo, info)) return {};
    return file;
}
