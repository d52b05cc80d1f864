#pragma once
// Uploads the stored event logs of the registered base names: each page of each of their storage files as
// one JSON document (the meta stream's named-values form) queued with the network resource manager under the
// resource "elog_" + the storage's file name. The status of each file lives in memory for the run (0 not
// handled, 1 queued, 2 accepted or unusable); accepted and unusable files are marked for deletion at the next
// start. Nothing is touched while the platform says the network is not available.
//
// The temporary documents are written in "<Temp>/" (a leftover of an earlier run is deleted first) and
// queued only when written whole; the uploader deletes each once its answer has come. The answers arrive on
// the main thread (the resource manager's apply step); the status map has its own lock all the same.
#include <cstdint>
#include <map>
#include <set>

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/text/String.h"
#include "foundation/threads/CriticalSection.h"
#include "resource/HandleBase.h"

class EventStorage;
class EventStoragePage;
class ResourceConcreteLocation;

class EventLogUploader {
public:
    enum EUploadStatus : int32_t { eNotUploaded = 0, eUploading = 1, eUploaded = 2 };

    static void Initialize();
    static void Shutdown();
    static EventLogUploader* Get() { return spInstance; }
    static bool IsInitialized() { return spInstance != nullptr; }
    // Installs this floor's engine steps (the uploader's, the log manager's, the default session log and the
    // script runtime's upload at a new main script) through core's service slots; false removes them.
    static void InstallEngineServices(bool install = true);

    bool RegisterEventLogForUpload(const String& logName);
    bool ProcessEventLogs(bool deferSend);
    bool ProcessEventLog(const String& logName, bool deferSend);
    bool UploadEventStorage(const String& fileName, const Handle<EventStorage>& storage, bool isActiveLog,
                            bool deferSend);
    void SetFileUploadStatus(const String& fileName, EUploadStatus status);
    EUploadStatus GetFileUploadStatus(const String& fileName);
    static void UploadEventStorageResourceCallback(const String& resourceName, const String& message, void* userData);

    // Writes a page as its upload document into a new file of the location, deleting a leftover of that
    // name first; false (and no file) unless the whole document was written.
    static bool WritePageDocument(ResourceConcreteLocation& location, const String& fileName, EventStoragePage& page);
    // Queues a written document with the resource manager; the document is deleted once answered. With a
    // status name the answer sets that name's status. Without an uploader the answer deletes nothing.
    static bool QueueDocument(ResourceConcreteLocation& location, const String& fileName, const String& resourceName,
                              const String* statusName, bool deferSend);
    // The names a storage's upload uses: its resource ("elog_" and the log's name) and its documents' stem
    // (the storage's name without extension), both in lower case.
    static void StorageUploadNames(const EventStorage& storage, const String& logName, String& resourceName,
                                   String& stem);
    // After queuing: sends what waits now unless the send is deferred; whether anything was queued (and,
    // when sent, whether the send started).
    static bool SendQueued(bool queued, bool deferSend);

    bool mbUploadEnabled = false;

    EventLogUploader();
    ~EventLogUploader();
    EventLogUploader(const EventLogUploader&) = delete;
    EventLogUploader& operator=(const EventLogUploader&) = delete;

private:
    static EventLogUploader* spInstance;

    Set<String> mLogNames;
    std::map<String, EUploadStatus> mFileUploadStatus;
    CriticalSection mLock;
    // The answers' records of the documents queued and not answered yet (owned here, so that those the
    // resource manager drops unanswered at shutdown are freed too).
    std::set<void*> mTickets;
};
