#pragma once

// What the reader targets share: the check that ends a run, the engine services their readers need, a meta
// stream over the input, a bundle read from bytes, the front of a meta stream a harness puts before bytes of
// its own, objects written as seed files, and the handle cache emptied whatever its locks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/MetaInitialize.h"
#include "foundation/memory/AsyncHeap.h"
#include "foundation/memory/Memory.h"
#include "foundation/threads/Thread.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "resource/HandleBase.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleObjectInfoCache.h"
#include "resource/ResourceBundle.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStreamFactory.h"
#include "stream/MetaStream.h"

// Ends the run as a crash, which the fuzzer and the replay both report, when `condition` is false; the line
// of the failed check goes to stderr first.
inline void Check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (condition) return;
    std::fprintf(stderr, "fuzz check failed at %s:%d\n", file, line);
    std::abort();
}

// Threads, heaps and the stored forms of the intrinsic types: what any meta stream read needs. Returns true,
// so that a target can start it as a static.
inline bool StartStoredForms() {
    Thread::Initialize();
    Memory::Initialize();
    AsyncHeap::Initialize();
    Meta::MetaSerialize_InitializeIntrinsicsAsync();
    return true;
}

// The stored forms, value comparison, a handle cache for parent names and typed handles, and a resource
// finder in which no parent is found: what a property-set read needs. Returns true.
inline bool StartPropertySetReading() {
    StartStoredForms();
    Meta::MetaEquivalence_InitializeIntrinsics();
    ResourceFinder::Initialize();
    HandleObjectInfoCache::Create();
    HandleBase::Initialize();
    Meta::Initialize2();
    return true;
}

// Starts a target on its first input: runs `start`, then, when VH_WRITE_FUZZ_SEEDS names a folder, lets
// `writeSeeds` put the target's example inputs there. Later calls do nothing.
template <class Start>
void StartOnce(Start start, void (*writeSeeds)(const char* folder)) {
    static const bool ready = [&] {
        start();
        if (const char* folder = std::getenv("VH_WRITE_FUZZ_SEEDS")) writeSeeds(folder);
        return true;
    }();
    (void)ready;
}

// Attaches `stream` for reading to the input as a memory stream called `name`; false when it refuses it.
inline bool AttachInput(MetaStream& stream, const char* name, const uint8_t* data, size_t size) {
    Ptr<DataStream> input = DataStreamFactory::CreateMemoryStream(Symbol(name), const_cast<uint8_t*>(data), size);
    return input && stream.Attach(input, eMetaStream_Read, MetaStreamParams());
}

// Reads the bytes as a bundle file into `bundle`; whether the read succeeded.
inline bool ReadBundle(const uint8_t* data, size_t size, ResourceBundle& bundle) {
    MetaStream stream;
    if (!AttachInput(stream, "fuzz.bundle", data, size)) return false;
    const MetaOpResult result =
        PerformMetaOperation(&bundle, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
    stream.Close();
    return result == eMetaOpResultSuccess;
}

// Appends `value` little-endian.
inline void PutU32(std::vector<uint8_t>& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The front of a version-5 meta stream: its magic and the sizes of its default, debug (none) and async
// sections. The version table (its count, then per class the type hash in two words and the version crc)
// comes next, then the sections.
inline std::vector<uint8_t> MetaStreamFront(uint32_t defaultSize, uint32_t asyncSize) {
    std::vector<uint8_t> front;
    PutU32(front, MetaStream::kMagicMSV5);
    PutU32(front, defaultSize);
    PutU32(front, 0);
    PutU32(front, asyncSize);
    return front;
}

// Runs `object`'s stored form over `stream` (a read or a write, as the stream is attached).
template <class T>
MetaOpResult SerializeObject(T& object, MetaStream& stream) {
    return PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

// Writes `object` through its stored form into a temporary meta stream and hands the stream back (null when
// none could be made); `result` is what the write answered.
template <class T>
Ptr<DataStream> WriteToTempStream(T& object, MetaOpResult& result) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return Ptr<DataStream>();
    result = SerializeObject(object, out);
    return out.CloseAndDetachStream();
}

// Every byte of a written stream; empty when it cannot be read whole.
inline std::string StreamBytes(const Ptr<DataStream>& file) {
    std::string bytes(static_cast<size_t>(file->GetSize()), '\0');
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (bytes.empty() || !file->Read(op) || op.mProcessedBytes != bytes.size()) return std::string();
    return bytes;
}

// Writes `object`'s stored bytes, cut to `cut` bytes when that is shorter (0 keeps them whole), as the seed
// file `name` in `folder`.
template <class T>
void WriteSeedFile(const char* folder, const char* name, T& object, uint64_t cut) {
    MetaOpResult result = eMetaOpResultFailure;
    Ptr<DataStream> file = WriteToTempStream(object, result);
    if (!file) return;
    std::string bytes = StreamBytes(file);
    if (bytes.empty()) return;
    if (cut != 0 && cut < bytes.size()) bytes.resize(static_cast<size_t>(cut));
    std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
}

// Writes `object` as its file holds it, the async phase and then the main one, into a temporary meta stream
// and hands the stream back; null when no stream could be made or the async phase failed.
template <class T>
Ptr<DataStream> WriteBothPhases(T& object) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams())) return Ptr<DataStream>();
    if (PerformMetaOperation(&object, eMetaOpSerializeAsync, nullptr, &out) != eMetaOpResultSuccess)
        return Ptr<DataStream>();
    PerformMetaOperation(&object, eMetaOpSerializeMain, nullptr, &out);
    return out.CloseAndDetachStream();
}

// Writes `object` in both phases as the seed file `name` in `folder`; nothing when it cannot be written.
template <class T>
void WriteBothPhasesSeedFile(const char* folder, const char* name, T& object) {
    Ptr<DataStream> file = WriteBothPhases(object);
    if (!file) return;
    const std::string bytes = StreamBytes(file);
    if (!bytes.empty()) std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << bytes;
}

// A handle-cache visitor that unloads and removes the object `only`, or every object when `only` is null,
// whatever its locks.
inline int UnloadAndRemoveCached(HandleObjectInfo* info, void* only) {
    if (only != nullptr && info != only) return HandleObjectInfoCache::eVisitContinue;
    info->mLockCount = 0;
    info->LockAsNotUnloadable(false);
    info->mLockFrame = HandleObjectInfo::smCurrentLockFrame - 1;
    info->Unload();
    return HandleObjectInfoCache::eVisitRemoveContinue;
}

// Shuts the typed handles down, empties the handle cache whatever the locks and destroys it.
inline void StopObjectCache() {
    HandleBase::Shutdown();
    HandleObjectInfoCache::smSingleton->VisitCachedObjects(&UnloadAndRemoveCached, nullptr);
    HandleObjectInfoCache::Destroy();
}
