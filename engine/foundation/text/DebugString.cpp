#include "foundation/text/DebugString.h"

#include "foundation/text/CRC32.h"
