#pragma once

// A read meta stream whose default section holds the input, and an animation data buffer: what an animated
// value's SerializeIn gets from the animation reader.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "animation/AnimatedValueInterface.h"

struct AnimationValueInput {
    MetaStream stream;
    std::vector<uint8_t> file;
    std::vector<uint8_t> buffer;
    AnimationValueSerializeContext context;
    bool attached = false;

    // The buffer is as large as the input (plus room for the rounding of each piece): every well-formed
    // value fits; a stored count that claims more is refused by the checked Allocate.
    AnimationValueInput(const uint8_t* data, size_t size) : buffer(size + 64, 0) {
        file = MetaStreamFront(static_cast<uint32_t>(size), 0);
        PutU32(file, 0);
        file.insert(file.end(), data, data + size);
        attached = AttachInput(stream, "fuzz.anmvalue", file.data(), file.size());
        context.mpStream = &stream;
        context.mpBuffer = buffer.data();
        context.mBufferSize = static_cast<int32_t>(buffer.size());
    }
};

// Times a value is evaluated at after reading: forward, far past the end, backwards, before the start and
// not a number.
inline const float kFuzzTimes[] = {0.0f, 0.02f, 0.05f, 0.5f, 1.0f, 1e6f, 0.3f, 0.01f, -1.0f, 2.0f, 0.0f / 0.0f, 0.1f};
