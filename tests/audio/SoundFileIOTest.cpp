// The runtime's file callbacks over resource locations, the memory figures, the parameter filters, the
// result text and the voice decoder's memory hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioTestSupport.h"
#include "audio/SoundFileIO.h"
#include "audio/SoundMemory.h"
#include "audio/SoundSystemUtil.h"
#include "audio/SpeexMemory.h"
#include "containers/Set.h"
#include "foundation/threads/Thread.h"
#include "resource/ResourceConcreteLocation.h"
#include "stream/DataStream.h"
#include "stream/DataStreamContainer.h"

namespace {

using SoundSystemInternal::SoundFileIO2;
using SoundSystemInternal::SoundMemory;

// A stream over bytes the test owns; it records where each read started and can be told to fail.
class SoundTestStream : public DataStream {
public:
    SoundTestStream(const std::vector<uint8_t>* bytes, const bool* fail)
        : DataStream(ResourceAddress(Symbol("sound test stream"))), mpBytes(bytes), mpFail(fail) {}
    bool InternalRead(DataStreamOp& op) override {
        sLastReadPosition = op.mPosition;
        op.mProcessedBytes = 0;
        if (*mpFail) return false;
        if (op.mPosition < mpBytes->size()) {
            op.mProcessedBytes =
                static_cast<uint32_t>(std::min<uint64_t>(op.mSize, mpBytes->size() - op.mPosition));
            std::memcpy(op.mpBuffer, mpBytes->data() + op.mPosition, op.mProcessedBytes);
        }
        return true;
    }
    bool InternalWrite(DataStreamOp&) override { return false; }
    void GetInfo(DataStreamInfo& info, uint32_t) override { info.mSize = mpBytes->size(); }

    static inline std::atomic<uint64_t> sLastReadPosition{0};

private:
    const std::vector<uint8_t>* mpBytes;
    const bool* mpFail;
};

// A location of named byte blobs.
class SoundTestLocation : public ResourceConcreteLocation {
public:
    explicit SoundTestLocation(const char* name)
        : ResourceConcreteLocation(Symbol(name), eResourceLocationList_Main),
          mAddress(String("/soundtest/")) {}

    using ResourceConcreteLocation::GetResources;
    bool GetResources(Set<Symbol>& names, const StringMask*) override {
        for (const auto& [name, bytes] : mFiles) names.insert(name);
        return true;
    }
    ResourceAddress GetResourceAddress() const override { return mAddress; }
    bool HasResource(const Symbol& name) override { return mFiles.count(name) != 0; }
    ResourceAccessType GetAccess(const Symbol& name) override {
        return HasResource(name) ? eResourceAccess_Read : eResourceAccess_None;
    }
    bool SetAccess(const Symbol&, ResourceAccessType) override { return false; }
    bool Lock(const Symbol&) override { return false; }
    bool Unlock(const Symbol&) override { return false; }
    bool GetResourceInfo(const Symbol& name, ResourceInfo& info) override {
        if (!HasResource(name)) return false;
        info.mSize = mFiles[name].size();
        return true;
    }
    String GetResourceName(const Symbol&) override { return String(); }
    Ptr<DataStream> Open(const Symbol& name, ResourceAccessType access, ResourceOpenType) override {
        if (access != eResourceAccess_Read || !HasResource(name)) return nullptr;
        return Ptr<DataStream>(new SoundTestStream(&mFiles[name], &mbFailReads));
    }
    bool Delete(const Symbol&) override { return false; }
    Ptr<DataStream> InternalCreate(const String&, ResourceAccessType) override { return nullptr; }

