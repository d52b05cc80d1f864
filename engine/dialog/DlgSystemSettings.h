#pragma once

#include <cstdint>

#include "containers/DCArray.h"
#include "dialog/Dlg.h"
#include "dialog/DlgObjectProps.h"
#include "foundation/UID.h"
#include "foundation/text/String.h"
#include "resource/HandleBase.h"

class ResourceConcreteLocation;

// Property group maps: which property sets the dialog objects of a category inherit. A group definition
// names a set (mhProps) and a category (mGroupCat): 1000 every node, child and folder; 1001 every node;
// 1002 every child; 1003 every folder; any other value the nodes and children whose class id equals it.
//
// The map owns its definitions (a Ptr to one counts nothing): Clear, removal, destruction delete them, and
// a copy holds copies with the same ids. Ids come from the map's generator, which is kept above every id
// the map holds (after a copy, a write or a read too), so AddGroupDef never repeats a held id.
class DlgObjectPropsMap : public UID::Generator {
public:
    static constexpr char kMetaTypeName[] = "DlgObjectPropsMap";
    static constexpr int32_t kCategoryAll = 1000;
    static constexpr int32_t kCategoryNodes = 1001;
    static constexpr int32_t kCategoryChildren = 1002;
    static constexpr int32_t kCategoryFolders = 1003;

    class GroupDefinition : public UID::Owner {
    public:
        static constexpr char kMetaTypeName[] = "DlgObjectPropsMap::GroupDefinition";

        GroupDefinition() = default;
        GroupDefinition(const GroupDefinition& other) = default;
        GroupDefinition& operator=(const GroupDefinition& other) = default;
        ~GroupDefinition() override = default;

        MetaClassDescription* GetMetaClassDescription() const override;
        const void* GetMetaClassObjPointer() const override { return this; }

        bool Match(const Ptr<DlgNode>& node) const;
        bool Match(const Ptr<DlgChild>& child) const;
        bool Match(const Ptr<DlgFolder>& folder) const;

        // Class flag 8; base UID::Owner, then mGroupCat, mVer, mhProps; SerializeAsync (the default walk),
        // AddToPanel (nothing).
        static void InternalGetMetaClassDescription(MetaClassDescription* d);

        int32_t mVer = 2;
        int32_t mGroupCat = kCategoryAll;
        Handle<PropertySet> mhProps;
    };

    DlgObjectPropsMap() = default;
    DlgObjectPropsMap(const DlgObjectPropsMap& other);
    DlgObjectPropsMap& operator=(const DlgObjectPropsMap& other);
    ~DlgObjectPropsMap() override { Clear(); }

    // A new default definition with the next id, appended; null when it cannot be allocated.
    GroupDefinition* AddGroupDef();
    // Deletes the first definition with the id (later ones keep their order); nothing for an unknown id.
    void RemoveGroupDef(int32_t id);
    GroupDefinition* GetGroupDef(int32_t id) const;
    int GetNumGroupDefs() const { return mGroupDefs.GetSize(); }
    GroupDefinition* GetGroupDefAt(int index) const { return mGroupDefs[index].get(); }
    // The empty text for every category.
    static String GetGroupCategoryString(int32_t) { return String(); }
    // Append the sets of the matching definitions in definition order; whether any was appended.
    bool GetMatches(const Ptr<DlgNode>& node, DCArray<Handle<PropertySet>>& matches) const;
    bool GetMatches(const Ptr<DlgChild>& child, DCArray<Handle<PropertySet>>& matches) const;
    bool GetMatches(const Ptr<DlgFolder>& folder, DCArray<Handle<PropertySet>>& matches) const;
    // Deletes every definition; the next id is 1.
    void Clear();

    MetaClassDescription* GetMetaClassDescription() const;

    // SerializeAsync: an int32 count, then each definition. Writing first sorts the definitions by the
    // unsigned name symbol of their sets (stable: definitions naming the same set keep their order, and all
    // are written). Reading empties the map first, refuses a count the bytes left cannot hold, stops at
    // the first definition that fails, and gives a definition stored without an id (-1) a fresh one.
    META_DECLARE_OPERATION(SerializeAsync);
    // No members; SerializeAsync.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DCArray<Ptr<GroupDefinition>> mGroupDefs;

private:
    template <class Object>
    bool AppendMatches(const Object& object, DCArray<Handle<PropertySet>>& matches) const;
    // Makes the next id larger than every held id.
    void RaiseGeneratorAboveIDs();
};

inline void PtrModifyRefCount(DlgObjectPropsMap::GroupDefinition*, int) {}

// The dialog system settings resource ("dss"; the project's one is "dialog_system_settings.dss"): the
// group map of the user property sets and that of the production property sets.
class DlgSystemSettings {
public:
    static constexpr char kMetaTypeName[] = "DlgSystemSettings";
    static constexpr char msSysFilename[] = "dialog_system_settings.dss";

    // Two empty maps; when the project's choice presentation set is already in the handle cache, the user
    // map gets one definition giving it to every child.
    DlgSystemSettings();
    DlgSystemSettings(const DlgSystemSettings& other) = default;
    DlgSystemSettings& operator=(const DlgSystemSettings& other) = default;

    // The handle of the project's settings (loaded on demand); empty without a handle cache.
    static Handle<DlgSystemSettings> GetSettings();
    // The user map for type 1, the production map for type 2, null for any other type.
    DlgObjectPropsMap* GetPropsMap(DlgObjectProps::PropsTypeT type);
    static void Initialize() {}
    static bool TestForSystemObj() { return false; }
    // Empties both maps of the project's settings when they can be loaded.
    static void Shutdown();
    // Creates the project's dialog property files in `location`: the 28 user files (empty sets; existing
    // files stay as they are) and the 4 production files with their default keys. Nothing without a
    // location.
    static void CreateModuleProps(const Ptr<ResourceConcreteLocation>& location);
    // The names of the user files, in creation order (28), and of the production files (4).
    static const char* const kUserPropFiles[28];
    static const char* const kProductionPropFiles[4];

    // Extension "dss"; members mPropsMapUser, mPropsMapProduction.
    static void InternalGetMetaClassDescription(MetaClassDescription* d);

    DlgObjectPropsMap mPropsMapUser;
    DlgObjectPropsMap mPropsMapProduction;
};

// The settings' matches of a dialog object for a props type, appended to `matches` (nothing when the
// settings do not load or the type has no map).
void DlgSystemSettingsMatches(const Ptr<DlgNode>& node, DlgObjectProps::PropsTypeT type,
                              DCArray<Handle<PropertySet>>& matches);
void DlgSystemSettingsMatches(const Ptr<DlgChild>& child, DlgObjectProps::PropsTypeT type,
                              DCArray<Handle<PropertySet>>& matches);
void DlgSystemSettingsMatches(const Ptr<DlgFolder>& folder, DlgObjectProps::PropsTypeT type,
                              DCArray<Handle<PropertySet>>& matches);
