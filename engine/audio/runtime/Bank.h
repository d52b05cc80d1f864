#pragma once
// Sound banks: the file format the event layer reads (docs/audio-banks.md), its reader and its writer.
//
// A bank is little-endian: "VHBK", a u32 version (1), the u32 size of what follows, then chunks {four-letter id, u32 size, payload} up to
// the end of the bytes. The reader trusts nothing: every size, count, index and offset is checked against
// what remains before it is used, and a bank that fails any check is refused whole with a message.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace AudioRuntime {

// A 128-bit identifier of an event, a snapshot or a bus. Stored as 16 bytes: data1, data2, data3
// little-endian, then data4 as it is.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0, data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const Guid& other) const;
    bool operator!=(const Guid& other) const { return !(*this == other); }
    bool IsZero() const { return *this == Guid{}; }
    // "{01234567-89ab-cdef-0123-456789abcdef}", lower case.
    std::string Text() const;
    // Reads the text form (braces optional); false when it is not one.
    static bool Parse(const char* text, Guid* out);
    // The first 16 bytes of the MD5 of `text` as a GUID (data1..3 read little-endian from the digest).
    static Guid FromPath(const std::string& text);
};

struct GuidHash {
    size_t operator()(const Guid& g) const;
};

constexpr uint32_t kBankVersion = 1;

// Event flags (`BankData::Event::flags`).
constexpr uint32_t kBankEvent3D = 1;
constexpr uint32_t kBankEventLoop = 2;        // the sample loops until the event is stopped
constexpr uint32_t kBankEventSustain = 4;     // the sample's loop region holds until the cue is triggered
constexpr uint32_t kBankEventProgrammer = 8;  // the sound is handed over by the event callback
constexpr uint32_t kBankEventSnapshot = 16;   // a mixer snapshot: no sound, bus offsets (SNAP)

// Parameter flags.
constexpr uint32_t kBankParameterStopRule = 1;  // reaching `stopValue` moves the instance to stopping

// What a bank holds, as indices into its own tables. Strings are referred to by index into `strings`,
// events by index into `events`, samples by index into `samples`.
struct BankData {
    struct Bus {
        Guid id;
        Guid parent;  // zero: the master bus "bus:/"
    };
    struct Event {
        Guid id;
        Guid bus;  // zero for snapshots
        uint32_t flags = 0;
        int32_t sample = -1;  // -1: none (programmer sounds, snapshots)
        uint32_t lengthMs = 0;
        uint32_t fadeOutMs = 0;
        float minDistance = 1, maxDistance = 20;
    };
    struct Parameter {
        uint32_t event = 0, name = 0;
        uint32_t type = 0;  // 0 game-controlled, 1 distance (automatic)
        float minimum = 0, maximum = 1, defaultValue = 0;
        uint32_t flags = 0;
        float stopValue = 1;
    };
    struct Property {
        uint32_t event = 0, name = 0;
        uint32_t type = 0;   // 0 integer, 1 boolean, 2 float, 3 string
        uint32_t value = 0;  // the integer, 0/1, the float's bits, or a string index
    };
    struct SnapshotEntry {
        uint32_t event = 0;
        Guid bus;
        float decibels = 0;  // at intensity 100
    };
    struct AudioEntry {
        uint32_t key = 0, sample = 0;
    };
    struct Sample {
        uint32_t offset = 0, length = 0;  // in the bank's bytes
    };
    struct Path {
        Guid id;
        uint32_t path = 0;
    };

    std::vector<std::string> strings;
    std::vector<Bus> buses;
    std::vector<Event> events;
    std::vector<Parameter> parameters;
    std::vector<Property> properties;
    std::vector<SnapshotEntry> snapshots;
    std::vector<AudioEntry> audioTable;
    std::vector<Sample> samples;
    std::vector<Path> paths;
};

class BankReader {
public:
    // Reads `size` bytes; on failure returns false with `error` naming the fault, and `out` is unspecified.
    static bool Read(const uint8_t* bytes, size_t size, BankData* out, std::string* error);
};

// Builds a bank in memory. Tables are filled in through the methods (or `data` directly, strings by index);
// `Write` lays it out with every chunk that has content.
class BankWriter {
public:
    uint32_t String(const std::string& text);  // the index of `text`, added once
    void AddBus(const Guid& id, const Guid& parent, const std::string& path = {});
    // Returns the event's index; `path` (if any) goes into the bank's PATH table.
    uint32_t AddEvent(const BankData::Event& event, const std::string& path = {});
    void AddParameter(uint32_t event, const std::string& name, uint32_t type, float minimum, float maximum,
                      float defaultValue, uint32_t flags = 0, float stopValue = 1);
    void AddProperty(uint32_t event, const std::string& name, uint32_t type, uint32_t value);
    void AddStringProperty(uint32_t event, const std::string& name, const std::string& value);
    void AddSnapshotEntry(uint32_t event, const Guid& bus, float decibels);
    // Returns the sample's index.
    uint32_t AddSample(const std::vector<uint8_t>& file);
    void AddAudioEntry(const std::string& key, uint32_t sample);
    void AddPath(const Guid& id, const std::string& path);

    std::vector<uint8_t> Write() const;

    BankData data;  // sample offsets are filled in by `Write`
    std::vector<std::vector<uint8_t>> sampleFiles;
};

}  // namespace AudioRuntime
