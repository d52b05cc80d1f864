#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "animation/Animation.h"
#include "animation/HandleComputedValue.h"
#include "animation/AnimOrChore.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/threads/Thread.h"
#include "gamelogic/Rule.h"
#include "gamelogic/Rules.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/MetaLoadSave.h"
#include "sound/SoundEventData.h"
#include "stream/MetaStream.h"
#include "TestLocations.h"

namespace {

int DropRecord(HandleObjectInfo* info, void*) {
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

const MetaClassDescription* RulesType() { return MetaClassDescription_Typed<Rules>::GetMetaClassDescription(); }
const MetaClassDescription* AnimationType() { return MetaClassDescription_Typed<Animation>::GetMetaClassDescription(); }

template <class H>
MetaOpResult Perform(H& handle, int id, void* userData) {
    const MetaClassDescription* d = MetaClassDescription_Typed<H>::GetMetaClassDescription();
    return d->GetOperationSpecialization(id)(&handle, d, nullptr, userData);
}

// A handle cache with kNotFound and the master location, fresh per test; the resource types registered.
class TypedHandleTest : public LocationTest {
protected:
    static void SetUpTestSuite() {
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        if (!AsyncHeap::IsInitialized()) AsyncHeap::Initialize();
        Thread::IsMainThread();
    }
    void SetUp() override {
        LocationTest::SetUp();
        HandleObjectInfoCache::Create();
        HandleBase::Initialize();
        RulesType();
        AnimationType();
        MetaClassDescription_Typed<Rule>::GetMetaClassDescription();
    }
    void TearDown() override {
        HandleBase::Shutdown();
        HandleObjectInfoCache::smSingleton->VisitCachedObjects(&DropRecord, nullptr);
        HandleObjectInfoCache::Destroy();
        LocationTest::TearDown();
    }

    // A written stream of what `write` serializes, attached again for reading.
    template <class Fn>
    bool Roundtrip(MetaStream& in, Fn write) {
        MetaStream out;
        if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return false;
        write(out);
        Ptr<DataStream> file = out.CloseAndDetachStream();
        return file && in.Attach(file, eMetaStream_Read, MetaStreamParams());
    }
    // Attaches `in` for reading to a version-4 stream holding `text`, the form in which such a stream stores a
    // handle (its name's text).
    bool StoredNameOfVersion4(MetaStream& in, const String& text) {
        if (!Roundtrip(in, [&text](MetaStream& out) { out.serialize_String(const_cast<String&>(text)); }))
            return false;
        in.mStreamVersion = 4;
        return true;
    }
};

TEST_F(TypedHandleTest, StoredFormHoldsTheNameAlone) {
    Handle<Rules> named;
    named = Symbol("a.rules");
    Handle<Rules> empty;
    MetaStream in;
    ASSERT_TRUE(Roundtrip(in, [&](MetaStream& out) {
        EXPECT_EQ(Perform(named, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
        EXPECT_EQ(Perform(empty, eMetaOpSerializeAsync, &out), eMetaOpResultSuccess);
    }));
    EXPECT_EQ(in.mStreamVersion, 5);
    EXPECT_EQ(in.GetBytesLeftToRead(), 16u);  // two symbols, no type hash

    Handle<Rules> readNamed;
    Handle<Rules> readEmpty;
    readEmpty = Symbol("keep.rules");
    EXPECT_EQ(Perform(readNamed, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(Perform(readEmpty, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(readNamed.GetHandleObjectInfo(), named.GetHandleObjectInfo());
    EXPECT_EQ(readNamed.GetHandleMetaClassDescription(), RulesType());
    // The zero symbol leaves the handle as it was.
    EXPECT_EQ(readEmpty.GetObjectName(), Symbol("keep.rules"));
}

TEST_F(TypedHandleTest, VersionFourStreamHoldsTheNameAsText) {
    MetaStream in;
    ASSERT_TRUE(Roundtrip(in, [](MetaStream& out) {
        for (const char* text : {"b.rules", "", "c.anm"}) {
            String name(text);
            out.serialize_String(name);
        }
    }));
    in.mStreamVersion = 4;
    Handle<Rules> read, unchangedByEmpty, refused;
    unchangedByEmpty = Symbol("keep.rules");
    refused = Symbol("keep.rules");
    EXPECT_EQ(Perform(read, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(Perform(unchangedByEmpty, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(Perform(refused, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(read.GetObjectName(), Symbol("b.rules"));
    EXPECT_EQ(read.GetHandleMetaClassDescription(), RulesType());
    EXPECT_EQ(unchangedByEmpty.GetObjectName(), Symbol("keep.rules"));
    // A name of another resource type is refused: the handle never names an animation.
    EXPECT_EQ(refused.GetObjectName(), Symbol("keep.rules"));
    EXPECT_FALSE(in.GetErrors().empty());
}

TEST_F(TypedHandleTest, FromStringCompletesTheExtensionAndRefusesOtherTypes) {
    struct Row {
        const char* mpText;
        MetaOpResult mResult;
        const char* mpTextAfter;
        const char* mpNameAfter;  // null: the handle is empty
    };
    const Row rows[] = {
        {"foo", eMetaOpResultSuccess, "foo.rules", "foo.rules"},
        {"bar.rules", eMetaOpResultSuccess, "bar.rules", "bar.rules"},
        {" (empty)", eMetaOpResultSuccess, " (empty)", nullptr},
        {"walk.anm", eMetaOpResultFailure, "walk.anm", "keep.rules"},
        {"odd.nosuchextension", eMetaOpResultFailure, "odd.nosuchextension", "keep.rules"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpText);
        Handle<Rules> handle;
        handle = Symbol("keep.rules");
        String text(row.mpText);
        EXPECT_EQ(Perform(handle, eMetaOpFromString, &text), row.mResult);
        EXPECT_STREQ(text.c_str(), row.mpTextAfter);
        if (row.mpNameAfter == nullptr) {
            EXPECT_TRUE(handle.IsEmpty());
        } else {
            EXPECT_EQ(handle.GetObjectName(), Symbol(row.mpNameAfter));
            EXPECT_EQ(handle.GetHandleMetaClassDescription(), RulesType());
        }
    }
    // A type without an extension cannot name a bare text.
    Handle<Rule> rule;
    String bare("bar");
    EXPECT_EQ(Perform(rule, eMetaOpFromString, &bare), eMetaOpResultFailure);
    EXPECT_STREQ(bare.c_str(), "bar");
}

TEST_F(TypedHandleTest, ConvertFromTextHandlesAndOtherSources) {
    Handle<Rules> handle;
    handle = Symbol("keep.rules");
    String other("walk.anm");
    Meta::ConvertFromInfo fromOther{&other, MetaClassDescription_Typed<String>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(handle, eMetaOpConvertFrom, &fromOther), eMetaOpResultFailure);
    EXPECT_EQ(handle.GetObjectName(), Symbol("keep.rules"));

    String own("mine.rules");
    Meta::ConvertFromInfo fromOwn{&own, MetaClassDescription_Typed<String>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(handle, eMetaOpConvertFrom, &fromOwn), eMetaOpResultSuccess);
    EXPECT_EQ(handle.GetObjectName(), Symbol("mine.rules"));
    EXPECT_EQ(handle.GetHandleMetaClassDescription(), RulesType());

    Handle<Rules> source;
    source = Symbol("shared.rules");
    Meta::ConvertFromInfo fromHandle{&source, MetaClassDescription_Typed<Handle<Rules>>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(handle, eMetaOpConvertFrom, &fromHandle), eMetaOpResultSuccess);
    EXPECT_EQ(handle.GetHandleObjectInfo(), source.GetHandleObjectInfo());

    float number = 2.0f;
    Meta::ConvertFromInfo fromFloat{&number, MetaClassDescription_Typed<float>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(handle, eMetaOpConvertFrom, &fromFloat), eMetaOpResultFailure);
    EXPECT_EQ(handle.GetHandleObjectInfo(), source.GetHandleObjectInfo());
}

// Text from outside (a script, a tool, an old file) names a bare resource through every handle path: a
// scheme or a path is refused, and the handle keeps the resource it named. Each name carries the extension
// of the handle's type, so that only the refusal of the address can stop it.
TEST_F(TypedHandleTest, TextFromOutsideNamesOnlyBareResources) {
    struct Path {
        const char* mpName;
        const char* mpExtension;
        // Reads `text` into a handle that names "keep<extension>"; answers the name it names afterwards.
        std::function<Symbol(const String& text)> read;
    };
    const Path paths[] = {
        {"typed FromString", ".rules",
         [](const String& text) {
             Handle<Rules> handle;
             handle = Symbol("keep.rules");
             String copy = text;
             Perform(handle, eMetaOpFromString, &copy);
             return handle.GetObjectName();
         }},
        {"untyped FromString", ".rules",
         [](const String& text) {
             HandleBase handle = HandleObjectInfoCache::smSingleton->RetrieveObject(
                 ResourceAddress(Symbol("keep.rules")), RulesType());
             String copy = text;
             HandleBase::MetaOperation_FromString(&handle, nullptr, nullptr, &copy);
             return handle.GetObjectName();
         }},
        {"locking FromString", ".anm",
         [](const String& text) {
             HandleLock<Animation> handle(String("keep.anm"));
             String copy = text;
             Perform(handle, eMetaOpFromString, &copy);
             return handle.GetObjectName();
         }},
        {"typed ConvertFrom", ".rules",
         [](const String& text) {
             Handle<Rules> handle;
             handle = Symbol("keep.rules");
             Meta::ConvertFromInfo info{&text, MetaClassDescription_Typed<String>::GetMetaClassDescription()};
             Perform(handle, eMetaOpConvertFrom, &info);
             return handle.GetObjectName();
         }},
        {"typed version-4 stream", ".rules",
         [this](const String& text) {
             MetaStream in;
             if (!StoredNameOfVersion4(in, text)) return Symbol("<no stream>");
             Handle<Rules> handle;
             handle = Symbol("keep.rules");
             Perform(handle, eMetaOpSerializeAsync, &in);
             return handle.GetObjectName();
         }},
        {"untyped version-4 stream", ".rules",
         [this](const String& text) {
             MetaStream in;
             if (!StoredNameOfVersion4(in, text)) return Symbol("<no stream>");
             HandleBase handle = HandleObjectInfoCache::smSingleton->RetrieveObject(
                 ResourceAddress(Symbol("keep.rules")), RulesType());
             HandleBase::MetaOperation_SerializeAsync(&handle, nullptr, nullptr, &in);
             return handle.GetObjectName();
         }},
    };
    const char* refused[] = {
        "file:/etc/passwd", "<User>/x", "vharch:data.vha!x", "../x", "a/b", "/x", "x\\y"};
    for (const Path& path : paths) {
        SCOPED_TRACE(path.mpName);
        const String keep = String("keep") + path.mpExtension;
        for (const char* stem : refused) {
            SCOPED_TRACE(stem);
            EXPECT_EQ(path.read(String(stem) + path.mpExtension), Symbol(keep));
        }
        const String plain = String("x") + path.mpExtension;
        EXPECT_EQ(path.read(plain), Symbol(plain));
        // The plain name is found by name, as every name from data is.
        HandleBase found =
            HandleObjectInfoCache::smSingleton->FindCachedObject(ResourceAddress(Symbol(plain)));
        ASSERT_FALSE(found.IsEmpty() || found.IsNotFound());
        EXPECT_TRUE(found.GetHandleObjectInfo()->HasFlags(HandleObjectInfo::eFoundByName));
    }
}

TEST_F(TypedHandleTest, DereferenceAnswersNullForARecordOfAnotherType) {
    auto* animation = new Animation;
    HandleBase untyped = HandleObjectInfoCache::smSingleton->AddCachedObject(
        ResourceAddress(Symbol("walk.anm"), ResourceAddress::kCache), animation, AnimationType());
    ASSERT_EQ(untyped.GetHandleObjectPointer(), animation);
    const Handle<Rules> wrong(untyped);
    const Handle<Animation> right(untyped);
    EXPECT_EQ(wrong.GetObject(), nullptr);
    EXPECT_EQ(right.GetObject(), animation);
}

TEST_F(TypedHandleTest, ObjectNameEquivalenceAndComputedValue) {
    Handle<Rules> a, b, empty;
    a = Symbol("x.rules");
    b = Symbol("x.rules");
    Meta::EquivalenceInfo same{false, &b};
    EXPECT_EQ(Perform(a, eMetaOpEquivalence, &same), eMetaOpResultSuccess);
    EXPECT_TRUE(same.mbEqual);
    Meta::EquivalenceInfo withEmpty{true, &empty};
    Perform(a, eMetaOpEquivalence, &withEmpty);
    EXPECT_FALSE(withEmpty.mbEqual);

    String name("untouched");
    EXPECT_EQ(Perform(empty, eMetaOpGetObjectName, &name), eMetaOpResultSuccess);
    EXPECT_STREQ(name.c_str(), "untouched");
    EXPECT_EQ(Perform(a, eMetaOpGetObjectName, &name), eMetaOpResultSuccess);
    EXPECT_EQ(name, String(static_cast<unsigned long long>(Symbol("x.rules").mCrc64)));

    alignas(HandleComputedValue) unsigned char buffer[sizeof(HandleComputedValue)];
    for (int size : {static_cast<int>(sizeof(buffer)), static_cast<int>(sizeof(buffer)) - 1}) {
        SCOPED_TRACE(size);
        ComputedValueCreateInfo create{nullptr, nullptr, buffer, size};
        EXPECT_EQ(Perform(a, eMetaOpCreateComputedValue, &create), eMetaOpResultSuccess);
        ASSERT_NE(create.mpOutput, nullptr);
        auto* value = static_cast<HandleComputedValue*>(create.mpOutput);
        EXPECT_EQ(static_cast<void*>(value) == buffer, size == static_cast<int>(sizeof(buffer)));
        EXPECT_TRUE(value->mValue.IsEmpty());
        EXPECT_EQ(value->GetContribution(), 0.0f);
        EXPECT_EQ(value->mLast, 1.0f);
        EXPECT_EQ(value->GetValue(), &value->mValue);
        value->mValue = a;
        value->mContribution = 0.25f;
        EXPECT_EQ(value->GetContribution(), 1.0f);
        Handle<Rules> target;
        value->Interpolate(&target, 0.0f);
        EXPECT_EQ(target.GetHandleObjectInfo(), a.GetHandleObjectInfo());
        if (static_cast<void*>(value) == buffer)
            value->~HandleComputedValue();
        else
            delete value;
    }
}

TEST_F(TypedHandleTest, LockingHandleKeepsOneLockPerHandle) {
    Handle<Animation> plain;
    plain = Symbol("walk.anm");
    HandleObjectInfo* info = plain.GetHandleObjectInfo();
    ASSERT_NE(info, nullptr);
    const int before = info->mLockCount;
    {
        HandleLock<Animation> locked(String("walk.anm"));
        ASSERT_EQ(locked.GetHandleObjectInfo(), info);
        EXPECT_EQ(info->mLockCount, before + 1);
        HandleLock<Animation> copy(locked);
        EXPECT_EQ(info->mLockCount, before + 2);

        // Through the typed function table too.
        const MetaClassDescription* d = MetaClassDescription_Typed<HandleLock<Animation>>::GetMetaClassDescription();
        alignas(HandleLock<Animation>) unsigned char place[sizeof(HandleLock<Animation>)];
        d->mpTypedOps->mpCopyConstruct(place, &locked);
        EXPECT_EQ(info->mLockCount, before + 3);
        d->mpTypedOps->mpDestroy(place);
        EXPECT_EQ(info->mLockCount, before + 2);

        // Naming the same resource again moves nothing.
        String same("walk.anm");
        EXPECT_EQ(Perform(copy, eMetaOpFromString, &same), eMetaOpResultSuccess);
        EXPECT_EQ(info->mLockCount, before + 2);
    }
    EXPECT_EQ(info->mLockCount, before);

    HandleLock<Animation> converted;
    Meta::ConvertFromInfo fromHandle{&plain, MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(converted, eMetaOpConvertFrom, &fromHandle), eMetaOpResultSuccess);
    EXPECT_EQ(converted.GetHandleObjectInfo(), info);
    EXPECT_EQ(info->mLockCount, before + 1);
    converted.Clear();
    EXPECT_EQ(info->mLockCount, before);
}

TEST_F(TypedHandleTest, LockingHandleStoresTheTypeHashAndLocksWhatItReads) {
    HandleLock<Animation> locked(String("run.anm"));
    HandleObjectInfo* info = locked.GetHandleObjectInfo();
    MetaStream in;
    ASSERT_TRUE(Roundtrip(in, [&](MetaStream& out) { Perform(locked, eMetaOpSerializeAsync, &out); }));
    EXPECT_EQ(in.GetBytesLeftToRead(), 16u);  // the name, then the type hash
    const int before = info->mLockCount;
    HandleLock<Animation> read;
    EXPECT_EQ(Perform(read, eMetaOpSerializeAsync, &in), eMetaOpResultSuccess);
    EXPECT_EQ(read.GetHandleObjectInfo(), info);
    EXPECT_EQ(info->mLockCount, before + 1);
}

TEST_F(TypedHandleTest, LockCountsStayBalancedAcrossThreads) {
    HandleLock<Animation> locked(String("shared.anm"));
    HandleObjectInfo* info = locked.GetHandleObjectInfo();
    const int before = info->mLockCount;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&locked] {
            for (int i = 0; i < 2000; ++i) {
                HandleLock<Animation> copy(locked);
                HandleLock<Animation> other;
                other = copy;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(info->mLockCount, before);
}

TEST_F(TypedHandleTest, SoundEventDataIsMadeFromItsNameWithoutASoundSystem) {
    Handle<SoundEventData> handle;
    handle = Symbol("guid-1");
    SoundEventData* event = handle.GetObject();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->mEventGuid, Symbol("guid-1"));
    EXPECT_EQ(event->mDisplayName, Symbol("guid-1"));  // the display-name query answers the GUID
    EXPECT_EQ(event->mpObjectInfo.get(), handle.GetHandleObjectInfo());
    EXPECT_EQ(handle.GetLocation(), nullptr);  // never searched for in the locations

    // No sound system: the length query's neutral answer, 0.
    const MetaClassDescription* d = MetaClassDescription_Typed<SoundEventData>::GetMetaClassDescription();
    float length = -1.0f;
    EXPECT_EQ(d->GetOperationSpecialization(eMetaOpGetLength)(event, d, nullptr, &length), eMetaOpResultSuccess);
    EXPECT_EQ(length, 0.0f);

    // A copy shares the record without counting it; a copy of an uncached object has none.
    const int handles = handle.GetHandleObjectInfo()->mHandleCount;
    {
        SoundEventData copy(*event);
        EXPECT_EQ(copy.mpObjectInfo.get(), handle.GetHandleObjectInfo());
        EXPECT_EQ(copy.mEventGuid, event->mEventGuid);
    }
    EXPECT_EQ(handle.GetHandleObjectInfo()->mHandleCount, handles);
    SoundEventData loose(Symbol("guid-2"), Symbol("name"));
    SoundEventData looseCopy(loose);
    EXPECT_EQ(looseCopy.mpObjectInfo.get(), nullptr);
}

}  // namespace

namespace {

// Animation handles: the bare names that text completes, what they refuse, the stored form of an empty one and
// the registered type hash.
TEST_F(TypedHandleTest, AnimationHandleTextStoredFormAndHash) {
    EXPECT_EQ(MetaClassDescription_Typed<Handle<Animation>>::GetMetaClassDescription()->mHash, 0x3057c880e751d8c5ull);
    struct Row {
        const char* mpText;
        MetaOpResult mResult;
        const char* mpNameAfter;  // null: the handle is empty
    };
    const Row rows[] = {
        {"walk", eMetaOpResultSuccess, "walk.anm"},
        {"walk.", eMetaOpResultSuccess, "walk.anm"},
        {" (empty)", eMetaOpResultSuccess, nullptr},
        {"../walk.anm", eMetaOpResultFailure, "keep.anm"},
        {"anims/walk.anm", eMetaOpResultFailure, "keep.anm"},
        {"file:walk.anm", eMetaOpResultFailure, "keep.anm"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.mpText);
        Handle<Animation> handle;
        handle = Symbol("keep.anm");
        String text(row.mpText);
        EXPECT_EQ(Perform(handle, eMetaOpFromString, &text), row.mResult);
        if (row.mpNameAfter == nullptr) {
            EXPECT_TRUE(handle.IsEmpty());
        } else {
            EXPECT_EQ(handle.GetObjectName(), Symbol(row.mpNameAfter));
        }
    }

    // A handle to a resource of another type is refused; one to an animation is taken over.
    Handle<Animation> handle;
    handle = Symbol("keep.anm");
    Handle<Rules> rules;
    rules = Symbol("other.rules");
    Meta::ConvertFromInfo fromRules{&rules, MetaClassDescription_Typed<Handle<Rules>>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(handle, eMetaOpConvertFrom, &fromRules), eMetaOpResultFailure);
    EXPECT_EQ(handle.GetObjectName(), Symbol("keep.anm"));
    HandleBase untyped = HandleObjectInfoCache::smSingleton->RetrieveObject(ResourceAddress(Symbol("run.anm")),
                                                                            AnimationType());
    Meta::ConvertFromInfo fromUntyped{&untyped, MetaClassDescription_Typed<HandleBase>::GetMetaClassDescription()};
    EXPECT_EQ(Perform(handle, eMetaOpConvertFrom, &fromUntyped), eMetaOpResultSuccess);
    EXPECT_EQ(handle.GetHandleObjectInfo(), untyped.GetHandleObjectInfo());

    // An empty handle stores the empty name, and reading that name leaves a handle as it was.
    Handle<Animation> empty;
    MetaStream in;
    ASSERT_TRUE(Roundtrip(in, [&](MetaStream& out) { Perform(empty, eMetaOpSerializeAsync, &out); }));
    Symbol stored("not read");
    in.serialize_Symbol(stored);
    EXPECT_EQ(stored, Symbol());
    MetaStream again;
    ASSERT_TRUE(Roundtrip(again, [&](MetaStream& out) { Perform(empty, eMetaOpSerializeAsync, &out); }));
    EXPECT_EQ(Perform(handle, eMetaOpSerializeAsync, &again), eMetaOpResultSuccess);
    EXPECT_EQ(handle.GetObjectName(), Symbol("run.anm"));
}

}  // namespace
