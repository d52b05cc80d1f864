#include "localization/SystemMessage.h"

#include <cstring>

#include "foundation/memory/StaticOrder.h"

SystemMessageCollectionBase* SystemMessageCollectionBase::mspSysMessageCol = nullptr;
VH_STATIC_GROUP(27) PendingSystemMessages PendingSystemMessages::msPending;

// ---- A message.

SystemMessageBase::SystemMessageBase(int id, MsgDisplayStyleT style, float floatArg, bool boolArg)
    : mDisplayStyle(style), mFloatArg(floatArg), mMessageID(id), mBoolArg(boolArg) {}

SystemMessageBase::~SystemMessageBase() {
    ClearCachedMessage();
    mLocalizedMessages.clear();
}

bool SystemMessageBase::AddLocalizedMessage(int languageID, const char* text) {
    // The cached copy's slot is owned: a borrowed pointer there would later be freed.
    if (languageID == msCachedMessageLangID) return false;
    mLocalizedMessages[languageID] = text;
    return true;
}

const char* SystemMessageBase::GetLocalizedMessage(int languageID) const {
    const auto found = mLocalizedMessages.find(languageID);
    return found == mLocalizedMessages.end() ? nullptr : found->second;
}

void SystemMessageBase::SetCachedMessage(const char* text) {
    ClearCachedMessage();
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    mLocalizedMessages[msCachedMessageLangID] = copy;
}

void SystemMessageBase::ClearCachedMessage() {
    const auto found = mLocalizedMessages.find(msCachedMessageLangID);
    if (found == mLocalizedMessages.end()) return;
    delete[] found->second;
    mLocalizedMessages.erase(found);
}

// ---- The collection.

SystemMessageCollectionBase::~SystemMessageCollectionBase() {
    for (auto& [id, message] : mMessages) delete message;
    mMessages.clear();
    mDisplayedMessageIDs.Clear(0);
}

void SystemMessageCollectionBase::HideAllMessages() {
    mDisplayedMessageIDs.Clear(0);
}

SystemMessageBase* SystemMessageCollectionBase::AddMessage(int id) {
    if (SystemMessageBase* existing = GetMessage(id)) return existing;
    SystemMessageBase* message = CreateMessage();
    if (message == nullptr) return nullptr;
    mMessages[id] = message;
    message->mMessageID = id;
    return message;
}

SystemMessageBase* SystemMessageCollectionBase::GetMessage(int id) const {
    const auto found = mMessages.find(id);
    return found == mMessages.end() ? nullptr : found->second;
}

void SystemMessageCollectionBase::AddDisplayedMessageID(int id) {
    for (int i = 0; i < mDisplayedMessageIDs.GetSize(); ++i) {
        if (mDisplayedMessageIDs[i] == id) return;
    }
    while (mDisplayedMessageIDs.GetSize() > 0) {
        if (SystemMessageBase* shown = GetMessage(mDisplayedMessageIDs[0])) shown->DismissMessage();
        mDisplayedMessageIDs.DoRemoveElement(0);
    }
    mDisplayedMessageIDs.Push_Back(id);
}

void SystemMessageCollectionBase::RemoveDisplayedMessageID(int id) {
    for (int i = mDisplayedMessageIDs.GetSize() - 1; i >= 0; --i) {
        if (mDisplayedMessageIDs[i] == id) mDisplayedMessageIDs.DoRemoveElement(i);
    }
}

void SystemMessageCollectionBase::ResetAllMessages() {
    for (auto& [id, message] : mMessages) {
        if (message != nullptr) message->ClearCachedMessage();
    }
}

// ---- The pending queue.

int PendingSystemMessages::PushPendingMessageCB(Callback callback) {
    const int id = GetNextUniqueID(true);
    mPendingIDs.Push_Back(id);
    mPendingCallbacks[id] = callback;
    return id;
}

void PendingSystemMessages::ProcessPending() {
    // By index against the current count: a function pushed during the pass runs in it, up to the cap.
    int ran = 0;
    for (; ran < mPendingIDs.GetSize() && ran < kMaxCallsPerPass; ++ran) {
        const auto found = mPendingCallbacks.find(mPendingIDs[ran]);
        if (found != mPendingCallbacks.end() && found->second != nullptr) found->second();
    }
    // The ids that ran leave with their functions; the rest wait for the next frame.
    DCArray<int> waiting;
    for (int i = 0; i < mPendingIDs.GetSize(); ++i) {
        if (i < ran)
            mPendingCallbacks.erase(mPendingIDs[i]);
        else
            waiting.Push_Back(mPendingIDs[i]);
    }
    mPendingIDs = waiting;
}
