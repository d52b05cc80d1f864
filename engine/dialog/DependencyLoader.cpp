#include "dialog/DependencyLoader.h"

#include "reflection/MetaDefaultOperations.h"
#include "reflection/MetaDescribe.h"
#include "reflection/MetaOperations.h"
#include "resource/MetaLoadSave.h"
#include "stream/MetaStream.h"

namespace {

const MetaClassDescription* DependencyNamesType() {
    return MetaClassDescription_Typed<DCArray<String>>::GetMetaClassDescription();
}

MetaOpResult SerializeDependencyTypeSymbol(Symbol& symbol, MetaStream& stream) {
    return PerformMetaOperation(&symbol, MetaClassDescription_Typed<Symbol>::GetMetaClassDescription(), nullptr,
                                eMetaOpSerializeAsync, &Meta::MetaOperation_SerializeAsync, &stream);
}

MetaOpResult SerializeDependencyNames(DCArray<String>& names, MetaStream& stream) {
    return PerformMetaOperation(&names, DependencyNamesType(), nullptr, eMetaOpSerializeAsync,
                                &Meta::MetaOperation_SerializeAsync, &stream);
}

}  // namespace

template <>
MetaOpResult DependencyLoader<1>::MetaOperation_SerializeAsync(void* obj, const MetaClassDescription*,
                                                              const MetaMemberDescription*, void* userData) {
    auto* loader = static_cast<DependencyLoader<1>*>(obj);
    auto* stream = static_cast<MetaStream*>(userData);
    if (loader == nullptr || stream == nullptr) return eMetaOpResultFailure;
    const uint64_t namesHash = DependencyNamesType()->mHash;
    if (stream->IsWrite()) {
        bool present = loader->mpResNames != nullptr;
        stream->serialize_bool(present);
        if (present) {
            Symbol typeSymbol(namesHash);
            SerializeDependencyTypeSymbol(typeSymbol, *stream);
            SerializeDependencyNames(*loader->mpResNames, *stream);
        }
        return eMetaOpResultSuccess;
    }
    if (!stream->IsRead()) return eMetaOpResultSuccess;
    bool present = false;
    stream->serialize_bool(present);
    loader->Clear();
    if (!present) return eMetaOpResultSuccess;
    Symbol typeSymbol;
    if (SerializeDependencyTypeSymbol(typeSymbol, *stream) != eMetaOpResultSuccess) return eMetaOpResultSuccess;
    if (typeSymbol.mCrc64 != namesHash) {
        stream->Error(eMetaStreamError_Warning,
                      String("a dialog's dependency list of an unknown type was passed over"));
        return eMetaOpResultSuccess;
    }
    auto* names = new (std::nothrow) DCArray<String>();
    if (names == nullptr) return eMetaOpResultSuccess;
    if (SerializeDependencyNames(*names, *stream) != eMetaOpResultSuccess) {
        delete names;
        return eMetaOpResultSuccess;
    }
    loader->mpResNames = names;
    return eMetaOpResultSuccess;
}

template <>
MetaOpResult DependencyLoader<1>::MetaOperation_PrepareToArchive2(void* obj, const MetaClassDescription* type,
                                                                 const MetaMemberDescription* member, void* userData) {
    auto* loader = static_cast<DependencyLoader<1>*>(obj);
    if (loader == nullptr) return eMetaOpResultFailure;
    loader->Clear();
    Meta::MetaOperation_PrepareToArchive2(obj, type, member, userData);
    return eMetaOpResultSuccess;
}

template <>
void DependencyLoader<1>::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DependencyLoader<1>>(d, {.mClassFlags = 0x100000},
                                      MetaOp{eMetaOpSerializeAsync, &DependencyLoader<1>::MetaOperation_SerializeAsync},
                                      MetaOp{eMetaOpPrepareToArchive2, &DependencyLoader<1>::MetaOperation_PrepareToArchive2});
}
