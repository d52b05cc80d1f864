// Reads arbitrary bytes as an event page file (".epage"): the page's members, its event count and every stored
// event record with its keys and entries. Damaged input must be refused or read into events whose key and entry
// counts match their lists, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "eventlog/EventStoragePage.h"
#include "FuzzSupport.h"

namespace {

void CheckEvents(const EventStoragePage& page, size_t inputSize) {
    int events = 0;
    for (const EventLoggerEvent* e = page.GetFirstEvent(); e; e = e->mpNext) {
        ++events;
        int keys = 0;
        for (const EventLoggerEvent::TypeHeader* h = e->mpFirstTypeHeader; h; h = h->mpNext) {
            ++keys;
            int entries = 0;
            for (const EventData* d = h->mpFirstData; d; d = d->mpNext) ++entries;
            Check(entries == h->mDataCount);
            Check(static_cast<size_t>(entries) <= inputSize);
        }
        Check(keys == e->mTypeHeaderCount);
        Check(static_cast<size_t>(keys) <= inputSize);
    }
    Check(events == page.GetEventCount());
    Check(static_cast<size_t>(events) <= inputSize);
}

void WriteEventPageSeeds(const char* folder) {
    EventStoragePage page;
    for (uint32_t id = 1; id <= 3; ++id) {
        EventLoggerEvent* event = EventHeapNew<EventLoggerEvent>(page.GetHeap(), page.GetHeap());
        event->mEventID = id;
        event->AddData(Symbol("Frame"), EventData(static_cast<long long>(id), eEventSeverity_Normal),
                       eEventDataUpdate_Add);
        event->AddData(Symbol("Scene Open"), EventData(Symbol("adv_forest.scene"), eEventSeverity_Normal),
                       eEventDataUpdate_Add);
        event->AddData(Symbol("Frame Time"), EventData(0.016, eEventSeverity_Quiet), eEventDataUpdate_Add);
        page._AddEvent(event);
    }
    WriteSeedFile(folder, "three_events", page, 0);
    WriteSeedFile(folder, "cut_in_record", page, 90);
    EventStoragePage empty;
    WriteSeedFile(folder, "empty", empty, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce([] { StartStoredForms(); }, &WriteEventPageSeeds);
    EventStoragePage page(1024);
    MetaStream stream;
    if (!AttachInput(stream, "fuzz.epage", data, size)) return 0;
    SerializeObject(page, stream);
    stream.Close();
    CheckEvents(page, size);
    return 0;
}
