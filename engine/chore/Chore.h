#pragma once

#include <cstdint>
#include <vector>

#include "animation/KeyframedValue.h"
#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/EnumBase.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"
#include "reflection/properties/ToolProps.h"
#include "resource/HandleBase.h"

class Agent;
class Chore;
class ChoreAgentInst;
class ChoreInst;
class ChoreResource;
class MetaStream;
class PlaybackController;

// One agent of a chore: its name, the indices of the chore's resources it plays and how it is attached
// while the chore plays. Owned by its chore.
class ChoreAgent {
public:
    static constexpr char kMetaTypeName[] = "ChoreAgent";

    // How the agent is attached to another while the chore plays.
    struct Attachment {
        static constexpr auto kMetaTypeName = MetaName{"ChoreAgent::Attachment"};
        bool mbDoAttach = false;
        String mAttachTo;
        String mAttachToNode;
        Vector3 mAttachPos;
        Quaternion mAttachQuat;
        bool mbAttachPreserveWorldPos = false;
        bool mbLeaveAttachedWhenComplete = false;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    // Bits of mFlags: 0x1 refuses mover values and agent-remapped values on this agent.
    enum : int32_t { eNoMoverValues = 0x1 };

    String mAgentName;
    Flags mFlags;
    DCArray<int> mResources;
    Attachment mAttachment;
    // The chore that owns the agent (not stored).
    Chore* mpChore = nullptr;
    // The actor the agent speaks for, as dialog chore generation binds it (not stored: the stored chore
    // agent has no binding member).
    struct ActorBinding {
        String mActorName;
        void Clear() { mActorName = String(); }
    };
    ActorBinding mAABinding;

    const String& GetAgentName() const { return mAgentName; }
    Ptr<Chore> GetChore() const;
    int GetNumResources() const { return mResources.GetSize(); }
    // The chore resource index at a position of the agent's list; -1 out of range.
    int GetResourceID(int position) const;
    // Appends the index unless it is already listed.
    void AddChoreResource(int index);
    // The first chore resource named like the agent, or null.
    ChoreResource* GetAgentPropertiesResource() const;
    // The first chore resource named "<agent> blocking"; with create and none found, a new one (control
    // animation empty, priority 100000, flag 0x10) added to the chore and to this agent.
    ChoreResource* GetAgentBlockingResource(bool create);

    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(ChoreAgent*, int) {}

// The chore resource (".chore"): a timeline of resource tracks played on named agents. Its resources and
// agents are owned by it and are stored after its members. Main thread only.
class Chore {
public:
    static constexpr char kMetaTypeName[] = "Chore";

    // How a chore's extents are taken.
    struct EnumExtentsMode : EnumBase {
        static constexpr auto kMetaTypeName = MetaName{"Chore::EnumExtentsMode"};
        int32_t mVal = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* description);
    };

    // Bits of mFlags.
    enum : int32_t {
        eResetNavCams = 0x1,       // the navigation cameras are reset when the chore completes
        eBackgroundFade = 0x2,     // faded in and out as a dialog background chore
        eBackgroundLoop = 0x4,     // looped as a dialog background chore
        eEndPause = 0x8,           // the controller holds at the end
        eDerived = 0x40,           // derived from mhBaseChore
    };
    // Flags of AddResource.
    enum : int32_t {
        eAddMissingAgents = 0x1,
        eAttachToAgents = 0x2,
        eReuseResource = 0x8,
        eAgentResource = 0x10,
    };

    // The property key whose value maps chore agent names to agent names.
    static constexpr Symbol kPropertyKeyAgentNameRemap{"Chore- Agent Name Remap"};
    // The preference key choosing the newer idles.
    static constexpr Symbol kUseNewStyleIdle{"Use New Style Idles"};
    // The process-wide remap of chores played without one (or with an empty one).
    static Map<String, String> spAgentNameRemap;

    String mName;
    Flags mFlags;
    float mLength = 0.0f;
    int32_t mNumResources = 0;
    int32_t mNumAgents = 0;
    EnumExtentsMode mExtentsMode;
    Handle<Chore> mhBaseChore;
    DCArray<Handle<Chore>> mSubChores;
    int32_t mMasterCutIndex = -1;
    // The editing tool's own properties: stored as a false flag, and skipped when a file carries them.
    ToolProps mToolProps;

    Chore();
    Chore(const Chore&) = delete;
    Chore& operator=(const Chore&) = delete;
    ~Chore();

    static float GetChoreFadeTime() { return 0.25f; }
    static void SetAgentRemap(const Map<String, String>* remap);

    // --- Agents ---
    int AddAgent(const String& name);
    int GetNumAgents() const { return static_cast<int>(mAgents.size()); }
    Ptr<ChoreAgent> GetAgent(int index) const;
    int FindAgent(const Symbol& name) const;
    // The agent named like the chore, its extension dropped; -1 when none.
    int FindThisChoreAgent() const;
    void GetAgentNames(DCArray<String>& names) const;
    // Removes and frees the agent at the index; nothing out of range.
    void RemoveAgent(int index, bool unused = false);

    // --- Resources ---
    int GetNumResources() const { return static_cast<int>(mResources.size()); }
    ChoreResource* GetResource(int index) const;
    void FindResource(const Symbol& name, DCArray<int>& indices) const;
    int AddResource(const Symbol& name, const MetaClassDescription* type, int flags);
    // Removes the resource: later ones move down, agents drop the index and renumber; nothing out of range.
    void RemoveResource(int index, bool unused = false);
    // Clears the linked chores first (each once), then removes every resource and agent.
    void Clear();

    // x > 0 is stored; otherwise the latest block end or control key of the enabled resources, except that
    // -2 keeps a larger current length.
    void SetLength(float length);
    float GetLength() const { return mLength; }

    // --- Links ---
    Chore* GetBaseChore();
    Chore* GetMasterCut();
    Handle<Chore> GetHandle() const;
    void SetHandle(const Handle<Chore>& handle);

    // The sample of a string track in effect at t, or null.
    static KeyframedValue<String>::Sample* FindSampleForTime(float t, KeyframedValue<String>* value);

    // --- Playing ---
    // `enclosing`: the instance the new one plays inside (its mpParentInst, set before its agents are built).
    Ptr<ChoreInst> CreateInstance(int priority, const Map<String, String>* agentRemap, PlaybackController* controller,
                                  const Symbol* name, bool buildAbsentAgents, bool useThisChore,
                                  ChoreInst* enclosing = nullptr);
    Ptr<ChoreAgentInst> CreateAgentInstance(Ptr<ChoreAgent> choreAgent, Ptr<Agent> agent,
                                            Ptr<PlaybackController> controller, Ptr<ChoreInst> inst,
                                            bool applyToAgent = true);

    // The default AddToChore (2): gives the resource its "time" and "contribution" curves.
    static MetaOpResult AddToChoreDefault(void* obj, const MetaClassDescription* type,
                                          const MetaMemberDescription* member, void* userData);

    // Stored form: the members, then a block of resources and a block of agents.
    MetaOpResult SerializeContent(MetaStream& stream);
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    friend class ChoreAgent;
    friend class ChoreInst;
    void ClearVisiting(std::vector<const Chore*>& seen);
    void DeleteContent();
    std::vector<ChoreResource*> mResources;
    std::vector<ChoreAgent*> mAgents;
    HandleBase mhSelf;
};

// Chores live as long as their resource keeps them: a Ptr counts nothing.
inline void PtrModifyRefCount(Chore*, int) {}
