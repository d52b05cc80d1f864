// Reads arbitrary bytes as a sound bank beside a master bank of the usual buses (their GUIDs derived from
// their paths, as the tool derives them): either it is refused with a message and nothing is registered, or
// it loads, and every event of it starts, plays a few blocks and is released, and the bank unloads.
#include "audio/runtime/Bank.h"
#include "audio/runtime/Events.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
using namespace AudioRuntime;
}  // namespace


extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x400000u) return 0;
    BankData parsed;
    std::string error;
    const bool readable = BankReader::Read(data, size, &parsed, &error);
    if (!readable && error.empty()) std::abort();

    System* core = nullptr;
    System::create(&core);
    InitSettings settings;
    settings.output = kOutputOffline;
    core->init(8, 4, &settings);
    core->setMemoryBudget(8u << 20);
    Events::System* events = nullptr;
    Events::System::create(core, &events);
    BankWriter master;
    master.AddBus(Guid::FromPath("bus:/"), Guid{});
    for (const char* path : {"bus:/Music", "bus:/Voice", "bus:/Ambience", "bus:/SFX"}) {
        master.AddBus(Guid::FromPath(path), Guid::FromPath("bus:/"));
    }
    const std::vector<uint8_t> masterBytes = master.Write();
    events->loadBankMemory(reinterpret_cast<const char*>(masterBytes.data()), static_cast<int>(masterBytes.size()), 0,
                           nullptr);
    Events::Bank* bank = nullptr;
    const Result result = events->loadBankMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), 0, &bank);
    int banks = -1;
    events->getBankCount(&banks);
    if (result != Ok && banks != 1) std::abort();  // a refused bank leaves nothing behind
    if (result == Ok && !readable) std::abort();
    if (result == Ok) {
        int count = 0;
        bank->getEventCount(&count);
        std::vector<Events::EventDescription*> list(static_cast<size_t>(count));
        bank->getEventList(list.data(), count, &count);
        for (Events::EventDescription* d : list) {
            Events::EventInstance* instance = nullptr;
            if (d->createInstance(&instance) != Ok) std::abort();
            instance->start();
            instance->release();
        }
        std::vector<float> out(512 * 2);
        for (int i = 0; i < 4; ++i) {
            events->update();
            core->mixFrames(out.data(), 512);
        }
        bank->unload();
        events->update();
    }
    events->release();
    core->release();
    return 0;
}
