// Reads arbitrary bytes as stored style guide data. The first byte chooses what: 0 a style guide (the current
// layout with its classes after the members, or the older one with the classes held by value and the default
// by index), 1 a style guide reference, 2 a map of references by name (as the legacy dialog data keeps them).
// The rest is a meta stream. A reference may name the guide "fuzz.style" (three classes, in the handle cache),
// so the older reference's index upgrade runs against a loaded guide.
// Damaged input (a class count the bytes cannot hold or that lies past the section's end, a class cut short,
// flags that claim the current layout for a guide of the older one) must give a failed read, never a
// crash, a hang, a leak or an allocation the input does not justify; a guide that reads holds ids of 1 and
// above, a default that names a class, no legacy classes, and writes and reads back with the same classes.
//
// With VH_WRITE_FUZZ_SEEDS set to a folder, the harness writes its example inputs there.
#include <cstdlib>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "acting/StyleGuide.h"
#include "acting/StyleGuideRef.h"
#include "animation/Animation.h"
#include "chore/Chore.h"
#include "containers/Map.h"

namespace {

MetaOpResult SerializeGuideData(void* object, const MetaClassDescription* type, MetaStream& stream) {
    MetaOpResult result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeAsync,
                                               &Meta::MetaOperation_SerializeAsync, &stream);
    if (result == eMetaOpResultSuccess && stream.IsRead())
        result = PerformMetaOperation(object, type, nullptr, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain,
                                      &stream);
    return result;
}

const MetaClassDescription* GuideType() { return MetaClassDescription_Typed<StyleGuide>::GetMetaClassDescription(); }
const MetaClassDescription* RefType() { return MetaClassDescription_Typed<StyleGuideRef>::GetMetaClassDescription(); }
const MetaClassDescription* RefMapType() {
    return MetaClassDescription_Typed<Map<String, StyleGuideRef>>::GetMetaClassDescription();
}

template <class F>
Ptr<DataStream> WriteGuideStream(F write) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return Ptr<DataStream>();
    if (!write(out)) return Ptr<DataStream>();
    return out.CloseAndDetachStream();
}

std::string GuideBytes(const Ptr<DataStream>& file) { return file ? StreamBytes(file) : std::string(); }

void WriteGuideSeed(const char* folder, const char* name, char kind, const Ptr<DataStream>& file, double damage = 0) {
    std::string bytes = GuideBytes(file);
    if (bytes.empty()) return;
    if (damage > 0) bytes[static_cast<size_t>(damage * static_cast<double>(bytes.size()))] ^= 0xFF;
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << kind << bytes;
}

StyleGuide* MakeFuzzGuide() {
    auto* guide = new StyleGuide();
    const char* names[] = {"Calm", "Angry", "Sad"};
    for (const char* name : names) guide->AddPaletteClass(true)->mName = name;
    guide->mPaletteClassPtrs[1]->mAlternateNames.Push_Back(String("Mad"));
    guide->mPaletteClassPtrs[1]->AddPalette()->mName = "fists";
    guide->SetPriority(12);
    return guide;
}

void WriteStyleGuideSeeds(const char* folder) {
    StyleGuide empty;
    WriteGuideSeed(folder, "guide_empty", 0, WriteGuideStream([&](MetaStream& out) {
                       return SerializeGuideData(&empty, GuideType(), out) == eMetaOpResultSuccess;
                   }));
    StyleGuide* full = MakeFuzzGuide();
    auto writeFull = [&] {
        return WriteGuideStream(
            [&](MetaStream& out) { return SerializeGuideData(full, GuideType(), out) == eMetaOpResultSuccess; });
    };
    WriteGuideSeed(folder, "guide_full", 0, writeFull());
    WriteGuideSeed(folder, "guide_full_damaged", 0, writeFull(), 0.7);
    full->mPaletteClassPtrs[2]->miUniqueID = 0;
    full->mDefPaletteClassID = 40;
    WriteGuideSeed(folder, "guide_repaired", 0, writeFull());
    delete full;

    // The older layout: classes by value, the default by index, flags bit 0 clear.
    StyleGuide older;
    for (int32_t id : {4, 7, 9}) {
        ActingPaletteClass c;
        c.miUniqueID = id;
        older.mPaletteClasses.Push_Back(c);
    }
    older.mDefPaletteClassIndex = 1;
    older.mFlags.mFlags = 0;
    WriteGuideSeed(folder, "guide_older", 0, WriteGuideStream([&](MetaStream& out) {
                       return Meta::MetaOperation_SerializeAsync(&older, GuideType(), nullptr, &out) ==
                              eMetaOpResultSuccess;
                   }));

    // One class in each layout: small seeds whose every one-bit change a test reads.
    StyleGuide one;
    one.AddPaletteClass(true)->mName = "calm";
    WriteGuideSeed(folder, "guide_one_class", 0, WriteGuideStream([&](MetaStream& out) {
                       return SerializeGuideData(&one, GuideType(), out) == eMetaOpResultSuccess;
                   }));
    StyleGuide olderOne;
    ActingPaletteClass legacy;
    legacy.miUniqueID = 3;
    olderOne.mPaletteClasses.Push_Back(legacy);
    olderOne.mDefPaletteClassIndex = 0;
    olderOne.mFlags.mFlags = 0;
    WriteGuideSeed(folder, "guide_older_one_class", 0, WriteGuideStream([&](MetaStream& out) {
                       return Meta::MetaOperation_SerializeAsync(&olderOne, GuideType(), nullptr, &out) ==
                              eMetaOpResultSuccess;
                   }));

    StyleGuideRef ref;
    ref.mhStyleGuide = Symbol("fuzz.style");
    ref.mPaletteClassUID = 2;
    ref.mPaletteClassIndex = 2;
    ref.mPalettesUsed.Push_Back(true);
    WriteGuideSeed(folder, "ref_older", 1, WriteGuideStream([&](MetaStream& out) {
                       return SerializeGuideData(&ref, RefType(), out) == eMetaOpResultSuccess;
                   }));
    Map<String, StyleGuideRef> refs;
    refs[String("line 1")] = ref;
    refs[String("line 2")].mhStyleGuide = Symbol("missing.style");
    WriteGuideSeed(folder, "refs_map", 2, WriteGuideStream([&](MetaStream& out) {
                       return SerializeGuideData(&refs, RefMapType(), out) == eMetaOpResultSuccess;
                   }));
}

