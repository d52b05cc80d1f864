#pragma once

#include "containers/Map.h"
#include "dialog/DlgObjID.h"
#include "foundation/text/String.h"
#include "foundation/text/Symbol.h"

class PropertySet;

// The property keys under which the runtime keeps a node's or child's per-run state, one per slot number
// chosen by the user of the slot. A key is the object's id continued over a fixed text, so that the state
// of many objects can share one property set. Not reflected, never stored.
class DlgStatePropKeyOwner {
public:
    DlgStatePropKeyOwner() = default;
    DlgStatePropKeyOwner(const DlgStatePropKeyOwner&) = default;
    DlgStatePropKeyOwner& operator=(const DlgStatePropKeyOwner&) = default;
    virtual ~DlgStatePropKeyOwner() = default;

    // The first key of a slot wins: a slot that has a key keeps it.
    void AddPropKey(const DlgObjID& id, int slot, const String& text);
    // The slot's key, or the empty symbol.
    Symbol GetPropKey(int slot) const;
    // Removes every stored key from `props`, in slot order.
    void RemoveKeys(PropertySet& props) const;

    // The key for an id and a text: the id's CRC-64 continued over the text (A-Z folded).
    static Symbol MakePropKey(const DlgObjID& id, const String& text) { return id.mID.AsConcat(text.c_str()); }

private:
    Map<int, Symbol> mPropKeys;
};
