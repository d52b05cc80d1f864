#pragma once

#include <cstdint>

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

// What the acting stored forms share: a counted list's count and the check that a read count fits the
// bytes left.
namespace ActingSerialize {

// Writes or reads one int32 through the stream's integer serialization; false when the stream recorded an
// error or the read found the section used up (recorded as an error naming `what`).
inline bool SerializeInt(MetaStream& stream, int32_t& value, const char* what) {
    const MetaStream::ReadMark mark = stream.MarkRead();
    int v = value;
    stream.serialize_int(v);
    value = v;
    return !stream.ReadFailedSince(mark, what);
}

// A read count is usable when it is not negative and `count` records of at least `minRecordBytes` each fit
// the bytes left; otherwise one console line names `what`, and nothing may be made from the count.
bool CountFits(MetaStream& stream, int32_t count, uint32_t minRecordBytes, const char* what);

// Marks the stream's loaded data as altered (a repair was made).
inline void MarkChanged(MetaStream& stream) { stream.mRuntimeFlags |= MetaStream::eStreamFlag_MembersConverted; }

}  // namespace ActingSerialize
