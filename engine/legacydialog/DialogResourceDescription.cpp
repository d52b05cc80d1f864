#include "animation/AnimationMixer.h"
#include "core/MetaInitialize.h"
#include "font/RenderObject_Text.h"
#include "legacydialog/DialogManager.h"
#include "legacydialog/DialogResource.h"
#include "reflection/Callbacks.h"
#include "reflection/MetaDescribe.h"
#include "reflection/properties/PropertySet.h"
#include "resource/HandleObjectInfo.h"
#include "resource/HandleRegistration.h"

void DialogResource::InternalGetMetaClassDescription(MetaClassDescription* d) {
    // clang-format off
    MetaDescribe<DialogResource>(d, {.mpExtension = "dlg"},
        META_MEMBER(DialogResource, miNextDialogID, 0),
        META_MEMBER(DialogResource, miNextBranchID, 0),
        META_MEMBER(DialogResource, miNextItemID, 0),
        META_MEMBER(DialogResource, miNextExchangeID, 0),
        META_MEMBER(DialogResource, miNextLineID, 0),
        META_MEMBER(DialogResource, miNextTextID, 0),
        META_MEMBER(DialogResource, miNextChoreID, 0),
        META_MEMBER(DialogResource, mDialogs, 0),
        META_MEMBER(DialogResource, mSoloItems, 0),
        META_MEMBER(DialogResource, mTexts, 0),
        META_MEMBER(DialogResource, mProjectID, 0),
        META_MEMBER(DialogResource, mResourcePath, 0),
        META_MEMBER(DialogResource, mTaskID, 0),
        MetaOp{eMetaOpOpenEditor, &DialogResource::MetaOperation_OpenEditor},
        MetaOp{eMetaOpSerializeAsync, &DialogResource::MetaOperation_SerializeAsync},
        MetaOp{eMetaOpSerializeMain, &DialogResource::MetaOperation_SerializeMain},
        MetaOp{eMetaOpSetObjectName, &DialogResource::MetaOperation_SetObjectName});
    // clang-format on
}

VH_DEFINE_HANDLE_REGISTRATION(DialogResource)

// The start-up list stands below this folder: it installs the handle's animation mixer through this.
VH_DEFINE_HANDLE_ANIM_MIXER(DialogResource)

// ---- A text object's legacy dialog source

namespace {

constexpr char kTextDialogFileKey[] = "Text Dialog File";

// The "Text Dialog File" callback of one text object: the key's handle goes to SetDialogFile.
class TextDialogFileCallback : public FunctionBase {
public:
    explicit TextDialogFileCallback(RenderObject_Text* text) : mpText(text) {}
    bool Equals(const FunctionBase& other) const override {
        const auto* o = dynamic_cast<const TextDialogFileCallback*>(&other);
        return o != nullptr && o->mpText == mpText;
    }
    void* GetMethodObj() const override { return mpText; }
    const MetaClassDescription* GetArg1MetaClassDescription() const override {
        return MetaClassDescription_Typed<Handle<DialogResource>>::GetMetaClassDescription();
    }
    void Call(void* value, const MetaClassDescription*) override {
        if (value != nullptr) mpText->SetDialogFile(*static_cast<const HandleBase*>(value));
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*) override {
        Call(v1, t1);
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*, void*,
              const MetaClassDescription*) override {
        Call(v1, t1);
    }
    void Call(void* v1, const MetaClassDescription* t1, void*, const MetaClassDescription*, void*,
              const MetaClassDescription*, void*, const MetaClassDescription*) override {
        Call(v1, t1);
    }

private:
    RenderObject_Text* mpText;
};

void AddTextDialogDefault(PropertySet& defaults) {
    defaults.SetKeyValue<Handle<DialogResource>>(Symbol(kTextDialogFileKey), Handle<DialogResource>());
}

void BindTextDialogFile(PropertySet& props, RenderObject_Text* text) {
    props.AddCallbackBase(Symbol(kTextDialogFileKey), new TextDialogFileCallback(text), true);
}

// The text of that name in the loaded resource, comments removed; false without one.
bool GetTextDialogText(const HandleBase& file, const String& name, String& out) {
    HandleObjectInfo* info = file.GetHandleObjectInfo();
    if (info == nullptr || file.IsNotFound()) return false;
    auto* resource = static_cast<DialogResource*>(file.GetHandleObjectPointer());
    if (resource == nullptr) return false;
    info->ModifyLockCount(1);
    Ptr<DialogText> text = resource->GetText(name);
    const bool found = static_cast<bool>(text);
    if (found) {
        out = text->GetLangResProxy().GetText(true);
        DialogUtils::RemoveAllComments(out);
    }
    info->ModifyLockCount(-1);
    return found;
}

constinit const LegacyDialogTextHooks kTextHooks{&AddTextDialogDefault, &BindTextDialogFile,
                                                 &GetTextDialogText};

[[maybe_unused]] const bool sTextHooksInstalled = [] {
    RenderObject_Text::spDialogHooks = &kTextHooks;
    return true;
}();

// The runtime's hooks go in with the resource type, which every program that knows ".dlg" links.
[[maybe_unused]] const bool sRuntimeHooksInstalled = LegacyDialogRuntime::FillHooks();

}  // namespace
