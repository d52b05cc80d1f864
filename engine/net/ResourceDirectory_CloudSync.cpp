#include "net/ResourceDirectory_CloudSync.h"

#include "net/CloudLocation.h"
#include "net/NetworkCloudSync.h"

namespace {

String CloudPath(const Ptr<ResourceDirectory>& wrapped, const String& locationName) {
    String path = wrapped ? wrapped->GetPath() : String();
    path += locationName;
    path += ".mft/";
    return path;
}

bool IsPendingDelete(const CloudLocation::CloudFileInfo& info) {
    return info.mPendingAction == NetworkCloudSyncFileManager::eCloudFileAction_Delete;
}

}  // namespace

Ptr<ResourceDirectory_CloudSync> ResourceDirectory_CloudSync::Create(const Ptr<ResourceDirectory>& wrapped,
                                                                     const String& locationName) {
    Ptr<ResourceDirectory_CloudSync> directory(new ResourceDirectory_CloudSync(wrapped, locationName));
    AddDirectory(Ptr<ResourceDirectory>(directory.get()));
    return directory;
}

ResourceDirectory_CloudSync::ResourceDirectory_CloudSync(const Ptr<ResourceDirectory>& wrapped,
                                                         const String& locationName)
    : ResourceDirectory(CloudPath(wrapped, locationName)),
      mpWrappedDirectory(wrapped),
      mCloudLocationName(locationName) {}

ResourceDirectory_CloudSync::~ResourceDirectory_CloudSync() = default;

void ResourceDirectory_CloudSync::Disable() {
    mpWrappedDirectory = nullptr;
    mpCloudLocation = nullptr;
}

CloudLocation* ResourceDirectory_CloudSync::_GetCloudLocation() {
    if (mpCloudLocation != nullptr) return mpCloudLocation;
    NetworkCloudSync* manager = NetworkCloudSync::Get();
    if (manager == nullptr) return nullptr;
    CloudLocation* location = manager->GetLocationData(mCloudLocationName);
    if (location != nullptr && manager->UpdateLocationData(*location, true)) mpCloudLocation = location;
    return mpCloudLocation;
}

bool ResourceDirectory_CloudSync::GetResourceNames(Set<String>& names, const StringMask* mask) {
    if (!mpWrappedDirectory) return false;
    CloudLocation* location = _GetCloudLocation();
    if (location == nullptr) return false;
    for (const auto& [name, info] : location->mFiles) {
        if (IsPendingDelete(info)) continue;
        if (mask != nullptr && !(*mask == name)) continue;
        names.insert(name);
    }
    return true;
}

bool ResourceDirectory_CloudSync::GetSubDirectories(Set<String>&, const StringMask*) {
    return true;
}

bool ResourceDirectory_CloudSync::HasResource(const Symbol& name, String* found) {
    if (!mpWrappedDirectory) return false;
    CloudLocation* location = _GetCloudLocation();
    if (location == nullptr) return false;
    const String fileName = mpWrappedDirectory->GetResourceName(name);
    auto it = location->mFiles.find(fileName);
    if (it == location->mFiles.end() || IsPendingDelete(it->second)) return false;
    if (found != nullptr) *found = fileName;
    return true;
}

ResourceAccessType ResourceDirectory_CloudSync::GetAccess(const Symbol&) {
    return eResourceAccess_Read;
}

bool ResourceDirectory_CloudSync::SetAccess(const Symbol&, ResourceAccessType) {
    return false;
}

bool ResourceDirectory_CloudSync::GetResourceInfo(const Symbol& name, ResourceInfo& info) {
    if (!mpWrappedDirectory || !HasResource(name, nullptr)) return false;
    return mpWrappedDirectory->GetResourceInfo(name, info);
}

String ResourceDirectory_CloudSync::GetResourceName(const Symbol& name) {
    if (!mpWrappedDirectory || !HasResource(name, nullptr)) return String();
    return mpWrappedDirectory->GetResourceName(name);
}

bool ResourceDirectory_CloudSync::DeleteResource(const Symbol&) {
    return false;
}

Ptr<DataStream> ResourceDirectory_CloudSync::CreateResource(const String&, ResourceAccessType) {
    return nullptr;
}

Ptr<DataStream> ResourceDirectory_CloudSync::CreateReplacement(const String&, String& tempPath) {
    tempPath = String();
    return nullptr;
}

bool ResourceDirectory_CloudSync::CommitReplacement(const String&, const String&) {
    return false;
}

Ptr<DataStream> ResourceDirectory_CloudSync::OpenResource(const Symbol& name, ResourceAccessType access,
                                                          ResourceOpenType openType) {
    if (!mpWrappedDirectory) return nullptr;
    const bool held = HasResource(name, nullptr);
    if (!held || access != eResourceAccess_Read || openType != eResourceOpen_Existing || !mpWrappedDirectory)
        return nullptr;
    return mpWrappedDirectory->OpenResource(name, eResourceAccess_Read, eResourceOpen_Existing);
}
