#pragma once

#include "containers/DCArray.h"
#include "containers/Set.h"
#include "foundation/math/Quaternion.h"
#include "foundation/math/Vector.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"
#include "reflection/MetaForward.h"

// A saved game (".save"): the small record a saved-game bundle carries beside its runtime property sets.
// It names the script to run again, the placements of agents that moved away from their scene placement,
// the runtime property sets the same bundle holds, and the bootable patch sets that were applied.
// A plain value: it owns its containers and holds no handles or pointers.
class SaveGame {
public:
    static constexpr char kMetaTypeName[] = "SaveGame";
    static void InternalGetMetaClassDescription(MetaClassDescription* description);

    // Where one agent stood, local to what it is attached to.
    struct AgentInfo {
        static constexpr char kMetaTypeName[] = "SaveGame::AgentInfo";
        static void InternalGetMetaClassDescription(MetaClassDescription* description);

        Symbol mAgentName;
        Vector3 mPosition;
        Quaternion mQuaternion;  // identity (0, 0, 0, 1)
        bool mbAttached = false;
        Symbol mAttachedToAgent;
        Symbol mAttachedToNode;  // empty when attached to the owning agent's root node
    };

    String mLuaDoFile;
    DCArray<AgentInfo> mAgentInfo;
    Set<Symbol> mRuntimePropNames;
    Set<Symbol> mEnabledDynamicSets;
};
