// Stored acting data whose section ends early, or whose bytes are changed, against the readers' rules: a
// read that finds its section used up before a count or a field is refused, and whatever reads keeps the
// rules every reader promises (ids of 1 and above, defaults that name what they point at, no classes left
// in the older list).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "StyleGuideFixture.h"
#include "acting/Acting.h"
#include "acting/ActingPaletteClass.h"
#include "acting/StyleGuideRef.h"
#include "acting/StyleGuideMapper.h"
#include "containers/Map.h"
#include "stream/DataStreamFactory.h"

namespace {

using StoredActingSectionsTest = StyleGuideFixture;
using StyleMap = Map<Handle<StyleGuide>, Handle<StyleGuide>>;

template <class T>
const MetaClassDescription* SsType() {
    return MetaClassDescription_Typed<T>::GetMetaClassDescription();
}

// Reads `object` from the bytes of a whole meta stream as the loader does (SerializeAsync, then on success
// SerializeMain); a stream whose header is refused counts as a refused read.
template <class T>
MetaOpResult SsRead(std::vector<uint8_t>& bytes, T& object) {
    MetaStream in;
    if (!in.Attach(DataStreamFactory::CreateMemoryStream(Symbol("stored-acting"), bytes.data(), bytes.size()),
                   eMetaStream_Read, MetaStreamParams()))
        return eMetaOpResultFailure;
    MetaOpResult r = PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &in);
    if (r == eMetaOpResultSuccess)
        r = PerformMetaOperation(&object, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &in);
    return r;
}

// The sizes of the stream's default, debug and async sections stand after its magic; the sections follow
// the header in that order.
struct SsSections {
    uint32_t mDefault = 0;
    uint32_t mDebug = 0;
    uint32_t mAsync = 0;
};
SsSections SsSizes(const std::vector<uint8_t>& bytes) {
    SsSections sizes;
    std::memcpy(&sizes, bytes.data() + 4, sizeof sizes);
    return sizes;
}

// The same stream with its default section ending after `keep` bytes.
std::vector<uint8_t> SsCut(const std::vector<uint8_t>& bytes, uint32_t keep) {
    const SsSections sizes = SsSizes(bytes);
    const size_t header = bytes.size() - sizes.mDefault - sizes.mDebug - sizes.mAsync;
    std::vector<uint8_t> cut(bytes);
    cut.erase(cut.begin() + static_cast<ptrdiff_t>(header + keep),
              cut.begin() + static_cast<ptrdiff_t>(header + sizes.mDefault));
    std::memcpy(cut.data() + 4, &keep, sizeof keep);
    return cut;
}

// The rules of a palette class that has read.
void SsCheckClass(const ActingPaletteClass& c) {
    ASSERT_GE(c.mPaletteGroupPtrs.GetSize(), 1);
    EXPECT_NE(c.FindActingPaletteGroup(c.mDefaultPaletteGroupID), nullptr);
    for (int i = 0; i < c.mPaletteGroupPtrs.GetSize(); ++i) EXPECT_GE(c.mPaletteGroupPtrs[i]->miUniqueID, 1);
    for (int i = 0; i < c.mPalettePtrs.GetSize(); ++i) {
        EXPECT_GE(c.mPalettePtrs[i]->miUniqueID, 1);
        EXPECT_NE(c.FindActingPaletteGroup(c.mPalettePtrs[i]->mGroupMembershipUID), nullptr);
    }
}

// The rules of a guide that has read.
void SsCheckGuide(const StyleGuide& guide) {
    EXPECT_EQ(guide.mPaletteClasses.GetSize(), 0);
    EXPECT_EQ(guide.mDefPaletteClassIndex, -1);
    EXPECT_NE(guide.mFlags.mFlags & StyleGuide::eClassesAfterMembers, 0u);
    for (int i = 0; i < guide.mPaletteClassPtrs.GetSize(); ++i) {
        EXPECT_GE(guide.mPaletteClassPtrs[i]->miUniqueID, 1);
        SsCheckClass(*guide.mPaletteClassPtrs[i]);
    }
    if (guide.mPaletteClassPtrs.GetSize() > 0) {
        EXPECT_NE(guide.GetDefaultPaletteClass(), nullptr);
    }
}

ActingPaletteClass* SsFillClass(ActingPaletteClass& c) {
    c.mName = "nervous";
    c.mAlternateNames.Push_Back(String("jittery"));
    c.SetPriority(12);
    ActingPaletteGroup* group = c.AddActingPaletteGroup(String("fidget"));
    group->mTransitions.push_back(ActingPaletteGroup::ActingPaletteTransition());
    ActingPalette* palette = c.AddPalette();
    palette->mGroupMembershipUID = group->miUniqueID;
    palette->AddResource(Symbol("wave.anm"), nullptr);
    palette->AddResource(Symbol(), nullptr);
    return &c;
}