// Whatever layout the stream's version table gives a class, its read takes at least its two counts.
constexpr size_t kLeastClassBytes = 8;

void CheckGuide(const StyleGuide& guide, size_t size) {
    const int count = guide.mPaletteClassPtrs.GetSize();
    Check(static_cast<size_t>(count) * kLeastClassBytes <= size + 64);
    Check(guide.mPaletteClasses.GetSize() == 0 && guide.mDefPaletteClassIndex == -1);
    Check((guide.mFlags.mFlags & StyleGuide::eClassesAfterMembers) != 0);
    for (int i = 0; i < count; ++i) Check(guide.mPaletteClassPtrs[i]->miUniqueID >= 1);
    Check(count == 0 || guide.GetDefaultPaletteClass() != nullptr);
}

// Each input runs with the guide "fuzz.style" in a fresh object cache, which goes with everything the input
// named when the input is done.
struct FuzzGuideCache {
    FuzzGuideCache() {
        mGuide = Handle<StyleGuide>(HandleObjectInfoCache::smSingleton->AddCachedObject(
            ResourceAddress(Symbol("fuzz.style")), MakeFuzzGuide(), GuideType()));
    }
    ~FuzzGuideCache() {
        // The guide goes first, while the records of its values sets still hold them: each class's values
        // leave the guide's as they go.
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemoveCached, mGuide.GetHandleObjectInfo());
        mGuide.Clear();
        StopObjectCache();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
    }
    Handle<StyleGuide> mGuide;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce(
        [] {
            StartPropertySetReading();
            GuideType();
            RefMapType();
            MetaClassDescription_Typed<Animation>::GetMetaClassDescription();
            MetaClassDescription_Typed<Chore>::GetMetaClassDescription();
        },
        WriteStyleGuideSeeds);
    if (size < 1) return 0;
    FuzzGuideCache cache;
    MetaStream in;
    if (!AttachInput(in, "fuzz.styleinput", data + 1, size - 1)) return 0;
    if (data[0] == 1) {
        StyleGuideRef ref;
        if (SerializeGuideData(&ref, RefType(), in) == eMetaOpResultSuccess)
            Check(ref.mPaletteClassIndex == -1 || ref.mhStyleGuide.GetObject() == nullptr);
        return 0;
    }
    if (data[0] == 2) {
        Map<String, StyleGuideRef> refs;
        SerializeGuideData(&refs, RefMapType(), in);
        Check(refs.size() * 8 <= size + 64);
        return 0;
    }
    StyleGuide guide;
    if (SerializeGuideData(&guide, GuideType(), in) != eMetaOpResultSuccess) {
        Check(static_cast<size_t>(guide.mPaletteClassPtrs.GetSize()) * kLeastClassBytes <= size + 64);
        return 0;
    }
    CheckGuide(guide, size);
    Ptr<DataStream> file = WriteGuideStream(
        [&](MetaStream& out) { return SerializeGuideData(&guide, GuideType(), out) == eMetaOpResultSuccess; });
    Check(static_cast<bool>(file));
    MetaStream again;
    Check(again.Attach(file, eMetaStream_Read, MetaStreamParams()));
    StyleGuide copy;
    Check(SerializeGuideData(&copy, GuideType(), again) == eMetaOpResultSuccess);
    Check(copy.mPaletteClassPtrs.GetSize() == guide.mPaletteClassPtrs.GetSize());
    Check(copy.mDefPaletteClassID == guide.mDefPaletteClassID);
    for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i)
        Check(copy.mPaletteClassPtrs[i]->miUniqueID == guide.mPaletteClassPtrs[i]->miUniqueID &&
              copy.mPaletteClassPtrs[i]->mName == guide.mPaletteClassPtrs[i]->mName);
    return 0;
}
