#pragma once

#include <cstdint>

#include "dialog/DlgChild.h"
#include "dialog/DlgCondition.h"
#include "dialog/DlgNode.h"

// Declares the class statics and overrides every concrete node kind has.
#define DLG_NODE_KIND(Kind)                                                                     \
public:                                                                                         \
    static constexpr char kMetaTypeName[] = #Kind;                                              \
    static DlgNodeClassInfo msNodeInfo;                                                         \
    static Kind mExampleNode;                                                                   \
    static DlgNodeFactory* GetFactory();                                                        \
    static void PopulateClassInfo();                                                            \
    static int RegisterClass();                                                                 \
    Ptr<DlgNodeInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg) override;     \
    int32_t GetClassFlags() const override;                                                     \
    Ptr<DlgNodeClassInfo> GetClassInfo() const override { return &msNodeInfo; }                 \
    MetaClassDescription* GetMetaClassDescription() const override;                             \
    const void* GetMetaClassObjPointer() const override { return this; }                       \
    static void InternalGetMetaClassDescription(MetaClassDescription* d)

// A choice: a child whose chain runs when the player picks it, offered while its conditions hold.
class DlgChoice : public DlgChild, public DlgConditionSet {
    DLG_CHILD_KIND(DlgChoice);
    void Initialize(bool generateID) override { DlgChild::Initialize(generateID); }
    int32_t GetClassID() const override { return DlgConstants::eChildChoice; }
    Ptr<DlgChildInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                         DlgObjID id) override;
    String GetTypeKeyword() const override { return DlgConstants::strKeywordChoice; }
};

// The child whose chain runs before the choices are offered.
class DlgChoicesChildPre : public DlgChild {
    DLG_CHILD_KIND(DlgChoicesChildPre);
    int32_t GetClassID() const override { return DlgConstants::eChildChoicesPre; }
    Ptr<DlgChildInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                         DlgObjID id) override;
    String GetTypeKeyword() const override { return DlgConstants::strKeywordPreChoice; }
};

// The child whose chain runs after a choice was taken.
class DlgChoicesChildPost : public DlgChild {
    DLG_CHILD_KIND(DlgChoicesChildPost);
    int32_t GetClassID() const override { return DlgConstants::eChildChoicesPost; }
    Ptr<DlgChildInstance> CreateInstance(Ptr<DlgContext> context, Handle<Dlg> dlg, WeakPtr<DlgNode> node,
                                         DlgObjID id) override;
    String GetTypeKeyword() const override { return DlgConstants::strKeywordPostChoice; }
};

// The sets of the three child kinds; each holds children of its own kind.
#define DLG_CHILD_SET_KIND(Set) DLG_CHILD_SET_KIND_NAMED(Set, #Set)
#define DLG_CHILD_SET_KIND_NAMED(Set, storedName)                                \
public:                                                                          \
    static constexpr char kMetaTypeName[] = storedName;                          \
    const MetaClassDescription* GetChildDesc() const override;                   \
    MetaClassDescription* GetMetaClassDescription() const override;              \
    const void* GetMetaClassObjPointer() const override { return this; }        \
    static void InternalGetMetaClassDescription(MetaClassDescription* d)

class DlgChildSetChoice : public DlgChildSet {
    DLG_CHILD_SET_KIND(DlgChildSetChoice);
};
class DlgChildSetChoicesChildPre : public DlgChildSet {
    DLG_CHILD_SET_KIND(DlgChildSetChoicesChildPre);
};
class DlgChildSetChoicesChildPost : public DlgChildSet {
    DLG_CHILD_SET_KIND(DlgChildSetChoicesChildPost);
};

// The node at which the player picks one of several choices; an optional pre-choice runs before they are
// offered and an optional post-choice after one was taken. Its three sets live and die with it and are
// registered under "choices", "pre-choices" and "post-choices"; a copy registers its own copies.
class DlgNodeChoices : public DlgNode {
    DLG_NODE_KIND(DlgNodeChoices);

    static constexpr Symbol msChildKeyChoices{"choices"};
    static constexpr Symbol msChildKeyPreChoice{"pre-choices"};
    static constexpr Symbol msChildKeyPostChoice{"post-choices"};
    // The project-wide presentation set of choices.
    static constexpr char kPresentationPropsName[] = "module_dlg_choice_presentation.prop";

    DlgNodeChoices();
    DlgNodeChoices(const DlgNodeChoices& other);
    ~DlgNodeChoices() override;

    int32_t GetClassID() const override { return DlgConstants::eNodeChoices; }
    // Appends pre, choices, post; the array's new size.
    int GetOrderedChildSets(DCArray<Ptr<DlgChildSet>>& sets) const override;
    Ptr<DlgChildSet> GetPrimaryChildSet() override { return &mChoices; }
    // The first child of its set when it is of that kind, else null.
    DlgChoicesChildPre* GetPreChoice() const;
    DlgChoicesChildPost* GetPostChoice() const;

    // The handle of "module_dlg_choice_presentation.prop".
    static Handle<PropertySet> GetProjectPresentationProps();
    // The preference "Choice Presentation Properties" changed: re-hooks the presentation set's parent.
    static void OnProjectPresentationPropsChanged(const Handle<PropertySet>& ignored);
    // Makes the set named by the preference (searched through the preferences' parents) the only parent of
    // the presentation set. Without preferences, without such a key, with a value of another type, or
    // when the named set does not load, nothing changes.
    static void HookUpPresentationPropsParent();

    DlgChildSetChoice mChoices;
    DlgChildSetChoicesChildPre mPreChoice;
    DlgChildSetChoicesChildPost mPostChoice;

private:
    void RegisterOwnSets();
};

// Factory of choices nodes.
class DlgNodeFactoryChoices : public DlgNodeFactory {
public:
    static DlgNodeFactoryChoices msFactory;
    Ptr<DlgNode> CreateNode() override;
};