std::vector<uint8_t> SsWriteGuide(bool older) {
    StyleGuide guide;
    if (older) {
        // Classes by value, the default by index, flags bit 0 clear; nothing follows the members.
        ActingPaletteClass c;
        SsFillClass(c)->miUniqueID = 4;
        guide.mPaletteClasses.Push_Back(c);
        guide.mDefPaletteClassIndex = 0;
        guide.mFlags.mFlags = 0;
        return ActingFixture::Bytes(ActingFixture::WriteWith(
            [&](MetaStream& out) { Meta::MetaOperation_SerializeAsync(&guide, SsType<StyleGuide>(), nullptr, &out); }));
    }
    SsFillClass(*guide.AddPaletteClass(true));
    return ActingFixture::Bytes(ActingFixture::Write(guide));
}

struct SsStored {
    const char* mpWhat;
    std::function<std::vector<uint8_t>()> mWrite;
    std::function<MetaOpResult(std::vector<uint8_t>&)> mRead;
};

template <class T>
std::function<MetaOpResult(std::vector<uint8_t>&)> SsReadAs() {
    return [](std::vector<uint8_t>& bytes) {
        T object;
        return SsRead(bytes, object);
    };
}

std::vector<SsStored> SsStoredForms() {
    return {
        {"a guide of the current layout", [] { return SsWriteGuide(false); }, SsReadAs<StyleGuide>()},
        {"a guide of the older layout", [] { return SsWriteGuide(true); }, SsReadAs<StyleGuide>()},
        {"a palette class",
         [] {
             ActingPaletteClass c;
             return ActingFixture::Bytes(ActingFixture::Write(*SsFillClass(c)));
         },
         SsReadAs<ActingPaletteClass>()},
        {"a palette",
         [] {
             ActingPalette palette;
             palette.mName = "hands";
             palette.AddResource(Symbol("wave.anm"), nullptr);
             palette.AddResource(Symbol(), nullptr);
             return ActingFixture::Bytes(ActingFixture::Write(palette));
         },
         SsReadAs<ActingPalette>()},
        {"acting values with their marker",
         [] {
             ActingOverridablePropOwner values;
             values.SetPriority(3);
             return ActingFixture::Bytes(ActingFixture::Write(values));
         },
         SsReadAs<ActingOverridablePropOwner>()},
        {"acting values of the older form (the values set alone)",
         [] {
             PropertySet older;
             older.SetKeyValue<int32_t>(Acting::kPriorityKey, 7);
             return ActingFixture::Bytes(ActingFixture::Write(older));
         },
         SsReadAs<ActingOverridablePropOwner>()},
        {"a style guide reference",
         [] {
             StyleGuideRef ref;
             ref.mhStyleGuide = StyleGuideFixture::Named<StyleGuide>("a.style");
             ref.mPaletteClassUID = 2;
             ref.mPalettesUsed.Push_Back(true);
             return ActingFixture::Bytes(ActingFixture::Write(ref));
         },
         SsReadAs<StyleGuideRef>()},
        {"a mapper (its own read)",
         [] {
             StyleGuideMapper mapper;
             mapper.mStyleGuideMap[StyleGuideFixture::Named<StyleGuide>("a.style")] =
                 StyleGuideFixture::Named<StyleGuide>("b.style");
             mapper.mStyleGuideMap[StyleGuideFixture::Named<StyleGuide>("c.style")] = Handle<StyleGuide>();
             return ActingFixture::Bytes(ActingFixture::Write(mapper));
         },
         SsReadAs<StyleGuideMapper>()},
        {"a mapper's map (the container's read)",
         [] {
             StyleMap map;
             map[StyleGuideFixture::Named<StyleGuide>("a.style")] = StyleGuideFixture::Named<StyleGuide>("b.style");
             map[StyleGuideFixture::Named<StyleGuide>("c.style")] = Handle<StyleGuide>();
             return ActingFixture::Bytes(ActingFixture::Write(map));
         },
         SsReadAs<StyleMap>()},
    };
}

TEST_F(StoredActingSectionsTest, ASectionThatEndsBeforeACountOrFieldIsRefused) {
    StyleGuideConsoleCapture console;
    for (const SsStored& stored : SsStoredForms()) {
        SCOPED_TRACE(stored.mpWhat);
        std::vector<uint8_t> bytes = stored.mWrite();
        ASSERT_EQ(stored.mRead(bytes), eMetaOpResultSuccess);
        const uint32_t size = SsSizes(bytes).mDefault;
        ASSERT_GT(size, 8u);
        ASSERT_LT(size, 0x80000000u);  // stored as it is, not compressed
        std::vector<uint8_t> whole = SsCut(bytes, size);
        ASSERT_EQ(stored.mRead(whole), eMetaOpResultSuccess);
        // Every end short of the whole section leaves some count or field without its bytes.
        int accepted = 0;
        for (uint32_t keep = 0; keep < size; ++keep) {
            std::vector<uint8_t> cut = SsCut(bytes, keep);
            if (stored.mRead(cut) != eMetaOpResultSuccess) continue;
            if (++accepted <= 3) ADD_FAILURE() << "read with " << keep << " of its " << size << " bytes";
        }
        EXPECT_EQ(accepted, 0);
    }
}

