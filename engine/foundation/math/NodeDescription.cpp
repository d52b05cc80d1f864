#include "foundation/math/Node.h"
#include "reflection/MetaDescribe.h"

void Node::InternalGetMetaClassDescription(MetaClassDescription* d) { MetaDescribe<Node>(d, {}); }
