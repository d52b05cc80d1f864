// Reads arbitrary bytes as an event storage file (".estore"): its members (the page list with its handles, the
// name and numbers), the current-page flag and the embedded current page with its event records. Damaged input
// must be refused or read into a storage whose page list and current page are sound, never a crash, a hang or
// an unbounded allocation.
#include <cstddef>
#include <cstdint>

#include "eventlog/EventStorage.h"
#include "FuzzSupport.h"

namespace {

void WriteEventStorageSeeds(const char* folder) {
    EventStorage storage(nullptr);
    storage.SetName(String("session_1700000000.estore"));
    storage.mLastEventID = 4;
    EventStorage::PageEntry* entry = storage.mPages.Push_Back();
    entry->mMaxEventID = 2;
    WriteSeedFile(folder, "no_current_page", storage, 0);
    auto* page = new EventStoragePage(1024);
    for (uint32_t id = 3; id <= 4; ++id) {
        EventLoggerEvent* event = EventHeapNew<EventLoggerEvent>(page->GetHeap(), page->GetHeap());
        event->mEventID = id;
        event->AddData(Symbol("Saving"), EventData(Symbol("slot1"), eEventSeverity_Normal), eEventDataUpdate_Add);
        event->AddData(Symbol("EventParentID"), EventData(1ll, eEventSeverity_Quiet), eEventDataUpdate_Add);
        page->_AddEvent(event);
    }
    storage.mpCurrentPage = page;
    WriteSeedFile(folder, "current_page", storage, 0);
    WriteSeedFile(folder, "cut_in_page", storage, 140);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    StartOnce([] { StartPropertySetReading(); }, &WriteEventStorageSeeds);
    EventStorage storage(nullptr);
    MetaStream stream;
    if (!AttachInput(stream, "fuzz.estore", data, size)) return 0;
    SerializeObject(storage, stream);
    stream.Close();
    Check(storage.mPages.GetSize() >= 0 && static_cast<size_t>(storage.mPages.GetSize()) <= size);
    if (EventStoragePage* page = storage.GetCurrentPage()) {
        int events = 0;
        for (const EventLoggerEvent* e = page->GetFirstEvent(); e; e = e->mpNext) ++events;
        Check(events == page->GetEventCount() && static_cast<size_t>(events) <= size);
    }
    return 0;
}
