#pragma once

#include <cstdint>

#include "chore/Chore.h"
#include "dialog/DlgNodeKind.h"
#include "foundation/text/String.h"
#include "localization/LanguageResProxy.h"

// The playing node kinds without collections: an idle animation, a localized text, free notes and a
// script. Each stores its node base first, then its own members.

// Switches an agent's idle: the idle chore, whether the transition time and style are overridden, the
// overrides and the idle slot.
class DlgNodeIdle : public DlgNode {
    DLG_NODE_KIND(DlgNodeIdle);

    enum OverrideOption : int32_t { eUseDefaults = 1, eOverride = 2 };

    DlgNodeIdle() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeIdle(const DlgNodeIdle& other) = default;
    ~DlgNodeIdle() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeIdle; }
    // Always the empty symbol.
    Symbol GetIdleGroup() const { return Symbol(); }

    Handle<Chore> mhIdle;
    float mTransitionTimeOverride = 0.25f;
    int32_t mTransitionStyleOverride = 4;
    int32_t mIdleSlot = 1;
    int32_t mOverrideOptionTime = eUseDefaults;
    int32_t mOverrideOptionStyle = eUseDefaults;
};
DLG_NODE_FACTORY(Idle);

// Shows a localized text (a data node: chains of text nodes are data chains).
class DlgNodeText : public DlgNode {
    DLG_NODE_KIND(DlgNodeText);

    DlgNodeText() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeText(const DlgNodeText& other) = default;
    ~DlgNodeText() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeText; }

    LanguageResProxy mLangResProxy;
};
DLG_NODE_FACTORY(Text);

// Free authoring notes; never played.
class DlgNodeNotes : public DlgNode {
    DLG_NODE_KIND(DlgNodeNotes);

    DlgNodeNotes() : DlgNode(DlgConstants::eCCUnspecified) {}
    DlgNodeNotes(const DlgNodeNotes& other) = default;
    ~DlgNodeNotes() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeNotes; }

    String mNoteText;
};
DLG_NODE_FACTORY(Notes);

// Runs a script text. Whether the dialog waits for it (mbBlocking) starts as the blocking default that
// holds when the node is constructed (DlgUtils::GetScriptNodeBlockingDefault); a later change of the
// default leaves existing nodes alone.
class DlgNodeScript : public DlgNode {
    DLG_NODE_KIND(DlgNodeScript);

    DlgNodeScript();
    DlgNodeScript(const DlgNodeScript& other) = default;
    ~DlgNodeScript() override = default;

    int32_t GetClassID() const override { return DlgConstants::eNodeScript; }

    String mScriptText;
    bool mbBlocking = false;
    bool mbExecuteOnInstanceRetire = false;
};
DLG_NODE_FACTORY(Script);
