#include "acting/Acting.h"

VH_DEFINE_ENGINE_TEXTS(Acting)
