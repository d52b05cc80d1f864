// vhpack soundbank: sound banks built from a JSON description and plain sound files (docs/audio-banks.md).
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VhpackTool.h"
#include "audio/runtime/AudioRuntime.h"
#include "audio/runtime/Bank.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaIntrinsicOperations.h"
#include "reflection/MetaOperations.h"
#include "sound/SoundBankWaveMap.h"
#include "sound/SoundBusSystem.h"
#include "sound/SoundEventBankDummy.h"
#include "stream/JsonText.h"
#include "stream/MetaStream.h"

namespace vhpack {

namespace {

using AudioRuntime::BankData;
using AudioRuntime::BankWriter;
using AudioRuntime::Guid;

// A parsed JSON document, small enough to hold whole.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    // A member holds a Json, which is not complete here: a pair of it may not be formed yet.
    struct Member;
    std::vector<Member> members;

    const Json* Find(const char* key) const;
};

struct Json::Member {
    std::string first;
    Json second;
};

const Json* Json::Find(const char* key) const {
    for (const auto& m : members) {
        if (m.first == key) return &m.second;
    }
    return nullptr;
}

class JsonBuilder final : public JsonTextHandler {
public:
    Json root;

    bool OnNull() override { return Put(Json{}); }
    bool OnBool(bool value) override {
        Json j;
        j.kind = Json::kBool;
        j.boolean = value;
        return Put(std::move(j));
    }
    bool OnInteger(long long value) override { return OnDouble(static_cast<double>(value)); }
    bool OnDouble(double value) override {
        Json j;
        j.kind = Json::kNumber;
        j.number = value;
        return Put(std::move(j));
    }
    bool OnString(const char* text, size_t length) override {
        Json j;
        j.kind = Json::kString;
        j.text.assign(text, length);
        return Put(std::move(j));
    }
    bool OnStartMap() override {
        Json j;
        j.kind = Json::kObject;
        mStack.push_back(std::move(j));
        return true;
    }
    bool OnMapKey(const char* text, size_t length) override {
        mKeys.emplace_back(text, length);
        return true;
    }
    bool OnEndMap() override { return Close(); }
    bool OnStartArray() override {
        Json j;
        j.kind = Json::kArray;
        mStack.push_back(std::move(j));
        return true;
    }
    bool OnEndArray() override { return Close(); }

private:
    bool Put(Json value) {
        if (mStack.empty()) {
            root = std::move(value);
        } else if (mStack.back().kind == Json::kArray) {
            mStack.back().items.push_back(std::move(value));
        } else {
            mStack.back().members.push_back(Json::Member{std::move(mKeys.back()), std::move(value)});
            mKeys.pop_back();
        }
        return true;
    }
    bool Close() {
        Json done = std::move(mStack.back());
        mStack.pop_back();
        return Put(std::move(done));
    }
    std::vector<Json> mStack;
    std::vector<std::string> mKeys;
};

// The fault that stops a build: one line, naming where in the description.
struct Fault {
    std::string text;
};

[[noreturn]] void Throw(const std::string& where, const std::string& what) { throw Fault{where + ": " + what}; }

// Reads the members of one object, refusing keys it does not know.
class Reader {
public:
    Reader(const Json& object, std::string where, std::set<std::string> keys) : mObject(object), mWhere(std::move(where)) {
        if (object.kind != Json::kObject) Throw(mWhere, "not an object");
        for (const auto& m : object.members) {
            if (!keys.count(m.first)) Throw(mWhere, "unknown key '" + m.first + "'");
        }
    }
    const std::string& Where() const { return mWhere; }
    std::string String(const char* key, const char* fallback = nullptr) const {
        const Json* j = mObject.Find(key);
        if (!j) {
            if (!fallback) Throw(mWhere, std::string("missing '") + key + "'");
            return fallback;
        }
        if (j->kind != Json::kString || j->text.empty()) Throw(mWhere, std::string("'") + key + "' is not a text");
        return j->text;
    }
    bool Has(const char* key) const { return mObject.Find(key) != nullptr; }
    bool Bool(const char* key) const {
        const Json* j = mObject.Find(key);
        if (!j) return false;
        if (j->kind != Json::kBool) Throw(mWhere, std::string("'") + key + "' is not true or false");
        return j->boolean;
    }
    double Number(const char* key, double fallback) const {
        const Json* j = mObject.Find(key);
        if (!j) return fallback;
        if (j->kind != Json::kNumber || !std::isfinite(j->number)) Throw(mWhere, std::string("'") + key + "' is not a number");
        return j->number;
    }
    const std::vector<Json>& Array(const char* key) const {
        static const std::vector<Json> kNone;
        const Json* j = mObject.Find(key);
        if (!j) return kNone;
        if (j->kind != Json::kArray) Throw(mWhere, std::string("'") + key + "' is not a list");
        return j->items;
    }
    const Json* Raw(const char* key) const { return mObject.Find(key); }

private:
    const Json& mObject;
    std::string mWhere;
};

std::vector<uint8_t> ReadFile(const std::string& path, const std::string& where) {
    if (std::string problem = InputFileProblem(path.c_str()); !problem.empty()) Throw(where, path + ": " + problem);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Throw(where, path + ": cannot be read");
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) Throw(where, path + ": cannot be read");
    if (bytes.size() > 0x40000000u) Throw(where, path + ": too large");
    return bytes;
}

