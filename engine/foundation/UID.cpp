#include "foundation/UID.h"

#include <cstdint>
#include <cstdio>

#include "platform/posix/RandomBytes.h"

int32_t UID::Generator::GetNextUniqueID(bool consume) {
    // Ids are positive: a counter read from damaged data below 1 starts again at 1, as one at the top does.
    if (miNextUniqueID < 1 || miNextUniqueID >= 2147483647) miNextUniqueID = 1;
    const int32_t id = miNextUniqueID;
    if (consume) ++miNextUniqueID;
    return id;
}

String GetSystemGUIDString() {
    uint8_t b[16];
    if (!RandomBytes::Fill(b, sizeof b)) return String();
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the standard variant
    char text[40];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return String(text);
}
