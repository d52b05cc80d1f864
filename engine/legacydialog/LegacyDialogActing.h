#pragma once

#include "foundation/text/String.h"

// What the legacy dialog system needs of acting: reading acting commands, the game's actors, ending the
// palette classes a dialog instance started, and two timing values. Acting's own command parser and actor
// mapper are not built yet, so the legacy dialog asks through this one interface. The empty form (the one in
// place until something is installed) answers as an engine without acting: no command parses, no actor
// exists or maps to an agent, nothing is ended, both timing values are 0; its first answer says so once
// through the verbose notice (VORNHOLM_VERBOSE=1). Tests install a double. Main thread.
class LegacyDialogActing {
public:
    // The kinds a parse of one acting command leaves, whether or not it succeeded.
    enum ActionT : int { eAct = 0, eLook = 1, eNoAction = 3 };
    enum CommandT : int { eNoCommand = 0, eStop = 1, ePause = 2, eSilent = 3 };
    struct Command {
        ActionT mAction = eNoAction;
        CommandT mCommand = eNoCommand;
    };

    virtual ~LegacyDialogActing() = default;

    // Parses one command's text (without its braces) with the speaker as context; fills `command` with the
    // kinds it recognised (they stay set when the parse fails) and answers whether the text was understood.
    virtual bool InterpretCommand(const String& text, const String& speaker, Command& command);
    virtual bool GameActorExists(const String& actor);
    // The agent name of an actor; empty when the actor is not mapped.
    virtual String GameActorToAgent(const String& actor);
    // Whether the actor's lines are action lines (never shown or spoken as text).
    virtual bool GameIsActionLineActor(const String& actor);
    // Transitions out and cleans up every active acting palette class started for that dialog instance.
    virtual void TerminateActivePaletteClasses(int dialogInstanceID);
    // The engine preference's default pause time in seconds.
    virtual float GetDefaultPauseTime();
    // The range of the gap in seconds between two spoken lines.
    virtual void GetLineGapRange(float& min, float& max);

    // The installed acting, else the empty form.
    static LegacyDialogActing& Get();
    // Installs `acting` (not owned; null puts the empty form back).
    static void Install(LegacyDialogActing* acting);
};
