#include "legacydialog/DialogLine.h"

#include <vector>

#include "acting/ActingCommand.h"
#include "acting/ActorAgentMapper.h"
#include "foundation/text/Symbol.h"
#include "legacydialog/DialogResource.h"
#include "localization/LanguageDatabase.h"
#include "reflection/MetaDescribe.h"
#include "resource/ResourceFinder.h"

namespace {

// Tabs and line breaks would split a row; they become spaces.
String OneRowField(const String& text) {
    String out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (c == '\t' || c == '\r' || c == '\n') out[i] = ' ';
    }
    return out;
}

String Padded(int sequence, int width) {
    String digits(sequence);
    if (width <= 0 || digits.size() >= static_cast<size_t>(width)) return digits;
    return String(std::string(static_cast<size_t>(width) - digits.size(), '0')) + digits;
}

}  // namespace

void DialogLine::CopyOtherLine(const DialogLine& other) {
    if (&other == this) return;
    CopyOtherElem(other);
    mLangResProxy = other.mLangResProxy;
}

void DialogLine::GetLangIDs(DArray<int>& ids, bool, bool) {
    if (mLangResProxy.HasValidLangRes()) ids.Push_Back(mLangResProxy.mLangID);
}

void DialogLine::GetLangIDCounts(LangIDCounts& counts, bool, bool) {
    if (mLangResProxy.HasValidLangRes()) ++counts[mLangResProxy.mLangID];
}

int DialogLine::ToResourceID() {
    if (!mpResource) return 0;
    for (const auto& [id, held] : mpResource->mResLines)
        if (held.get() == this) return id;
    return 0;
}

void DialogLine::SwapIDs(int fromID, int toID) {
    if (mLangResProxy.mLangID == fromID) mLangResProxy.mLangID = toID;
}

MetaClassDescription* DialogLine::GetMetaClassDescription() const {
    return MetaClassDescription_Typed<DialogLine>::GetMetaClassDescription();
}