    std::map<Symbol, std::vector<uint8_t>> mFiles;
    bool mbFailReads = false;

private:
    ResourceAddress mAddress;
};

class SoundFileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's thread is the main thread: a reader thread that made the first call would become it.
        Thread::Initialize();
        location = std::make_unique<SoundTestLocation>("sound test location");
        SoundFileIO2::Initialize(nullptr);
    }
    void TearDown() override {
        SoundFileIO2::Shutdown();
        location.reset();
        DataStreamContainer::ShutdownCache();
    }
    // The runtime's name of a file of the test location.
    std::string NameOf(const char* file) const {
        char text[SoundFileIO2::kAddressTextSize];
        SoundFileIO2::ResourceAddressToString(text, Symbol(file), Symbol("sound test location"));
        return text;
    }
    void* OpenFile(const char* file, unsigned int* size = nullptr) {
        unsigned int ignored = 0;
        void* handle = nullptr;
        EXPECT_EQ(SoundFileIO2::Open(NameOf(file).c_str(), size ? size : &ignored, &handle, nullptr),
                  AudioRuntime::Ok);
        return handle;
    }
    std::unique_ptr<SoundTestLocation> location;
};

TEST_F(SoundFileIOTest, NamesAreTheLocationThenTheResourceInHex) {
    char text[SoundFileIO2::kAddressTextSize];
    SoundFileIO2::ResourceAddressToString(text, Symbol(0xABCull), Symbol(0x1Full));
    EXPECT_STREQ(text, "1f/abc");
    SoundFileIO2::ResourceAddressToString(text, Symbol(~0ull), Symbol(~0ull));
    EXPECT_STREQ(text, "ffffffffffffffff/ffffffffffffffff");
}

TEST_F(SoundFileIOTest, OpenFindsTheResourceThroughItsLocation) {
    location->mFiles[Symbol("line.wav")] = std::vector<uint8_t>(10, 1);
    unsigned int size = 0;
    void* handle = OpenFile("line.wav", &size);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(SoundFileIO2::Close(handle, nullptr), AudioRuntime::Ok);
    EXPECT_EQ(SoundFileIO2::Close(nullptr, nullptr), AudioRuntime::Ok);

    char unknownLocation[SoundFileIO2::kAddressTextSize];
    SoundFileIO2::ResourceAddressToString(unknownLocation, Symbol("line.wav"), Symbol("no such location"));
    const std::string unknownResource = NameOf("missing.wav");
    for (const char* name : {static_cast<const char*>("no slash here"),
                             static_cast<const char*>(unknownLocation), unknownResource.c_str()}) {
        void* none = nullptr;
        unsigned int ignored = 0;
        EXPECT_EQ(SoundFileIO2::Open(name, &ignored, &none, nullptr), AudioRuntime::ErrFileNotFound) << name;
        EXPECT_EQ(none, nullptr) << name;
    }
}

TEST_F(SoundFileIOTest, ReadsAdvanceByTheFullSizeAndReportShortAndFailedReads) {
    std::vector<uint8_t> bytes(10);
    for (int i = 0; i < 10; ++i) bytes[i] = static_cast<uint8_t>(i);
    location->mFiles[Symbol("ten.bin")] = bytes;
    void* handle = OpenFile("ten.bin");
    ASSERT_NE(handle, nullptr);
    uint8_t out[16] = {};
    unsigned int got = 99;
    EXPECT_EQ(SoundFileIO2::Seek(handle, 6, nullptr), AudioRuntime::Ok);
    EXPECT_EQ(SoundFileIO2::Read(handle, out, 8, &got, nullptr), AudioRuntime::ErrFileEof);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{6, 7, 8, 9}));
    EXPECT_EQ(SoundFileIO2::Read(handle, out, 1, &got, nullptr), AudioRuntime::ErrFileEof);
    EXPECT_EQ(SoundTestStream::sLastReadPosition, 14u);  // 6 + the 8 asked, not the 4 read
    EXPECT_EQ(got, 0u);

    EXPECT_EQ(SoundFileIO2::Seek(handle, 0, nullptr), AudioRuntime::Ok);
    EXPECT_EQ(SoundFileIO2::Read(handle, out, 10, &got, nullptr), AudioRuntime::Ok);
    EXPECT_EQ(got, 10u);

    location->mbFailReads = true;
    got = 99;
    EXPECT_EQ(SoundFileIO2::Read(handle, out, 4, &got, nullptr), AudioRuntime::ErrFileBad);
    EXPECT_EQ(got, 0u);
    SoundFileIO2::Close(handle, nullptr);
    EXPECT_EQ(SoundFileIO2::GetAttachedThreadCount(), 0);  // the test's own thread has its storage
}

