#include "audio/runtime/Bank.h"

#include "foundation/text/MD5.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace AudioRuntime {

bool Guid::operator==(const Guid& other) const {
    return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
           std::memcmp(data4, other.data4, sizeof data4) == 0;
}

std::string Guid::Text() const {
    char text[40];
    std::snprintf(text, sizeof text, "{%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}", data1, data2, data3,
                  data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
    return text;
}

bool Guid::Parse(const char* text, Guid* out) {
    if (!text || !out) return false;
    std::string t = text;
    if (t.size() == 38 && t.front() == '{' && t.back() == '}') t = t.substr(1, 36);
    if (t.size() != 36) return false;
    uint8_t bytes[16];
    int n = 0;
    for (size_t i = 0; i < t.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (t[i] != '-') return false;
            ++i;
            continue;
        }
        int value = 0;
        for (int k = 0; k < 2; ++k, ++i) {
            const char c = t[i];
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                             : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            if (digit < 0) return false;
            value = value * 16 + digit;
        }
        bytes[n++] = static_cast<uint8_t>(value);
    }
    out->data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    out->data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    out->data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    std::memcpy(out->data4, bytes + 8, 8);
    return true;
}

namespace {

void GuidFromBytes(const uint8_t* b, Guid* g) {
    g->data1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    g->data2 = static_cast<uint16_t>(b[4] | b[5] << 8);
    g->data3 = static_cast<uint16_t>(b[6] | b[7] << 8);
    std::memcpy(g->data4, b + 8, 8);
}

}  // namespace

Guid Guid::FromPath(const std::string& text) {
    VHMD5_CTX ctx;
    VHMD5_Init(&ctx);
    VHMD5_Update(&ctx, text.data(), static_cast<uint32_t>(text.size()));
    uint8_t digest[16];
    VHMD5_Final(digest, &ctx);
    Guid g;
    GuidFromBytes(digest, &g);
    return g;
}

size_t GuidHash::operator()(const Guid& g) const {
    uint64_t a = 0, b = 0;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const uint8_t*>(&g) + 8, 8);
    return static_cast<size_t>(a * 0x9E3779B97F4A7C15ull ^ (b + (a >> 29)));
}

// ---- reading ----

namespace {

// A cursor over a range of the bank: every read checks what remains.
struct BankCursor {
    const uint8_t* p;
    size_t left;
    std::string* error;
    const char* where;

    bool Fail(const char* what) {
        if (error) *error = std::string(where) + ": " + what;
        return false;
    }
    bool U32(uint32_t* v) {
        if (left < 4) return Fail("truncated");
        *v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u = 0;
        if (!U32(&u)) return false;
        std::memcpy(v, &u, 4);
        return true;
    }
    bool F32(float* v) {
        uint32_t u = 0;
        if (!U32(&u)) return false;
        std::memcpy(v, &u, 4);
        if (!std::isfinite(*v)) return Fail("a value is not a finite number");
        return true;
    }
    bool Id(Guid* g) {
        if (left < 16) return Fail("truncated");
        GuidFromBytes(p, g);
        p += 16;
        left -= 16;
        return true;
    }
    // A count of records of `recordSize` bytes each that must all fit in what remains.
    bool Count(uint32_t* count, size_t recordSize) {
        if (!U32(count)) return false;
        if (recordSize && *count > left / recordSize) return Fail("count runs past the chunk");
        return true;
    }
    bool Index(uint32_t value, size_t limit, const char* what) {
        if (value >= limit) return Fail((std::string(what) + " index out of range").c_str());
        return true;
    }
};

}  // namespace

