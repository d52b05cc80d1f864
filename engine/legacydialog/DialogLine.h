#pragma once

#include "dialog/text/DialogUtils.h"
#include "legacydialog/DialogBase.h"
#include "localization/LanguageResourceProxy.h"

class ActingCommand;

// One spoken line of an exchange (kind 0): a record of the legacy language database. Its text may carry
// acting commands ("{...}") and director comments ("[...]"); Validate checks that every acting command
// parses, ToTabbedText writes the line's row of the tab-separated export.
class DialogLine : public DialogBase {
public:
    static constexpr char kMetaTypeName[] = "DialogLine";
    static constexpr char DefaultPropsName[] = "Default_Dialog_Line.prop";

    LanguageResourceProxy mLangResProxy;

    DialogLine() { mDialogElemType = ElemType(); }
    explicit DialogLine(Ptr<DialogResource> resource) : DialogBase(resource) { mDialogElemType = ElemType(); }
    DialogLine(const DialogLine& other) : DialogBase(other.mpResource) { CopyOtherLine(other); }
    DialogLine& operator=(const DialogLine& other) {
        CopyOtherLine(other);
        return *this;
    }
    ~DialogLine() override = default;

    // The common part, then the proxy (whose id comes along only while the proxy class retains ids on copy).
    void CopyOtherLine(const DialogLine& other);

    static int ElemType() { return 0; }
    static void CreateDefaultProps() { CreateDefaultPropsNamed(DefaultPropsName); }
    static Handle<PropertySet> GetDefaultProps() { return GetDefaultPropsNamed(DefaultPropsName); }
    Handle<PropertySet> GetDefaultProperties() override { return GetDefaultProps(); }
    // The proxy's id when it names a record of the game database; the flags do not matter.
    void GetLangIDs(DArray<int>& ids, bool linesOnly, bool recurse) override;
    void GetLangIDCounts(LangIDCounts& counts, bool linesOnly, bool recurse) override;
    int ToResourceID() override;
    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    // A line holding fromID holds toID afterwards; nothing else changes.
    virtual void SwapIDs(int fromID, int toID);

    // The line's export row, or "" when the line is not exported (the options keep known actors only and
    // the speaker is none). Columns: id, resource name, speaker, text, sequence padded with zeros to
    // `width`, shared flag; then, as the options ask, director comments, act commands, look commands and
    // whether the voice file exists. Tabs and line breaks inside the free-text columns become spaces.
    void ToTabbedText(String& row, int sequence, int width, Ptr<DialogUtils::TabbedOptions> options);
    // True, with an empty report, when every acting command of the line parses; false with a report
    // listing those that do not.
    bool Validate(String& report);

    // Parses one acting command of a line (its text without the braces) for the speaker into `command`;
    // its kinds stay set when the parse fails. A command longer than kLongestActingCommand bytes is not
    // parsed: it fails and sets nothing. Real commands are a few words, and the parser's cost grows with
    // the square of the words it cannot place, so a line's text must not be able to stall the tools.
    static constexpr size_t kLongestActingCommand = 256;
    static bool InterpretActingCommand(const String& text, const String& speaker, ActingCommand& command);

    // Baseclass_DialogBase, mLangResProxy; the default serializer.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);
};

inline void PtrModifyRefCount(DialogLine*, int) {}
