#pragma once

#include <cstdint>
#include <iosfwd>

#include "acting/ActingOverridablePropOwner.h"
#include "acting/ActingPaletteClass.h"
#include "containers/DCArray.h"
#include "foundation/UID.h"
#include "foundation/memory/Ptr.h"
#include "foundation/text/String.h"
#include "reflection/Flags.h"
#include "reflection/MetaForward.h"

class MergeInGuideInfo;
class ResourceConcreteLocation;

// A style guide (".style"): the acting vocabulary of one character part. An ordered list of palette classes,
// one of them the default, whose acting values inherit from the guide's own (its ActingOverridablePropOwner
// part); the guide hands out the classes' ids (its UID::Generator part, 1 upwards, -1 none).
//
// The guide owns its classes: mPaletteClassPtrs holds non-counting pointers and the guide deletes each class
// when it is destroyed, removed or replaced by DuplicateSelf. mPaletteClasses and mDefPaletteClassIndex are
// the older stored layout (classes by value, the default by index); they are only filled while such a guide
// is read, which converts them. Lookups are linear scans from the front, first match wins. Main thread.
class StyleGuide : public UID::Generator, public ActingOverridablePropOwner {
public:
    static constexpr char kMetaTypeName[] = "StyleGuide";
    // Bit of mFlags: the stored guide keeps its classes after the members (the current layout).
    static constexpr int32_t eClassesAfterMembers = 1;
    // The name of the user palette class (compared ignoring case).
    static constexpr char kUserPaletteClassName[] = "__uSeR_pAl_cLaSS___";
    // The least bytes one stored palette class takes, for the count check of a read.
    static constexpr uint32_t kMinStoredClassBytes = 16;

    DCArray<Ptr<ActingPaletteClass>> mPaletteClassPtrs;
    int32_t mDefPaletteClassID = UID::Generator::UninitUID();
    bool mbGeneratesLookAts = true;
    Flags mFlags;
    int32_t mDefPaletteClassIndex = UID::Generator::UninitUID();
    DCArray<ActingPaletteClass> mPaletteClasses;

    // The acting keys, the seven auto-acting defaults of the master preferences (typed reads; a key missing
    // or of another type keeps the built-in default), then the four intensity ranges.
    StyleGuide();
    StyleGuide(const StyleGuide&) = delete;
    StyleGuide& operator=(const StyleGuide&) = delete;
    // Deletes the classes, front to back.
    ~StyleGuide() override;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }
    void* GetMetaClassObjPointer() override { return this; }

    // A new default-constructed class with the next id, its values inheriting from the guide's; with true it
    // becomes the default when it is the guide's only class.
    ActingPaletteClass* AddPaletteClass(bool makeDefaultWhenOnly);
    DCArray<Ptr<ActingPaletteClass>>& GetPaletteClasses() { return mPaletteClassPtrs; }
    const DCArray<Ptr<ActingPaletteClass>>& GetPaletteClasses() const { return mPaletteClassPtrs; }
    // The first class carrying mDefPaletteClassID, or null.
    ActingPaletteClass* GetDefaultPaletteClass() const;
    // False (nothing changes) when no class carries the id.
    bool SetDefaultPaletteClass(int32_t id);
    // The first class whose name equals `name` ignoring ASCII case; only when none does, the first class
    // with such an alternate name (classes in order, each one's names in order). Null when none.
    ActingPaletteClass* FindPaletteClass(const String& name) const;
    ActingPaletteClass* FindPaletteClass(int32_t id) const;
    // The class named kUserPaletteClassName, added (never as the default) when the guide has none.
    ActingPaletteClass* GetUserPaletteClass();
    // Deletes every class with the id; when the default went, the first remaining class (or -1) is the
    // default.
    void RemovePaletteClass(int32_t id);
    // Every class draws its next random palette group anew.
    void AutoActReset();

    // Makes `target` a copy of this guide: values, classes with their ids, next id, default, look-at flag.
    void DuplicateSelf(StyleGuide& target) const;
    // Adds the classes of the description's source guide: all of them with the source's values, default and
    // look-at flag (a MergeInGuideInfo), or only the classes named by a MergeInMoodInfo. Copies get new ids.
    void MergeFrom(const MergeInGuideInfo* info);

    // Writes or brings up to date "project_auto_acting.prop" in the location.
    static void CreatePrefs(const Ptr<ResourceConcreteLocation>& location);
    // The engine's shutdown: forgets what the style guide mapper remembered (the texts it warned of).
    static void Shutdown();

    // Members in stored order (mPaletteClassPtrs excluded from the walk); LoadDependentResources (13),
    // SerializeAsync (74), SerializeMain (75).
    static void InternalGetMetaClassDescription(MetaClassDescription* description);
    META_DECLARE_OPERATION(LoadDependentResources);
    META_DECLARE_OPERATION(SerializeAsync);
    META_DECLARE_OPERATION(SerializeMain);

private:
    void DeleteAllClasses();
    MetaOpResult Read(MetaStream& stream, const MetaClassDescription* type, const MetaMemberDescription* member);
    MetaOpResult Write(MetaStream& stream, const MetaClassDescription* type, const MetaMemberDescription* member);
    void Repair(MetaStream& stream);
};

// The text dump: each class's name and a space, "Default: ", the default class's name and a space (nothing
// after "Default: " when no class carries the default id).
std::ostream& operator<<(std::ostream& out, const StyleGuide& guide);
