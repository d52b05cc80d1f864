#pragma once
// What the three files of the node-graph dialog functions (LuaDlgRun.cpp, LuaDlgNavigate.cpp,
// LuaDlgContent.cpp, all in the slot "LuaDlg") share: the dialog object argument (a dialog and the name or
// "dlg_id: " id of one of its nodes or children), the dialog node table, node kind names, contexts and
// criteria of evaluations, and the dialog manager with its one note when there is none.
#include <cstdint>
#include <initializer_list>

#include "dialog/Dlg.h"
#include "dialog/DlgNodeCriteria.h"
#include "dialog/DlgObjID.h"
#include "dialog/runtime/DlgContext.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/Symbol.h"
#include "resource/HandleBase.h"

struct lua_State;
class DlgManager;
class DlgChoiceInstance;
class DlgInstance;

namespace LuaDlgShared {

// A dialog and one identifier, read from two consecutive arguments, and what they name: one node, one
// child or nothing. A name wins over an id and a node over a child of the same name or id.
struct DlgObject {
    Handle<Dlg> mDlg;
    Symbol mName;                       // empty: none given
    DlgObjID mID;                       // null: none given
    Ptr<DlgNode> mpNode;
    Ptr<DlgChild> mpChild;

    bool Names() const { return mpNode || mpChild; }
    // The id of what it names (the null id when nothing).
    DlgObjID ObjectID() const;
    // The loaded dialog (null when the handle is empty or does not load).
    Dlg* Graph() const;
};

// Reads the dialog at `first` and the identifier at `first + 1` (nothing else) and resolves them.
DlgObject ReadDlgObject(lua_State* L, int first);
// The resolution alone: the node or child the name (or, without one, the id) names in the dialog.
void Resolve(DlgObject& object);
// The dialog handle and the loaded dialog of argument `index` (null when it does not load).
Handle<Dlg> ReadDlg(lua_State* L, int index);

// Pushes the node table ("Node ID", "NodeID", "Dlog", "Type") for an id of a node or child of the dialog
// and returns 1; pushes nothing and returns 0 when the dialog does not load or has no such object.
int PushNodeTable(lua_State* L, const DlgObjID& id, const Handle<Dlg>& dlg);
// Pushes the "dlg_id: " text of an id.
void PushObjectID(lua_State* L, const DlgObjID& id);
// Pushes the dialog's table (the handle's script object), or nil.
void PushDlg(lua_State* L, const Handle<Dlg>& dlg);

// The kind numbers of the kind names beside the node class ids: every kind, and none.
inline constexpr int32_t kKindAll = 21;
inline constexpr int32_t kKindNone = 20;
// A node kind name, compared without case ("all" 21; an unknown name 20, which selects nothing).
int32_t KindByName(lua_State* L, int index);
// The criteria of the evaluating functions: required, any, any, default not passing, these class ids.
DlgNodeCriteria KindCriteria(std::initializer_list<int32_t> classIDs);
// A new root context of the dialog in the mode, drawing its id from the manager (no state set given: the
// manager's dialog state).
Ptr<DlgContext> NewContext(const Handle<Dlg>& dlg, DlgContext::Mode mode);
// Whether the child or node (as a node, or as a child of `parent`) is visible now, tested on a new run
// context of the dialog.
bool NodeIsVisible(const Handle<Dlg>& dlg, DlgNode& node);
bool ChildIsVisible(const Handle<Dlg>& dlg, DlgNode& parent, DlgChild& child);

// The dialog manager; without one (the system was not enabled when the project script ended) the console
// is told so once per script state and the caller gives its neutral result.
DlgManager* Manager(lua_State* L);
// The run with that id (null without a manager or run).
Ptr<DlgInstance> FindRun(lua_State* L, int32_t id);
// The first of the run's offered choices whose input condition has that id (null when none).
Ptr<DlgChoiceInstance> FindChoiceByInput(const Ptr<DlgInstance>& run, int32_t inputID);

// The console report of the dialog-graph functions: level 0, no channel, no text.
void Report();

}  // namespace LuaDlgShared
