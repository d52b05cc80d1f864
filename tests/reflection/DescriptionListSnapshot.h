#pragma once

#include <vector>

#include "reflection/MetaClassDescription.h"

// The global list of descriptions in its present order.
inline std::vector<MetaClassDescription*> DescriptionListSnapshot() {
    std::vector<MetaClassDescription*> list;
    for (int i = 0;; ++i) {
        MetaClassDescription* d = MetaClassDescription::GetDescriptionAt(i);
        if (d == nullptr) break;
        list.push_back(d);
    }
    return list;
}
