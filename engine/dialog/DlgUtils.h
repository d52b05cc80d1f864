#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "dialog/DlgStructs.h"
#include "dialog/text/Range.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class DlgNode;
class DlgNodeJump;
class ResourceConcreteLocation;

inline void PtrModifyRefCount(DlgNodeJump*, int) {}

// Static services of the node-graph dialog system: the switch that says whether it is in use at all, the
// blocking default of new script nodes, node kind names, a few graph walks and the text operations of the
// dialog text utilities. Main thread.
class DlgUtils {
public:
    static constexpr char kDlgSystemInfoPropName[] = "dialog_system_info.prop";
    static constexpr Symbol kDlgSystemInfoVersionKey{"Dialog System Version"};
    // The version that enables the node-graph system.
    static constexpr int32_t kDialogSystemVersion20 = 2;

    // Whether the dialog-system version is 2. The first call reads the int32 "Dialog System Version" of
    // "dialog_system_info.prop" (parents too); a missing file or key, or one that does not load, leaves
    // version 1. Read once per run (ResetDialog20Enabled forgets it).
    static bool Dialog20Enabled();
    // Turning on sets version 2 (said on the console, channel "Dlg System"); turning off an enabled system
    // is said and refused: once on, the system stays on.
    static void Dialog20SetEnabled(bool enabled);
    static void ResetDialog20Enabled();
    // The blocking flag new script nodes take; existing nodes keep theirs.
    static void SetScriptNodeBlockingDefault(bool blocking);
    static bool GetScriptNodeBlockingDefault();
    // The class id of a node kind name (letter case of A-Z ignored): 1-18 for the kinds, 21 for "all", 22
    // "choices child", 23 "conditional child", 20 for anything else.
    static int32_t NodeClassIDByName(const String& name);
    // The node before `node`: the node its mPrev names, or the node owning the child that heads its chain.
    // False when the dialog does not load, the node or its id is null, or nothing precedes it.
    static bool FindPrevNode(Handle<Dlg> dlg, Ptr<DlgNode> node, Ptr<DlgNode>& previous);
    // The node a walk goes on to after `node`: after a choices node the post-choice's first node, after a
    // jump its target (in another dialog only with `acrossDialogs`), else the node mNext names.
    static Ptr<DlgNode> FindNextNodeForRecursion(Handle<Dlg> dlg, Ptr<DlgNode> node, bool acrossDialogs);
    // The jump's target id and the dialog it lies in (the null id and `dlg` for a null jump).
    static DlgStructs::DlgObjIDAndDlg FindJumpNodeTarget(Handle<Dlg> dlg, Ptr<DlgNodeJump> jump);

    // The dialog text utilities, unchanged.
    static void FindMarkerPairs(const char* text, DCArray<Range>& pairs, const char* begin, const char* end);
    static void RetrieveMarkedText(const String& text, DCArray<String>& out, const char* begin, const char* end,
                                   DCArray<Range>* pairs);
    static String RemoveMarkedText(const String& text, const char* begin, const char* end);
    static String RemoveTextRanges(const String& text, const DCArray<Range>& ranges);
    static String CreateDataTag(const String& name, const String& value);
    static bool ParseDataTag(const String& tag, String& name, String& value);
    static void RemoveDirectorsComments(String& text);
    static void RemoveActingCommands(String& text);
    static void RemoveAllComments(String& text);
};

// The dialog system's project preferences ("project_dlg.prop") and its debugging switch.
class DlgPrefs {
public:
    static constexpr char kPrefsFileName[] = "project_dlg.prop";

    // Creates "project_dlg.prop" in the location with its four keys, or adds the keys it lacks. Nothing
    // without a location.
    static void CreatePrefs(const Ptr<ResourceConcreteLocation>& location);
    static void SetDebuggingMode(bool on) { msDebuggingMode = on; }
    // Always false: the debugging mode is recorded, never used.
    static bool GetDebuggingMode() { return false; }

    static inline bool msDebuggingMode = false;
};
