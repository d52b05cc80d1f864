#pragma once

#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"

class DataStream;
class SerializedVersionInfo;

// Where ".vers" files live: found anywhere the resource finder looks, written into the concrete
// location "<Tool>/Meta/". The version records themselves know no locations; start-up installs the
// finder's lookup as their locator.
namespace VersionRecordFiles {

// Makes SerializedVersionInfo::RetrieveVersionInfo look files up through the resource finder.
void Install();

// The locator: opens the named resource for reading (open type 0) in the location that holds it; null
// when no location holds it.
Ptr<DataStream> Open(const String& fileName);

// Writes the record as "<type>(<version>).vers" into "<Tool>/Meta/" unless a file of that name can be
// found anywhere already or that location does not exist; then asks the location to make the name
// read-only. A failed create still asks for read-only; a stream that cannot take the meta stream stops
// there. Reports nothing.
void Save(const SerializedVersionInfo& record);

}  // namespace VersionRecordFiles
