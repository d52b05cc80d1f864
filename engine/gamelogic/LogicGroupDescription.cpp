#include "gamelogic/LogicGroup.h"
#include "reflection/MetaDescribe.h"

void LogicGroup::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LogicGroup>(d, {}, META_MEMBER(LogicGroup, mOperator, 0), META_MEMBER(LogicGroup, mItems, 0),
                             META_MEMBER(LogicGroup, mLogicGroups, 0), META_MEMBER(LogicGroup, mGroupOperator, 0),
                             META_MEMBER(LogicGroup, mType, 0), META_MEMBER(LogicGroup, mName, 0));
    // Stored rules name their items' type by hash: the item type exists with the group.
    MetaClassDescription_Typed<LogicItem>::GetMetaClassDescription();
}

// Items come from the general allocator: an item is larger than the blocks of the property-set pool.
void LogicGroup::LogicItem::InternalGetMetaClassDescription(MetaClassDescription* d) {
    MetaDescribe<LogicItem>(d, {}, META_BASE_CLASS(LogicItem, PropertySet), META_MEMBER(LogicItem, mName, 0),
                            META_MEMBER(LogicItem, mKeyNegateList, 0), META_MEMBER(LogicItem, mKeyComparisonList, 0),
                            META_MEMBER(LogicItem, mKeyActionList, 0));
}
