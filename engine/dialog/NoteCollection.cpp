#include "dialog/NoteCollection.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "stream/MetaStream.h"

MetaOpResult NoteCollection::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription* type,
                                                          const MetaMemberDescription* member, void* userData) {
    auto* stream = static_cast<MetaStream*>(userData);
    if (obj == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const MetaOpResult result = Meta::MetaOperation_SerializeAsync(obj, type, member, userData);
    int32_t count = 0;
    const size_t errorsBefore = stream->GetErrors().size();
    stream->serialize_int32(count);
    if (stream->GetErrors().size() != errorsBefore) return eMetaOpResultFailure;
    if (stream->IsRead() && count != 0) {
        stream->Error(eMetaStreamError_Error, String("an exchange's stored notes cannot be read: notes are not supported"));
        return eMetaOpResultFailure;
    }
    return result == eMetaOpResultSuccess ? eMetaOpResultSuccess : eMetaOpResultFailure;
}

void NoteCollection::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<NoteCollection>(d, {}, META_BASE_CLASS(NoteCollection, UID::Generator),
                                 MetaOp{eMetaOpSerializeAsync, &NoteCollection::MetaOperation_SerializeAsync});
}
