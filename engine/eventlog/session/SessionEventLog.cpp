#include "eventlog/session/SessionEventLog.h"

#include "containers/Vector.h"
#include "core/GameEngine.h"
#include "eventlog/EventKeys.h"
#include "eventlog/EventLogDiskMgr.h"
#include "eventlog/EventLoggerImpl.h"
#include "eventlog/EventStorage.h"
#include "eventlog/session/EventLogMgr.h"
#include "eventlog/session/EventLogUploader.h"
#include "foundation/EventLogger.h"
#include "platform/VHPlatform.h"
#include "reflection/MetaClassDescription_Typed.h"
#include "resource/ObjCacheMgr.h"
#include "resource/ResourceConcreteLocation.h"
#include "resource/StartupFiles.h"
#include "stream/DataStream.h"

namespace SessionEventLog {

String GetSessionEventLogNameFromLogName(const String& logName) {
    return logName + String::Format("_%llu", static_cast<unsigned long long>(GameEngine::mApplicationBootTimeStamp));
}

bool CreateSessionEventLog(const String& logName, const Set<Symbol>& eventTypes, const Set<Symbol>& dataTypes) {
    Ptr<ResourceConcreteLocation> user = ResourceConcreteLocation::Find(Symbol("<User>/"));
    ObjCacheMgr* cache = ObjCacheMgr::spGlobalObjCache;
    EventLogMgr* manager = EventLogMgr::Get();
    if (!user || cache == nullptr || manager == nullptr) return false;
    const String sessionName = GetSessionEventLogNameFromLogName(logName);
    const String fileName = sessionName + String(".estore");
    // The log's file is never one start-up reads (by its text or its symbol).
    if (StartupFiles::IsStartupFileName(fileName)) return false;
    const MetaClassDescription* type = MetaClassDescription_Typed<EventStorage>::GetMetaClassDescription();
    const ResourceAddress address = user->GetResourceAddress().CreateChildAddress(Symbol(fileName.c_str()));
    const EngineFileReader reader(EngineFileWriter::kEventStorage);
    if (!user->HasResource(Symbol(fileName.c_str()))) {
        const EngineFileWriter writer(EngineFileWriter::kEventStorage);
        if (Ptr<DataStream> stream = user->Create(fileName, eResourceAccess_Write)) {
            auto* storage = new EventStorage(EventLogDiskMgr::Get());
            storage->SetStoragePageSize(kSessionPageSize);
            storage->SetName(fileName);
            Handle<EventStorage> created(cache->AddCachedObject(address, storage, type));
            created.QuickSave();
        }
    }
    Handle<EventStorage> handle(cache->RetrieveObject(address, type));
    if (handle.IsEmpty() || handle.IsNotFound() || handle.GetObject() == nullptr) return false;
    if (manager->GetEventLog(sessionName)) return true;
    Set<Symbol> events = eventTypes;
    Set<Symbol> data = dataTypes;
    events.insert(EventKeys::kTimeOnBoot);
    data.insert(EventKeys::kTimeOnBoot);
    manager->AddEventLog(sessionName, handle, events, data);
    EventLogger::BeginEvent(__FILE__, __LINE__);
    EventLogger::AddEventData(EventKeys::kTimeOnBoot, static_cast<long long>(GameEngine::mApplicationBootTimeStamp),
                              eEventSeverity_Normal, eEventDataUpdate_Sum);
    EventLogger::EndEvent();
    return true;
}

bool CreateSessionEventLog(const String& logName, const Set<Symbol>& types) {
    return CreateSessionEventLog(logName, types, types);
}

void CreateDefaultEngineSessionLog() {
    EventLogDiskMgr* disk = EventLogDiskMgr::Get();
    if (disk == nullptr || disk->IsSetUp()) return;
    if (!ResourceConcreteLocation::Find(Symbol("<User>/"))) return;
    if (VHPlatform* platform = VHPlatform::Get(); platform != nullptr && !platform->IsUserSpaceAvailable()) return;
    Vector<String> names;
    names.push_back(String("session"));
    disk->SetupLogs(kSessionDiskBudget, names, GetSessionEventLogNameFromLogName(String("session")));
    disk->DeleteMarkedFiles();
    Set<Symbol> types;
    for (const Symbol& type : EventKeys::kDefaultSessionTypes) types.insert(type);
    CreateSessionEventLog(String("session"), types);
    if (EventLogUploader* uploader = EventLogUploader::Get()) {
        uploader->RegisterEventLogForUpload(String("session"));
        uploader->mbUploadEnabled = true;
    }
}

}  // namespace SessionEventLog