TEST_F(SoundFileIOTest, ReadsOnOutsideThreadsAttachThemUntilShutdown) {
    location->mFiles[Symbol("one.bin")] = std::vector<uint8_t>(4, 7);
    // Two runtime threads reading at once, each through its own handle.
    void* handles[2] = {OpenFile("one.bin"), OpenFile("one.bin")};
    ASSERT_NE(handles[0], nullptr);
    ASSERT_NE(handles[1], nullptr);
    ThreadLocalStorage* storages[2] = {};
    AudioRuntime::Result results[2] = {AudioRuntime::ErrFileBad, AudioRuntime::ErrFileBad};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&, i] {
            uint8_t out[4];
            unsigned int got = 0;
            results[i] = SoundFileIO2::Read(handles[i], out, 4, &got, nullptr);
            storages[i] = Thread::PlatformGetBoundLocalStorage();
        });
    for (std::thread& reader : readers) reader.join();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(results[i], AudioRuntime::Ok);
        EXPECT_NE(storages[i], nullptr);
        SoundFileIO2::Close(handles[i], nullptr);
    }
    EXPECT_EQ(SoundFileIO2::GetAttachedThreadCount(), 2);
    SoundFileIO2::Shutdown();
    EXPECT_EQ(SoundFileIO2::GetAttachedThreadCount(), 0);
}

TEST_F(SoundFileIOTest, AWaveInALocationPlaysThroughTheRuntimeByItsName) {
    using namespace AudioTest;
    const Bytes wav = FloatWav(48000, 1, Constant(4800, 0.5f));
    location->mFiles[Symbol("tone.wav")] = std::vector<uint8_t>(wav.begin(), wav.end());
    Offline offline;
    SoundFileIO2::Initialize(offline.system);
    struct Paired {
        ~Paired() { SoundFileIO2::Shutdown(); }
    } paired;
    AudioRuntime::Sound* sound = nullptr;
    ASSERT_EQ(
        offline.system->createSound(NameOf("tone.wav").c_str(), kModeLoopOff | kMode2D, nullptr, &sound), Ok);
    unsigned int frames = 0;
    ASSERT_EQ(sound->getLength(&frames, kTimeUnitPcm), Ok);
    EXPECT_EQ(frames, 4800u);
    offline.Play(sound);
    const std::vector<float> mix = offline.Mix(2400);
    // A centred mono voice at unity gain: the same constant on both sides, past the start ramp.
    EXPECT_GT(Rms(mix, 0, 200, 2400), 0.3);
    EXPECT_NEAR(Rms(mix, 0, 200, 2400), Rms(mix, 1, 200, 2400), 1e-6);
    Sound* missing = nullptr;
    EXPECT_EQ(offline.system->createSound(NameOf("absent.wav").c_str(), kModeLoopOff, nullptr, &missing),
              ErrFileNotFound);
}

