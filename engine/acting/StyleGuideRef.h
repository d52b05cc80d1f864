#pragma once

#include <cstdint>

#include "acting/StyleGuide.h"
#include "containers/DArray.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

// A reference to one palette class of one style guide: the guide by handle, the class by id, optionally one
// palette group of it. The first time the style guide mapper replaces its guide (CheckIfOverridden), the
// reference moves to the replacing guide and the class there that corresponds to its own (the default for
// the default, else the first of the same name ignoring case), and stays there. References stored in the
// older form named the class by index; reading upgrades them when the guide loads. Main thread.
class StyleGuideRef {
public:
    static constexpr char kMetaTypeName[] = "StyleGuideRef";

    Handle<StyleGuide> mhStyleGuide;
    int32_t mPaletteClassUID = UID::Generator::UninitUID();
    int32_t mPaletteClassGroupUID = UID::Generator::UninitUID();
    bool mOverridden = false;
    int32_t mPaletteClassIndex = UID::Generator::UninitUID();
    // Flags carried with the reference; copied, stored and released only.
    DArray<bool> mPalettesUsed;

    StyleGuideRef() = default;
    StyleGuideRef(const StyleGuideRef& other) { CopyOther(other); }
    StyleGuideRef& operator=(const StyleGuideRef& other) {
        if (this != &other) CopyOther(other);
        return *this;
    }
    ~StyleGuideRef() = default;

    // All six members of the other reference.
    void CopyOther(const StyleGuideRef& other);
    // Names the guide and, when it loads, its default class (-1 when no class carries the default id).
    void SetStyleGuide(const Handle<StyleGuide>& guide);
    // Stores the id; a loaded guide that lacks it makes it -1.
    void SetPaletteClassUID(int32_t id);
    // Stores the id; when the guide loads and has the named class, a group id that class lacks becomes -1.
    void SetPaletteClassGroupUID(int32_t id);
    // The guide, after following a replacement (CheckIfOverridden).
    const Handle<StyleGuide>& GetStyleGuide() {
        CheckIfOverridden();
        return mhStyleGuide;
    }
    Handle<StyleGuide>& GetStyleGuideNonConst() {
        CheckIfOverridden();
        return mhStyleGuide;
    }
    // Moves to the mapper's replacement of the guide, once; no replacement or no counterpart class changes
    // nothing (and the next call asks again).
    void CheckIfOverridden();
    // The named class of the guide (no replacement check); null when the guide cannot be loaded or lacks it.
    ActingPaletteClass* GetPaletteClass() const;
    bool HasValidPaletteClass() const;

    // Members in stored order; AddToPanel (4), SerializeAsync (74).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(AddToPanel);
    META_DECLARE_OPERATION(SerializeAsync);
};
