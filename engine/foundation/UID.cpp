#include "foundation/UID.h"

int32_t UID::Generator::GetNextUniqueID(bool consume) {
    if (miNextUniqueID >= 2147483647) miNextUniqueID = 1;
    const int32_t id = miNextUniqueID;
    if (consume) ++miNextUniqueID;
    return id;
}

String GetSystemGUIDString() {
    return String();
}
