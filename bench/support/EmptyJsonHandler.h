#pragma once
// A JSON handler that takes every event and does nothing with it: the parse alone, the baseline of the
// readers built on it.
#include "stream/JsonText.h"

namespace vhbench {

class EmptyJsonHandler : public JsonTextHandler {
public:
    bool OnNull() override { return true; }
    bool OnBool(bool) override { return true; }
    bool OnInteger(long long) override { return true; }
    bool OnDouble(double) override { return true; }
    bool OnString(const char*, size_t) override { return true; }
    bool OnStartMap() override { return true; }
    bool OnMapKey(const char*, size_t) override { return true; }
    bool OnEndMap() override { return true; }
    bool OnStartArray() override { return true; }
    bool OnEndArray() override { return true; }
};

}  // namespace vhbench
