#include "reflection/properties/PropertySet.h"

PropertySet::PostLoadQueue PropertySet::sgPostLoadQueue;

void PropertySet::AddEmbeddedPropertySetsToCache(HandleObjectInfo*) {}

void PropertySet::RemoveEmbeddedPropertySetsFromCache() {}

void PropertySet::_OnAsyncCopyCompleteCallback(void* set) { static_cast<PropertySet*>(set)->mAsyncSaveJob.Clear(); }

void PropertySet::Reload(const Handle<PropertySet>&) {}

void PropertySet::SetupAllValues(MetaStream&) {}

void PropertySet::SaveAllValues(const Meta::SaveInfo&) {}

void PropertySet::DelayPostLoadOperations() { ++sgPostLoadQueue.mDepth; }

void PropertySet::CompletePostLoadOperations() { --sgPostLoadQueue.mDepth; }

void PropertySet::RemoveFromDelayedProcessingQueue() {}

bool PropertySet::KeyInfo::SetupValue(PropertySet*, MetaStream&) { return true; }

bool PropertySet::KeyInfo::SaveValue(const Meta::SaveInfo&, PropertySet*) { return true; }
