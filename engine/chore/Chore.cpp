#include "chore/Chore.h"

#include <algorithm>
#include <new>

#include "animation/PlaybackController.h"
#include "chore/ChoreInst.h"
#include "chore/ChoreResource.h"
#include "foundation/memory/StaticOrder.h"
#include "reflection/EnumWrapper.h"
#include "reflection/MetaOperations.h"
#include "reflection/ObjData.h"
#include "scene/Agent.h"

VH_STATIC_GROUP(27) Map<String, String> Chore::spAgentNameRemap;

void Chore::EnumExtentsMode::InternalGetMetaClassDescription(MetaClassDescription* d) {
    static constexpr MetaValue kValues[] = {{"eLangRes", 1}, {"eSpillout", 2}};
    RegisterEnumWrapper<EnumExtentsMode>(d, kValues);
}

// --- ChoreAgent ---

Ptr<Chore> ChoreAgent::GetChore() const { return Ptr<Chore>(mpChore); }

int ChoreAgent::GetResourceID(int position) const {
    if (position < 0 || position >= mResources.GetSize()) return -1;
    return mResources[position];
}

void ChoreAgent::AddChoreResource(int index) {
    for (int i = 0; i < mResources.GetSize(); ++i)
        if (mResources[i] == index) return;
    mResources.Push_Back(index);
}

ChoreResource* ChoreAgent::GetAgentPropertiesResource() const {
    if (mpChore == nullptr) return nullptr;
    const Symbol name(mAgentName);
    for (ChoreResource* resource : mpChore->mResources)
        if (resource->mResName == name) return resource;
    return nullptr;
}

ChoreResource* ChoreAgent::GetAgentBlockingResource(bool create) {
    if (mpChore == nullptr) return nullptr;
    const String text = mAgentName + " blocking";
    const Symbol name(text);
    for (ChoreResource* resource : mpChore->mResources)
        if (resource->mResName == name) return resource;
    if (!create) return nullptr;
    auto* resource = new (std::nothrow) ChoreResource();
    if (resource == nullptr) return nullptr;
    resource->mResName = name;
    resource->mPriority = 100000;
    resource->mFlags.mFlags |= ChoreResource::eAgentResource;
    resource->mpChore = mpChore;
    resource->mControlAnimation.Clear();
    mpChore->mResources.push_back(resource);
    mpChore->mNumResources = mpChore->GetNumResources();
    AddChoreResource(mpChore->mNumResources - 1);
    return resource;
}

// --- Chore ---

Chore::Chore() = default;

Chore::~Chore() { DeleteContent(); }

void Chore::DeleteContent() {
    for (ChoreResource* resource : mResources) delete resource;
    for (ChoreAgent* agent : mAgents) delete agent;
    mResources.clear();
    mAgents.clear();
    mNumResources = 0;
    mNumAgents = 0;
}

void Chore::SetAgentRemap(const Map<String, String>* remap) {
    spAgentNameRemap.clear();
    if (remap != nullptr)
        for (const auto& [from, to] : *remap) spAgentNameRemap[from] = to;
}

int Chore::AddAgent(const String& name) {
    auto* agent = new (std::nothrow) ChoreAgent();
    if (agent == nullptr) return -1;
    agent->mAgentName = name;
    agent->mpChore = this;
    mAgents.push_back(agent);
    mNumAgents = GetNumAgents();
    return mNumAgents - 1;
}

Ptr<ChoreAgent> Chore::GetAgent(int index) const {
    if (index < 0 || index >= GetNumAgents()) return Ptr<ChoreAgent>();
    return Ptr<ChoreAgent>(mAgents[static_cast<size_t>(index)]);
}

int Chore::FindAgent(const Symbol& name) const {
    for (int i = 0; i < GetNumAgents(); ++i)
        if (Symbol(mAgents[static_cast<size_t>(i)]->mAgentName) == name) return i;
    return -1;
}