// Decodes a sound file with the runtime to check it; answers its length in milliseconds.
class SoundChecker {
public:
    SoundChecker() {
        AudioRuntime::System::create(&mSystem);
        AudioRuntime::InitSettings settings;
        settings.output = AudioRuntime::kOutputOffline;
        mSystem->init(1, 4, &settings);
        mSystem->setMemoryBudget(size_t(1) << 30);
    }
    ~SoundChecker() { mSystem->release(); }
    uint32_t LengthMs(const std::vector<uint8_t>& bytes, const std::string& where) {
        if (bytes.empty()) Throw(where, "is an empty file (0 bytes), not a sound");
        AudioRuntime::CreateSoundExInfo ex;
        ex.length = static_cast<unsigned int>(bytes.size());
        AudioRuntime::Sound* sound = nullptr;
        const AudioRuntime::Result r = mSystem->createSound(
            reinterpret_cast<const char*>(bytes.data()),
            AudioRuntime::kModeOpenMemory | AudioRuntime::kModeCreateSample | AudioRuntime::kModeLoopOff, &ex, &sound);
        if (r != AudioRuntime::Ok || !sound) Throw(where, std::string("does not decode (") + AudioRuntime::ResultText(r) + ")");
        unsigned int ms = 0;
        sound->getLength(&ms, AudioRuntime::kTimeUnitMs);
        sound->release();
        mSystem->update();
        return ms;
    }

private:
    AudioRuntime::System* mSystem = nullptr;
};

struct Build {
    std::string folder;  // where sound files are found
    std::set<std::string> paths;
    std::map<std::string, Guid> buses;
    SoundChecker checker;
    // Per bank: file path -> sample index, and the lengths of the samples.
    std::map<std::string, uint32_t> samples;
    std::vector<uint32_t> lengths;

    Guid Id(const Reader& r, const std::string& path) {
        if (!paths.insert(path).second) Throw(r.Where(), "duplicate path '" + path + "'");
        if (!r.Has("guid")) return Guid::FromPath(path);
        Guid id;
        if (!Guid::Parse(r.String("guid").c_str(), &id) || id.IsZero()) Throw(r.Where(), "'guid' is not a GUID");
        return id;
    }
    std::string Path(const Reader& r, const char* prefix) {
        std::string path = r.String("path");
        if (path.rfind(prefix, 0) != 0) Throw(r.Where(), "path '" + path + "' does not start with '" + prefix + "'");
        return path;
    }
    Guid Bus(const Reader& r, const char* key) {
        const std::string path = r.String(key, "bus:/");
        auto it = buses.find(path);
        if (it == buses.end()) Throw(r.Where(), "no bus '" + path + "'");
        return it->second;
    }
    uint32_t Sample(BankWriter& bank, const Reader& r) {
        const std::string name = r.String("sound");
        if (name.find("..") != std::string::npos || name.front() == '/') Throw(r.Where(), "sound '" + name + "' lies outside the description's folder");
        auto it = samples.find(name);
        if (it != samples.end()) return it->second;
        std::vector<uint8_t> bytes = ReadFile(folder + name, r.Where());
        lengths.push_back(checker.LengthMs(bytes, r.Where() + ": " + name));
        const uint32_t index = bank.AddSample(bytes);
        samples[name] = index;
        return index;
    }

