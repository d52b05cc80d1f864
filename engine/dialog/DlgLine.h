#pragma once

#include <cstdint>

#include "containers/Map.h"
#include "dialog/DlgObjIDOwner.h"
#include "foundation/UID.h"
#include "localization/LanguageResProxy.h"
#include "reflection/MetaForward.h"

// One line of an exchange: an int id unique within its collection, a dialog-object id and the reference to
// its localized line record.
class DlgLine : public UID::Owner, public DlgObjIDOwner {
public:
    static constexpr char kMetaTypeName[] = "DlgLine";

    DlgLine() = default;
    DlgLine(const DlgLine& other) = default;
    // Copies the line reference, the int id and the id (nothing on self-assignment).
    DlgLine& operator=(const DlgLine& other);
    ~DlgLine() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    // Bases UID::Owner and DlgObjIDOwner, member mLangResProxy.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    LanguageResProxy mLangResProxy;
};

// The lines of an exchange by int id, and the generator of those ids (the next id starts at 1). Owns its
// lines (held by value); a copy holds equal lines and hands out the same next id.
class DlgLineCollection : public UID::Generator {
public:
    static constexpr char kMetaTypeName[] = "DlgLineCollection";

    DlgLineCollection() = default;
    DlgLineCollection(const DlgLineCollection& other) = default;
    DlgLineCollection& operator=(const DlgLineCollection& other) = default;
    ~DlgLineCollection() override = default;

    DlgLine* GetLine(int32_t id);
    const DlgLine* GetLine(int32_t id) const;
    // Removes every line; the next id is 1 again.
    void Clear();

    // Base UID::Generator, member mLines.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    Map<int32_t, DlgLine> mLines;
};
