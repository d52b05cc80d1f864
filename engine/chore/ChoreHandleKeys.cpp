#include "chore/ChoreHandleKeys.h"

template class KeyframedValue<Handle<Chore>>;