int Chore::FindThisChoreAgent() const {
    String base = mName;
    const String::size_type dot = base.rfind('.');
    if (dot != String::npos) base = base.substr(0, dot);
    return FindAgent(Symbol(base));
}

void Chore::GetAgentNames(DCArray<String>& names) const {
    for (const ChoreAgent* agent : mAgents) names.Push_Back(agent->mAgentName);
}

void Chore::RemoveAgent(int index, bool) {
    if (index < 0 || index >= GetNumAgents()) return;
    delete mAgents[static_cast<size_t>(index)];
    mAgents.erase(mAgents.begin() + index);
    mNumAgents = GetNumAgents();
}

ChoreResource* Chore::GetResource(int index) const {
    if (index < 0 || index >= GetNumResources()) return nullptr;
    return mResources[static_cast<size_t>(index)];
}

void Chore::FindResource(const Symbol& name, DCArray<int>& indices) const {
    for (int i = 0; i < GetNumResources(); ++i)
        if (mResources[static_cast<size_t>(i)]->mResName == name) indices.Push_Back(i);
}

int Chore::AddResource(const Symbol& name, const MetaClassDescription* type, int flags) {
    if ((flags & eReuseResource) != 0) {
        for (int i = 0; i < GetNumResources(); ++i)
            if (mResources[static_cast<size_t>(i)]->mResName == name) return i;
    }
    auto* resource = new (std::nothrow) ChoreResource();
    if (resource == nullptr) return -1;
    resource->mResName = name;
    resource->mpChore = this;
    if ((flags & eAgentResource) != 0) {
        resource->mbIsAgentResource = true;
        resource->mFlags.mFlags |= ChoreResource::eAgentResource;
    }
    resource->SetObject(name, type);
    mResources.push_back(resource);
    mNumResources = GetNumResources();
    const int index = mNumResources - 1;

    // The object's own AddToChore gives the resource its control values.
    if (type != nullptr) {
        void* object = resource->mhObject.IsEmpty() ? nullptr : resource->mhObject.GetHandleObjectPointer();
        PerformMetaOperation(object, type, nullptr, eMetaOpAddToChore, &Chore::AddToChoreDefault, resource);
        float length = 0.0f;
        if (object != nullptr &&
            PerformMetaOperation(object, type, nullptr, eMetaOpGetLength, nullptr, &length) == eMetaOpResultSuccess)
            resource->mResLength = length;
    }

    // A nested chore: its agents join this chore (flag 1) and the resource plays on them (flag 2).
    if (type == MetaClassDescription_Typed<Chore>::GetMetaClassDescription() && (flags & (eAddMissingAgents | eAttachToAgents))) {
        Handle<Chore> nested(resource->mhObject);
        if (Chore* sub = nested.GetObject(); sub != nullptr && sub != this) {
            for (const ChoreAgent* subAgent : sub->mAgents) {
                int at = FindAgent(Symbol(subAgent->mAgentName));
                if (at < 0 && (flags & eAddMissingAgents) != 0) at = AddAgent(subAgent->mAgentName);
                if (at >= 0 && (flags & eAttachToAgents) != 0) mAgents[static_cast<size_t>(at)]->AddChoreResource(index);
            }
        }
    }
    return index;
}

void Chore::RemoveResource(int index, bool) {
    if (index < 0 || index >= GetNumResources()) return;
    ChoreResource* resource = mResources[static_cast<size_t>(index)];
    mResources.erase(mResources.begin() + index);
    mNumResources = GetNumResources();
    for (ChoreAgent* agent : mAgents) {
        DCArray<int>& list = agent->mResources;
        for (int i = 0; i < list.GetSize();) {
            if (list[i] == index) {
                list.DoRemoveElement(i);
                continue;
            }
            if (list[i] > index) --list[i];
            ++i;
        }
    }
    delete resource;
}

void Chore::Clear() {
    std::vector<const Chore*> seen;
    ClearVisiting(seen);
}