    void Snapshots(BankWriter& bank, BankWriter& strings, const std::vector<Json>& list, const std::string& where) {
        for (size_t i = 0; i < list.size(); ++i) {
            Reader r(list[i], where + " snapshot " + std::to_string(i + 1), {"path", "guid", "fadeOut", "entries"});
            const std::string path = Path(r, "snapshot:/");
            BankData::Event e;
            e.id = Id(r, path);
            e.flags = AudioRuntime::kBankEventSnapshot;
            e.fadeOutMs = static_cast<uint32_t>(std::max(0.0, r.Number("fadeOut", 0)));
            const uint32_t index = bank.AddEvent(e);
            bank.AddParameter(index, "Intensity", 0, 0, 100, 100);
            const auto& entries = r.Array("entries");
            for (size_t k = 0; k < entries.size(); ++k) {
                Reader er(entries[k], r.Where() + " entry " + std::to_string(k + 1), {"bus", "db"});
                bank.AddSnapshotEntry(index, Bus(er, "bus"), static_cast<float>(er.Number("db", 0)));
            }
            strings.AddPath(e.id, path);
        }
    }

    void Event(BankWriter& bank, BankWriter& strings, const Json& json, const std::string& where) {
        Reader r(json, where, {"path", "guid", "sound", "bus", "loop", "sustain", "3d", "minDistance", "maxDistance",
                               "fadeOut", "programmer", "parameters", "properties"});
        const std::string path = Path(r, "event:/");
        BankData::Event e;
        e.id = Id(r, path);
        e.bus = Bus(r, "bus");
        e.flags = (r.Bool("3d") ? AudioRuntime::kBankEvent3D : 0) | (r.Bool("loop") ? AudioRuntime::kBankEventLoop : 0) |
                  (r.Bool("sustain") ? AudioRuntime::kBankEventSustain : 0) |
                  (r.Bool("programmer") ? AudioRuntime::kBankEventProgrammer : 0);
        if (e.flags & AudioRuntime::kBankEventProgrammer) {
            if (r.Has("sound")) Throw(where, "a programmer sound names no sound file");
        } else {
            const uint32_t sample = Sample(bank, r);
            e.sample = static_cast<int32_t>(sample);
            e.lengthMs = lengths[sample];
        }
        e.minDistance = static_cast<float>(r.Number("minDistance", 1));
        e.maxDistance = static_cast<float>(r.Number("maxDistance", 20));
        if (e.minDistance < 0 || e.maxDistance < e.minDistance) Throw(where, "bad 3D distances");
        e.fadeOutMs = static_cast<uint32_t>(std::max(0.0, r.Number("fadeOut", 0)));
        const uint32_t index = bank.AddEvent(e);
        strings.AddPath(e.id, path);

        std::set<std::string> names;
        const auto& parameters = r.Array("parameters");
        for (size_t k = 0; k < parameters.size(); ++k) {
            Reader p(parameters[k], where + " parameter " + std::to_string(k + 1),
                     {"name", "type", "min", "max", "default", "stopAt"});
            const std::string name = p.String("name");
            if (!names.insert(name).second) Throw(p.Where(), "duplicate parameter '" + name + "'");
            const std::string type = p.String("type", "game");
            uint32_t typeValue = 0;
            if (type == "distance") typeValue = 1;
            else if (type != "game") Throw(p.Where(), "unknown parameter type '" + type + "'");
            const float lo = static_cast<float>(p.Number("min", 0)), hi = static_cast<float>(p.Number("max", 1));
            const float def = static_cast<float>(p.Number("default", lo));
            if (hi < lo || def < lo || def > hi) Throw(p.Where(), "bad range");
            const bool stop = p.Has("stopAt");
            bank.AddParameter(index, name, typeValue, lo, hi, def, stop ? AudioRuntime::kBankParameterStopRule : 0,
                              static_cast<float>(p.Number("stopAt", 1)));
        }
        const auto& properties = r.Array("properties");
        for (size_t k = 0; k < properties.size(); ++k) {
            Reader p(properties[k], where + " property " + std::to_string(k + 1), {"name", "type", "value"});
            const std::string name = p.String("name");
            const std::string type = p.String("type");
            const Json* value = p.Raw("value");
            if (!value) Throw(p.Where(), "missing 'value'");
            if (type == "string") {
                bank.AddStringProperty(index, name, p.String("value"));
            } else if (type == "bool") {
                bank.AddProperty(index, name, 1, p.Bool("value") ? 1 : 0);
            } else if (type == "int") {
                const double v = p.Number("value", 0);
                if (v != std::floor(v) || std::fabs(v) > 2147483647.0) Throw(p.Where(), "'value' is not an integer");
                bank.AddProperty(index, name, 0, static_cast<uint32_t>(static_cast<int32_t>(v)));
            } else if (type == "float") {
                const float f = static_cast<float>(p.Number("value", 0));
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                bank.AddProperty(index, name, 2, bits);
            } else {
                Throw(p.Where(), "unknown property type '" + type + "'");
            }
        }
    }
};

