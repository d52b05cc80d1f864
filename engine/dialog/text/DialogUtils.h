#pragma once

#include "containers/DCArray.h"
#include "dialog/text/Range.h"
#include "foundation/text/String.h"

class Chore;
class PropertySet;
template <class T>
class Handle;

// Text functions for dialog lines, shared by both dialog systems, the language databases, subtitles and
// the text renderer. A line's text carries annotations between marker pairs: director comments between
// "[" and "]", acting commands between "{" and "}", and data tags between "<<" and ">>" whose content is
// a name, a colon and a value (for example "id:42"). These functions find the pairs, return or remove
// the marked spans, parse and build data tags, read a line id from a tag and strip comments.
//
// The marker texts are defined here once; the dialog constants and the legacy dialog resource name these.
// Every function takes any text (pieces of game data): bad input gives empty or unchanged results, never a
// read outside the text.
class DialogUtils {
public:
    static constexpr char kDirectorCommentBegin[] = "[";
    static constexpr char kDirectorCommentEnd[] = "]";
    static constexpr char kActingCommandBegin[] = "{";
    static constexpr char kActingCommandEnd[] = "}";
    static constexpr char kTagBegin[] = "<<";
    static constexpr char kTagEnd[] = ">>";
    static constexpr char kTagDelimiter[] = ":";

    // The runtime keys that the chore-generation conflict prompt keeps.
    static constexpr char kApplyConflictToAllKey[] = "apply conflict to all";
    static constexpr char kConflictActionKey[] = "conflict action";

    // Options of the legacy dialog system's tab-separated row export of a line: for act commands, look
    // commands and director comments, whether they are cut out of the text column and whether they get a
    // column of their own (all off); whether a column tells if the voice file exists and whether lines of
    // speakers who are not actors of the game are left out (both on). Passed by Ptr, which counts nothing.
    struct TabbedOptions {
        struct ElemOptions {
            bool mbRemoveFromText = false;
            bool mbExportColumn = false;
        };
        ElemOptions mActCommands;
        ElemOptions mLookCommands;
        ElemOptions mDirectorComments;
        bool mbVoiceFileColumn = true;
        bool mbKnownActorsOnly = true;
    };

    // Fills `pairs` (emptied first) with every begin/end pair of the text. Markers compare without regard
    // to letter case; begin markers inside an open pair are ignored (no nesting) and a begin marker never
    // closed makes no pair. Null or empty markers and a null text make no pairs.
    static void FindMarkerPairs(const char* text, DCArray<Range>& pairs, const char* begin, const char* end);
    // `out` (emptied first) receives the text between each pair, markers excluded; `pairs`, when given,
    // receives the pairs.
    static void RetrieveMarkedText(const String& text, DCArray<String>& out, const char* begin, const char* end,
                                   DCArray<Range>* pairs);
    // The text without its marked spans (markers included); a null marker gives the text unchanged.
    static String RemoveMarkedText(const String& text, const char* begin, const char* end);
    // The text without the given spans. Spans are taken in order; one that starts before the end of the
    // previous span taken, has max below min or reaches outside the text is skipped.
    static String RemoveTextRanges(const String& text, const DCArray<Range>& ranges);
    // Splits a tag at its first ":" into trimmed name and value (both emptied first). True only when text
    // stood on both sides of the colon.
    static bool ParseDataTag(const String& tag, String& name, String& value);
    // name + ":" + value.
    static String CreateDataTag(const String& name, const String& value);
    // The numeric value of the single tag named `key` (letter case ignored) between the markers; -1 when
    // there is none, when two tags carry the key, or when the value is not a number that fits an int
    // ("0" exactly gives 0).
    static int FindLineID(const String& text, const String& key, const char* begin, const char* end);
    // Strip "[...]" spans, "{...}" spans, or both (comments first), collapsing the spaces around each span,
    // then trim the text.
    static void RemoveDirectorsComments(String& text);
    static void RemoveActingCommands(String& text);
    static void RemoveAllComments(String& text);
    // The first of base + "1", base + "2", ... that no element of `elements` (an array of pointers to
    // objects with a String mName) bears, compared without regard to the case of ASCII letters; every
    // element is compared for every candidate.
    template <class Elements>
    static void FindUnusedName(const Elements& elements, const String& base, String& out) {
        for (int n = 1;; ++n) {
            out = base + String(n);
            bool taken = false;
            for (int i = 0; i < elements.GetSize(); ++i)
                if (elements[i] && elements[i]->mName.IsEquivalentTo_BackCompat_DoNotUse(std::string_view(out.data(), out.size())))
                    taken = true;
            if (!taken) return;
        }
    }
    // Whether a resource of that name exists. When it does and the acting runtime set does not say
    // "apply conflict to all", the set's prompt state is reset (false, -1).
    static bool CheckForChoreNameConflict(const String& name);
    // Chores are generated by the tools, not by the engine: nothing.
    static void CreateChore(Handle<Chore>& chore, const String& name, bool& created);

    // The acting runtime property set, filled by the acting subsystem when it keeps one; null (the
    // default) when there is none, and then the conflict prompt keeps no state.
    using ActingRuntimePropsGetter = PropertySet* (*)();
    static void SetActingRuntimePropsGetter(ActingRuntimePropsGetter getter) { spActingRuntimeProps = getter; }

private:
    static constinit inline ActingRuntimePropsGetter spActingRuntimeProps = nullptr;
};

inline void PtrModifyRefCount(DialogUtils::TabbedOptions*, int) {}