bool BankReader::Read(const uint8_t* bytes, size_t size, BankData* out, std::string* error) {
    *out = BankData{};
    BankCursor head{bytes, size, error, "bank"};
    if (!bytes || size < 12 || std::memcmp(bytes, "VHBK", 4) != 0) return head.Fail("not a sound bank");
    head.p += 4;
    head.left -= 4;
    uint32_t version = 0;
    head.U32(&version);
    if (version != kBankVersion) return head.Fail("unsupported version");
    uint32_t total = 0;
    if (!head.U32(&total)) return false;
    if (total != head.left) return head.Fail(total > head.left ? "truncated" : "bytes past its end");

    struct ChunkRange {
        const uint8_t* p = nullptr;
        size_t size = 0;
        bool seen = false;
    };
    static const char* const kIds[] = {"STRS", "BUSS", "EVNT", "PARM", "UPRP", "SNAP", "ATAB", "SMPL", "PATH"};
    constexpr int kNumIds = 9;
    ChunkRange chunks[kNumIds];
    while (head.left > 0) {
        if (head.left < 8) return head.Fail("truncated chunk header");
        char id[5] = {};
        std::memcpy(id, head.p, 4);
        head.p += 4;
        head.left -= 4;
        uint32_t chunkSize = 0;
        head.U32(&chunkSize);
        if (chunkSize > head.left) return head.Fail((std::string("chunk ") + id + " runs past the end").c_str());
        int which = -1;
        for (int i = 0; i < kNumIds; ++i) {
            if (std::memcmp(id, kIds[i], 4) == 0) which = i;
        }
        if (which < 0) return head.Fail((std::string("unknown chunk ") + id).c_str());
        if (chunks[which].seen) return head.Fail((std::string("chunk ") + id + " repeated").c_str());
        chunks[which] = {head.p, chunkSize, true};
        head.p += chunkSize;
        head.left -= chunkSize;
    }
    auto cursor = [&](int i) { return BankCursor{chunks[i].p, chunks[i].size, error, kIds[i]}; };
    auto done = [](BankCursor& c) { return c.left == 0 || c.Fail("bytes left over"); };
    uint32_t count = 0;

    if (chunks[0].seen) {  // STRS
        BankCursor c = cursor(0);
        if (!c.Count(&count, 4)) return false;
        out->strings.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            if (!c.U32(&length)) return false;
            if (length > c.left) return c.Fail("string runs past the chunk");
            if (std::memchr(c.p, 0, length)) return c.Fail("string holds a NUL");
            out->strings.emplace_back(reinterpret_cast<const char*>(c.p), length);
            c.p += length;
            c.left -= length;
        }
        if (!done(c)) return false;
    }
    const size_t numStrings = out->strings.size();

    if (chunks[7].seen) {  // SMPL: the table, then the data it points into
        BankCursor c = cursor(7);
        if (!c.Count(&count, 8)) return false;
        const size_t dataStart = static_cast<size_t>(c.p - bytes) + size_t(count) * 8;
        const size_t dataSize = chunks[7].size - 4 - size_t(count) * 8;
        out->samples.resize(count);
        for (auto& s : out->samples) {
            uint32_t offset = 0, length = 0;
            if (!c.U32(&offset) || !c.U32(&length)) return false;
            if (offset > dataSize || length > dataSize - offset) return c.Fail("sample runs past the chunk");
            if (length == 0) return c.Fail("empty sample");
            s.offset = static_cast<uint32_t>(dataStart + offset);
            s.length = length;
        }
    }
    const size_t numSamples = out->samples.size();

    if (chunks[1].seen) {  // BUSS
        BankCursor c = cursor(1);
        if (!c.Count(&count, 32)) return false;
        out->buses.resize(count);
        for (auto& b : out->buses) {
            c.Id(&b.id);
            c.Id(&b.parent);
            if (b.id.IsZero()) return c.Fail("bus without an id");
            if (b.id == b.parent) return c.Fail("bus is its own parent");
        }
        if (!done(c)) return false;
    }

    if (chunks[2].seen) {  // EVNT
        BankCursor c = cursor(2);
        if (!c.Count(&count, 56)) return false;
        out->events.resize(count);
        for (auto& e : out->events) {
            c.Id(&e.id);
            c.Id(&e.bus);
            c.U32(&e.flags);
            c.I32(&e.sample);
            c.U32(&e.lengthMs);
            c.U32(&e.fadeOutMs);
            if (!c.F32(&e.minDistance) || !c.F32(&e.maxDistance)) return false;
            if (e.id.IsZero()) return c.Fail("event without an id");
            if (e.flags & ~31u) return c.Fail("unknown event flags");
            if (e.sample < -1 || (e.sample >= 0 && static_cast<size_t>(e.sample) >= numSamples)) {
                return c.Fail("sample index out of range");
            }
            if (e.minDistance < 0 || e.maxDistance < e.minDistance) return c.Fail("bad 3D distances");
            if (!(e.flags & kBankEventSnapshot) && e.bus.IsZero()) return c.Fail("event without a bus");
        }
        if (!done(c)) return false;
    }
    const size_t numEvents = out->events.size();

    if (chunks[3].seen) {  // PARM
        BankCursor c = cursor(3);
        if (!c.Count(&count, 32)) return false;
        out->parameters.resize(count);
        for (auto& p : out->parameters) {
            c.U32(&p.event);
            c.U32(&p.name);
            c.U32(&p.type);
            if (!c.F32(&p.minimum) || !c.F32(&p.maximum) || !c.F32(&p.defaultValue)) return false;
            c.U32(&p.flags);
            if (!c.F32(&p.stopValue)) return false;
            if (!c.Index(p.event, numEvents, "event") || !c.Index(p.name, numStrings, "string")) return false;
            if (p.type > 1) return c.Fail("unknown parameter type");
            if (p.maximum < p.minimum || p.defaultValue < p.minimum || p.defaultValue > p.maximum) {
                return c.Fail("parameter range");
            }
            if (p.flags & ~1u) return c.Fail("unknown parameter flags");
        }
        if (!done(c)) return false;
    }

    if (chunks[4].seen) {  // UPRP
        BankCursor c = cursor(4);
        if (!c.Count(&count, 16)) return false;
        out->properties.resize(count);
        for (auto& p : out->properties) {
            c.U32(&p.event);
            c.U32(&p.name);
            c.U32(&p.type);
            c.U32(&p.value);
            if (!c.Index(p.event, numEvents, "event") || !c.Index(p.name, numStrings, "string")) return false;
            if (p.type > 3) return c.Fail("unknown property type");
            if (p.type == 3 && !c.Index(p.value, numStrings, "string")) return false;
            float f;
            std::memcpy(&f, &p.value, 4);
            if (p.type == 2 && !std::isfinite(f)) return c.Fail("a value is not a finite number");
        }
        if (!done(c)) return false;
    }

    if (chunks[5].seen) {  // SNAP
        BankCursor c = cursor(5);
        if (!c.Count(&count, 24)) return false;
        out->snapshots.resize(count);
        for (auto& s : out->snapshots) {
            c.U32(&s.event);
            c.Id(&s.bus);
            if (!c.F32(&s.decibels)) return false;
            if (!c.Index(s.event, numEvents, "event")) return false;
            if (!(out->events[s.event].flags & kBankEventSnapshot)) return c.Fail("entry of an event that is no snapshot");
        }
        if (!done(c)) return false;
    }

    if (chunks[6].seen) {  // ATAB
        BankCursor c = cursor(6);
        if (!c.Count(&count, 8)) return false;
        out->audioTable.resize(count);
        for (auto& a : out->audioTable) {
            c.U32(&a.key);
            c.U32(&a.sample);
            if (!c.Index(a.key, numStrings, "string") || !c.Index(a.sample, numSamples, "sample")) return false;
        }
        if (!done(c)) return false;
    }

    if (chunks[8].seen) {  // PATH
        BankCursor c = cursor(8);
        if (!c.Count(&count, 20)) return false;
        out->paths.resize(count);
        for (auto& p : out->paths) {
            c.Id(&p.id);
            c.U32(&p.path);
            if (!c.Index(p.path, numStrings, "string")) return false;
        }
        if (!done(c)) return false;
    }
    return true;
}

