#include "foundation/text/CRC32.h"
#include "foundation/text/DebugString.h"
#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

namespace {

MetaOpResult DebugStringSerializeAsyncOperation(void*, const MetaClassDescription*,
                                                const MetaMemberDescription*, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (stream->GetMode() == eMetaStream_Read || stream->GetMode() == eMetaStream_Write) {
        String scratch;
        stream->serialize_String(scratch);
    }
    return eMetaOpResultSuccess;
}

MetaOpResult DebugStringConvertFromOperation(void* obj, const MetaClassDescription* type,
                                             const MetaMemberDescription* member, void* userData) {
    auto* info = static_cast<Meta::ConvertFromInfo*>(userData);
    if (info->mpSourceDescription == MetaClassDescription_Typed<String>::GetMetaClassDescription()) {
        static_cast<String&>(*static_cast<DebugString*>(obj)) = *static_cast<const String*>(info->mpSource);
        return eMetaOpResultSuccess;
    }
    return Meta::MetaOperation_ConvertFrom(obj, type, member, userData);
}

MetaOpResult DebugStringObjectStateOperation(void* obj, const MetaClassDescription*,
                                             const MetaMemberDescription*, void* userData) {
    const auto* text = static_cast<const DebugString*>(obj);
    auto* state = static_cast<Meta::ObjectState*>(userData);
    state->mStateValue = CRC32(state->mStateValue, text->data(), text->size());
    return eMetaOpResultSuccess;
}

}  // namespace

void DebugString::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DebugString>(d,
                              {},
                              MetaOp{eMetaOpSerializeAsync, &DebugStringSerializeAsyncOperation},
                              MetaOp{eMetaOpConvertFrom, &DebugStringConvertFromOperation},
                              MetaOp{eMetaOpObjectState, &DebugStringObjectStateOperation});
    // clang-format on
}
