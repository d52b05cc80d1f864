#pragma once

// Builds compressed skeleton pose data from a table of samples, as the pose keys read it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "animation/ValuePacking.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/text/Symbol.h"

namespace pose_data {

// The ranges every table is packed with.
inline const Vector3 kAbsMin(-8.0f, -8.0f, -8.0f), kAbsRange(16.0f, 16.0f, 16.0f);
inline const Vector3 kDeltaMin(-2.0f, -2.0f, -2.0f), kDeltaRange(4.0f, 4.0f, 4.0f);
inline const Vector3 kRotMin(-0.5f, -0.5f, -0.5f), kRotRange(1.0f, 1.0f, 1.0f);

struct Bone {
    Vector3 t;
    Quaternion q;  // a delta sample packs x, y and z (w >= 0 is rebuilt)
};

struct Sample {
    bool absolute;
    std::vector<Bone> bones;  // one per stored bone
};

struct Table {
    std::vector<const char*> names;  // B, a multiple of 4
    std::vector<Sample> samples;     // in play order
    std::vector<float> times;
    std::vector<int32_t> runs;
};

inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) { std::memcpy(out.data() + at, &v, 4); }
inline void PutF(std::vector<uint8_t>& out, size_t at, float v) { std::memcpy(out.data() + at, &v, 4); }
inline void PutV(std::vector<uint8_t>& out, size_t at, const Vector3& v) {
    PutF(out, at, v.x);
    PutF(out, at + 4, v.y);
    PutF(out, at + 8, v.z);
}

// The pose data of the table (counts from the table).
inline std::vector<uint8_t> Build(const Table& table) {
    const size_t b = table.names.size(), s = table.samples.size(), r = table.runs.size();
    size_t a = 0;
    for (const Sample& sample : table.samples) a += sample.absolute ? 1 : 0;
    const size_t names = 128, absolute = names + 8 * b, delta = absolute + 16 * a * b, times = delta + 8 * b * (s - a);
    const size_t run = times + 4 * s;
    std::vector<uint8_t> out(run + 4 * r, 0);
    PutV(out, 0, kDeltaMin);
    PutV(out, 16, kDeltaRange);
    PutV(out, 32, kRotMin);
    PutV(out, 48, kRotRange);
    PutV(out, 64, kAbsMin);
    PutV(out, 80, kAbsRange);
    Put32(out, 96, static_cast<uint32_t>(b));
    Put32(out, 100, static_cast<uint32_t>(s));
    Put32(out, 104, static_cast<uint32_t>(a));
    Put32(out, 108, static_cast<uint32_t>(r));
    for (size_t j = 0; j < b; ++j) {
        const uint64_t name = Symbol(table.names[j]).GetCRC();
        std::memcpy(out.data() + names + 8 * j, &name, 8);
    }
    size_t absAt = absolute, deltaAt = delta;
    for (const Sample& sample : table.samples) {
        for (size_t j = 0; j < b; ++j) {
            const Bone& bone = sample.bones[j];
            const size_t group = j / 4, lane = j % 4;
            if (sample.absolute) {
                const uint64_t t = Vector3_Compress64(bone.t, kAbsMin, kAbsRange);
                const uint64_t q = Quaternion_Compress64(bone.q);
                const size_t at = absAt + 64 * group + 4 * lane;
                Put32(out, at, static_cast<uint32_t>(t));
                Put32(out, at + 16, static_cast<uint32_t>(t >> 32));
                Put32(out, at + 32, static_cast<uint32_t>(q));
                Put32(out, at + 48, static_cast<uint32_t>(q >> 32));
            } else {
                const size_t at = deltaAt + 32 * group + 4 * lane;
                Put32(out, at, Vector3_Compress32(bone.t, kDeltaMin, kDeltaRange));
                Put32(out, at + 16, Quaternion_Compress32(bone.q, kRotMin, kRotRange));
            }
        }
        if (sample.absolute) {
            absAt += 16 * b;
        } else {
            deltaAt += 8 * b;
        }
    }
    for (size_t i = 0; i < s; ++i) PutF(out, times + 4 * i, table.times[i]);
    for (size_t i = 0; i < r; ++i) Put32(out, run + 4 * i, static_cast<uint32_t>(table.runs[i]));
    return out;
}

// What a sample's bone decodes to (the packing's rounding included).
inline Vector3 AbsT(const Vector3& t) { return Vector3_Decompress64(Vector3_Compress64(t, kAbsMin, kAbsRange), kAbsMin, kAbsRange); }
inline Quaternion AbsQ(const Quaternion& q) { return Quaternion_Decompress64(Quaternion_Compress64(q)); }
inline Vector3 DeltaT(const Vector3& t) {
    return Vector3_Decompress32(Vector3_Compress32(t, kDeltaMin, kDeltaRange), kDeltaMin, kDeltaRange);
}
inline Quaternion DeltaQ(const Quaternion& q) {
    return Quaternion_Decompress32(Quaternion_Compress32(q, kRotMin, kRotRange), kRotMin, kRotRange);
}

}  // namespace pose_data