// An object in its stored form.
template <class T>
std::vector<uint8_t> Stored(T& object, const std::string& where) {
    MetaStream out;
    if (!out.AttachToTempStream(ResourceAddress(), MetaStreamParams()) ||
        PerformMetaOperation(&object, eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &out) !=
            eMetaOpResultSuccess ||
        PerformMetaOperation(&object, eMetaOpSerializeMain, &Meta::MetaOperation_SerializeMain, &out) !=
            eMetaOpResultSuccess)
        Throw(where, "cannot be written");
    Ptr<DataStream> file = out.CloseAndDetachStream();
    if (!file) Throw(where, "cannot be written");
    std::vector<uint8_t> bytes(static_cast<size_t>(file->GetSize()));
    DataStreamOp op;
    op.mpBuffer = bytes.data();
    op.mSize = static_cast<uint32_t>(bytes.size());
    if (!bytes.empty() && (!file->Read(op) || op.mProcessedBytes != bytes.size()))
        Throw(where, "cannot be written");
    return bytes;
}

bool SafeBankName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    for (char c : name) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

int WriteBank(const std::string& path, const std::vector<uint8_t>& bytes) {
    OutputFile output;
    std::string reason;
    if (!output.Create(path, reason)) return Fail("%s: cannot be created (%s)", path.c_str(), reason.c_str());
    std::FILE* dest = std::fopen(output.GetTemporaryPath().c_str(), "wb");
    if (!dest) return Fail("%s: cannot be created (%s)", path.c_str(), std::strerror(errno));
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), dest) == bytes.size();
    if (std::fclose(dest) != 0 || !written) return Fail("%s: writing failed", path.c_str());
    if (!output.Commit(reason)) return Fail("%s: cannot be put in place (%s)", path.c_str(), reason.c_str());
    return kExitOk;
}

