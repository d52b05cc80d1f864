#pragma once
// The registry of named, stored event logs: each name binds a storing sink (EventLog_Store) over an event
// storage. The manager owns its sinks: it destroys one when its name is removed or replaced, and saves and
// destroys them all at shutdown. Main thread.
#include "containers/Map.h"
#include "containers/Set.h"
#include "eventlog/EventLog_Store.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "resource/HandleBase.h"

class EventLogMgr : public Map<String, Ptr<EventLog_Store>> {
public:
    static void Initialize();
    // Saves every log's storage and destroys the logs, then the manager.
    static void Shutdown();
    static EventLogMgr* Get() { return spInstance; }
    static bool IsInitialized() { return spInstance != nullptr; }

    // Makes a sink over the storage with the include sets given and registers it; a log already held under
    // the name is unregistered and destroyed first. Always true.
    bool AddEventLog(const String& name, const Handle<EventStorage>& storage, const Set<Symbol>& eventTypes,
                     const Set<Symbol>& dataTypes);
    // Always true, also when there is no such log.
    bool RemoveEventLog(const String& name);
    Ptr<EventLog_Store> GetEventLog(const String& name);
    // Uploads the named log's storage (UploadEventStorage); false when there is no such log.
    bool UploadEventLog(const String& name, bool skipCurrentPage, bool deferSend);
    // Queues the storage's pages as documents of the resource "elog_" + name (lower case), without any
    // upload status; the current page too unless skipped.
    static bool UploadEventStorage(const String& name, const Handle<EventStorage>& storage, bool skipCurrentPage,
                                   bool deferSend);

private:
    static void Destroy(EventLog_Store* log);
    static EventLogMgr* spInstance;
};
