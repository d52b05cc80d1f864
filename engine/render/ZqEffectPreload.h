#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/text/String.h"
#include "render/ZqEffectTypes.h"
#include "render/ZqRenderStateBlock.h"

class DataStream;
class ResourceAddress;
template <class T>
class Ptr;

// One used effect variant and when it was first needed, in seconds from the start of the recording. The
// two feature words are the full feature set (static features in bits 0-30, dynamic feature 31 + j in bit
// 31 + j of the pair).
struct ZqEffectPreloadEntry {
    uint32_t mEffectType = 0;
    uint32_t mFeatures[2] = {0, 0};
    int32_t mBlendMode = -1;
    float mTime = 0.0f;
};

// Orders entries by time, earlier first.
inline bool ZqEffectPreloadEntry_CompareTime(const ZqEffectPreloadEntry& a, const ZqEffectPreloadEntry& b) {
    return a.mTime < b.mTime;
}

// Effect preload: while a scene plays with recording on, the variants it uses are collected with the time
// each was first needed and written to a preload file in the user's folder; preloading the scene later reads
// such a file and submits every listed program for building before the scene needs it. docs/effects.md
// describes the file ("<scene>.zqfxpreloadpack": magic, count, 20-byte entries in time order).
//
// Recording writes only into the user location ("<User>/"), to a bare file name, each time through a
// temporary file renamed over the old one. RecordEffectLoad may be called from any thread; the other calls
// belong to the main thread.
class ZqEffectPreload {
public:
    static constexpr uint32_t kMagic = 0x87E10AD1;
    static constexpr uint32_t kEntrySize = 20;
    static constexpr uint32_t kHeaderSize = 8;
    static constexpr char kExtension[] = "zqfxpreloadpack";
    // Longest file name BeginRecording takes (before the extension is set).
    static constexpr size_t kMaxFileNameLength = 128;

    // Creates the context (empty list, recording enabled, not recording) when there is none.
    static void Initialize();
    // Ends a running recording without writing, drops the list and the context; nothing without one.
    static void Shutdown();

    static void SetRecordingEnabled(bool enabled);
    // Starts recording into "<User>/<name>.zqfxpreloadpack" (the name's extension is replaced). False when
    // recording is disabled, there is no context or user location, or the name is not a bare file name (empty,
    // longer than kMaxFileNameLength, holding "/", "\", ".." or a NUL); true when a recording already runs.
    // Entries of earlier recordings of the run stay in the list and are written again.
    static bool BeginRecording(const String& fileName);
    // Writes what is pending and ends the recording.
    static void EndRecording();
    // While recording and the list changed: sorts it by time and writes the whole file. Once per frame.
    static void UpdateRecording();
    static bool IsRecording();
    // Records one use of a variant: a new entry, or an earlier time for a known one. Nothing unless recording.
    static void RecordEffectLoad(ZqEffectType type, const ZqEffectStaticFeatures& staticFeatures,
                                 const ZqEffectDynamicFeatures& dynamicFeatures, ZqBlendMode blendMode);
    // A copy of the list as it stands (tests and tools).
    static std::vector<ZqEffectPreloadEntry> GetEntries();

    // Replays the preload file at the address: every entry is submitted to ZqEffectCache::Preload in file
    // order, with the blend mode's dynamic features added and the brush feature dropped when the render
    // configuration lacks brush rendering. False without a location or stream, or for a file that is not a
    // preload file; true otherwise, also for one without entries.
    static bool Preload(const ResourceAddress& address, float timeOffset);

    // The submission of one listed program: type, full feature set, time plus offset, quality (-1).
    using SubmitFunction = void (*)(ZqEffectType type, const ZqEffectFeatures& features, float time,
                                    ZqEffectQuality quality);
    // The replay over a stream, submitting through `submit`.
    static bool Preload(const Ptr<DataStream>& stream, float timeOffset, SubmitFunction submit);
    // Reads a preload file's entries. The count must fit the bytes that follow it; entries of an effect type
    // past the table (64 and above) are skipped. False with a one-line reason in `error` (when given) for a
    // file too short for its header, a wrong magic or a count the bytes cannot hold.
    static bool ReadEntries(const uint8_t* data, size_t size, std::vector<ZqEffectPreloadEntry>& entries,
                            String* error);
    // The file's bytes for a list, in the list's order.
    static std::vector<uint8_t> WriteEntries(const std::vector<ZqEffectPreloadEntry>& entries);
    // A single file name inside a folder, as BeginRecording takes it.
    static bool IsBareFileName(const String& fileName);
};