// ---- writing ----

uint32_t BankWriter::String(const std::string& text) {
    for (size_t i = 0; i < data.strings.size(); ++i) {
        if (data.strings[i] == text) return static_cast<uint32_t>(i);
    }
    data.strings.push_back(text);
    return static_cast<uint32_t>(data.strings.size() - 1);
}

void BankWriter::AddBus(const Guid& id, const Guid& parent, const std::string& path) {
    data.buses.push_back({id, parent});
    if (!path.empty()) AddPath(id, path);
}

uint32_t BankWriter::AddEvent(const BankData::Event& event, const std::string& path) {
    data.events.push_back(event);
    if (!path.empty()) AddPath(event.id, path);
    return static_cast<uint32_t>(data.events.size() - 1);
}

void BankWriter::AddParameter(uint32_t event, const std::string& name, uint32_t type, float minimum, float maximum,
                              float defaultValue, uint32_t flags, float stopValue) {
    BankData::Parameter p;
    p.event = event;
    p.name = String(name);
    p.type = type;
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = defaultValue;
    p.flags = flags;
    p.stopValue = stopValue;
    data.parameters.push_back(p);
}

void BankWriter::AddProperty(uint32_t event, const std::string& name, uint32_t type, uint32_t value) {
    data.properties.push_back({event, String(name), type, value});
}

void BankWriter::AddStringProperty(uint32_t event, const std::string& name, const std::string& value) {
    const uint32_t nameIndex = String(name);
    data.properties.push_back({event, nameIndex, 3, String(value)});
}

void BankWriter::AddSnapshotEntry(uint32_t event, const Guid& bus, float decibels) {
    data.snapshots.push_back({event, bus, decibels});
}

uint32_t BankWriter::AddSample(const std::vector<uint8_t>& file) {
    sampleFiles.push_back(file);
    return static_cast<uint32_t>(sampleFiles.size() - 1);
}

void BankWriter::AddAudioEntry(const std::string& key, uint32_t sample) {
    data.audioTable.push_back({String(key), sample});
}

void BankWriter::AddPath(const Guid& id, const std::string& path) { data.paths.push_back({id, String(path)}); }

