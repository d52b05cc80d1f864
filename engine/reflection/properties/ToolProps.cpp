#include "reflection/properties/ToolProps.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "reflection/properties/PropertySet.h"
#include "stream/MetaStream.h"

void ToolProps::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<ToolProps>(d, {.mClassFlags = 0x400000u | eClassFlagNoBlock}, META_MEMBER(ToolProps, mbHasProps, 0),
                            MetaOp{eMetaOpSerializeAsync, &ToolProps::MetaOperation_SerializeAsync});
}

MetaOpResult ToolProps::MetaOperation_SerializeAsync(void* object, const MetaClassDescription*,
                                                     const MetaMemberDescription*, void* userData) {
    auto* props = static_cast<ToolProps*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    if (props == nullptr || stream == nullptr) return eMetaOpResultSuccess;
    if (stream->IsWrite() || !sbSerializeToolProps) props->mbHasProps = false;
    stream->serialize_bool(props->mbHasProps);
    if (props->mbHasProps) {
        // A stored resource carries the tool's property set here: read past it, keeping nothing queued.
        PropertySet skipped;
        PerformMetaOperation(&skipped, MetaClassDescription_Typed<PropertySet>::GetMetaClassDescription(), nullptr,
                             eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, stream);
        skipped.RemoveFromDelayedProcessingQueue();
        if (skipped.IsMemberOfModifiedList()) skipped.RemoveFromModifiedList();
    }
    return eMetaOpResultSuccess;
}
