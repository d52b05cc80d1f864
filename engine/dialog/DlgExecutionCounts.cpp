#include "dialog/DlgExecutionCounts.h"

#include "gamelogic/LogicGroup.h"

namespace {
// Logic items that name a dialog object read its count through this folder.
[[maybe_unused]] const bool sLookupInstalled =
    (LogicGroup::spExecutionCountLookup =
         [](const Symbol& id) { return DlgExecutionCounts::GetExecutionCount(DlgObjID(id)); },
     true);
}  // namespace