int SoundBank(const std::string& description, const std::string& outDir) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> outputs;
    try {
        const std::vector<uint8_t> text = ReadFile(description, description);
        JsonBuilder builder;
        if (!ParseJsonText(reinterpret_cast<const char*>(text.data()), text.size(), builder, true)) {
            Throw(description, "not valid JSON");
        }
        Build build;
        const size_t slash = description.rfind('/');
        build.folder = slash == std::string::npos ? std::string() : description.substr(0, slash + 1);
        Reader top(builder.root, description, {"buses", "snapshots", "banks", "loadAllBanksGlobally"});
        Meta::MetaSerialize_InitializeIntrinsicsAsync();
        Meta::MetaEquivalence_InitializeIntrinsics();
        // Which bank holds each event (by path), for the engine's bank maps.
        SoundEventBankMap bankMap;
        bankMap.mbLoadAllBanksGlobally = top.Bool("loadAllBanksGlobally");

        BankWriter master, strings;
        const Guid masterId = Guid::FromPath("bus:/");
        build.buses["bus:/"] = masterId;
        build.paths.insert("bus:/");
        master.AddBus(masterId, Guid{});
        strings.AddPath(masterId, "bus:/");
        // Buses may name parents listed after them: every path first, then the parents.
        const auto& buses = top.Array("buses");
        std::vector<std::pair<Guid, std::string>> parents;
        // The same tree for the low-level mix ("master.audiobus"): each bus under its parent, named by the
        // last part of its path, with its level, reverb send, filters and the sounds routed to it.
        std::map<std::string, SoundBusSystem::BusDescription> lowLevel;
        std::vector<std::string> busPaths;
        SoundBusSystem::BusHolder busTree;
        for (size_t i = 0; i < buses.size(); ++i) {
            Reader r(buses[i], description + ": bus " + std::to_string(i + 1),
                     {"path", "parent", "guid", "volumeDb", "reverbDb", "lowPass", "highPass", "sounds"});
            const std::string path = build.Path(r, "bus:/");
            const Guid id = build.Id(r, path);
            build.buses[path] = id;
            parents.emplace_back(id, r.String("parent", "bus:/"));
            strings.AddPath(id, path);
            SoundBusSystem::BusDescription& bus = lowLevel[path];
            bus.fVolumedB = static_cast<float>(r.Number("volumeDb", 0.0));
            bus.fReverbWetLeveldB = static_cast<float>(r.Number("reverbDb", 0.0));
            bus.bEnableLowPass = r.Has("lowPass");
            bus.fLowPassFrequencyCutoff = static_cast<float>(r.Number("lowPass", 22000.0));
            bus.bEnableHighPass = r.Has("highPass");
            bus.fHighPassFrequencyCutoff = static_cast<float>(r.Number("highPass", 0.0));
            const std::string name = path.substr(path.rfind('/') + 1);
            for (const Json& sound : r.Array("sounds")) {
                if (sound.kind != Json::kString || sound.text.empty()) Throw(r.Where(), "'sounds' holds a non-text");
                busTree.assetMap[Symbol(sound.text.c_str())] = Symbol(name.c_str());
            }
            busPaths.push_back(path);
        }
        for (size_t i = 0; i < buses.size(); ++i) {
            auto it = build.buses.find(parents[i].second);
            if (it == build.buses.end()) {
                Throw(description + ": bus " + std::to_string(i + 1), "no parent bus '" + parents[i].second + "'");
            }
            master.AddBus(parents[i].first, it->second);
        }
        // Children are placed before their parents are: deepest paths first, a cycle or a tree too deep fails.
        std::map<std::string, std::string> parentOf;
        for (size_t i = 0; i < buses.size(); ++i) parentOf[busPaths[i]] = parents[i].second;
        std::function<int(const std::string&, int)> depth = [&](const std::string& path, int steps) -> int {
            if (path == "bus:/") return 0;
            if (steps > SoundBusSystem::BusHolder::kMaxDepth) Throw(description, "bus tree too deep or circular");
            return 1 + depth(parentOf[path], steps + 1);
        };
        std::vector<std::pair<int, std::string>> order;
        for (const std::string& path : busPaths) order.emplace_back(depth(path, 0), path);
        std::sort(order.rbegin(), order.rend());
        for (const auto& [level, path] : order) {
            SoundBusSystem::BusDescription& parent =
                parentOf[path] == "bus:/" ? busTree.masterBus : lowLevel[parentOf[path]];
            const std::string name = path.substr(path.rfind('/') + 1);
            parent.children[String(name.c_str())] = lowLevel[path];
        }
        build.Snapshots(master, strings, top.Array("snapshots"), description + ":");
        outputs.emplace_back("Master Bank.bank", master.Write());

        std::set<std::string> names;
        const auto& banks = top.Array("banks");
        for (size_t i = 0; i < banks.size(); ++i) {
            Reader r(banks[i], description + ": bank " + std::to_string(i + 1),
                     {"name", "events", "snapshots", "audioTable"});
            const std::string name = r.String("name");
            if (!SafeBankName(name) || name == "Master Bank" || name == "Master Bank.strings") {
                Throw(r.Where(), "bad bank name '" + name + "'");
            }
            if (!names.insert(name).second) Throw(r.Where(), "duplicate bank '" + name + "'");
            BankWriter bank;
            build.samples.clear();
            build.lengths.clear();
            const auto& events = r.Array("events");
            for (size_t k = 0; k < events.size(); ++k) {
                build.Event(bank, strings, events[k], r.Where() + " event " + std::to_string(k + 1));
                const Json* path = events[k].Find("path");
                if (path != nullptr)
                    bankMap.mBankMap[String(path->text.c_str())].Push_Back(String(name.c_str()));
            }
            build.Snapshots(bank, strings, r.Array("snapshots"), r.Where());
            std::set<std::string> keys;
            const auto& table = r.Array("audioTable");
            // A bank with an audio table holds voice lines: its wave map gives each line's length and file.
            SoundBankWaveMap waveMap;
            for (size_t k = 0; k < table.size(); ++k) {
                Reader a(table[k], r.Where() + " audio table entry " + std::to_string(k + 1), {"key", "sound"});
                const std::string key = a.String("key");
                if (!keys.insert(key).second) Throw(a.Where(), "duplicate key '" + key + "'");
                const uint32_t sample = build.Sample(bank, a);
                bank.AddAudioEntry(key, sample);
                SoundBankWaveMapEntry& entry = waveMap.mWaveMap[Symbol(key.c_str())];
                entry.fLengthSeconds = static_cast<float>(build.lengths[sample]) / 1000.0f;
                entry.strFileName = String(a.String("sound").c_str());
            }
            outputs.emplace_back(name + ".bank", bank.Write());
            if (!table.empty()) outputs.emplace_back(name + ".bankwavemap", Stored(waveMap, r.Where()));
        }
        outputs.emplace_back("Master Bank.strings.bank", strings.Write());
        outputs.emplace_back("master.audiobus", Stored(busTree, description));
        // Named after the description: "soundbank.json" gives "soundbank.soundeventbankmap".
        std::string base = slash == std::string::npos ? description : description.substr(slash + 1);
        if (const size_t dot = base.rfind('.'); dot != std::string::npos && dot > 0) base.resize(dot);
        outputs.emplace_back(base + ".soundeventbankmap", Stored(bankMap, description));
    } catch (const Fault& fault) {
        return Fail("%s", Printable(fault.text).c_str());
    }

    const FileIdentity folder = IdentityOf(outDir.c_str());
    if (folder.mExists && !folder.mIsFolder) return Fail("%s: not a folder", outDir.c_str());
    if (!folder.mExists && ::mkdir(outDir.c_str(), 0777) != 0) {
        return Fail("%s: cannot be made (%s)", outDir.c_str(), std::strerror(errno));
    }
    for (const auto& [name, bytes] : outputs) {
        if (int status = WriteBank(outDir + "/" + name, bytes); status != kExitOk) return status;
    }
    return kExitOk;
}

}  // namespace

int RunSoundBank(const Arguments& arguments) {
    return SoundBank(arguments.mOperands[0], arguments.mOperands[1]);
}

}  // namespace vhpack
