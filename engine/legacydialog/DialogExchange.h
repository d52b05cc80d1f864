#pragma once

#include <cstdint>

#include "acting/StyleGuideRef.h"
#include "dialog/NoteCollection.h"
#include "legacydialog/DialogBase.h"
#include "localization/LanguageResourceProxy.h"

class DialogLine;
class ZqTexture;

// An exchange of a legacy dialog item (kind 1): an ordered list of line and note elements, the chore that
// speaks them, scripts, a branch link, an exit trigger, a display text and a texture. Lines live in the
// resource's line map (an element holds the line's id); notes live in the exchange's own collection (an
// element holds the note's id). Line elements whose id the resource does not hold are skipped.
class DialogExchange : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogExchange";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Exchange.prop";
    static constexpr char kLangResExtension[] = "langres";

    enum ExchangeElemType : int32_t { eExchangeLine = 1, eExchangeNote = 2 };
    struct ExchangeElem {
        static constexpr auto kMetaTypeName = MetaName{"DialogExchange::ExchangeElem"};
        int32_t mID = 0;
        int32_t mType = 0;
        static void InternalGetMetaClassDescription(MetaClassDescription* d);
    };

    String mBranchLink;
    String mEnterScript;
    String mExitScript;
    int32_t mExitTrigger = 0;
    Handle<Chore> mhChore;
    Handle<ZqTexture> mhTexture;
    // Style guides by actor name; never filled, copied or stored here.
    Map<String, StyleGuideRef> mActorStyleGuides;
    LanguageResourceProxy mDispTextProxy;
    NoteCollection mNotes;
    DArray<ExchangeElem> mElems;
    // The key in the resource's exchange map as last looked up: -1 before, 0 when absent.
    int32_t mEditID = -1;

    DialogExchange() { mDialogElemType = ElemType(); }
    explicit DialogExchange(Ptr<DialogResource> resource) : DialogBase(resource) {
        mDialogElemType = ElemType();
    }
    DialogExchange(const DialogExchange& other) : DialogBase(other.mpResource) { CopyOtherExchange(other); }
    DialogExchange& operator=(const DialogExchange& other) {
        CopyOtherExchange(other);
        return *this;
    }
    ~DialogExchange() override;

    // Lines cloned into this exchange's resource, note ids kept, the chore shared, the texture not copied.
    // Onto itself nothing.
    void CopyOtherExchange(const DialogExchange& other);
    // Takes other's lines (as new lines here) and notes, leaving other empty; from itself nothing.
    void StealContentsFrom(DialogExchange& other);

    Ptr<DialogLine> AddNewLine();
    void CopyAndAddLine(Ptr<DialogLine> source, const String& unused = String());
    // index counts line elements only; outside them nothing.
    void RemoveLine(int index);
    bool RemoveLastLine();
    int GetNumLines() const;
    Ptr<DialogLine> GetLineAt(int index) const;
    Ptr<Note> AddNewNote();
    bool RemoveLastNote();
    void FilterElems(ExchangeElemType type, DArray<int>& ids) const;
    // A line element with that id (notes are not considered).
    bool HasElemWithID(int id) const;
    void ResetEditID() { mEditID = ToResourceID(); }
    Handle<Chore>& CreateChore(const String&, bool&) { return mhChore; }

    // One spoken line as chore generation sees it: the speaking agent, its style guide (a reference into the
    // generator's own tables, never kept past the call) and the line's proxy.
    struct LineInfo {
        static constexpr auto kMetaTypeName = MetaName{"DialogExchange::LineInfo"};
        String mSpeakingAgent;
        StyleGuideRef* mpStyleGuideRef = nullptr;
        LanguageResourceProxy* mpLangResProxy = nullptr;
    };
    // Rebuilds the exchange chore's speaking set-up from its lines (a tool step): empties the chore, makes a
    // chore agent per distinct speaker, lays each voiced line's language resource on its agent after the
    // previous line (a gap from acting's line-gap range between them unless a pause separates them), binds
    // each agent to the first actor it speaks for, and saves the chore. `styleGuides` (by actor name) wins
    // over the actors' own "<actor>.style"; null uses the exchange's own map. `props` is not read.
    void GenerateChoreContents(PropertySet* props, const Map<String, StyleGuideRef>* styleGuides);
    // The speakers' agents lose their language resources and actor bindings; other agents and resources stay.
    void PrepChoreAgents(const DCArray<LineInfo>& lines);
    void AddLanguageToChoreAgents(const DCArray<LineInfo>& lines);
    void AutoActChoreAgents(const DCArray<LineInfo>& lines);
    bool AgentNameInLineInfoList(const String& name, const DCArray<LineInfo>& lines) const;

    static int ElemType() { return 1; }
    static void CreateDefaultProps() { CreateDefaultPropsNamed(DefaultPropsName); }
    static Handle<PropertySet> GetDefaultProps() { return GetDefaultPropsNamed(DefaultPropsName); }
    Handle<PropertySet> GetDefaultProperties() override { return GetDefaultProps(); }
    void RemoveAll() override;
    void GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) override;
    void GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) override;
    const String& GetEditorName(bool refresh) override;
    // The rule's conditions when there is a rule, else true.
    bool IsInstanceVisible() override;
    bool EnsureHasUniqueIDs() override;
    int ToResourceID() override;
    void SetupChildren() const override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // 28: the default collection, then (collector flag 1) each line's.
    META_DECLARE_OPERATION(CollectTyped);
    // Baseclass_DialogBase, mElems, mBranchLink, mEnterScript, mExitScript, mDispTextProxy, mExitTrigger,
    // mhChore, mhTexture, mNotes.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

private:
    // The ids of the line elements, in element order.
    DArray<int> LineIDs() const;
};

inline void PtrModifyRefCount(DialogExchange*, int) {}
