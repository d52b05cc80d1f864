#include "resource/VersionRecordFiles.h"

#include "resource/ResourceConcreteLocation.h"
#include "resource/ResourceFinder.h"
#include "stream/DataStream.h"
#include "stream/SerializedVersionInfo.h"

void VersionRecordFiles::Install() {
    SerializedVersionInfo::SetVersLocator(&VersionRecordFiles::Open);
}

Ptr<DataStream> VersionRecordFiles::Open(const String& fileName) {
    const Symbol name(fileName.c_str());
    Ptr<ResourceConcreteLocation> location = ResourceFinder::LocateResource(name);
    if (!location) return Ptr<DataStream>();
    return location->Open(name, eResourceAccess_Read, eResourceOpen_Existing);
}

void VersionRecordFiles::Save(const SerializedVersionInfo& record) {
    const String fileName = SerializedVersionInfo::GetFileName(record.mTypeSymbolCrc, record.mVersionCrc, false);
    if (fileName.empty()) return;
    const Symbol name(fileName.c_str());
    if (ResourceFinder::HasValidLocation(name)) return;
    Ptr<ResourceConcreteLocation> location = ResourceConcreteLocation::Find(Symbol("<Tool>/Meta/"));
    if (!location) return;
    Ptr<DataStream> stream = location->Create(fileName, eResourceAccess_Write);
    if (stream && !record.WriteVers(stream)) return;
    location->SetAccess(name, eResourceAccess_Read);
}
