// The defaults of the hooks that a type installs when it prepares itself for an archive, saves a property
// value of its own or counts the scripts that hold it. Most types need none of them, so the defaults do
// nothing: the archive and value hooks succeed, the script hooks are not handled.

#include <new>

#include "reflection/MetaOperations.h"
#include "resource/MetaLoadSave.h"

Meta::PrepareToArchive2Info::~PrepareToArchive2Info() {
    delete mpMaterialUsage;
}

Meta::PrepareToArchive2Info::MaterialUsage* Meta::PrepareToArchive2Info::GetMaterialUsage() {
    if (mpMaterialUsage == nullptr) mpMaterialUsage = new (std::nothrow) MaterialUsage();
    return mpMaterialUsage;
}

MetaOpResult Meta::MetaOperation_PrepareToArchive2(void*, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_SavePropertyValue(void*, const MetaClassDescription*,
                                                   const MetaMemberDescription*, void*) {
    return eMetaOpResultSuccess;
}

MetaOpResult Meta::MetaOperation_ScriptLock(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                            void*) {
    return eMetaOpResultNotHandled;
}

MetaOpResult Meta::MetaOperation_ScriptUnlock(void*, const MetaClassDescription*,
                                              const MetaMemberDescription*, void*) {
    return eMetaOpResultNotHandled;
}
