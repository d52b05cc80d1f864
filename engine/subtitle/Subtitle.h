#pragma once

#include <cstdint>

#include "containers/Set.h"
#include "foundation/Periodic.h"
#include "foundation/memory/Ptr.h"
#include "foundation/memory/WeakPtr.h"
#include "foundation/text/String.h"
#include "localization/LanguageRes.h"
#include "localization/LanguageResource.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class Agent;
class PlaybackController;

// Follows one spoken line while it plays: it holds the line's playback controller and a locked handle to the
// line (a legacy LanguageResource or a current LanguageRes), and once per frame (PeriodicCall) compares the
// controller's effective contribution with the last frame's. When the line starts the scripts hear that a
// subtitle appeared (create callbacks), when it stops that it went (destroy callbacks); lines flagged as
// beginning or ending a sequence also mark sequences. Every callback gets the subtitle id as an int32.
//
// A subtitle is owned by the object data of its line's controller. Every live subtitle is in msSubtitleList,
// in construction order (copies are not). Main thread only.
class Subtitle : public Periodic {
public:
    static constexpr char kMetaTypeName[] = "Subtitle";

    enum : uint8_t { eSequenceBegin = 1, eSequenceEnd = 2 };

    // The list of live subtitles (count, head, tail), in construction order.
    struct List {
        int32_t mCount = 0;
        Subtitle* mpHead = nullptr;
        Subtitle* mpTail = nullptr;
    };
    static List msSubtitleList;
    static int msNextSubID;
    static Set<String> msActiveSequenceDescriptions;
    static CallbacksBase msSubCreateCallback;
    static CallbacksBase msSubDestroyCallback;
    static CallbacksBase msSubSequenceBeginCallback;
    static CallbacksBase msSubSequenceEndCallback;
    // "Enable Subtitles" as its preference callback last stored it.
    static bool smbEnabled;

    // Whether the legacy dialog manager knows the dialog instance and lets it show subtitles: 1 shows, 0
    // hides, -1 unknown. Filled by the legacy dialog runtime; without it no instance is known.
    using DialogInstanceQuery = int (*)(int instanceID);
    static constinit inline DialogInstanceQuery spDialogInstanceShowsSubtitles = nullptr;
    // Gives the agent's text render object (its legacy text object, else its styled one) the controller that
    // pages and reveals its text; an empty controller takes it away. Filled by the font code (static);
    // without it a display agent only records the agent.
    using DisplayTextHook = void (*)(const Agent* agent, const Ptr<PlaybackController>& controller);
    static constinit inline DisplayTextHook spSetDisplayTextController = nullptr;

    Subtitle* mpPrevSubtitle = nullptr;
    Subtitle* mpNextSubtitle = nullptr;

    // Weak: scripts may destroy the agent while the subtitle shows (it reads null from then on, and its
    // text object went with it).
    WeakPtr<Agent> mpDisplayAgent;
    Ptr<PlaybackController> mpController;
    HandleLock<LanguageResource> mhLanguageResource;
    HandleLock<LanguageRes> mhLanguageRes;
    int mSubID = 0;
    int mDlgInstanceID = -1;
    bool mbAdvanceToEnd = false;
    String mSequenceDescription;
    uint8_t mSequenceFlags = 0;
    float mLastContribution = 0.0f;

    // Takes the next free id and joins msSubtitleList.
    Subtitle();
    // Takes every field with its own references and locks; joins the periodic list but not msSubtitleList.
    Subtitle(const Subtitle& other);
    Subtitle& operator=(const Subtitle&) = delete;
    ~Subtitle() override;

    // Binds the subtitle to a playing line, ending a binding it had. Fires nothing: the first PeriodicCall
    // with an audible controller does.
    void Display(const Ptr<PlaybackController>& controller, const Handle<LanguageResource>& line);
    void Display(const Ptr<PlaybackController>& controller, const Handle<LanguageRes>& line);
    // Binds the agent that shows the line (null unbinds): the old agent's text object loses the controller,
    // a controller without a scene takes the new agent's, and the new agent's text object follows it.
    void BindDisplayAgent(const Ptr<Agent>& agent);
    void AdvanceToEnd() { mbAdvanceToEnd = true; }
    // Marks the audible line that ends first (the earlier in the list on a tie).
    static void AdvanceActiveSubtitles();
    void EndCurrentPlayback();
    static void Shutdown();

    bool HasText() const;
    bool GetSubtitlesHidden() const;
    static bool SubtitlesOn();
    static void Enable(bool enabled) { smbEnabled = enabled; }

    static Subtitle* SubtitleByID(int id);
    static Subtitle* ActiveSubtitleByDialogInstanceID(int id);
    static int GenerateNewSubtitleID();

    static CallbacksBase& GetSubCreateCallback() { return msSubCreateCallback; }
    static CallbacksBase& GetSubDestroyCallback() { return msSubDestroyCallback; }
    static CallbacksBase& GetSubBeginSequenceCallback() { return msSubSequenceBeginCallback; }
    static CallbacksBase& GetSubEndSequenceCallback() { return msSubSequenceEndCallback; }
    // The script runtime's shutdown empties the four lists.
    static void ClearScriptCallbacks();

    void DoSubCreateCallback(int id);
    void DoSubDestroyCallback(int id);
    void DoSubBeginSequenceCallback(int id);
    void DoSubEndSequenceCallback(int id);
    static void ResetActiveSequenceDescriptions() { msActiveSequenceDescriptions.clear(); }

    void PeriodicCall() override;
    // The completed callback the subtitle registers on its controller.
    void PlaybackComplete(PlaybackController* controller);

    static void InternalGetMetaClassDescription(MetaClassDescription* description);

private:
    void BindController(const Ptr<PlaybackController>& controller);
    // Whether the first listed subtitle with the id is hidden (false when none has it).
    static bool HiddenByID(int id);
    void Unlist();
    bool mbListed = false;
};
