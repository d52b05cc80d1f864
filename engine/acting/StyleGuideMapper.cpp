#include "acting/StyleGuideMapper.h"

#include <set>
#include <string>

#include "acting/ActingNames.h"
#include "acting/ActingSerialize.h"
#include "localization/LanguageRegister.h"
#include "reflection/Console.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/EngineProperties.h"
#include "stream/SerializedVersionInfo.h"

VH_DEFINE_ENGINE_TEXTS(StyleGuideMapper)

namespace {

// The override texts already warned of (main thread).
std::set<std::string>& WarnedMapperTexts() {
    static std::set<std::string> texts;
    return texts;
}

// Whether the mapper's stored members are the compiled ones in a binary stream, so that its one member can
// be read here (otherwise the default serializer walks the stored layout).
bool MapperReadsItsOwnMember(MetaStream& stream, const MetaClassDescription* type) {
    if (!stream.SkipsObjectMarkers() || stream.GetStreamType() != 0) return false;
    if ((stream.mRuntimeFlags & MetaStream::eStreamFlag_VersionsMatch) != 0) return true;
    const MetaVersionInfo* entry = stream.GetStreamVersion(type);
    const SerializedVersionInfo* compiled = SerializedVersionInfo::RetrieveCompiledVersionInfo(type);
    return entry != nullptr && compiled != nullptr && entry->mVersionCrc == compiled->mVersionCrc;
}

bool ReadGuideHandle(MetaStream& stream, Handle<StyleGuide>& handle) {
    const MetaStream::ReadMark mark = stream.MarkRead();
    const MetaOpResult result =
        PerformMetaOperation(&handle, MetaClassDescription_Typed<Handle<StyleGuide>>::GetMetaClassDescription(),
                             nullptr, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    return !stream.ReadFailedSince(mark, "a style guide mapper entry") && result == eMetaOpResultSuccess;
}

// The map as the default walk frames it (a block, the count, key and value per entry), with the count checked
// before anything is made from it and the read ending at the first entry that cannot be read.
MetaOpResult ReadMapperMap(MetaStream& stream, Map<Handle<StyleGuide>, Handle<StyleGuide>>& map) {
    stream.BeginBlock();
    int32_t count = 0;
    bool ok = ActingSerialize::SerializeInt(stream, count, "a style guide mapper's entry count") &&
              ActingSerialize::CountFits(stream, count, StyleGuideMapper::kMinStoredEntryBytes, "style guide mapper entry");
    for (int32_t i = 0; ok && i < count; ++i) {
        Handle<StyleGuide> key;
        if (!ReadGuideHandle(stream, key)) {
            ok = false;
            break;
        }
        Handle<StyleGuide>& value = map[key];
        if (!ReadGuideHandle(stream, value)) ok = false;
    }
    stream.EndBlock();
    return ok ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

}  // namespace

Handle<StyleGuide> StyleGuideMapper::GetOverriddenStyle(const Handle<StyleGuide>& guide) {
    PropertySet* prefs = EngineProperties::GetPreferences();
    if (prefs == nullptr) return Handle<StyleGuide>();
    const String* text = prefs->FindKeyValue<String>(Symbol(msStyleMapPropKey));
    if (text == nullptr) {
        ConsoleBase::SetTags(0, nullptr);
        return Handle<StyleGuide>();
    }
    const String name = *text;
    if (name.empty()) return Handle<StyleGuide>();
    if (!ActingNames::IsBareName(name)) {
        if (WarnedMapperTexts().insert(std::string(name.c_str(), name.size())).second)
            Console_Printf("Style guide override map '%s' is not a bare resource name: no mapper is used\n",
                           name.c_str());
        return Handle<StyleGuide>();
    }
    Handle<StyleGuideMapper> mapperHandle;
    mapperHandle = ResourceAddress(name);
    const StyleGuideMapper* mapper = mapperHandle.GetObject();
    if (mapper == nullptr) return Handle<StyleGuide>();
    const auto entry = mapper->mStyleGuideMap.find(guide);
    if (entry == mapper->mStyleGuideMap.end()) return Handle<StyleGuide>();
    return Handle<StyleGuide>(entry->second.GetHandleObjectInfo());
}

void StyleGuideMapper::ForgetWarnings() { WarnedMapperTexts().clear(); }

MetaOpResult StyleGuideMapper::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                            const MetaMemberDescription* member, void* userData) {
    auto* self = static_cast<StyleGuideMapper*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (self == nullptr || stream == nullptr) return eMetaOpResultFailure;
    if (!stream->IsRead() || !MapperReadsItsOwnMember(*stream, type))
        return Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    return ReadMapperMap(*stream, self->mStyleGuideMap);
}

void StyleGuideMapper::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<StyleGuideMapper>(d, {.mpExtension = "sgm"}, META_MEMBER(StyleGuideMapper, mStyleGuideMap, 0),
                                   MetaOp{eMetaOpSerializeAsync, &StyleGuideMapper::MetaOperation_SerializeAsync});
}
