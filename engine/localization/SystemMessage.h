#pragma once

#include <cstdarg>
#include <cstdint>
#include <map>

#include "containers/DCArray.h"
#include "containers/Map.h"
#include "foundation/UID.h"

// Messages of the platform layer shown to the player apart from scenes and dialogs, each with a text per
// language. The message and its collection are abstract: a platform derives them (how a message is drawn,
// the factory that makes messages). No platform of this engine does, so InitSystem makes no collection. The
// queue of pending functions is live: the frame runs it once per frame. Main thread only.
class SystemMessageBase {
public:
    static constexpr char kMetaTypeName[] = "SystemMessageBase";

    enum MsgDisplayStyleT : int32_t { eMsgDisplayStyle_Default = 1 };

    // The language id under which a message keeps its own copy of a text.
    static constexpr int msCachedMessageLangID = 999999;

    Map<int, const char*> mLocalizedMessages;
    MsgDisplayStyleT mDisplayStyle = eMsgDisplayStyle_Default;
    float mFloatArg = 5.0f;
    int32_t mMessageID = -1;
    bool mBoolArg = true;

    SystemMessageBase() = default;
    SystemMessageBase(int id, MsgDisplayStyleT style, float floatArg, bool boolArg);
    SystemMessageBase(const SystemMessageBase&) = delete;
    SystemMessageBase& operator=(const SystemMessageBase&) = delete;
    // Frees the cached copy; the other texts are not owned.
    virtual ~SystemMessageBase() = 0;

    virtual void ShowMessage() = 0;
    virtual void HideMessage() = 0;
    // Ends the display of a message that another one replaces.
    virtual void DismissMessage() = 0;
    virtual void UpdateMessage() = 0;

    // Stores the text (not copied) for a language; false for the cached copy's language id, which only
    // SetCachedMessage writes.
    bool AddLocalizedMessage(int languageID, const char* text);
    const char* GetLocalizedMessage(int languageID) const;
    const char* GetCachedMessage() const { return GetLocalizedMessage(msCachedMessageLangID); }
    // Stores an owned copy of the text, freeing the copy it replaces.
    void SetCachedMessage(const char* text);
    void ClearCachedMessage();
    // Drawing belongs to the platform; nothing here.
    void Show(MsgDisplayStyleT, ...) {}
    void Hide() {}
};

// The owner of all messages by id, which also keeps which message is displayed (at most one).
class SystemMessageCollectionBase {
public:
    static SystemMessageCollectionBase* mspSysMessageCol;

    Map<int, SystemMessageBase*> mMessages;
    DCArray<int> mDisplayedMessageIDs;

    SystemMessageCollectionBase() = default;
    SystemMessageCollectionBase(const SystemMessageCollectionBase&) = delete;
    SystemMessageCollectionBase& operator=(const SystemMessageCollectionBase&) = delete;
    // Deletes every message.
    virtual ~SystemMessageCollectionBase() = 0;

    virtual void ShowCollection() = 0;
    virtual void HideCollection() = 0;
    virtual void UpdateCollection() = 0;
    // A new message that the collection then owns.
    virtual SystemMessageBase* CreateMessage() = 0;
    virtual void OnMessageAdded(SystemMessageBase* message) = 0;
    virtual void HideAllMessages();

    static SystemMessageCollectionBase* GetCollection() { return mspSysMessageCol; }
    static bool IsSystemInit() { return mspSysMessageCol != nullptr; }
    static void InitSystem() {}
    // Whether the game window exists: core/GameWindow.cpp fills it while it is statically initialised;
    // without it there is no window.
    using WindowQuery = bool (*)();
    static constinit inline WindowQuery spHasGameWindow = nullptr;
    static bool CanDisplay() { return spHasGameWindow != nullptr && spHasGameWindow(); }

    SystemMessageBase* AddMessage(int id);
    SystemMessageBase* GetMessage(int id) const;
    // Displays `id`, dismissing the message shown before; an id already displayed changes nothing.
    void AddDisplayedMessageID(int id);
    void RemoveDisplayedMessageID(int id);
    // The displayed id, or -1.
    int GetCurrentMessageID() const {
        return mDisplayedMessageIDs.GetSize() > 0 ? mDisplayedMessageIDs[0] : -1;
    }
    void ResetAllMessages();
};

// The queue of plain functions the frame runs once per frame, in push order.
class PendingSystemMessages : public UID::Generator {
public:
    using Callback = void (*)();
    // Functions pushed while the queue runs are run in the same pass up to this many calls in all; the
    // rest wait for the next frame, so a function that keeps queueing itself cannot stall a frame.
    static constexpr int kMaxCallsPerPass = 256;

    static PendingSystemMessages msPending;

    std::map<int, Callback> mPendingCallbacks;
    DCArray<int> mPendingIDs;

    int PushPendingMessageCB(Callback callback);
    bool IsMessagePending(int id) const { return mPendingCallbacks.find(id) != mPendingCallbacks.end(); }
    void ProcessPending();
};
