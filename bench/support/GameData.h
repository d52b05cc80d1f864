#pragma once

// Bytes that look like the resources of a game's archive, for the compression and container
// benchmarks: serialized scene records, script text, dialog text and mesh vertex data. Every generator
// is seeded, so a run always measures the same bytes.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace GameData {

inline void Append(std::vector<uint8_t>& out, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// Serialized scene records: per object a length-prefixed name from a small vocabulary with a number, a
// type hash from a handful, a 4x3 transform (rotations near identity, positions spread over a level), a
// few small counters and flags, and now and then a run of keyframe samples.
inline std::vector<uint8_t> SceneBytes(size_t size) {
    static const char* const kNames[] = {"door_cellar", "lantern_hanging", "guard_captain", "barrel_oak",
                                         "key_brass",   "torch_wall",      "cart_wheel",    "banner_red",
                                         "crate_small", "chair_tavern",    "mug_pewter",    "rope_coil"};
    static const uint64_t kTypeHashes[] = {0x8D4A3B2C1F0E9D8Cull, 0x1122334455667788ull,
                                           0xA5A55A5AF0F00F0Full, 0x0123456789ABCDEFull};
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> position(-500.0f, 500.0f);
    std::uniform_real_distribution<float> tilt(-0.05f, 0.05f);
    std::vector<uint8_t> all;
    all.reserve(size + 4096);
    uint32_t objectId = 1000;
    while (all.size() < size) {
        char name[48];
        const int length = std::snprintf(name, sizeof name, "%s_%02u", kNames[rng() % 12], unsigned(rng() % 40));
        const uint32_t nameLength = uint32_t(length);
        Append(all, &nameLength, 4);
        Append(all, name, nameLength);
        Append(all, &kTypeHashes[rng() % 4], 8);
        const uint32_t id = objectId++;
        Append(all, &id, 4);
        const float transform[12] = {1.0f, tilt(rng), 0.0f, tilt(rng),     1.0f, 0.0f,
                                     0.0f, 0.0f,      1.0f, position(rng), 0.0f, position(rng)};
        Append(all, transform, sizeof transform);
        const uint32_t counters[4] = {uint32_t(rng() % 4), uint32_t(rng() % 100), 0u, 0x3u};
        Append(all, counters, sizeof counters);
        if (rng() % 4 == 0) {
            float time = 0.0f;
            float value = position(rng);
            for (int sample = 0; sample < 24; ++sample) {
                time += 1.0f / 30.0f;
                value += tilt(rng);
                const float pair[2] = {time, value};
                Append(all, pair, sizeof pair);
            }
        }
    }
    all.resize(size);
    return all;
}

// Script text: functions over a handful of agents, calls with numbers and names.
inline std::vector<uint8_t> ScriptBytes(size_t size) {
    static const char* const kAgents[] = {"Guard", "Innkeeper", "Player", "Smith", "Cat", "Door"};
    static const char* const kCalls[] = {"AgentSetPos", "ChorePlay",   "DialogRun",
                                         "SoundPlay",   "WaitForTime", "AgentFacePos"};
    std::mt19937 rng(77);
    std::vector<uint8_t> all;
    all.reserve(size + 4096);
    int function = 0;
    char line[160];
    while (all.size() < size) {
        const char* agent = kAgents[rng() % 6];
        int n = std::snprintf(line, sizeof line, "\nlocal function On%sUse%d(agent)\n", agent, function++);
        Append(all, line, size_t(n));
        const int statements = 2 + int(rng() % 6);
        for (int i = 0; i < statements; ++i) {
            n = std::snprintf(line, sizeof line, "    %s(\"%s\", %d, %.2f)\n", kCalls[rng() % 6],
                              kAgents[rng() % 6], int(rng() % 200), double(rng() % 1000) / 100.0);
            Append(all, line, size_t(n));
        }
        n = std::snprintf(line, sizeof line, "    if gState.count > %d then\n        return true\n    end\nend\n",
                          int(rng() % 10));
        Append(all, line, size_t(n));
    }
    all.resize(size);
    return all;
}

// Dialog text as a localized text table stores it: a line id, a speaker and a length-prefixed sentence
// built from an everyday vocabulary.
inline std::vector<uint8_t> DialogBytes(size_t size) {
    static const char* const kSpeakers[] = {"GUARD", "INNKEEPER", "PLAYER", "SMITH", "NARRATOR"};
    static const char* const kWords[] = {
        "the",   "a",      "you",   "I",      "we",    "door",  "key",    "night", "road",  "north",
        "never", "again",  "tell",  "me",     "about", "what",  "happened", "there", "was",  "is",
        "old",   "cellar", "light", "bring",  "back",  "soon",  "who",    "gave",  "it",    "to",
        "and",   "but",    "not",   "here",   "now",   "still", "know",   "sure",  "well",  "gold"};
    std::mt19937 rng(1234);
    std::vector<uint8_t> all;
    all.reserve(size + 4096);
    uint32_t lineId = 50000;
    std::string sentence;
    while (all.size() < size) {
        sentence.clear();
        const int words = 4 + int(rng() % 14);
        for (int i = 0; i < words; ++i) {
            std::string word = kWords[rng() % 40];
            if (i == 0) word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
            sentence += word;
            sentence += i + 1 == words ? (rng() % 3 == 0 ? "?" : ".") : (rng() % 7 == 0 ? ", " : " ");
        }
        const uint32_t id = lineId++;
        Append(all, &id, 4);
        const char* speaker = kSpeakers[rng() % 5];
        const uint32_t speakerLength = uint32_t(std::strlen(speaker));
        Append(all, &speakerLength, 4);
        Append(all, speaker, speakerLength);
        const uint32_t textLength = uint32_t(sentence.size());
        Append(all, &textLength, 4);
        Append(all, sentence.data(), sentence.size());
    }
    all.resize(size);
    return all;
}

// Mesh data: a vertex array of a gently rolling grid (float position, normal and texture coordinate)
// followed by its 16-bit triangle indices, one mesh after another.
inline std::vector<uint8_t> MeshBytes(size_t size) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> phase(0.0f, 6.0f);
    std::vector<uint8_t> all;
    all.reserve(size + 65536);
    constexpr int kSide = 24;
    while (all.size() < size) {
        const float p = phase(rng);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                const float height = 0.5f * std::sin(0.3f * float(x) + p) * std::cos(0.2f * float(y));
                const float vertex[8] = {float(x) * 0.25f, height, float(y) * 0.25f, 0.0f, 1.0f, 0.0f,
                                         float(x) / float(kSide - 1), float(y) / float(kSide - 1)};
                Append(all, vertex, sizeof vertex);
            }
        }
        for (int y = 0; y + 1 < kSide; ++y) {
            for (int x = 0; x + 1 < kSide; ++x) {
                const uint16_t corner = uint16_t(y * kSide + x);
                const uint16_t triangles[6] = {corner, uint16_t(corner + kSide), uint16_t(corner + 1),
                                               uint16_t(corner + 1), uint16_t(corner + kSide),
                                               uint16_t(corner + kSide + 1)};
                Append(all, triangles, sizeof triangles);
            }
        }
    }
    all.resize(size);
    return all;
}

// Pages of a whole game's archive: the four kinds above, one kind per page, in turn.
inline std::vector<uint8_t> MixedPages(size_t pageSize, size_t pageCount) {
    std::vector<uint8_t> kinds[4] = {SceneBytes(pageSize * ((pageCount + 3) / 4)),
                                     ScriptBytes(pageSize * ((pageCount + 3) / 4)),
                                     DialogBytes(pageSize * ((pageCount + 3) / 4)),
                                     MeshBytes(pageSize * ((pageCount + 3) / 4))};
    std::vector<uint8_t> all;
    all.reserve(pageSize * pageCount);
    for (size_t page = 0; page < pageCount; ++page) {
        const std::vector<uint8_t>& kind = kinds[page % 4];
        const size_t at = (page / 4) * pageSize;
        all.insert(all.end(), kind.begin() + at, kind.begin() + at + pageSize);
    }
    return all;
}

}  // namespace GameData