// Runtimes on threads of their own, started and ended side by side as tests and tools do: each reads its
// sounds through the shared callbacks and counts them in the shared pool while the other comes and goes.
TEST_F(SoundFileIOTest, RuntimesOnTwoThreadsShareTheCallbacksAndThePool) {
    using namespace AudioTest;
    const Bytes wav = FloatWav(48000, 1, Constant(4800, 0.5f));
    location->mFiles[Symbol("tone.wav")] = std::vector<uint8_t>(wav.begin(), wav.end());
    const std::string name = NameOf("tone.wav");
    std::atomic<int> failures{0};
    const auto runtime = [&] {
        Offline offline;
        SoundMemory::Initialize(offline.system);
        SoundFileIO2::Initialize(offline.system);
        for (int i = 0; i < 8; ++i) {
            Sound* sound = nullptr;
            if (offline.system->createSound(name.c_str(), kModeLoopOff | kMode2D, nullptr, &sound) != Ok) {
                ++failures;
                continue;
            }
            size_t own = 0;
            offline.system->getMemoryUsed(&own);
            // The pool counts this runtime's sound, whatever the other runtime holds at the moment.
            if (own == 0 || SoundMemory::GetMemPoolUsedSize() < own) ++failures;
            sound->release();
        }
        SoundMemory::Shutdown(offline.system);  // before the runtime is released
        SoundFileIO2::Shutdown();
    };
    for (int round = 0; round < 6; ++round) {
        std::thread first(runtime), second(runtime);
        first.join();
        second.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(SoundMemory::GetMemPoolUsedSize(), 0u);
}

TEST(SoundMemory, FiguresFollowThePoolAndTheRuntimesCount) {
    EXPECT_EQ(SoundMemory::GetMemPoolSize(), 0x5000000u);
    EXPECT_EQ(SoundMemory::GetMemPoolSlushSize(), 0x300000u);
    EXPECT_EQ(SoundMemory::GetMemPoolManageMemorySize(), 0x4D00000u);
    EXPECT_EQ(SoundMemory::GetMemPoolUsedSize(), 0u);

    AudioTest::Offline offline;
    SoundMemory::Initialize(offline.system);
    AudioRuntime::Sound* sound = offline.Load(AudioTest::FloatWav(48000, 1, AudioTest::Constant(4800, 0.5f)));
    ASSERT_NE(sound, nullptr);
    size_t counted = 0;
    offline.system->getMemoryUsed(&counted);
    EXPECT_GT(counted, 0u);
    EXPECT_EQ(SoundMemory::GetMemPoolUsedSize(), counted);
    EXPECT_EQ(SoundMemory::GetMemPoolFreeSize(), 0x5000000u - counted);
    SoundMemory::Shutdown(offline.system);
    EXPECT_EQ(SoundMemory::GetMemPoolUsedSize(), 0u);
}

TEST(SoundMemory, OnlyTheFailedAllocationBitSetsTheFlag) {
    SoundMemory::NoteSystemCallback(AudioRuntime::kSystemCallbackDeviceListChanged |
                                    AudioRuntime::kSystemCallbackDeviceLost);
    EXPECT_FALSE(SoundMemory::IsOutOfMemory());
    SoundMemory::NoteSystemCallback(AudioRuntime::kSystemCallbackMemoryAllocationFailed);
    EXPECT_TRUE(SoundMemory::IsOutOfMemory());
    SoundMemory::ClearOutOfMemory();
    EXPECT_FALSE(SoundMemory::IsOutOfMemory());
}

// Shaped like an event runtime's parameter description.
struct SoundTestParameterDescription {
    const char* name;
    unsigned int type;
};

TEST(SoundParameterFilters, EngineDrivenAndNonGameParametersAreNotForTheGame) {
    EXPECT_TRUE(SoundSystemInternal::IsKnownParameterName(Symbol("Stop Trigger")));
    EXPECT_TRUE(SoundSystemInternal::IsKnownParameterName(Symbol("LangRes Trigger")));
    EXPECT_FALSE(SoundSystemInternal::IsKnownParameterName(Symbol("Intensity")));
    struct Case {
        SoundTestParameterDescription description;
        bool valid;
    };
    const Case cases[] = {{{"Stop Trigger", 0}, false},
                          {{"langres trigger", 0}, false},
                          {{"Intensity", 0}, true},
                          {{"Intensity", 1}, false},
                          {{"Distance", 3}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(SoundSystemInternal::IsValidParameterDescription(c.description), c.valid)
            << c.description.name << " " << c.description.type;
    EXPECT_EQ(std::string(SoundSystemInternal::GetResultText(18).c_str()), "SOUND_ERR(0x00000012)");
}

TEST(SoundSpeexHooks, BlocksAreZeroedAndAlignedAndReallocationIsRefused) {
    InitSpeexMemory();
    for (int size : {1, 100, 4096}) {
        auto* block = static_cast<uint8_t*>(AllocSpeexMemory(size));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 32, 0u);
        EXPECT_EQ(std::vector<uint8_t>(block, block + size), std::vector<uint8_t>(size, 0));
        std::memset(block, 0xFF, size);
        EXPECT_EQ(ReallocSpeexMemory(block, size * 2), nullptr);
        FreeSpeexMemory(block);
    }
    FreeSpeexMemory(nullptr);
}

}  // namespace
