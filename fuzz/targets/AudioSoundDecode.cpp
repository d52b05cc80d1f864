// Opens arbitrary bytes as a sound in memory: it either decodes, with its loop inside the sound and its
// sync points in order and inside it, and plays a few blocks, or is refused with a result. The same bytes
// then open as a block of two streamed sub-sounds (the whole, twice: overlapping ranges), each played a little.
#include "audio/runtime/AudioRuntime.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {
using namespace AudioRuntime;
}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x400000u) return 0;
    System* system = nullptr;
    System::create(&system);
    InitSettings settings;
    settings.output = kOutputOffline;
    system->init(8, 4, &settings);
    system->setMemoryBudget(8u << 20);
    CreateSoundExInfo ex;
    ex.length = static_cast<unsigned int>(size);
    Sound* sound = nullptr;
    const Result result = system->createSound(reinterpret_cast<const char*>(data), kModeLoopNormal | kModeOpenMemory,
                                              &ex, &sound);
    if (result == Ok) {
        unsigned int length = 0, start = 0, end = 0, previous = 0;
        int points = 0;
        if (sound->getLength(&length, kTimeUnitPcm) != Ok || length == 0) std::abort();
        if (sound->getLoopPoints(&start, kTimeUnitPcm, &end, kTimeUnitPcm) != Ok || start > end || end >= length) {
            std::abort();
        }
        sound->getNumSyncPoints(&points);
        for (int i = 0; i < points; ++i) {
            unsigned int offset = 0;
            if (sound->getSyncPointOffset(i, &offset, kTimeUnitPcm) != Ok || offset >= length || offset < previous) {
                std::abort();
            }
            previous = offset;
        }
        Channel* channel = nullptr;
        if (system->playSound(sound, nullptr, false, &channel) != Ok) std::abort();
        channel->setPitch(1.7f);
        std::vector<float> out(2 * 1024);
        system->mixFrames(out.data(), 1024);
        system->update();
    } else if (sound) {
        std::abort();
    }
    const unsigned int offsets[2] = {0, 0};
    const unsigned int lengths[2] = {static_cast<unsigned int>(size), static_cast<unsigned int>(size)};
    ex.numSubSounds = 2;
    ex.subSoundOffsets = offsets;
    ex.subSoundLengths = lengths;
    Sound* block = nullptr;
    if (system->createSound(reinterpret_cast<const char*>(data), kModeLoopNormal | kModeOpenMemory | kModeCreateStream,
                            &ex, &block) == Ok) {
        for (int i = 0; i < 2; ++i) {
            Sound* sub = nullptr;
            Channel* channel = nullptr;
            if (block->getSubSound(i, &sub) != Ok || system->playSound(sub, nullptr, false, &channel) != Ok) std::abort();
            channel->setLoopCount(1);
            std::vector<float> out(2 * 2048);
            system->mixFrames(out.data(), 2048);
            system->update();
        }
        block->release();
    }
    system->release();
    return 0;
}
