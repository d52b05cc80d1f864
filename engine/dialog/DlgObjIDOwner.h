#pragma once

#include "dialog/DlgObjID.h"
#include "reflection/MetaForward.h"

// The base of every dialog object that carries its own id (dialogs, folders, nodes, links, chain heads,
// conditions, lines). A new owner has the null id.
class DlgObjIDOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgObjIDOwner";

    DlgObjIDOwner() = default;
    explicit DlgObjIDOwner(const DlgObjID& id) : mDlgObjID(id) {}
    DlgObjIDOwner(const DlgObjIDOwner&) = default;
    DlgObjIDOwner& operator=(const DlgObjIDOwner&) = default;
    virtual ~DlgObjIDOwner() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    const DlgObjID& GetID() const { return mDlgObjID; }

    // GenerateID (31): gives the object a new id, then runs GenerateID over every registered member, so
    // that owners nested in it get new ids too. The result is that of the member pass; a null object fails.
    META_DECLARE_OPERATION(GenerateID);
    // Member mDlgObjID (member flag 0x20); GenerateID.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DlgObjID mDlgObjID;
};
