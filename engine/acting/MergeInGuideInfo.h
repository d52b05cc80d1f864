#pragma once

#include "containers/Map.h"
#include "containers/Set.h"
#include "foundation/text/String.h"
#include "reflection/MetaForward.h"
#include "resource/HandleBase.h"

class StyleGuide;

// What StyleGuide::MergeFrom merges: the source guide and the rename and remap requests that travel with it
// (carried for the tools; the merge reads only the source guide). A MergeInMoodInfo narrows the merge to the
// classes it names; MergeFrom tells the two apart by the object's own description.
class MergeInGuideInfo {
public:
    static constexpr char kMetaTypeName[] = "MergeInGuideInfo";

    // Not reflected; nothing reads them.
    StyleGuide* mpTargetGuide = nullptr;
    Handle<StyleGuide> mhTargetGuide;

    Handle<StyleGuide> mhSrcGuide;
    bool mbRenameChoresAndAgents = false;
    bool mbRenameJoints = false;
    String mCurrentAgentName;
    String mNewAgentName;
    Map<String, String> mRemapInChoreName;
    Map<String, String> mRemapInJointName;

    MergeInGuideInfo() = default;
    MergeInGuideInfo(const MergeInGuideInfo&) = default;
    MergeInGuideInfo& operator=(const MergeInGuideInfo&) = default;
    virtual ~MergeInGuideInfo() = default;

    virtual MetaClassDescription* GetMetaClassDescription() const;
    virtual const void* GetMetaClassObjPointer() const { return this; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};

// A merge of only the source classes whose names are in mMoodNames (exact, case-sensitive).
class MergeInMoodInfo : public MergeInGuideInfo {
public:
    static constexpr char kMetaTypeName[] = "MergeInMoodInfo";

    Set<String> mMoodNames;

    MergeInMoodInfo() = default;
    MergeInMoodInfo(const MergeInMoodInfo&) = default;
    MergeInMoodInfo& operator=(const MergeInMoodInfo&) = default;
    ~MergeInMoodInfo() override = default;

    MetaClassDescription* GetMetaClassDescription() const override;
    const void* GetMetaClassObjPointer() const override { return this; }

    static void InternalGetMetaClassDescription(MetaClassDescription* description);
};
