#pragma once

#include <cstdint>

#include "animation/PlaybackController.h"
#include "containers/DCArray.h"
#include "foundation/Periodic.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "localization/LanguageResource.h"
#include "resource/HandleBase.h"

class Chore;
class DialogExchange;
class LanguageResource;
class Subtitle;

// An exchange shown without its chore on behalf of a dialog instance: its lines one after another as
// subtitles, each for max(minimum, bytes x seconds per letter) or for the length of its voice, the voice
// played on the line's controller and a lip-sync animation on the speaker; when the last line is done the
// dialog instance's executing item completes. Lines of action-line actors are never shown. The first line
// with text begins a sequence (subtitle flag 1), the last ends it (flag 2).
//
// Chore mode (flag bit 0 of GetFlags, switched on by scripts) plays an empty generated chore instead and
// completes the item when its controller completes. That chore's one owner is its controller (object data
// "TimedText-generated chore"); the handle cache only names it, and the timed text clears the chore's own
// handle when it goes so the cache lets it go. A null exchange plays as an exchange without lines.
//
// DialogUI owns the live timed texts and deletes them once finished. Main thread only.
class TimedText : public Periodic {
public:
    static constexpr char kGeneratedChoreName[] = "TimedText-generated chore";
    static constexpr uint32_t kChoreMode = 0x1;

    TimedText(int instanceID, Ptr<DialogExchange> exchange);
    TimedText(const TimedText&) = delete;
    TimedText& operator=(const TimedText&) = delete;
    ~TimedText() override;

    void PeriodicCall() override;
    // The current line's controller completed (the argument is not read).
    void TimedTextComplete(PlaybackController* controller);
    // The current line to its end, the chore completed, the lines left dropped: the next call finishes.
    void EarlyTerminate();
    // The chore-mode controller; null in text mode.
    Ptr<PlaybackController> GetPlaybackController() const { return mpChoreController; }

    static Handle<Chore> BuildChore(const Ptr<DialogExchange>& exchange);
    // Starts the record's lip-sync animation on its speaker's agent (through the dialog manager's chore
    // agent remap) under the controller; false when there is no record, agent, animation manager or
    // animation. The agent name argument is not read.
    static bool PreviewLipSync(const Ptr<LanguageResource>& record, const String& agentName,
                               const Ptr<PlaybackController>& controller);
    static uint32_t* GetFlags() { return &msFlags; }
    static inline uint32_t msFlags = 0;

    Ptr<PlaybackController> mpTextController;
    Subtitle* mpSubtitle = nullptr;
    // Records not yet shown, in line order; an entry may be null. They belong to the language database.
    DCArray<Ptr<LanguageResource>> mLangResources;
    int32_t miNumLangResources = 0;
    bool mbAdvance = false;
    int32_t miInstanceID = -1;
    int32_t miFirstTextIndex = -1;
    int32_t miLastTextIndex = -1;
    bool mbFinished = false;
    Ptr<PlaybackController> mpChoreController;

private:
    void CompleteItem();
};

inline void PtrModifyRefCount(TimedText*, int) {}