namespace {

struct BankOut {
    std::vector<uint8_t> bytes;
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void Id(const Guid& g) {
        U32(g.data1);
        bytes.push_back(static_cast<uint8_t>(g.data2));
        bytes.push_back(static_cast<uint8_t>(g.data2 >> 8));
        bytes.push_back(static_cast<uint8_t>(g.data3));
        bytes.push_back(static_cast<uint8_t>(g.data3 >> 8));
        bytes.insert(bytes.end(), g.data4, g.data4 + 8);
    }
    size_t Begin(const char* id) {
        bytes.insert(bytes.end(), id, id + 4);
        U32(0);
        return bytes.size();
    }
    void End(size_t start) {
        const uint32_t size = static_cast<uint32_t>(bytes.size() - start);
        for (int i = 0; i < 4; ++i) bytes[start - 4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
};

}  // namespace

std::vector<uint8_t> BankWriter::Write() const {
    BankOut o;
    o.bytes.insert(o.bytes.end(), {'V', 'H', 'B', 'K'});
    o.U32(kBankVersion);
    o.U32(0);  // the size of the chunks, filled in at the end
    size_t c;
    if (!data.strings.empty()) {
        c = o.Begin("STRS");
        o.U32(static_cast<uint32_t>(data.strings.size()));
        for (const auto& s : data.strings) {
            o.U32(static_cast<uint32_t>(s.size()));
            o.bytes.insert(o.bytes.end(), s.begin(), s.end());
        }
        o.End(c);
    }
    if (!data.buses.empty()) {
        c = o.Begin("BUSS");
        o.U32(static_cast<uint32_t>(data.buses.size()));
        for (const auto& b : data.buses) {
            o.Id(b.id);
            o.Id(b.parent);
        }
        o.End(c);
    }
    if (!data.events.empty()) {
        c = o.Begin("EVNT");
        o.U32(static_cast<uint32_t>(data.events.size()));
        for (const auto& e : data.events) {
            o.Id(e.id);
            o.Id(e.bus);
            o.U32(e.flags);
            o.U32(static_cast<uint32_t>(e.sample));
            o.U32(e.lengthMs);
            o.U32(e.fadeOutMs);
            o.F32(e.minDistance);
            o.F32(e.maxDistance);
        }
        o.End(c);
    }
    if (!data.parameters.empty()) {
        c = o.Begin("PARM");
        o.U32(static_cast<uint32_t>(data.parameters.size()));
        for (const auto& p : data.parameters) {
            o.U32(p.event);
            o.U32(p.name);
            o.U32(p.type);
            o.F32(p.minimum);
            o.F32(p.maximum);
            o.F32(p.defaultValue);
            o.U32(p.flags);
            o.F32(p.stopValue);
        }
        o.End(c);
    }
    if (!data.properties.empty()) {
        c = o.Begin("UPRP");
        o.U32(static_cast<uint32_t>(data.properties.size()));
        for (const auto& p : data.properties) {
            o.U32(p.event);
            o.U32(p.name);
            o.U32(p.type);
            o.U32(p.value);
        }
        o.End(c);
    }
    if (!data.snapshots.empty()) {
        c = o.Begin("SNAP");
        o.U32(static_cast<uint32_t>(data.snapshots.size()));
        for (const auto& s : data.snapshots) {
            o.U32(s.event);
            o.Id(s.bus);
            o.F32(s.decibels);
        }
        o.End(c);
    }
    if (!data.audioTable.empty()) {
        c = o.Begin("ATAB");
        o.U32(static_cast<uint32_t>(data.audioTable.size()));
        for (const auto& a : data.audioTable) {
            o.U32(a.key);
            o.U32(a.sample);
        }
        o.End(c);
    }
    if (!sampleFiles.empty()) {
        c = o.Begin("SMPL");
        o.U32(static_cast<uint32_t>(sampleFiles.size()));
        uint32_t offset = 0;
        for (const auto& f : sampleFiles) {
            o.U32(offset);
            o.U32(static_cast<uint32_t>(f.size()));
            offset += static_cast<uint32_t>(f.size());
        }
        for (const auto& f : sampleFiles) o.bytes.insert(o.bytes.end(), f.begin(), f.end());
        o.End(c);
    }
    if (!data.paths.empty()) {
        c = o.Begin("PATH");
        o.U32(static_cast<uint32_t>(data.paths.size()));
        for (const auto& p : data.paths) {
            o.Id(p.id);
            o.U32(p.path);
        }
        o.End(c);
    }
    const uint32_t total = static_cast<uint32_t>(o.bytes.size() - 12);
    for (int i = 0; i < 4; ++i) o.bytes[8 + i] = static_cast<uint8_t>(total >> (8 * i));
    return std::move(o.bytes);
}

}  // namespace AudioRuntime
