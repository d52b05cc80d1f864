#pragma once
// Locations are deleted explicitly: a Ptr to one marks use, never ownership. A fixture drops its pointer,
// then the location.
#include "foundation/memory/Ptr.h"
#include "resource/ResourceLogicalLocation.h"

namespace testsupport {

template <class Location>
void DeleteLocation(Ptr<Location>& location) {
    ResourceLogicalLocation* raw = location.get();
    location = nullptr;
    delete raw;
}

}  // namespace testsupport