void Chore::ClearVisiting(std::vector<const Chore*>& seen) {
    // A chore met before on this walk is being cleared already: a cycle of linked chores ends here.
    if (std::find(seen.begin(), seen.end(), this) != seen.end()) return;
    seen.push_back(this);
    for (int i = 0; i < mSubChores.GetSize(); ++i) {
        Handle<Chore> sub(mSubChores[i]);
        if (Chore* chore = sub.GetObject()) chore->ClearVisiting(seen);
    }
    mSubChores.Clear(0);
    mMasterCutIndex = -1;
    while (GetNumResources() > 0) RemoveResource(0, false);
    while (GetNumAgents() > 0) RemoveAgent(0, false);
}

void Chore::SetLength(float length) {
    if (length > 0.0f) {
        mLength = length;
        return;
    }
    float measured = 0.0f;
    for (ChoreResource* resource : mResources) {
        if (!resource->mbEnabled) continue;
        measured = std::max(measured, resource->GetLastBlockEnd());
        measured = std::max(measured, resource->GetLatestControlKey());
    }
    if (length == -2.0f && mLength > measured) return;
    mLength = measured;
}

Chore* Chore::GetBaseChore() {
    std::vector<const Chore*> seen;
    Chore* chore = this;
    while ((chore->mFlags.mFlags & eDerived) != 0) {
        seen.push_back(chore);
        Chore* base = chore->mhBaseChore.GetObject();
        if (base == nullptr || std::find(seen.begin(), seen.end(), base) != seen.end()) break;
        chore = base;
    }
    return chore;
}

Chore* Chore::GetMasterCut() {
    std::vector<const Chore*> seen;
    Chore* chore = this;
    for (;;) {
        seen.push_back(chore);
        Chore* next = nullptr;
        if ((chore->mFlags.mFlags & eDerived) != 0) {
            next = chore->mhBaseChore.GetObject();
        } else if (chore->mMasterCutIndex >= 0 && chore->mMasterCutIndex < chore->mSubChores.GetSize()) {
            Handle<Chore> cut(chore->mSubChores[chore->mMasterCutIndex]);
            next = cut.GetObject();
        }
        if (next == nullptr || std::find(seen.begin(), seen.end(), next) != seen.end()) return chore;
        chore = next;
    }
}

Handle<Chore> Chore::GetHandle() const { return Handle<Chore>(mhSelf); }

void Chore::SetHandle(const Handle<Chore>& handle) { mhSelf = handle; }

KeyframedValue<String>::Sample* Chore::FindSampleForTime(float t, KeyframedValue<String>* value) {
    if (value == nullptr || value->mSamples.GetSize() == 0) return nullptr;
    DCArray<KeyframedValue<String>::Sample>& samples = value->mSamples;
    int before = -1;
    for (int i = 0; i < samples.GetSize(); ++i) {
        if (samples[i].mTime == t) return &samples[i];
        if (samples[i].mTime < t) before = i;
    }
    return before >= 0 ? &samples[before] : &samples[0];
}

MetaOpResult Chore::AddToChoreDefault(void*, const MetaClassDescription*, const MetaMemberDescription*,
                                      void* userData) {
    auto* resource = static_cast<ChoreResource*>(userData);
    if (resource == nullptr) return eMetaOpResultFailure;
    struct Wanted {
        Symbol mName;
        int mType;
    };
    const Wanted wanted[] = {{ChoreResource::kValueTime, AnimationValueInterfaceBase::eTypeTime},
                             {ChoreResource::kValueContribution, AnimationValueInterfaceBase::eTypeContribution}};
    for (const Wanted& w : wanted) {
        if (resource->GetControlValue(w.mName, 0)) continue;
        Ptr<KeyframedValue<float>> curve = resource->CreateKeyedControllValue<float>(w.mName, w.mType);
        if (!curve) return eMetaOpResultOutOfMemory;
        curve->mMinVal = 0.0f;
        curve->mMaxVal = 1.0f;
    }
    return eMetaOpResultSuccess;
}
