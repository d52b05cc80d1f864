#include "stream/DataStreamNull.h"

bool DataStreamNull::InternalRead(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    return true;
}

bool DataStreamNull::InternalWrite(DataStreamOp& op) {
    op.mProcessedBytes = 0;
    return true;
}

void DataStreamNull::GetInfo(DataStreamInfo& info, uint32_t) {
    info.mSize = 0;
    info.mSourceType = eDataStreamSource_Memory;
}
