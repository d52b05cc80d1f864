#pragma once

#include <cstdint>

#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

// The names the dialog system shares: property keys (compile-time symbols of their texts, so letter case
// A-Z does not matter), texts, and the limits of node types, output indices and chore priority.
namespace DlgConstants {

// Keys of a running dialog instance's property set.
inline constexpr Symbol keyContextPaused{"is_paused"};     // bool: paused, the executor skips it
inline constexpr Symbol gameContextPaused{"game_paused"};  // bool: paused with all dialogs together
// Keys of a node's properties and of the production defaults.
inline constexpr Symbol kPreloadSeconds{"Preload - Seconds of Content"};  // float, 0 when absent
inline constexpr Symbol kPreloadSceneForNodeChain{"Preload - Scene for Node Chain"};
inline constexpr Symbol kTBR{"TBR"};
inline constexpr Symbol kTBRR{"TBRR"};
inline constexpr Symbol strPrefsIgnoreDevOnlyWarning{"Dialog: Ignore Dev Only Warning"};
inline constexpr Symbol strPPIncludeInScriptOutput{"Include In Script Output"};  // bool, default true
inline constexpr Symbol strPPOutputIndex{"Output Index"};                        // int32, default kMaxOutputIndex
inline constexpr Symbol strPPOutOfDateChore{"Chore Out Of Date"};                // bool, default false
inline constexpr Symbol strPPExchRecentlyEdited{"Recently Updated"};             // bool, default false
inline constexpr Symbol kDialog{"Dialog"};
inline constexpr Symbol kFolder{"Folder"};
inline constexpr Symbol kFolderChild{"FolderChild"};
// Project preferences in "project_dlg.prop".
inline constexpr Symbol strKeyDebuggingMode{"Dialog Debugging Mode"};                    // bool
inline constexpr Symbol strKeyChoicePresentationProps{"Choice Presentation Properties"};  // Handle<PropertySet>
inline constexpr Symbol strKeyEnableDialog20{"Enable Dialog System 2.0"};                // bool
// In a dialog's runtime property set: the execution count of each node or child.
inline constexpr Symbol strkeyExeCount{"id_execution_count_map"};

// Texts read by the dialog system.
extern const String strActingCommandBeg;  // "{"
extern const String strActingCommandEnd;  // "}"
extern const String strKeywordChoice;
extern const String strKeywordPreChoice;
extern const String strKeywordPostChoice;
extern const String strKeywordCase;
extern const String strKeywordElement;  // sequence and parallel elements alike
extern const String strKeywordChain;
extern const String strPropertyKeyDisplay;
extern const String strPropertyKeyIcon;
// Texts with no reader in the engine.
extern const String strDlgTextTargetMode;
extern const String strTagBeg;
extern const String strTagEnd;
extern const String strAttrDelim;
extern const String strAttrID;
extern const String strAttrGUID;
extern const String strDirCommentBeg;
extern const String strDirCommentEnd;
extern const String strAliasAC;
extern const String strCopyFrom;
extern const String strTextPaddingOrgNode;  // two line feeds
extern const String strKeywordEnd;
extern const String strKeywordEndConditional;
extern const String strKeywordEndSequence;
extern const String strKeywordEndParallel;
extern const String strKeywordEndChoices;
extern const String strKeywordChoices;
extern const String strKeywordConditional;
extern const String strKeywordExchange;
extern const String strKeywordFolder;
extern const String strKeywordSequence;
extern const String strKeywordParallel;
extern const String strKeywordStart;
extern const String strKeywordText;
extern const String strKeywordNotes;
extern const String strKeywordDisplay;
extern const String strKeywordIcon;
extern const String strPropertyKeyChoiceDefault;
extern const String strPropertyKeyDisplayID;

inline constexpr int32_t kMaxNodeTypes = 32;        // node class ids are below it
inline constexpr int32_t kMaxOutputIndex = 10000;   // default and "none" output index of a start node
inline constexpr int32_t kDlgChorePriority = 9900;  // exchange nodes and the chores played for them

// The chain-context type of a node: which kind of chain it belongs to.
enum ChainContextTypeID : int32_t {
    eCCUnspecified = 1,
    eCCAction = 2,
    eCCData = 3,
};
// Class ids of the node kinds (below kMaxNodeTypes).
enum DlgNodeClassID : int32_t {
    eNodeChoices = 1,
    eNodeConditional = 2,
    eNodeChore = 3,
    eNodeExchange = 4,
    eNodeExit = 5,
    eNodeIdle = 6,
    eNodeJump = 7,
    eNodeLogic = 8,
    eNodeScript = 9,
    eNodeSequence = 10,
    eNodeStart = 11,
    eNodeText = 12,
    eNodeWait = 13,
    eNodeNotes = 14,
    eNodeCancelChoices = 15,
    eNodeParallel = 16,
    eNodeMarker = 17,
    eNodeStoryBoard = 18,
};
// Class ids of the child kinds. Folder children belong to folders, whose owner id is 20.
enum DlgChildClassID : int32_t {
    eChildChoice = 100,
    eChildChoicesPre = 101,
    eChildChoicesPost = 102,
    eChildSequenceElement = 103,
    eChildConditionalCase = 104,
    eChildFolderChild = 105,
    eChildParallelElement = 106,
};

}  // namespace DlgConstants
