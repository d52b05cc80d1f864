#pragma once

#include "foundation/text/String.h"
#include "reflection/MetaForward.h"

class Agent;
class Animation;
class AnimOrChore;
class PlaybackController;

// Operation 3 (AddToChoreInst) of the line records of both generations (LanguageRes, LanguageResource): when
// a chore instance is built, a line raises its controller to the lip-sync priority on the voice bus, tags it
// with the dialog instance that starts it, shows its subtitle and adds its mouth animation and voice to the
// chore instance. The engine core installs these as LanguageRes::spAddToChoreInst and
// LanguageResource::spAddToChoreInst. Main thread only.
//
// The services below belong to the floors above: the dialog managers, lip sync 2.0 and the style guides
// fill them while they are statically initialised (docs/layers.md). An empty hook answers as the engine
// without the service: no dialog instance starts chores (-1), lip sync 2.0 is off, no actor has a style guide.
class LineChoreInst {
public:
    // The id of the dialog instance that is starting a chore at this moment, -1 when none: the dialog manager's
    // and the legacy dialog manager's.
    using DialogInstanceQuery = int (*)();
    static constinit inline DialogInstanceQuery spCurrentDialogInstanceID = nullptr;
    static constinit inline DialogInstanceQuery spCurrentLegacyDialogInstanceID = nullptr;

    // The agent's lip sync 2.0 module.
    struct LipSync2Hooks {
        // Whether lip sync 2.0 is on.
        bool (*mpUseLipSync20)() = nullptr;
        // Starts the line's lip sync on the agent's LipSync2 attachment (looked up, never made) under the
        // controller; false when the agent has none.
        bool (*mpAddPhonemeAnimation)(Agent* agent, Animation* animation, PlaybackController* controller) = nullptr;
    };
    static constinit inline const LipSync2Hooks* spLipSync2 = nullptr;

    // The mumble mouth of an acting palette class in the actor's style guide: false when the agent's style
    // guide does not load; otherwise true, with `mouth` set when the class exists and its default group has
    // a mumble mouth (left alone otherwise).
    using StyleGuideQuery = bool (*)(Agent* agent, const String& paletteClass, AnimOrChore& mouth);
    static constinit inline StyleGuideQuery spStyleGuideMumbleMouth = nullptr;

    static MetaOpResult LanguageResAddToChoreInst(void* obj, const MetaClassDescription* type,
                                                  const MetaMemberDescription* member, void* userData);
    static MetaOpResult LanguageResourceAddToChoreInst(void* obj, const MetaClassDescription* type,
                                                       const MetaMemberDescription* member, void* userData);
};
