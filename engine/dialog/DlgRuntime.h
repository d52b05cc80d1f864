#pragma once

#include "foundation/memory/Ptr.h"

// The dialog runtime's types as the data model names them. The runtime (dialog contexts and the runtime
// instances of nodes, children and conditions) is not built yet: until it is, these are declarations only,
// their pointers count nothing, and every CreateInstance of the model answers null.
class Dlg;
class DlgContext;
class DlgNodeInstance;
class DlgChildInstance;
class DlgConditionInstance;

inline void PtrModifyRefCount(DlgContext*, int) {}
inline void PtrModifyRefCount(DlgNodeInstance*, int) {}
inline void PtrModifyRefCount(DlgChildInstance*, int) {}
inline void PtrModifyRefCount(DlgConditionInstance*, int) {}

namespace DlgRuntime {
// Says once per process, on the console when VORNHOLM_VERBOSE is "1", that the runtime instances are not
// built and `what` made none.
void NoteInstancesNotBuilt(const char* what);
}  // namespace DlgRuntime