void DialogLine::ToTabbedText(String& row, int sequence, int width, Ptr<DialogUtils::TabbedOptions> options) {
    row = String();
    String text = mLangResProxy.GetText(true);
    const String speaker = mLangResProxy.GetPrefix(false);
    String comments, acts, looks, voice;
    if (options) {
        if (options->mbKnownActorsOnly && !ActorAgentMapper::GameActorExists(speaker)) return;
        if (options->mbVoiceFileColumn) {
            const String voiceName = String(mLangResProxy.mLangID) + String(".wav");
            if (ResourceFinder::LocateResource(Symbol(voiceName))) voice = String("EXISTS");
        }
        // Director comments.
        DCArray<String> pieces;
        DialogUtils::RetrieveMarkedText(text, pieces, DialogResource::msDirectorCommentBegin,
                                        DialogResource::msDirectorCommentEnd, nullptr);
        if (options->mDirectorComments.mbExportColumn) {
            for (int i = 0; i < pieces.GetSize(); ++i) {
                if (i > 0) comments += String(", ");
                comments += String(DialogResource::msDirectorCommentBegin) + pieces[i] +
                            String(DialogResource::msDirectorCommentEnd);
            }
        }
        if (options->mDirectorComments.mbRemoveFromText)
            text = DialogUtils::RemoveMarkedText(text, DialogResource::msDirectorCommentBegin,
                                                 DialogResource::msDirectorCommentEnd);
        // Acting commands, each sorted by the kinds its parse leaves, whether or not the parse succeeded.
        // They are counted first, so that the last of each kind is written without a separator.
        DCArray<Range> ranges;
        DialogUtils::RetrieveMarkedText(text, pieces, DialogResource::msActingCommandBegin,
                                        DialogResource::msActingCommandEnd, &ranges);
        std::vector<ActingCommand> commands(static_cast<size_t>(pieces.GetSize()));
        int actCount = 0, lookCount = 0;
        for (int i = 0; i < pieces.GetSize(); ++i) {
            ActingCommand& command = commands[static_cast<size_t>(i)];
            InterpretActingCommand(pieces[i], speaker, command);
            if (command.mAction == ActingCommand::eActionAct) ++actCount;
            if (command.mAction == ActingCommand::eActionLook) ++lookCount;
        }
        DCArray<Range> cuts;
        int actSeen = 0, lookSeen = 0;
        const String begin(DialogResource::msActingCommandBegin), end(DialogResource::msActingCommandEnd);
        for (int i = 0; i < pieces.GetSize() && i < ranges.GetSize(); ++i) {
            const ActingCommand& command = commands[static_cast<size_t>(i)];
            if (command.mAction == ActingCommand::eActionLook) {
                ++lookSeen;
                if (options->mLookCommands.mbExportColumn) {
                    looks += begin + pieces[i] + end;
                    if (lookSeen < lookCount) looks += String(", ");
                }
                if (options->mLookCommands.mbRemoveFromText) cuts.Push_Back(ranges[i]);
            } else if (command.mAction == ActingCommand::eActionAct) {
                ++actSeen;
                if (options->mActCommands.mbExportColumn) {
                    acts += begin + pieces[i] + end;
                    if (actSeen < actCount) acts += String(", ");
                }
                if (options->mActCommands.mbRemoveFromText) cuts.Push_Back(ranges[i]);
            } else if (command.mCommand == ActingCommand::eCommandStop &&
                       options->mActCommands.mbRemoveFromText && options->mLookCommands.mbRemoveFromText) {
                cuts.Push_Back(ranges[i]);
            }
        }
        if (cuts.GetSize() > 0) text = DialogUtils::RemoveTextRanges(text, cuts);
        const String tab("\t");
        if (options->mDirectorComments.mbExportColumn) comments = tab + OneRowField(comments);
        if (options->mActCommands.mbExportColumn) acts = tab + OneRowField(acts);
        if (options->mLookCommands.mbExportColumn) looks = tab + OneRowField(looks);
        if (options->mbVoiceFileColumn) voice = tab + voice;
    }
    LanguageDatabase::ProcessStringPreTabOutput(text);
    const String tab("\t");
    row = String(mLangResProxy.mLangID) + tab + OneRowField(GetDialogResourceName()) + tab + OneRowField(speaker) + tab +
          OneRowField(text) + tab + Padded(sequence, width) + tab +
          String(mLangResProxy.GetShared() ? "true" : "false") + comments + acts + looks + voice;
}

bool DialogLine::InterpretActingCommand(const String& text, const String& speaker, ActingCommand& command) {
    if (text.size() > kLongestActingCommand) return false;
    return command.Interpret(text, speaker);
}

bool DialogLine::Validate(String& report) {
    String text = mLangResProxy.GetText(false);
    String speaker = mLangResProxy.GetPrefix(false);
    if (text.empty()) {
        text = mLangResProxy.GetText(true);
        speaker = mLangResProxy.GetPrefix(true);
    }
    DCArray<String> pieces;
    DialogUtils::RetrieveMarkedText(text, pieces, DialogResource::msActingCommandBegin,
                                    DialogResource::msActingCommandEnd, nullptr);
    report = String("The following acting commands failed to parse:\n") + String(std::string(53, '-')) + String("\n");
    // One command for every piece: a parse answers from its own words whatever the command held before.
    ActingCommand command;
    bool failed = false;
    for (int i = 0; i < pieces.GetSize(); ++i) {
        if (InterpretActingCommand(pieces[i], speaker, command)) continue;
        report += String("- ") + pieces[i] + String("\n");
        failed = true;
    }
    if (failed) return false;
    report = String();
    return true;
}

void DialogLine::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<DialogLine>(d, {.mpTypedOps = MetaClassDescription_Typed<DialogLine>::GetVirtualVTable()}, META_BASE_CLASS(DialogLine, DialogBase), META_MEMBER(DialogLine, mLangResProxy, 0));
}