// The repro's guide: the older seed with the flag "classes after the members" set. Its class count lies
// past the section's end.
TEST_F(StoredActingSectionsTest, AGuideWhoseFlagsClaimTheCurrentLayoutIsRefused) {
    StyleGuide guide;
    for (int32_t id : {4, 7, 9}) {
        ActingPaletteClass c;
        c.miUniqueID = id;
        guide.mPaletteClasses.Push_Back(c);
    }
    guide.mDefPaletteClassIndex = 1;
    guide.mFlags.mFlags = StyleGuide::eClassesAfterMembers;
    auto writeMembers = [&](MetaStream& out) {
        Meta::MetaOperation_SerializeAsync(&guide, SsType<StyleGuide>(), nullptr, &out);
    };
    std::vector<uint8_t> bytes = Bytes(WriteWith(writeMembers));
    StyleGuideConsoleCapture console;
    StyleGuide back;
    EXPECT_EQ(SsRead(bytes, back), eMetaOpResultFailure);
    EXPECT_EQ(back.mPaletteClassPtrs.GetSize(), 0);
    // With a count after the members, the classes held by value still betray the flags.
    bytes = Bytes(WriteWith([&](MetaStream& out) {
        writeMembers(out);
        int count = 0;
        out.serialize_int(count);
    }));
    StyleGuide counted;
    EXPECT_EQ(SsRead(bytes, counted), eMetaOpResultFailure);
}

std::vector<uint8_t> SsSeed(const char* target, const char* name, bool kindByte) {
    std::string path = VH_TEST_DATA_DIR;
    path.erase(path.rfind("/tests/"));
    std::ifstream file(path + "/fuzz/corpus/" + target + "/" + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << target << "/" << name;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (kindByte && !bytes.empty()) bytes.erase(bytes.begin());
    return bytes;
}

// Every one-bit change of the readers' seeds either reads to an object that keeps the readers' rules or
// is refused.
TEST_F(StoredActingSectionsTest, EveryOneBitChangeOfTheSeedsReadsByTheRulesOrIsRefused) {
    struct Seed {
        const char* mpTarget;
        const char* mpName;
        bool mKindByte;
        std::function<void(std::vector<uint8_t>&)> mReadAndCheck;
    };
    const Seed seeds[] = {
        {"StyleGuideRead", "guide_one_class", true,
         [](std::vector<uint8_t>& bytes) {
             StyleGuide guide;
             if (SsRead(bytes, guide) == eMetaOpResultSuccess) SsCheckGuide(guide);
         }},
        {"StyleGuideRead", "guide_older_one_class", true,
         [](std::vector<uint8_t>& bytes) {
             StyleGuide guide;
             if (SsRead(bytes, guide) == eMetaOpResultSuccess) SsCheckGuide(guide);
         }},
        {"ActingPaletteClassRead", "class_new", true,
         [](std::vector<uint8_t>& bytes) {
             ActingPaletteClass c;
             c.mName = "before";
             if (SsRead(bytes, c) == eMetaOpResultSuccess) {
                 SsCheckClass(c);
             } else {
                 EXPECT_EQ(c.mName, "before");
                 EXPECT_EQ(c.mPalettePtrs.GetSize(), 0);
             }
         }},
        {"StyleGuideMapperRead", "mapper_three", false,
         [](std::vector<uint8_t>& bytes) {
             StyleGuideMapper mapper;
             if (SsRead(bytes, mapper) == eMetaOpResultSuccess) {
                 EXPECT_LE(mapper.mStyleGuideMap.size() * StyleGuideMapper::kMinStoredEntryBytes, bytes.size());
             }
         }},
    };
    StyleGuideConsoleCapture console;
    for (const Seed& seed : seeds) {
        SCOPED_TRACE(seed.mpName);
        std::vector<uint8_t> bytes = SsSeed(seed.mpTarget, seed.mpName, seed.mKindByte);
        ASSERT_GT(bytes.size(), 16u);
        // The default section, which the readers read (the header is the stream's own, with tests of its own,
        // and the readers skip the debug section).
        const SsSections sizes = SsSizes(bytes);
        const size_t first = bytes.size() - sizes.mDefault - sizes.mDebug - sizes.mAsync;
        for (size_t bit = first * 8; bit < (first + sizes.mDefault) * 8; ++bit) {
            bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
            seed.mReadAndCheck(bytes);
            bytes[bit / 8] ^= uint8_t(1u << (bit % 8));
            if (HasFailure()) {
                ADD_FAILURE() << "after flipping bit " << bit % 8 << " of byte " << bit / 8;
                return;
            }
        }
    }
}

}  // namespace
